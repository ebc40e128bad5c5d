/*
 * Shows the hero items as an atmospheric scroll view and loads their stills in the background.
 * HeroPageModel publishes the items with null stills first and fills each in as its load ends. The
 * page hands those items to the scroll view, whose context comes back to the row and media
 * builders; the carousel reports its paging through that context's callbacks, and the media layer
 * reads the fractional page from it to cross-fade. The catalog's cards follow as ordinary rows.
 */
#include "Marivolt/ComponentGallery/HeroPage.hpp"

#include "Marivolt/ComponentGallery/GalleryHeading.hpp"
#include "MarivoltUI/Cards/MarivoltSourceCardVisual.hpp"
#include "MarivoltUI/Effects/Aurora.hpp"
#include "MarivoltUI/Hero/AtmosphericHeroScrollView.hpp"
#include "MarivoltUI/Hero/HeroCarouselView.hpp"
#include "PelwarnFoundation/Logging/AppLogger.hpp"
#include "Platform/core/Task.hpp"
#include "Platform/declarative/WindowChrome.hpp"

#include <algorithm>
#include <cmath>

namespace marivolt {

namespace declarative = platform::declarative;
namespace core = platform::core;
namespace ui = platform::ui;
using declarative::Alignment;
using declarative::AnyView;
using declarative::Color;
using declarative::FlexibleFrame;
using declarative::Font;
using declarative::FontWeight;
using declarative::Text;
using Context = AtmosphericHeroScrollContext<HeroPageItem>;
using Picture = std::shared_ptr<const platform::graphics::Image>;

// The first reload() runs here and not in the constructor, because weak_from_this() is empty until
// a shared_ptr owns the object.
std::shared_ptr<HeroPageModel> HeroPageModel::make(std::shared_ptr<GalleryCatalog> catalog) {
    auto model = std::shared_ptr<HeroPageModel>(new HeroPageModel(std::move(catalog)));
    model->reload();
    return model;
}

// Does nothing while the listed ids match the held ones in number and order, so it can be called
// on each appearance without starting loads again. Titles and thumbnails are not compared.
void HeroPageModel::reload() {
    const auto& source = catalog_->source();
    const auto listed = source.heroes ? source.heroes() : std::vector<GalleryWallpaper>{};
    auto items = items_.get();
    // Differing sizes settle the question at once and keep the loop from indexing past the end of
    // items. With a, b held and b, a listed, the sizes agree but the first ids differ, so the
    // order counts as a change.
    bool changed = items.size() != listed.size();
    for (std::size_t i = 0; !changed && i < listed.size(); ++i)
        changed = items[i].id != listed[i].identifier;
    if (!changed)
        return;
    std::vector<HeroPageItem> next;
    for (const auto& hero : listed)
        next.push_back({hero.identifier, hero.title, nullptr});
    // Published before any load starts, so the titles can show at once and each finished load
    // finds its entry by id.
    items_.set(next);
    if (!source.thumbnail)
        return;
    for (const auto& hero : listed) {
        // A weak pointer, so that a pending load does not keep the model alive. What the task
        // needs besides the model is copied into its captures, as listed and the loop's strings
        // end with this call.
        std::weak_ptr<HeroPageModel> weak = weak_from_this();
        auto load = source.thumbnail;
        const std::string identifier = hero.identifier;
        // The media to load may have an identifier of its own; without one the item's identifier
        // serves. The result is still stored under the item's identifier.
        const std::string media = hero.thumbnailIdentifier.empty() ? identifier : hero.thumbnailIdentifier;
        loads_.push_back(core::spawnOnMain([weak, load, identifier, media]() -> core::Task<void> {
            Picture picture;
            try {
                picture = co_await load(media);
            } catch (...) {
                picture = nullptr; // the atmosphere keeps its colour for this item
            }
            // Locked only after the await: the model may have gone while the picture loaded, and
            // then the result is dropped.
            auto self = weak.lock();
            if (!self || !picture)
                co_return;
            // Starts from the list as it is now, which other loads may have filled in part or a
            // later reload() replaced. Writing back a copy taken before the await would lose their
            // changes.
            auto items = self->items_.get();
            for (auto& item : items)
                if (item.id == identifier)
                    item.still = picture;
            self->items_.set(items);
        }));
    }
    // Finished handles are dropped here so that the vector does not grow with each changed list;
    // unfinished ones stay held by the model.
    std::erase_if(loads_, [](const auto& handle) { return handle.isDone(); });
}

AtmosphericHeroScrollConfiguration heroPageConfiguration() {
    // The values are matched by position, and the names beside them are only comments. A value
    // inserted or moved shifts those after it, and neighbours of the same type would still
    // compile.
    return AtmosphericHeroScrollConfiguration{
        320,                                              // minimumHeroHeight
        560,                                              // maximumHeroHeight
        2.35,                                             // heroAspectRatio
        240,                                              // scrollFadeExtension
        0.75,                                             // scrollOffsetUpdateThreshold
        0.005,                                            // pageProgressUpdateThreshold
        0,                                                // heroMediaVerticalOffset
        140,                                              // heroMediaBottomFadeHeight
        false,                                            // extendsHeroMediaBackground
        0.9,                                              // atmosphericImageOpacity
        1.5,                                              // atmosphericImageSaturation
        0,                                                // atmosphericImageVerticalOffset
        60,                                               // atmosphericImageBlurRadius
        0,                                                // atmosphericImageMaskVerticalOffset
        360,                                              // atmosphericMinimumExtraHeight
        0.85,                                             // transitionMaterialOpacity
        0.3,                                              // transitionMaterialTintOpacity
        0.5,                                              // transitionMaterialScrollTintBoost
        180,                                              // transitionMaterialFadeHeight
        120,                                              // transitionMaterialContinuationHeight
        40,                                               // transitionMaterialVerticalOffset
        ui::VisualEffectView::Material::hudWindow,        // transitionMaterial
        ui::VisualEffectView::BlendingMode::withinWindow, // transitionMaterialBlendingMode
        atmosphereBase(),                                 // backgroundColor
        false,                                            // fillsViewportHeight
        12,                                               // boundaryMaterialFadeAboveHeight
        36,                                               // boundaryMaterialFadeBelowHeight
        0.08};                                            // boundaryMaterialTintOpacity
}

namespace {

AnyView still(const Picture& picture) {
    // An item without a still gives a clear view rather than none, so its layer or carousel page
    // still exists and whatever lies behind shows through.
    if (!picture)
        return AnyView(Color::clear());
    // Filling keeps the picture's proportions and may overflow one side; the frame then takes the
    // offered space, and the clip, coming last, cuts the overflow to that frame.
    return AnyView(declarative::Image(picture).resizable())
        .aspectRatio(declarative::ContentMode::fill)
        .frame(FlexibleFrame{.maxWidth = declarative::infinity, .maxHeight = declarative::infinity})
        .clipped();
}

// The stills behind the hero, the next one fading in as the row pages.
AnyView heroMedia(const Context& context) {
    // Paging gives indexes into the items, each of them optional, so both are tested before use;
    // with neither, the stack is empty.
    const auto paging = AtmosphericHeroPaging::at(context.items.size(), context.fractionalPage);
    std::vector<AnyView> layers;
    if (paging.current)
        layers.push_back(still(context.items[*paging.current].still));
    // The next still lies above the current one, which keeps full opacity. At a progress of 0.25
    // the next is drawn at 0.25 over it, so the background does not show through two half-faded
    // pictures. At 0 the layer is left out.
    if (paging.next && paging.transitionProgress > 0)
        layers.push_back(still(context.items[*paging.next].still).opacity(paging.transitionProgress));
    return AnyView(declarative::ZStack(std::move(layers)));
}

// An item's overlay: its titles and a button, at the hero's bottom-leading corner.
AnyView heroOverlay(const HeroPageItem& item) {
    // The button's action runs after this call has returned, so it captures its own copy of the id
    // and not the item reference.
    const std::string id = item.id;
    AnyView details = AnyView(Text("View details", Font::system(13, FontWeight::semibold)))
                          .foregroundColor(Color::white())
                          .padding(declarative::EdgeInsets{7, 14, 7, 14})
                          .background(AnyView(declarative::Capsule().fill(Color::white().opacity(0.22))));
    AnyView button = declarative::buttonStyle(
        AnyView(declarative::Button(details,
                                    [id] {
                                        pelwarn::AppLogger::info("Hero page details for " + id, "HeroPage",
                                                                 "heroOverlay", __LINE__);
                                    })),
        declarative::PlainButtonStyle{});
    // The two paddings add up: 40 on each side, and 52 at the bottom. The button's own top padding
    // of 8 adds to the stack's spacing of 4, which sets it 12 below the title.
    return AnyView(declarative::VStack(declarative::HorizontalAlignment::leading, 4,
                                       {AnyView(Text("Featured", Font::system(13, FontWeight::semibold)))
                                            .foregroundColor(Color::white().opacity(0.8)),
                                        AnyView(Text(item.title, Font::system(34, FontWeight::bold)))
                                            .foregroundColor(Color::white()),
                                        button.padding(declarative::edgeTop, 8)}))
        .padding(40)
        .padding(declarative::edgeBottom, 12);
}

// The hero row: the hero carousel over the items, their stills as its pages and their titles
// as its overlays; its page position and engagement drive the atmosphere.
AnyView heroRow(const Context& context) {
    // Copies of the context's two callbacks, which the carousel takes in the order engagement,
    // then page progress. They are how its movement reaches the scroll view and, through the next
    // context, heroMedia().
    const auto report = context.updateHeroPageProgress;
    const auto engage = context.updateHeroScrollEngagement;
    return AnyView(HeroCarouselView<HeroPageItem>(
        context.items, std::nullopt,
        [](const HeroPageItem& item) {
            pelwarn::AppLogger::info("Hero page carousel rests on " + item.id, "HeroPage",
                                     "onCurrentItemChange", __LINE__);
        },
        engage, report, true, true, 6, true, true, [](const HeroPageItem& item) { return still(item.still); },
        heroOverlay));
}

// Cuts the list into rows of four: ten wallpapers give rows of 4, 4 and 2, the inner bound
// stopping the last row at the end of the list. An empty list leaves just the heading. A card
// without a thumbnail is told so by its third argument.
AnyView cardRows(const std::vector<GalleryWallpaper>& wallpapers) {
    std::vector<AnyView> rows{gallery::heading("From the catalog")};
    for (std::size_t start = 0; start < wallpapers.size(); start += 4) {
        std::vector<AnyView> cards;
        for (std::size_t i = start; i < std::min(wallpapers.size(), start + 4); ++i)
            cards.push_back(
                AnyView(MarivoltSourceCardVisual(wallpapers[i].title, CardImage(wallpapers[i].thumbnail),
                                                 !wallpapers[i].thumbnail, SceneCapabilities{}))
                    .frame(200, 113));
        rows.push_back(
            AnyView(declarative::HStack(declarative::VerticalAlignment::top, 16, std::move(cards))));
    }
    // The bottom padding of 400 comes after the frame, so it adds scrolling length below the cards
    // without changing their layout.
    return AnyView(declarative::VStack(declarative::HorizontalAlignment::leading, 16, std::move(rows)))
        .padding(24)
        .frame(FlexibleFrame{.maxWidth = declarative::infinity, .alignment = Alignment::leading()})
        .padding(declarative::edgeBottom, 400);
}

} // namespace

AnyView HeroPage::body() const {
    auto source = model.object();
    // Taken once per body and captured by value in the content builder, so the rows and the count
    // watched below come from the same list.
    const auto wallpapers = catalog->wallpapers();
    AnyView page(AtmosphericHeroScrollView<HeroPageItem>(
        source->items(), std::nullopt, "Hero", heroPageConfiguration(), true,
        [](const HeroPageItem& item) { return item.still; },
        [](const std::vector<HeroPageItem>& visible) {
            std::string ids;
            for (const auto& item : visible)
                ids += (ids.empty() ? "" : ", ") + item.id;
            pelwarn::AppLogger::info("Hero page atmosphere shows " +
                                         (ids.empty() ? std::string("nothing") : ids),
                                     "HeroPage", "onVisibleAtmosphericItemsChange", __LINE__);
        },
        [](const Context& context) { return heroRow(context); },
        [](const Context& context) { return heroMedia(context); },
        [wallpapers](const Context&) { return cardRows(wallpapers); }));
    const auto count = wallpapers.size();
    // The pane is part of the Components window, whose title stays: the navigation scroll view's
    // title (empty at the top, "Hero" past the hero) would rename the window.
    page = declarative::navigationTitle(std::move(page), "Components");
    // The feed may arrive after the page appears, so a change in the number of wallpapers asks for
    // the heroes again. Both closures hold the model itself, not this view, and a call that finds
    // the same ids returns early.
    return page.onAppear([source] { source->reload(); })
        .onChange<std::size_t>(count, [source](const std::size_t&, const std::size_t&) { source->reload(); });
}

} // namespace marivolt
