/*
 * Builds the Discover page in its modern or classic form and connects its view model, hero and
 * shelves. The body builds one frame, wraps it in the shelf interaction host, then lays the state
 * overlay, the opening panel and an alert over it and attaches the lifecycle handlers. Taps arrive
 * through the host or through the activation handler in the environment, and both end in
 * activate(). Arrow clicks take the other direction: navigateShelf() writes a numbered command
 * into view state, and the rows pass it on to their shelves. Hero and shelf positions live in the
 * restoration store, which is read while the hero and rows are built and written by their
 * callbacks.
 */
#include "Marivolt/Discover/DiscoverView.hpp"

#include "Marivolt/Discover/DiscoverCollectionWallpaperSection.hpp"
#include "Marivolt/Discover/DiscoverPerfDiagnostics.hpp"
#include "Marivolt/Discover/DiscoverSectionView.hpp"
#include "Marivolt/Discover/DiscoverShelfCells.hpp"
#include "Marivolt/Discover/DiscoverShelfControls.hpp"
#include "Marivolt/DiscoverHero/DiscoverHeroMediaLayer.hpp"
#include "Marivolt/DiscoverHero/DiscoverModernAtmosphericScroll.hpp"
#include "Marivolt/Shell/BrowserRoute.hpp"
#include "Marivolt/Shell/LibraryFixtureLaunch.hpp"
#include "Marivolt/Shell/Router.hpp"
#include "Marivolt/Shell/Services/AppServices.hpp"
#include "MarivoltUI/Cards/CardBorderHighlight.hpp"
#include "MarivoltUI/Diagnostics/MarivoltPerformanceIsolation.hpp"
#include "MarivoltUI/Effects/Aurora.hpp"
#include "PelwarnFoundation/Bundle/Bundle.hpp"
#include "PelwarnFoundation/Shared/LocalizedError.hpp"
#include "Platform/core/MainExecutor.hpp"
#include "Platform/declarative/Dialogs.hpp"
#include "Platform/declarative/Timeline.hpp"

#include <cmath>

