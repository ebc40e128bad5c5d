/*
 * Assembles the scrolling Discover frame from three closures: one for the hero's titles, one for
 * its media and one for the shelves at a given width. The frame calls them with its own context,
 * so the page position and scroll engagement travel through that context and not through state of
 * this page. The outer page observes the wallpaper catalog and passes a list down, while the inner
 * view observes the catalog manager for the hero feed.
 */
#include "Marivolt/ComponentGallery/DiscoverModernPage.hpp"

#include "Marivolt/Catalog/CatalogManager.hpp"
#include "Marivolt/ComponentGallery/DiscoverHeroPage.hpp"
#include "Marivolt/DiscoverHero/DiscoverHeroMediaLayer.hpp"
#include "Marivolt/DiscoverHero/DiscoverModernAtmosphericScroll.hpp"
#include "Marivolt/DiscoverHero/DiscoverModernLayout.hpp"
#include "Marivolt/DiscoverHero/DiscoverModernSectionHeader.hpp"
#include "Platform/declarative/WindowChrome.hpp"

namespace marivolt {

namespace declarative = platform::declarative;
using declarative::AnyView;
using Kind = DiscoverModernSectionKind;

namespace {

// Redraws the frame when the feed is published anew.
struct ModernFeedObserver : declarative::View<ModernFeedObserver> {
    declarative::ObservedObject<CatalogManager> manager;
    std::shared_ptr<DiscoverHeroMediaStore> store;
    // A plain list, not observed here: new wallpapers arrive when the outer page, which observes
    // the catalog, builds this view again.
    std::vector<GalleryWallpaper> wallpapers;

    AnyView body() const;
};

// A null wallpaper, or one without a thumbnail, gives a plain grey block of the same size, so the
// shelf keeps its layout.
AnyView card(const DiscoverModernShelfPresentation& shelf, const GalleryWallpaper* wallpaper) {
    declarative::RoundedRectangle shape(shelf.kind == Kind::collections ? 14 : 10,
                                        declarative::RoundedCornerStyle::continuous);
    AnyView picture = wallpaper && wallpaper->thumbnail
                          ? AnyView(declarative::Image(wallpaper->thumbnail).resizable())
                                .aspectRatio(std::nullopt, declarative::ContentMode::fill)
                          : AnyView(declarative::Color::hierarchical(3));
    // The picture fills its frame and can spill over one side, so the clip has to come after the
    // frame to trim it to the card.
    return picture.frame(shelf.cardWidth(), shelf.cardHeight()).clipShape(declarative::AnyShape(shape));
}

// Six shelves of the catalog's wallpapers, one of each kind (collections posters first).
AnyView shelves(const std::vector<GalleryWallpaper>& wallpapers, double width) {
    struct Shelf {
        Kind kind;
        const char* title;
        std::optional<std::string> subtitle;
        std::optional<std::string> eyebrow;
        bool isCollection;
    };
    const Shelf list[] = {
        {Kind::collections, "Collections", std::string("Curated sets of scenes"), std::nullopt, true},
        {Kind::editorial, "Editor's Picks", std::string("Chosen this week"), std::string("Featured"), false},
        {Kind::standard, "Popular", std::nullopt, std::nullopt, false},
        {Kind::newest, "New", std::nullopt, std::string("Just added"), false},
        {Kind::hero, "Spotlight", std::string("Large scenes"), std::nullopt, false},
        {Kind::standard, "Calm", std::nullopt, std::nullopt, false},
    };
    std::vector<AnyView> rows;
    // Runs on across the shelves and is not reset, so neighbouring shelves start at different
    // wallpapers. With eight wallpapers the first shelf shows 0 to 4 and the second 5, 6, 7, 0 and
    // 1.
    std::size_t next = 0;
    for (const auto& s : list) {
        // The same presentation sizes the cards, draws the header and sets the height of the row,
        // so the three agree for any width.
        const DiscoverModernShelfPresentation presentation{s.kind, s.title, s.subtitle, s.eyebrow, s.isCollection, width};
        std::vector<AnyView> cards;
        // The empty check also keeps the remainder from dividing by zero. A catalog of fewer than
        // five wallpapers repeats them within a shelf.
        for (int k = 0; k < 5; ++k, ++next)
            cards.push_back(card(presentation, wallpapers.empty() ? nullptr : &wallpapers[next % wallpapers.size()]));
        rows.push_back(AnyView(declarative::VStack(
            declarative::HorizontalAlignment::leading, 12,
            {AnyView(DiscoverModernSectionHeader(presentation, true, [] {})),
             AnyView(declarative::ScrollView(declarative::Axes::horizontal,
                                             AnyView(declarative::HStack(declarative::VerticalAlignment::top, 16,
                                                                         std::move(cards)))))
                 .frame(std::nullopt, presentation.cardHeight())})));
    }
    const AnyView page =
        AnyView(declarative::VStack(declarative::HorizontalAlignment::leading, 36, std::move(rows)))
            .padding(declarative::edgeLeading | declarative::edgeTrailing, 40)
            .padding(declarative::edgeBottom, 40)
            .frame(declarative::FlexibleFrame{.maxWidth = declarative::infinity,
                                              .alignment = declarative::Alignment::leading()})
            .background(AnyView(DiscoverModernSectionAtmosphereBand{}));
    // The page is built once for this width and captured by value; only its opacity depends on the
    // surface value. At 0 it is 0.35, at 0.5 it is 0.675 and at 1 it is fully opaque.
    return AnyView(
        DiscoverShelfSurface([page](double surface) { return page.opacity(0.35 + 0.65 * surface); }));
}

// Items and store are copied into both the hero and the media closure, so titles and pictures page
// through the same list in the same order.
AnyView ModernFeedObserver::body() const {
    const auto items = discoverHeroPageItems(manager.object().get());
    const auto mediaStore = store;
    const auto shown = wallpapers;
    // The two callbacks are copied out of the context because it is only a reference for the
    // length of this call, while the hero view may report later. Either can be unset, hence the
    // tests before they are called.
    auto hero = [items, mediaStore](const DiscoverModernAtmosphericScroll::Context& context) {
        auto report = context.updateHeroPageProgress;
        auto engage = context.updateHeroScrollEngagement;
        return AnyView(DiscoverHeroView(
            items, std::string("Featured"), std::nullopt, mediaStore, [](const MarivoltCatalogItem&) {},
            [engage](bool engaged) {
                if (engage)
                    engage(engaged);
            },
            [report](double page) {
                if (report)
                    report(page);
            },
            true, [](const MarivoltCatalogItem&) {}));
    };
    // The position comes from the context, which closes the loop: the hero reports its page there
    // and the media layer reads it back on the next pass.
    auto media = [items, mediaStore](const DiscoverModernAtmosphericScroll::Context& context) {
        return AnyView(DiscoverHeroPagingMediaLayer(items, context.fractionalPage, mediaStore, std::nullopt));
    };
    auto content = [shown](double width) { return shelves(shown, width); };
    return AnyView(DiscoverModernAtmosphericScroll(items, std::nullopt, mediaStore, hero, media, content));
}

} // namespace

AnyView DiscoverModernPage::body() const {
    // Must come before the observer is built, since that observes the manager.
    if (!manager)
        return AnyView(declarative::Text("No catalog manager yet.")).padding(20);
    // The frame's scroll view names no title (the Discover page has none); the gallery's window
    // keeps its own. Clipped to the pane: the atmosphere would reach under the page list.
    return declarative::navigationTitle(
        AnyView(ModernFeedObserver{{}, manager, store.object(), catalog->wallpapers()}).clipped(), "Components");
}

} // namespace marivolt
