/*
 * Builds the wallpaper detail screen: a hero pager over a set of records, with related wallpapers
 * under it. The screen's constructor turns the records into pager items plus a map by record name,
 * and both halves look records up through that map. A page turn first updates the shared media
 * store, then the current-page state, from which the title, the related section and the view
 * tracking are derived. Pager movement goes back to the scroll view through its context, whose
 * fractional page drives the media layer. The media store is reset when the screen is covered or
 * disappears.
 */
#include "Marivolt/WallpaperDetail/Screen/MarivoltDetailView.hpp"

#include "Marivolt/DiscoverHero/DiscoverHeroMediaLayer.hpp"
#include "Marivolt/WallpaperDetail/Related/RelatedMarivoltsView.hpp"
#include "MarivoltUI/Effects/Aurora.hpp"
#include "MarivoltUI/Hero/AtmosphericHeroScrollView.hpp"
#include "MarivoltUI/Hero/HeroCarouselView.hpp"
#include "Platform/cloud/RecordArchive.hpp"
#include "Platform/declarative/ScrollEdgeEffect.hpp"
#include "Platform/declarative/WindowChrome.hpp"
#include "Platform/system/OperatingSystemVersion.hpp"

#include <cmath>

namespace marivolt {

namespace dv = platform::declarative;
namespace ui = platform::ui;
using dv::AnyView;
using Context = AtmosphericHeroScrollContext<DiscoverHeroItem>;

// ---- Pager ----------------------------------------------------------------------------------

MarivoltDetailHeroView::MarivoltDetailHeroView(std::vector<DiscoverHeroItem> items_,
                                               std::optional<std::string> initialItemID_,
                                               std::shared_ptr<DiscoverHeroMediaStore> mediaStore_,
                                               std::shared_ptr<const RecordMap> recordsByID_,
                                               std::function<void(const DiscoverHeroItem&)> onCurrentItemChange_,
                                               std::function<void(bool)> onScrollEngagementChange_,
                                               std::function<void(double)> onScrollProgress_,
                                               MarivoltDetailHeroOverlayView::Services overlayServices_)
    : items(std::move(items_)), initialItemID(std::move(initialItemID_)), mediaStore(std::move(mediaStore_)),
      recordsByID(std::move(recordsByID_)), onCurrentItemChange(std::move(onCurrentItemChange_)),
      onScrollEngagementChange(std::move(onScrollEngagementChange_)), onScrollProgress(std::move(onScrollProgress_)),
      overlayServices(std::move(overlayServices_)) {}

// The pager opens on whichever item the store names for this list; initialItemID is handed to the
// store as input and is not used directly. When the store names no item the result is empty.
std::optional<std::string> MarivoltDetailHeroView::startingItemID() const {
    auto item = mediaStore->displayedItem(items, initialItemID);
    return item ? std::optional<std::string>(item->id) : std::nullopt;
}

// Static, with the store passed in, so the pager's closures can call it without holding the view.
// The store has taken the new page by the time the callback runs, so code reacting to the page
// change finds the store already pointing at this item. The callback may be empty.
void MarivoltDetailHeroView::pageBecameCurrent(DiscoverHeroMediaStore& store, const std::vector<DiscoverHeroItem>& items,
                                               const DiscoverHeroItem& item,
                                               const std::function<void(const DiscoverHeroItem&)>& onCurrentItemChange) {
    store.prepareMedia(items, item.id);
    store.setDesiredItemID(item.id);
    store.activatePreview(item.previewAsset);
    if (onCurrentItemChange)
        onCurrentItemChange(item);
}

// Turns a fractional pager position into a page index from 0 to count - 1, with halves going up.
// With 4 pages, 1.49 gives 1, 1.5 gives 2, -0.3 is clamped to 0 and 3.8 is clamped to 3.
long MarivoltDetailHeroView::nearestPage(double position, std::size_t count) {
    // This has to come before the clamp: count is unsigned, so count - 1 would wrap to a huge
    // upper bound for an empty pager.
    if (count == 0)
        return 0;
    const double clamped = std::clamp(position, 0.0, double(count - 1));
    return long(std::floor(clamped + 0.5));
}

// Runs while the pager moves, before a page has become current, so media near the position can
// start loading early. With two pages, passing 0.5 moves the preload from page 0 to page 1.
void MarivoltDetailHeroView::pagerMoved(DiscoverHeroMediaStore& store, const std::vector<DiscoverHeroItem>& items,
                                        double position, const std::function<void(double)>& onScrollProgress) {
    if (!items.empty())
        store.preloadMedia(items, nearestPage(position, items.size()));
    // The listener gets the raw position, neither rounded nor clamped, and gets it for an empty
    // list too.
    if (onScrollProgress)
        onScrollProgress(position);
}

// Wires the carousel to the store and to the screen's callbacks. recordsByID must not be null,
// because the overlay builder dereferences it unchecked; the screen's constructor makes a map even
// for an empty list.
AnyView MarivoltDetailHeroView::body() const {
    const auto store = mediaStore.object();
    // One shared immutable copy of the items serves both handlers, so copying the handlers does
    // not copy the list.
    const auto pages = std::make_shared<const std::vector<DiscoverHeroItem>>(items);
    // The handlers hold the store weakly, so a carousel that keeps them does not keep the store
    // alive.
    std::weak_ptr<DiscoverHeroMediaStore> weak = store;
    // Once the store is gone a page change is dropped altogether, report included.
    auto current = [weak, pages, report = onCurrentItemChange](const DiscoverHeroItem& item) {
        if (auto s = weak.lock())
            pageBecameCurrent(*s, *pages, item, report);
    };
    // Unlike the page change, progress is still reported without a store, since the listener needs
    // just the number; only the preload is left out.
    auto progress = [weak, pages, report = onScrollProgress](double position) {
        if (auto s = weak.lock())
            pagerMoved(*s, *pages, position, report);
        else if (report)
            report(position);
    };
    auto engagement = onScrollEngagementChange;
    const auto records = recordsByID;
    const auto overlay = overlayServices;
    // The page background is a clear colour because the media is drawn by the paging layer that
    // the screen's body supplies; the carousel itself contributes the overlays and the paging.
    return AnyView(HeroCarouselView<DiscoverHeroItem>(
        items, startingItemID(), current, [engagement](bool engaged) {
            if (engagement)
                engagement(engaged);
        },
        progress, false, false, 16, false, false,
        [](const DiscoverHeroItem&) { return AnyView(dv::Color::clear()); },
        [records, overlay](const DiscoverHeroItem& item) {
            auto found = records->find(item.id);
            if (found == records->end())
                return AnyView(dv::EmptyView());
            // The id ties the overlay's state, such as its fresh record and author profile, to
            // this record, so one page's state is not taken over by another.
            return AnyView(MarivoltDetailHeroOverlayView(found->second, overlay)).id(item.id);
        }));
}

// ---- Screen ---------------------------------------------------------------------------------

MarivoltDetailView::Services MarivoltDetailView::Services::shared() {
    // The function members may be left empty by other callers: the constructor, recordCurrentView
    // and body check makeMediaStore, trackEvent and related before calling them.
    Services services;
    services.trackEvent = [](MarivoltEvent event, const MarivoltEventProperties& properties) {
        marivolt::trackEvent(event, properties);
    };
    services.makeMediaStore = [] { return DiscoverHeroMediaStore::make(); };
    services.related = [](const MarivoltRecord& record, std::vector<MarivoltCatalogItem> others) {
        return AnyView(RelatedMarivoltsView(record, std::move(others)));
    };
    services.overlay = MarivoltDetailHeroOverlayView::Services::shared();
    return services;
}

// Flattens a record into the item form used by the pager and the related section. A missing
// thumbnail or title becomes an empty string, while a missing preview leaves previewId at its
// default. The whole record is archived into recordData, so the item carries the full record
// beside the extracted fields.
MarivoltCatalogItem MarivoltDetailView::catalogItem(const MarivoltRecord& record) {
    MarivoltCatalogItem item;
    item.marivoltId = record.recordID().recordName;
    item.thumbnailId = record.thumbnail() ? record.thumbnail()->recordID.recordName : std::string();
    item.title = record.title().value_or("");
    item.version = record.version();
    if (record.preview())
        item.previewId = record.preview()->recordID.recordName;
    item.recordData = platform::cloud::RecordArchive::archive(*record.record());
    return item;
}

// Builds the item list and the map together so that they hold the same records. Lookups elsewhere
// use item.id as the map key, so an item's id has to equal its record name. For records a, b, a
// with "c" selected, the items are a, b and the screen starts on a.
MarivoltDetailView::MarivoltDetailView(const std::vector<MarivoltRecord>& marivolts,
                                       const std::optional<std::string>& selectedMarivoltID, Services s)
    : services(std::move(s)),
      mediaStore([make = services.makeMediaStore] { return make ? make() : DiscoverHeroMediaStore::make(); }),
      currentMarivoltID(std::nullopt, "currentMarivoltID") {
    auto records = std::make_shared<RecordMap>();
    std::set<std::string> seen;
    for (const auto& record : marivolts) {
        const std::string name = record.recordID().recordName;
        // The first record of a name wins; later ones are dropped.
        if (!seen.insert(name).second)
            continue;
        items.emplace_back(catalogItem(record), std::optional<MarivoltRecord>(record));
        records->emplace(name, record);
    }
    recordsByID = records;
    // A selection counts only if it is among the records; otherwise the first item is used. With
    // no records the initial id keeps its default, and body shows the unavailable notice.
    if (selectedMarivoltID && seen.contains(*selectedMarivoltID))
        initialMarivoltID = *selectedMarivoltID;
    else if (!items.empty())
        initialMarivoltID = items.front().id;
    currentMarivoltID = dv::State<std::optional<std::string>>(initialMarivoltID, "currentMarivoltID");
}

// The values are matched to the fields by position, so their order must follow the struct's
// declaration. Two swapped numbers would still compile, so keep each trailing name in step with
// its value.
AtmosphericHeroScrollConfiguration MarivoltDetailView::configuration() {
    return AtmosphericHeroScrollConfiguration{
        470,                                              // minimumHeroHeight
        700,                                              // maximumHeroHeight
        2.35,                                             // heroAspectRatio
        220,                                              // scrollFadeExtension
        0.75,                                             // scrollOffsetUpdateThreshold
        0.001,                                            // pageProgressUpdateThreshold
        0,                                                // heroMediaVerticalOffset
        0,                                                // heroMediaBottomFadeHeight
        false,                                            // extendsHeroMediaBackground
        0.46,                                             // atmosphericImageOpacity
        1.25,                                             // atmosphericImageSaturation
        0,                                                // atmosphericImageVerticalOffset
        15,                                               // atmosphericImageBlurRadius
        -40,                                              // atmosphericImageMaskVerticalOffset
        260,                                              // atmosphericMinimumExtraHeight
        1.0,                                              // transitionMaterialOpacity
        0.3,                                              // transitionMaterialTintOpacity
        0.4,                                              // transitionMaterialScrollTintBoost
        149,                                              // transitionMaterialFadeHeight
        90,                                               // transitionMaterialContinuationHeight
        -137,                                             // transitionMaterialVerticalOffset
        ui::VisualEffectView::Material::hudWindow,        // transitionMaterial
        ui::VisualEffectView::BlendingMode::withinWindow, // transitionMaterialBlendingMode
        atmosphereBase(),                                 // backgroundColor
        true,                                             // fillsViewportHeight
        340,                                              // boundaryMaterialFadeAboveHeight
        680,                                              // boundaryMaterialFadeBelowHeight
        0.2};                                             // boundaryMaterialTintOpacity
}

// Empty only when there are no items: an unset id, or one that matches nothing, falls back to the
// first item.
std::optional<DiscoverHeroItem> MarivoltDetailView::currentItem() const {
    if (items.empty())
        return std::nullopt;
    if (const auto& id = *currentMarivoltID)
        for (const auto& item : items)
            if (item.id == *id)
                return item;
    return items.front();
}

// Adds the map lookup to currentItem, so callers get the full record, or nothing when there are no
// items or the id has no entry.
std::optional<MarivoltRecord> MarivoltDetailView::currentRecord() const {
    auto item = currentItem();
    if (!item)
        return std::nullopt;
    auto found = recordsByID->find(item->id);
    return found == recordsByID->end() ? std::nullopt : std::optional<MarivoltRecord>(found->second);
}

// The list for the related section, in the pager's order and without the current page. With a
// single item it is empty.
std::vector<MarivoltCatalogItem> MarivoltDetailView::otherCatalogItems() const {
    const auto current = currentItem();
    std::vector<MarivoltCatalogItem> others;
    for (const auto& item : items)
        if (!current || item.id != current->id)
            others.push_back(item.catalogItem);
    return others;
}

// Follows the current page; a record without a title, or a screen without records, gives the
// localized application name.
std::string MarivoltDetailView::title() const {
    if (auto record = currentRecord())
        if (auto title = record->title())
            return *title;
    return dv::LocalizedStringKey("Marivolt").resolve();
}

// Reports a view once per record name for as long as trackedMarivoltIDs lives: paging a, b, a
// sends two events. That makes it harmless to call from both the appear and the page-change
// handlers.
void MarivoltDetailView::recordCurrentView() const {
    auto record = currentRecord();
    if (!record)
        return;
    const std::string name = record->recordID().recordName;
    // Works on a copy of the set and writes it back only when the name was new, so a repeat visit
    // does not touch the state.
    auto tracked = *trackedMarivoltIDs;
    if (!tracked.insert(name).second)
        return;
    // The name is stored before the tracker is checked, so a page seen without a tracker counts as
    // tracked as well.
    trackedMarivoltIDs.set(tracked);
    if (!services.trackEvent)
        return;
    services.trackEvent(MarivoltEvent::marivoltViewed,
                        {{MarivoltEventProperty::marivoltId, pelwarn::AnyValue(name)},
                         {MarivoltEventProperty::category,
                          pelwarn::AnyValue(record->categoryIdentifier().value_or("unknown"))},
                         {MarivoltEventProperty::contentType, pelwarn::AnyValue(record->type())}});
}

namespace {

// The window's title bar over the screen: from system 26 on its background is hidden and the
// content fades softly under its top edge; before, the content is left as it is.
AnyView detailToolbar(AnyView content) {
    if (platform::system::OperatingSystemVersion::current().majorVersion < 26)
        return content;
    return dv::scrollEdgeEffectStyle(dv::toolbarBackgroundHidden(std::move(content)), dv::ScrollEdgeEffectStyle::soft,
                                     dv::edgeTop);
}

AnyView unavailable() {
    return AnyView(dv::VStack(dv::HorizontalAlignment::center, 8,
                              {AnyView(dv::Image::systemName("photo"))
                                   .font(dv::Font::system(40))
                                   .foregroundColor(dv::Color::secondaryLabel()),
                               AnyView(dv::Text(dv::LocalizedStringKey("Marivolt Not Available")))
                                   .font(dv::Font::system(17, dv::FontWeight::bold)),
                               AnyView(dv::Text(dv::LocalizedStringKey("This marivolt could not be loaded.")))
                                   .font(dv::Font::body())
                                   .foregroundColor(dv::Color::secondaryLabel())}))
        .frame(dv::FlexibleFrame{.maxWidth = dv::infinity, .maxHeight = dv::infinity});
}

} // namespace

// Composes the scroll view from closures that may run after this view value is gone, so they
// capture copies of what they need instead of this.
AnyView MarivoltDetailView::body() const {
    const std::string screenTitle = title();
    // Returns before the media store is asked for and without the handlers attached below, so the
    // empty screen loads no media and tracks nothing.
    if (items.empty())
        return dv::navigationTitle(unavailable(), screenTitle);

    const auto store = mediaStore.object();
    const auto self = *this;
    auto current = currentMarivoltID;
    const auto records = recordsByID;
    const auto allItems = items;
    const auto initial = initialMarivoltID;
    const auto overlay = services.overlay;
    const auto related = services.related;
    // This record and the list of others are snapshots taken on this run of body; the related
    // section changes when body runs again after the current id has changed.
    const auto currentRecordNow = currentRecord();
    const auto others = otherCatalogItems();

    AnyView scroll(AtmosphericHeroScrollView<DiscoverHeroItem>(
        items, initialMarivoltID, screenTitle, configuration(), false,
        [store](const DiscoverHeroItem& item) -> AtmosphericImage {
            auto image = store->thumbnail(item.thumbnailId);
            return image ? image->image() : nullptr;
        },
        [store](const std::vector<DiscoverHeroItem>& visible) {
            // The first listed thumbnail is loaded at a higher priority than the rest: for three
            // items, one userInitiated load and two utility loads.
            for (std::size_t i = 0; i < visible.size(); ++i)
                store->loadThumbnail(visible[i].thumbnailId, i == 0 ? dv::TaskPriority::userInitiated
                                                                    : dv::TaskPriority::utility);
        },
        [store, current, records, allItems, initial, overlay](const Context& context) {
            auto engage = context.updateHeroScrollEngagement;
            auto progress = context.updateHeroPageProgress;
            return AnyView(MarivoltDetailHeroView(
                allItems, initial, store, records,
                [current](const DiscoverHeroItem& item) mutable {
                    // Writes the state only when the id differs, so a repeated report of the same
                    // page causes no update.
                    if (*current != std::optional<std::string>(item.id))
                        current.set(item.id);
                },
                [engage](bool engaged) { engage(engaged); }, [progress](double p) { progress(p); }, overlay));
        },
        [store, allItems, initial](const Context& context) {
            // Shares the store with the pager, so media the pager prepares or preloads is
            // available to this layer, which follows the fractional page between two items.
            return AnyView(DiscoverHeroPagingMediaLayer(allItems, context.fractionalPage, store, initial));
        },
        [currentRecordNow, others, related](const Context&) {
            if (!currentRecordNow || !related)
                return AnyView(dv::EmptyView());
            // Keyed by record name, so a page change gives the related section a new identity
            // instead of carrying over the previous record's state.
            return related(*currentRecordNow, others).id(currentRecordNow->recordID().recordName);
        }));
    scroll = detailToolbar(std::move(scroll));

    const bool top = isTop.get();
    // The first page is tracked on appearing, because the change handler covers only later page
    // turns. The store is reset on both ways out: being covered by another screen and
    // disappearing.
    return dv::navigationTitle(std::move(scroll), screenTitle)
        .onAppear([self] { self.recordCurrentView(); })
        .onChange<std::optional<std::string>>(
            *currentMarivoltID,
            [self](const std::optional<std::string>&, const std::optional<std::string>&) { self.recordCurrentView(); })
        .onChange<bool>(top,
                        [store](const bool&, const bool& nowTop) {
                            // Covered by a pushed screen: the hero's media work and preview stop.
                            if (!nowTop)
                                store->reset();
                        })
        .onDisappear([store] { store->reset(); });
}

} // namespace marivolt