namespace marivolt {

namespace declarative = platform::declarative;
namespace core = platform::core;
using declarative::AnyView;

// ---- Rules -----------------------------------------------------------------------------------

bool discoverClassicPresentationRequested(const std::vector<std::string>& arguments) {
    // The whole argument must match; a longer one that merely starts with this text does not
    // count.
    for (const auto& argument : arguments)
        if (argument == "--discover-classic")
            return true;
    return false;
}

// The order of the tests is the rule. Anything to show wins, so a reload or a failed refresh does
// not cover content already on the page. Loading comes before the error, so a retry shows the
// indicator even while the previous error is still set.
DiscoverPageState discoverPageState(bool hasHeroItems, bool hasShelves, bool isLoading, bool hasLoadError) {
    if (hasHeroItems || hasShelves)
        return DiscoverPageState::content;
    if (isLoading)
        return DiscoverPageState::loading;
    return hasLoadError ? DiscoverPageState::failed : DiscoverPageState::empty;
}

// The English sentence itself is the lookup key, so altering a single character of it, such as a
// curly apostrophe, asks for a different entry.
std::string discoverLocalized(std::string_view english) {
    return pelwarn::Bundle::main().localizedString(english);
}

std::string discoverCollectionAlertMessage(const std::exception_ptr& error) {
    // Rethrowing a null exception pointer is undefined, so the missing error is answered before
    // the try block.
    if (!error)
        return discoverLocalized("Try again to load the complete collection.");
    try {
        std::rethrow_exception(error);
    } catch (const pelwarn::LocalizedError& e) {
        // This handler has to stand before the one for std::exception: in the reverse order, an
        // error that is both would be reported by its what() text. Anything that is neither falls
        // out of the try block to the general sentence at the end.
        return e.localizedDescription();
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
    }
    return discoverLocalized("Try again to load the complete collection.");
}

// ---- The state views ---------------------------------------------------------------------------

AnyView DiscoverProgressIndicator::body() const {
    // One spoke per tick of 1/12 second, so the bright spoke goes round once a second. The
    // position comes from the clock and not from a counter, so the view keeps no state and two
    // indicators on screen turn in step.
    constexpr int spokes = 12;
    const double size = diameter;
    return AnyView(declarative::TimelineView(
        declarative::TimelineSchedule::animation(1.0 / spokes), [size](const declarative::TimelineContext& context) {
            const double seconds = context.timeIntervalSinceReferenceDate();
            // The fraction of the current second picks the spoke: 0.30 gives 3.6, so spoke 3. The
            // remainder keeps the result within 0 to 11 even if rounding brings the fraction up to
            // 1.
            const int lead = int(std::floor((seconds - std::floor(seconds)) * spokes)) % spokes;
            std::vector<AnyView> layers;
            for (int i = 0; i < spokes; ++i) {
                // How many ticks ago the bright spoke passed spoke `i`. The added 12 keeps the
                // left operand from going negative, for which the remainder would be negative too:
                // lead 3 and spoke 5 give 10.
                const int behind = (lead - i + spokes) % spokes;
                // Opacity falls by 0.08 per tick, from 1.0 at the lead to 0.2 at ten ticks behind;
                // at eleven the floor of 0.15 takes over from 0.12. The capsule is moved up from
                // the centre before it is rotated, so the rotation carries it round the ring.
                // Rotated first, the spokes would all be shifted the same way and cross at one
                // point.
                layers.push_back(AnyView(declarative::Capsule()
                                             .fill(declarative::Color::secondaryLabel().opacity(
                                                 std::max(0.15, 1.0 - 0.08 * behind)))
                                             .frame(size * 0.09, size * 0.28)
                                             .offset(0, -size * 0.33)
                                             .rotationEffect(declarative::Angle::degrees(360.0 * i / spokes))));
            }
            return AnyView(declarative::ZStack(std::move(layers))).frame(size, size);
        }));
}

// The page lays this view over itself in all four states, so for content it has to come out empty.
AnyView DiscoverStateOverlay::body() const {
    if (state == DiscoverPageState::content)
        return AnyView(declarative::EmptyView());
    if (state == DiscoverPageState::loading)
        return declarative::accessibilityLabel(AnyView(DiscoverProgressIndicator(32)),
                                               declarative::LocalizedStringKey("Loading"));
    // Only failed and empty are left here. They share one layout, Try Again included, and differ
    // just in symbol and texts.
    const bool failed = state == DiscoverPageState::failed;
    const std::string symbol = failed ? "wifi.exclamationmark" : "square.stack.3d.up";
    const std::string title = discoverLocalized(failed ? "Couldn’t Load Discover" : "No Marivolts Available");
    const std::string message =
        discoverLocalized(failed ? "Check your connection and try again." : "Check back later for new marivolts.");
    // The button gets its own copy of the callback, as it can be pressed after this view value is
    // gone; capturing `this` would leave it with a dangling pointer.
    auto retry = onRetry;
    AnyView label(declarative::VStack(
        declarative::HorizontalAlignment::center, 10,
        {AnyView(declarative::Image::systemName(symbol))
             .font(declarative::Font::system(40, declarative::FontWeight::light))
             .foregroundColor(declarative::Color::hierarchical(1)),
         AnyView(declarative::Text(title, declarative::Font::system(20, declarative::FontWeight::semibold)))}));
    return AnyView(declarative::VStack(
                       declarative::HorizontalAlignment::center, 8,
                       {std::move(label),
                        AnyView(declarative::Text(message, declarative::Font::system(13)))
                            .foregroundColor(declarative::Color::hierarchical(1))
                            .multilineTextAlignment(declarative::TextAlignment::center),
                        AnyView(declarative::Button(
                                    AnyView(declarative::Text(discoverLocalized("Try Again"))),
                                    [retry] {
                                        if (retry)
                                            retry();
                                    }))
                            .padding(declarative::edgeTop, 6)}))
        .padding(40);
}

// Shown above the page while the model reports that a collection wallpaper is being opened. The
// cancel callback is copied for the button, as in the state overlay.
AnyView DiscoverCollectionOpeningPanel::body() const {
    auto cancel = onCancel;
    AnyView column(declarative::VStack(
        declarative::HorizontalAlignment::center, 12,
        {AnyView(declarative::HStack(declarative::VerticalAlignment::center, 10,
                                     {AnyView(DiscoverProgressIndicator(18)),
                                      AnyView(declarative::Text(discoverLocalized("Loading collection…")))})),
         AnyView(declarative::Button(AnyView(declarative::Text(discoverLocalized("Cancel"))), [cancel] {
             if (cancel)
                 cancel();
         }))}));
    return declarative::materialBackground(
        column.padding(24), declarative::Material::regular,
        declarative::AnyShape(declarative::RoundedRectangle(16, declarative::RoundedCornerStyle::continuous)));
}

// ---- The content view --------------------------------------------------------------------------

DiscoverContentView::DiscoverContentView(bool modern, ViewModelFactory makeViewModel, MediaStoreFactory makeMediaStore,
                                         std::shared_ptr<DiscoverTagBlockingPreferences> tagBlocking,
                                         std::shared_ptr<Router> pushRouter_)
    : usesModernPresentation(modern), viewModel([make = std::move(makeViewModel)] {
          // An empty factory stands for the standard view model; the media store below follows the
          // same rule, and missing preferences fall back to the shared ones. A missing router is
          // left null here and resolved by pushRouter() when it is needed.
          return make ? make() : DiscoverViewModel::make();
      }),
      heroMediaStore([make = std::move(makeMediaStore)] { return make ? make() : DiscoverHeroMediaStore::make(); }),
      preferences(tagBlocking ? tagBlocking : DiscoverTagBlockingPreferences::shared()),
      classicHeroConfiguration(makeClassicHeroConfiguration()), router(std::move(pushRouter_)) {}

// The values are matched to the configuration's fields by position. A field added or moved in that
// type shifts the values after it, and two neighbours of the same type can be exchanged without a
// compile error, so both places must be edited together.
AtmosphericHeroScrollConfiguration DiscoverContentView::makeClassicHeroConfiguration() {
    using Effect = platform::ui::VisualEffectView;
    return AtmosphericHeroScrollConfiguration{470,
                                              700,
                                              2.35,
                                              220,
                                              0.75,
                                              0.001,
                                              0,
                                              0,
                                              false,
                                              0.46,
                                              1.25,
                                              0,
                                              15,
                                              20,
                                              260,
                                              1.0,
                                              0.3,
                                              0.4,
                                              149,
                                              90,
                                              -70,
                                              Effect::Material::hudWindow,
                                              Effect::BlendingMode::withinWindow,
                                              atmosphereBase(),
                                              false,
                                              130,
                                              420,
                                              0.16};
}

// The fallback is asked for at each call and not stored, so building the view does not touch the
// application services.
std::shared_ptr<Router> DiscoverContentView::pushRouter() const {
    return router ? router : AppServices::shared()->router();
}

// The ids follow the list of the form on show. The body derives the key of the stress task from
// them, and the stress run draws its targets from them.
std::vector<std::string> DiscoverContentView::shelfIDs() const {
    return usesModernPresentation ? discover_page::ids(*viewModel->sharedModernEntries())
                                  : discover_page::ids(*viewModel->sharedSections());
}

// Only the list that the current form draws counts as shelves: with sections loaded but no modern
// entries and no hero items, the modern page is not in the content state.
DiscoverPageState DiscoverContentView::pageState() const {
    const auto& model = *viewModel;
    const bool hasShelves =
        usesModernPresentation ? !model.sharedModernEntries()->empty() : !model.sharedSections()->empty();
    return discoverPageState(!model.heroItems().empty(), hasShelves, model.isLoading(), bool(model.loadError()));
}

// Activation, the context menu and the promoted card all find their wallpapers here, so they agree
// on what a section holds. The result is a copy, which stays valid when the model replaces its
// lists.
std::optional<std::vector<MarivoltCatalogItem>> DiscoverContentView::items(const std::string& sectionID) const {
    const auto& model = *viewModel;
    return discover_page::itemsForSection(sectionID, usesModernPresentation, *model.sharedSections(),
                                          model.collectionPresentation());
}

// Resolves a card by trying three sources in order: a collection card, whose item id is a
// collection's id, then a wallpaper that the model opens through its collection, then an ordinary
// wallpaper of the section. The first match ends the search, so a tap has one outcome at most.
void DiscoverContentView::activate(const std::string& itemID, const std::string& sectionID) const {
    auto model = viewModel.object();
    // Mind the order of the arguments: the model's lookups take the section first, this method
    // takes the item first. Both are strings, so a swap compiles.
    if (auto collection = model->collectionCard(sectionID, itemID)) {
        // Router::push records the page view when the router records analytics.
        pushRouter()->push(BrowserRoute::discoverCollection(*collection));
        return;
    }
    // True means that the model has taken the request over; going on would open the same card a
    // second time through the ordinary route.
    if (model->openCollectionWallpaper(sectionID, itemID))
        return;
    // A card whose section or item has gone since it was drawn does nothing from here on.
    const auto shelf = items(sectionID);
    if (!shelf)
        return;
    for (const auto& item : *shelf) {
        if (item.marivoltId == itemID) {
            // The whole shelf goes along with the chosen item, so the detail is given the
            // neighbouring wallpapers in shelf order.
            model->openDetail(item, *shelf);
            return;
        }
    }
}

// The menu belongs to wallpapers. When the lookup finds no wallpaper for the payload, a null menu
// is returned. The lookup goes through items(), so it sees the sections as they are when the menu
// is asked for and not as they were when the card was drawn.
std::shared_ptr<platform::ui::Menu> DiscoverContentView::contextMenu(const DiscoverShelfPromotionPayload& payload) const {
    const auto self = *this;
    auto item = discoverShelfItem([self](const std::string& id) { return self.items(id); }, payload.sectionID,
                                  payload.itemID);
    if (!item)
        return nullptr;
    return MarivoltCardView::makeContextMenu(item->marivoltId);
}

// The page has one command slot, which a later request overwrites. The rows are handed the same
// command, and its `sectionID` says which shelf is meant. Clicking the same arrow twice writes,
// say, sequence 4 and then 5; without the new number the second value would equal the first and
// there would be no change to notice.
void DiscoverContentView::navigateShelf(const std::string& sectionID, int delta) const {
    const int next = shelfNavigationSequence.get() + 1;
    shelfNavigationSequence.set(next);
    shelfNavigationCommand.set(DiscoverShelfNavigationCommand{sectionID, delta, next});
}

// Supplies the two lookups that the promoted card is built from, one for collections and one for
// wallpapers. The closures hold the model and a copy of this view instead of `this`, so they stay
// usable after this evaluation. None means that there is nothing to draw for the payload, which
// the body turns into an empty view.
std::optional<AnyView> DiscoverContentView::promotedContent(const DiscoverShelfPromotionPayload& payload,
                                                            const platform::graphics::Rect& frame,
                                                            const std::optional<platform::graphics::Point>& location,
                                                            bool isHovered) const {
    auto model = viewModel.object();
    const auto self = *this;
    return discoverPromotedContent(
        payload, frame, location, isHovered,
        [model](const std::string& sectionID, const std::string& itemID) {
            return model->collectionCard(sectionID, itemID);
        },
        [self](const std::string& sectionID) { return self.items(sectionID); });
}

// The remembered item is given out only while the hero still has it; otherwise the answer is none
// and the stored id is left alone. The comparison is between a hero item's `id` and the
// `marivoltId` that heroView() stored, so restoration depends on those two being the same value.
std::optional<std::string> DiscoverContentView::restoredHeroItemID() const {
    const auto& stored = restorationStore->heroItemID;
    if (!stored)
        return std::nullopt;
    for (const auto& item : viewModel->heroItems())
        if (item.id == *stored)
            return stored;
    return std::nullopt;
}

// The order of `visible` matters: its first item is loaded at user-initiated priority and the rest
// at utility, so the leading thumbnail does not compete on equal terms with its neighbours. An
// empty list requests nothing.
void DiscoverContentView::loadVisibleHeroThumbnails(const std::vector<DiscoverHeroItem>& visible) const {
    auto store = heroMediaStore.object();
    for (std::size_t i = 0; i < visible.size(); ++i)
        store->loadThumbnail(visible[i].thumbnailId,
                             i == 0 ? DiscoverHeroMediaStore::TaskPriority::userInitiated
                                    : DiscoverHeroMediaStore::TaskPriority::utility);
}

// Runs on each appearance, but fetches on the first one only. The flag sits in the view model, so
// it holds for as long as that model does, and a page built with a new model loads again.
void DiscoverContentView::appeared() const {
    DiscoverPerfDiagnostics::shared().startMonitorIfNeeded();
    auto model = viewModel.object();
    if (model->hasLoadedData())
        return;
    // The flag records that the first load was started, not that data arrived. It is set before
    // the fetch so that another appearance during loading does not start a second one.
    model->setHasLoadedData(true);
    // Set before the fetch as well: with no items, not loading and no error, the page would show
    // the empty state until results came in.
    model->setIsLoading(true);
    if (const auto& controller = model->fetchController())
        controller->performFetch();
}

// Hands the stress run everything it may touch as functions. The shelf ids are asked for through a
// function, so the run can see a changed list, and its commands go through navigateShelf(), the
// path that the arrows use. The closures own copies of this view, because the coroutine can be
// suspended long after the call that started it.
core::Task<void> DiscoverContentView::runShelfStress() const {
    auto& diagnostics = DiscoverPerfDiagnostics::shared();
    const auto self = *this;
    discover_page::ShelfStress stress;
    stress.enabled = diagnostics.isStressEnabled();
    stress.aggressive = MarivoltPerformanceIsolation::isMode("aggressiveDiscoverShelfStress");
    stress.shelfIDs = [self] { return self.shelfIDs(); };
    stress.issue = [self](const std::string& id, int delta) { self.navigateShelf(id, delta); };
    stress.countCommand = [&diagnostics] { diagnostics.record(DiscoverPerfDiagnostics::Counter::stressCommands); };
    stress.startMonitor = [&diagnostics] { diagnostics.startMonitorIfNeeded(); };
    stress.wait = [](discover_page::ShelfStress::Duration duration) -> core::Task<void> {
        co_await core::sleepFor(duration);
    };
    co_await stress.run();
}

// ---- Hero ------------------------------------------------------------------------------------

AnyView DiscoverContentView::heroView(const HeroContext& context) const {
    auto model = viewModel.object();
    auto* store = restorationStore;
    const auto heroItems = model->heroItems();
    auto engage = context.updateHeroScrollEngagement;
    auto progress = context.updateHeroPageProgress;
    return AnyView(DiscoverHeroView(
        heroItems, model->heroEyebrowTitle(), restoredHeroItemID(), heroMediaStore.object(),
        [store](const MarivoltCatalogItem& item) { store->heroItemID = item.marivoltId; },
        [engage](bool engaged) {
            DiscoverPerfDiagnostics::shared().record(DiscoverPerfDiagnostics::Counter::heroEngagementChanges);
            if (engage)
                engage(engaged);
        },
        [progress](double page) {
            DiscoverPerfDiagnostics::shared().record(DiscoverPerfDiagnostics::Counter::heroProgressChanges);
            if (progress)
                progress(page);
        },
        usesModernPresentation,
        [model, heroItems](const MarivoltCatalogItem& item) {
            // The detail receives the hero's items in hero order as its sequence. They come from
            // the list captured when this view was built, so the sequence matches what the hero
            // was showing even if the model has been reloaded since.
            std::vector<MarivoltCatalogItem> sequence;
            sequence.reserve(heroItems.size());
            for (const auto& hero : heroItems)
                sequence.push_back(hero.catalogItem);
            model->openDetail(item, sequence);
        }));
}

// Takes the same items and the same restored id as heroView(), so the media behind the hero and
// the hero itself start on the same item. The fractional page from the context then moves the
// media.
AnyView DiscoverContentView::heroMedia(const HeroContext& context) const {
    return AnyView(DiscoverHeroPagingMediaLayer(viewModel->heroItems(), context.fractionalPage,
                                                heroMediaStore.object(), restoredHeroItemID()));
}

// ---- Shelves -----------------------------------------------------------------------------------

namespace {

template <class Item, class GetID> std::vector<std::string> idsOf(const std::vector<Item>& items, GetID id) {
    std::vector<std::string> out;
    out.reserve(items.size());
    for (const auto& item : items)
        out.push_back(id(item));
    return out;
}

// Call this after the view has been made: it reads the view's `itemIDs`, and before they are
// filled no stored id could match. The key must be the one that the row's scroll callback writes
// under, or the shelf would save in one place and look in another.
void applyRestoration(DiscoverSectionView& view, const DiscoverViewRestorationStore& store, const std::string& key) {
    const auto remembered = store.scrolledItemID(key, view.itemIDs);
    const auto values = discover_page::restoration(remembered, view.itemIDs);
    view.setInitialScroll(values.initialScrollID, values.targetIndex);
}

} // namespace

// `owner` is the list that `section` lives in. The row borrows from that list instead of copying
// it, so `section` must be an element of it.
AnyView DiscoverContentView::classicRow(std::size_t index, const MarivoltSection& section,
                                        const std::shared_ptr<const void>& owner) const {
    auto model = viewModel.object();
    auto* store = restorationStore;
    const auto& routes = model->sectionToRouteMap();
    // A section missing from the map simply has no route; the row is still built, and its
    // restoration key is derived without one.
    std::optional<std::string> route;
    if (auto found = routes.find(section.id); found != routes.end())
        route = found->second;
    const auto key = discover_page::shelfRestorationKey(section, route);
    // The shared pointer is an aliasing one: it points at this section's items but shares
    // ownership of the whole list. The shelf can therefore keep using the items after the model
    // has replaced its sections, at no cost of a copy.
    auto view = DiscoverSectionView::make(
        section.id, section.title, std::shared_ptr<const std::vector<MarivoltCatalogItem>>(owner, &section.items),
        [](const MarivoltCatalogItem& i) { return i.marivoltId; },
        [](const MarivoltCatalogItem& i) { return i.title; },
        [](const MarivoltCatalogItem& i) { return discoverWallpaperCard(i); });
    view.isLargeStyle = discover_page::classicIsLargeStyle(index);
    view.hasTintedBackground = discover_page::classicHasTintedBackground(index);
    view.detailRoute = route;
    view.showsShowAll = false;
    view.navigationCommand = *shelfNavigationCommand;
    view.onScrolledItemChange = [store, key](const std::optional<std::string>& id) { store->setScrolledItemID(id, key); };
    // Aliased in the same way, so the section is still alive when the callback runs. A plain
    // reference to `section` could dangle by then.
    view.onShowAll = [model, shown = std::shared_ptr<const MarivoltSection>(owner, &section)] {
        model->openRoute(*shown);
    };
    view.horizontalContentPadding = 30;
    // Comes after the view's own settings and uses the same `key` as the scroll callback above.
    applyRestoration(view, *store, key);
    return AnyView(view).id(discover_page::rowIdentifier(section.id));
}

// One snapshot of the sections serves the whole loop and is passed to each row as its owner, so
// the rows cannot mix an old list with a new one. The extra place reserved is for the clear strip,
// 64 points high, that ends the page.
AnyView DiscoverContentView::classicSections() const {
    const auto sections = viewModel->sharedSections();
    std::vector<AnyView> rows;
    rows.reserve(sections->size() + 1);
    for (std::size_t i = 0; i < sections->size(); ++i)
        rows.push_back(classicRow(i, (*sections)[i], sections));
    rows.push_back(AnyView(declarative::Color::clear()).frame(std::nullopt, 64));
    return AnyView(declarative::LazyVStack(declarative::HorizontalAlignment::leading, 0, std::move(rows)));
}

// Builds one of three rows: an ordinary section, a shelf of collection cards, or a shelf with the
// wallpapers of one collection. The first two use the same shelf view with different item types;
// the third has a view of its own. `owner` has to be the list that holds `entry`, as the first two
// borrow their items from it.
AnyView DiscoverContentView::modernRow(std::size_t index, const DiscoverPresentationEntry& entry, double width,
                                       const std::shared_ptr<const void>& owner) const {
    auto model = viewModel.object();
    auto* store = restorationStore;
    AnyView shelf;
    if (const auto* section = entry.content.section()) {
        const auto& routes = model->sectionToRouteMap();
        std::optional<std::string> route;
        if (auto found = routes.find(section->id); found != routes.end())
            route = found->second;
        const auto key = discover_page::shelfRestorationKey(*section, route);
        // The items are shared with the entry list through an aliasing pointer, as in
        // classicRow(), and not copied.
        auto view = DiscoverSectionView::make(
            section->id, "", std::shared_ptr<const std::vector<MarivoltCatalogItem>>(owner, &section->items),
            [](const MarivoltCatalogItem& i) { return i.marivoltId; },
            [](const MarivoltCatalogItem& i) { return i.title; },
            [](const MarivoltCatalogItem& i) { return discoverWallpaperCard(i); });
        view.presentation = discover_page::ordinaryPresentation(*section, width);
        view.detailRoute = route;
        view.navigationCommand = *shelfNavigationCommand;
        view.onScrolledItemChange = [store, key](const std::optional<std::string>& id) {
            store->setScrolledItemID(id, key);
        };
        view.onShowAll = [model, shown = std::shared_ptr<const MarivoltSection>(owner, section)] {
            model->openRoute(*shown);
        };
        view.horizontalContentPadding = 30;
        applyRestoration(view, *store, key);
        shelf = AnyView(view);
    } else if (const auto* placement = entry.content.placement()) {
        if (placement->style() == DiscoverCollectionPresentationStyle::collectionCards) {
            // A collection shelf has no route, so the placement's id alone is its restoration key.
            const auto key = placement->id();
            auto view = DiscoverSectionView::make(
                placement->id(), "",
                std::shared_ptr<const std::vector<DiscoverCollection>>(owner, &placement->collections()),
                [](const DiscoverCollection& c) { return c.id; },
                [](const DiscoverCollection& c) { return c.title; },
                [](const DiscoverCollection& c) {
                    return cardBorderHighlight(discoverCollectionCard(c, false, false), 18,
                                               declarative::RoundedCornerStyle::continuous, false);
                });
            view.presentation = discover_page::collectionCardsPresentation(*placement, width);
            view.showsShowAll = model->showsAllCollections(placement->id());
            view.navigationCommand = *shelfNavigationCommand;
            view.onScrolledItemChange = [store, key](const std::optional<std::string>& id) {
                store->setScrolledItemID(id, key);
            };
            // Copied out of the placement, so the callback needs neither the entry nor its list
            // when it runs.
            const std::string title = placement->title();
            view.onShowAll = [model, title] { model->showAllCollections(title); };
            view.horizontalContentPadding = 30;
            applyRestoration(view, *store, key);
            shelf = AnyView(view);
        } else {
            // Needed before the call to front() below, which is undefined on an empty vector. Such
            // an entry yields an empty view with no row identifier and no background band.
            if (placement->collections().empty())
                return AnyView(declarative::EmptyView());
            const auto& index = model->collectionPresentation().itemsBySection;
            // A placement with no entry in the index still gets its shelf, with an empty list of
            // wallpapers. Using find() also leaves the model's index untouched, where operator[]
            // would insert.
            auto found = index.find(placement->id());
            DiscoverCollectionWallpaperSection wallpapers(
                *placement, placement->collections().front(), width,
                found == index.end() ? std::vector<MarivoltCatalogItem>{} : found->second, *shelfNavigationCommand);
            wallpapers.router = router;
            // The shelf carries an identity of its own inside the row's: when it changes, the
            // shelf starts afresh while the row keeps its identifier.
            shelf = AnyView(wallpapers).id(discover_page::collectionWallpaperShelfIdentity(*placement));
        }
    }
    AnyView row = shelf.id(discover_page::rowIdentifier(entry.id));
    // `index` is the position in the full entry list. Entries that produced an empty view still
    // count, so the bands do not move when a collection runs empty.
    if (discover_page::modernRowHasBackground(index, discover_page::sectionBackgroundSwitchedOff())) {
        // The band fades in with the shelves' surface as the hero gives way: only it follows the
        // reveal, the row stays as it was built.
        const AnyView band = AnyView(DiscoverModernSectionAtmosphereBand{})
                                 .environment<declarative::ColorSchemeKey>(*colorScheme);
        row = row.background(
            AnyView(DiscoverShelfSurface([band](double surface) { return band.opacity(surface); })));
    }
    return row;
}

// The entry list is both the data and the owner given to each row, so the borrowed items live as
// long as a row uses them. The rows share one width, from which their presentations are worked
// out.
AnyView DiscoverContentView::modernSections(double width) const {
    const auto entries = viewModel->sharedModernEntries();
    std::vector<AnyView> rows;
    rows.reserve(entries->size() + 1);
    for (std::size_t i = 0; i < entries->size(); ++i)
        rows.push_back(modernRow(i, (*entries)[i], width, entries));
    rows.push_back(AnyView(declarative::Color::clear()).frame(std::nullopt, 64));
    return AnyView(declarative::VStack(declarative::HorizontalAlignment::leading, 0, std::move(rows)));
}

// ---- Frames ----------------------------------------------------------------------------------

AnyView DiscoverContentView::classicFrame() const {
    // The builders below can be called after this view value is gone, so they capture a copy of it
    // and the media store's shared object, and not `this`.
    const auto self = *this;
    auto store = heroMediaStore.object();
    // Gives the atmosphere a hero item's picture, or null as long as the store has no thumbnail
    // for it. It does not request one itself; the requests come from the visible-items callback
    // below.
    auto background = [store](const DiscoverHeroItem& item) -> AtmosphericImage {
        auto image = store->thumbnail(item.thumbnailId);
        // The file's pixels, decoded once and kept by the file image (the hero media draws them too).
        return image ? image->image() : nullptr;
    };
    return AnyView(AtmosphericHeroScrollView<DiscoverHeroItem>(
        viewModel->heroItems(), restoredHeroItemID(), "", classicHeroConfiguration, true, background,
        [self](const std::vector<DiscoverHeroItem>& visible) { self.loadVisibleHeroThumbnails(visible); },
        [self](const HeroContext& context) { return self.heroView(context); },
        [self](const HeroContext& context) { return self.heroMedia(context); },
        [self](const HeroContext&) { return self.classicSections(); }));
}

// Uses the same hero and media builders as the classic frame, but hands over the media store
// itself instead of a picture function and a loading callback. The shelves are built from the
// width that the scroll view passes in.
AnyView DiscoverContentView::modernFrame() const {
    const auto self = *this;
    return AnyView(DiscoverModernAtmosphericScroll(
        viewModel->heroItems(), restoredHeroItemID(), heroMediaStore.object(),
        [self](const HeroContext& context) { return self.heroView(context); },
        [self](const HeroContext& context) { return self.heroMedia(context); },
        [self](double width) { return self.modernSections(width); }, 160, 220));
}

// Assembles the page from the inside out. The frame comes first, then the interaction host around
// it, then the activation action in the environment, which thereby reaches the shelves inside.
// Overlays are added after that, so they lie above cards and arrows, and the handlers come last.
AnyView DiscoverContentView::body() const {
    MarivoltPerformanceIsolation::traceChanges([] { return std::string("DiscoverView"); },
                                               [] { declarative::printChanges("DiscoverView"); });
    auto& diagnostics = DiscoverPerfDiagnostics::shared();
    if (diagnostics.enabled())
        diagnostics.recordBodyPass(DiscoverPerfDiagnostics::BodyKind::discover);

    const auto self = *this;
    // The object stays the same across evaluations and only its routine is replaced, so the action
    // placed in the environment below keeps comparing equal.
    auto handler = *shelfActivationHandler;
    // The handler lives in this view's state, so the copy its action calls holds a state of its
    // own in that place: holding the view's would make the handler keep itself, and with it the
    // view model and its stores, after the view has gone.
    auto activating = *this;
    // A null handler is enough here, because activate() and the methods it calls do not read this
    // state. Keep it that way: anything reached from activate() that used the handler would find
    // null in this copy.
    activating.shelfActivationHandler =
        platform::declarative::State<std::shared_ptr<DiscoverShelfActivationHandler>>(nullptr);
    handler->activate = [activating](const DiscoverShelfPromotionPayload& payload) {
        activating.activate(payload.itemID, payload.sectionID);
    };
    auto model = viewModel.object();

    AnyView page = usesModernPresentation ? modernFrame() : classicFrame();

    DiscoverShelfInteractionHostModifier host;
    host.onTap = [self](const DiscoverShelfPromotionPayload& payload) { self.activate(payload.itemID, payload.sectionID); };
    host.contextMenu = [self](const DiscoverShelfPromotionPayload& payload) { return self.contextMenu(payload); };
    host.navigateShelf = [self](const std::string& sectionID, int delta) { self.navigateShelf(sectionID, delta); };
    host.promotedContent = [self](const DiscoverShelfPromotionPayload& payload, const platform::graphics::Rect& frame,
                                  const std::optional<platform::graphics::Point>& location, bool isHovered) {
        // The host's builder must return a view, so a payload with nothing to draw becomes an
        // empty one.
        auto content = self.promotedContent(payload, frame, location, isHovered);
        return content ? *content : AnyView(declarative::EmptyView());
    };
    page = page.modifier(host).environment<DiscoverShelfActivationKey>(DiscoverShelfActivationAction{handler});

    // The button does not wait for the refresh, which is spawned on the main executor. Its
    // progress shows through pageState(), which is worked out again at each evaluation.
    auto retry = [model] { core::spawnOnMain([model] { return model->refresh(); }); };
    page = page.overlay(AnyView(DiscoverStateOverlay(pageState(), retry)), declarative::Alignment::center());
    // Added after the state overlay and therefore drawn above it.
    if (model->isOpeningCollectionWallpaper())
        page = page.overlay(AnyView(DiscoverCollectionOpeningPanel([model] { model->cancelCollectionSelection(); })),
                            declarative::Alignment::center());

    const auto error = model->collectionSelectionError();
    // Whether the alert is up is derived from the model's error and not stored separately.
    // Dismissing it writes false, which clears the error; without that the binding would go on
    // answering true. Writing true is ignored, as there would be no error to tell about.
    auto presented = declarative::Binding<bool>::make([model] { return bool(model->collectionSelectionError()); },
                                                      [model](const bool& shown) {
                                                          if (!shown)
                                                              model->setCollectionSelectionError(nullptr);
                                                      });
    // The message is taken from the error read in this evaluation, while the binding asks the
    // model afresh. Try Again repeats the failed selection and Cancel drops it.
    page = declarative::alert(page, discoverLocalized("Couldn’t Open Wallpaper"), presented,
                              {declarative::AlertButton{discoverLocalized("Try Again"),
                                                        declarative::AlertButton::Role::none,
                                                        [model] { model->retryCollectionSelection(); }},
                               declarative::AlertButton{discoverLocalized("Cancel"),
                                                        declarative::AlertButton::Role::cancel,
                                                        [model] { model->cancelCollectionSelection(); }}},
                              discoverCollectionAlertMessage(error));

    const bool blocking = preferences->enableTagBlocking();
    const auto tags = preferences->blockedTags();
    // Either preference changing makes the model apply tag blocking again; the handlers need only
    // the fact of the change, not the values. Leaving the page cancels a collection selection
    // still under way, so it cannot open something after the user has moved on. The stress task is
    // keyed by the shelf ids: a changed list ends the running task and starts one for the new
    // shelves.
    page = page.onChange<bool>(blocking, [model](const bool&, const bool&) { model->reapplyTagBlocking(); })
               .onChange<std::set<std::string>>(
                   tags, [model](const std::set<std::string>&, const std::set<std::string>&) {
                       model->reapplyTagBlocking();
                   })
               .onDisappear([model] { model->cancelCollectionSelection(); })
               .onAppear([self] { self.appeared(); })
               .task(discover_page::shelfListKey(shelfIDs()), [self] { return self.runShelfStress(); },
                     declarative::TaskPriority::userInitiated);
    return page;
}

// ---- The entry view --------------------------------------------------------------------------

bool DiscoverView::usesClassicPresentation() {
    // The arguments are examined once, so the form of the page is settled for the life of the
    // process.
    static const bool classic = discoverClassicPresentationRequested(processArguments());
    return classic;
}

AnyView DiscoverView::body() const {
    const bool classic = usesClassicPresentation();
    // The constructor asks whether the page is modern, hence the negation. The form is also the
    // view's identity, so state belonging to one form is not taken over by the other.
    return AnyView(DiscoverContentView(!classic)).id(classic);
}

} // namespace marivolt
