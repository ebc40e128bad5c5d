/*
 * Shows card promotion in three settings: a paginated grid over a browse source, a collection
 * layout, and a row of three cards under a binding host. The two grids share one set of callbacks
 * for identity, payload, tap, menu, resting card and lifted card. The collection layout draws on
 * the items the browse source has loaded, so it fills up as the first grid pages in. Taps and menu
 * commands write `lastAction`, and the host writes `activeID` and `promotedIDs` through bindings;
 * `body` reads all three back as text.
 */
#include "Marivolt/ComponentGallery/PromotableGridsPage.hpp"

#include "Marivolt/ComponentGallery/GalleryHeading.hpp"
#include "MarivoltUI/Cards/CardView.hpp"
#include "MarivoltUI/Promotion/CardPromotionBindingHost.hpp"
#include "MarivoltUI/Promotion/CardPromotionSources.hpp"
#include "MarivoltUI/Promotion/PromotableCollectionLayout.hpp"
#include "MarivoltUI/Promotion/PromotablePaginatedCollectionGrid.hpp"
#include "Platform/ui/Menu.hpp"

#include <algorithm>
#include <limits>

namespace marivolt {

namespace declarative = platform::declarative;
using declarative::AnyView;
using declarative::Font;
using declarative::Text;
using platform::graphics::Point;
using platform::graphics::Rect;

// The page's identifier type of the binding host's row, named in the promotion diagnostics.
struct GalleryBindingRowCardID {};

namespace {

// Resting and lifted cards are both built here, so that a lifted copy matches the card it rises
// from in everything but its hover state. The third argument is true only when there is no
// thumbnail.
AnyView face(const std::string& title, const CardImage& thumbnail, std::optional<CardHoverState> hover) {
    return AnyView(CardView(title, thumbnail, !bool(thumbnail), 14, false, CardParallax::standard(), hover,
                            false, false, {}, {}, {}, {}, SceneCapabilities{}));
}

// A cell rests: its lifted copy is what hovers.
AnyView restingCard(const GalleryGridItem& item) {
    // The hover state is given explicitly as not hovered, not left as nullopt.
    return face(item.title, item.thumbnail, CardHoverState{false, std::nullopt});
}

// `lifted` can be false while a location is present, so both are passed on as they come and
// neither is derived from the other.
AnyView liftedCard(const GalleryGridItem& item, const std::optional<Point>& location, bool lifted) {
    return face(item.title, item.thumbnail, CardHoverState{lifted, location});
}

std::string describe(const std::optional<CardPromotionID>& id) {
    return id ? id->description() : std::string("none");
}

// Lists the identifiers in the set's own order. The separator goes in only once there is text
// before it, so two entries give "{a, b}" and an empty set gives "{}".
std::string describe(const std::set<CardPromotionID>& ids) {
    std::string text;
    for (const auto& id : ids)
        text += (text.empty() ? "" : ", ") + id.description();
    return "{" + text + "}";
}

} // namespace

// The factory is copied into the closure because the state object may call it after this
// constructor has returned. An empty function selects the catalog's browse pages, made with the
// same `pageSize` that the grid is given in `body`.
PromotableGridsPage::PromotableGridsPage(std::shared_ptr<GalleryCatalog> source,
                                         std::function<std::shared_ptr<GalleryBrowseDataSource>()> made)
    : catalog(std::move(source)), browseSource([made] {
          return made ? made() : GalleryBrowseDataSource::make("promotable", catalogBrowseFetch(), pageSize);
      }) {}

AnyView PromotableGridsPage::body() const {
    const auto source = browseSource.object();
    // The callbacks below capture this binding by value, so they can still write the state when
    // they run after `body` has returned.
    const auto action = lastAction.binding();
    auto onTap = [action](const GalleryGridItem& item) { action.set("tap " + item.title); };
    // Builds a new menu per request, holding a single command named after the wallpaper. The title
    // is copied into the command's closure, since the item is only a reference and the command
    // runs later.
    auto contextMenu = [action](const GalleryGridItem& item) {
        auto menu = std::make_shared<platform::ui::Menu>();
        const std::string title = item.title;
        menu->items.push_back(
            platform::ui::MenuItem::command(title, [action, title] { action.set("menu " + title); }));
        return menu;
    };
    // Both grids use the item's own id as identity, and the collection lookup below compares
    // against that same id.
    auto identify = [](const GalleryGridItem& item) { return item.id; };
    auto payload = [](const GalleryGridItem& item) { return item; };
    // The card's rectangle is not needed for drawing, so that parameter stays unnamed.
    auto promoted = [](const GalleryGridItem& item, const Rect&, const std::optional<Point>& location,
                       bool lifted) { return liftedCard(item, location, lifted); };

    AnyView browseHeader =
        AnyView(Text("Newest in the catalog", Font::system(13, declarative::FontWeight::medium)))
            .foregroundColor(declarative::Color::hierarchical(1))
            .padding(declarative::EdgeInsets{4, 24, 4, 24})
            .frame(declarative::FlexibleFrame{.maxWidth = std::numeric_limits<double>::infinity(),
                                              .alignment = declarative::Alignment::leading()});
    // The layout goes in as a binding to page state that starts as masonry, whereas the collection
    // layout further down is fixed to the plain grid. The arguments are matched by position, with
    // several neighbouring numbers and flags of the same types, so a swapped pair could still
    // compile.
    AnyView browse(PromotablePaginatedCollectionGrid<GalleryBrowseDataSource, std::string, GalleryGridItem>(
        source, 240, std::nullopt, 10, pageSize, layout.binding(), true, "magnifyingglass", "No Wallpapers",
        "Nothing in the catalog yet.", std::nullopt, {}, browseHeader, {}, 10, 0, true, "BrowseGrid", false,
        identify, payload, onTap, contextMenu, restingCard, promoted));

    // The first collection's members among the wallpapers paged in so far, in its order.
    const auto collections = catalog->collections();
    // This title stays when the catalog has no collections, and `members` is then empty.
    std::string collectionTitle = "No collection in the catalog";
    std::vector<GalleryGridItem> members;
    if (!collections.empty()) {
        collectionTitle = collections.front().title;
        const auto loaded = source->items();
        // Looping over the collection's members, not the loaded items, keeps the collection's
        // order. Members not loaded yet are skipped: with members c, a, x and loaded items a, b,
        // c, the result is c, a. A later evaluation picks up x once its page has arrived. Each
        // member costs a linear search of the loaded items.
        for (const auto& member : collections.front().members)
            if (auto found = std::find_if(loaded.begin(), loaded.end(),
                                          [&](const GalleryGridItem& item) { return item.id == member; });
                found != loaded.end())
                members.push_back(*found);
    }
    // The braces fill the layout's fields by position, so this order has to follow their
    // declaration. The frame fixes the visible area at 460 by 200, and further members are reached
    // by scrolling.
    AnyView collectionLayout =
        AnyView(declarative::ScrollView(
                    AnyView(PromotableCollectionLayout<GalleryGridItem, std::string, GalleryGridItem>{
                        {},
                        members,
                        160,
                        10,
                        CollectionGridLayout::grid,
                        true,
                        "CollectionLayout",
                        false,
                        identify,
                        payload,
                        onTap,
                        contextMenu,
                        restingCard,
                        promoted})))
            .frame(460, 200, declarative::Alignment::topLeading());

    // Three cards under the binding host; the identifiers are the cards' titles.
    const auto wallpapers = catalog->wallpapers();
    // Maps a card's title to its picture, so that the promoted copy can be drawn from an
    // identifier alone. Titles act as keys: two wallpapers with the same title would share one
    // identifier, and the later thumbnail would be kept.
    std::map<std::string, CardImage> thumbnails;
    std::vector<AnyView> row;
    // One copy of the set serves both the row and the text below, so they agree within an
    // evaluation.
    const auto promotedNow = *promotedIDs;
    for (int i = 0; i < 3; ++i) {
        std::string title = "Card " + std::to_string(i + 1);
        CardImage thumbnail;
        // With a single wallpaper in the catalog, the second and third cards keep the names "Card
        // 2" and "Card 3" and an empty image, so the row still has three cards.
        if (std::size_t(i) < wallpapers.size()) {
            title = wallpapers[std::size_t(i)].title;
            thumbnail = CardImage(wallpapers[std::size_t(i)].thumbnail);
        }
        thumbnails[title] = thumbnail;
        const CardPromotionID id(title);
        // The visual wrapper goes round the card and the frame source round that, tagged with the
        // identifier and whether it is promoted now. The identifier must be the one the host's
        // builder can turn back into a title.
        row.push_back(cardPromotionFrameSource(cardPromotionSourceVisual(face(
                                                   title, thumbnail, CardHoverState{false, std::nullopt})),
                                               id, promotedNow.contains(id))
                          .frame(110, 70));
    }
    // The host gets both states as bindings, so its changes come back to the page. The builder
    // owns a copy of the thumbnails because it can run after the local map is gone.
    AnyView bindingRow = cardPromotionBindingHost<GalleryBindingRowCardID>(
        AnyView(declarative::HStack(declarative::VerticalAlignment::top, 10, row)), activeID.binding(),
        promotedIDs.binding(), true, std::nullopt, false,
        [thumbnails](const CardPromotionID& id, const Rect&, const std::optional<Point>& location,
                     bool lifted) {
            // Reverses the step that made the identifier from the title. An identifier not in the
            // map still gives a card, with an empty image.
            const auto title = id.description();
            const auto found = thumbnails.find(title);
            return face(title, found == thumbnails.end() ? CardImage() : found->second,
                        CardHoverState{lifted, location});
        });
    // Reads back what the host wrote through its bindings, making promotion visible as text while
    // the pointer moves over the row.
    AnyView bindingState = AnyView(
        declarative::VStack(declarative::HorizontalAlignment::leading, 4,
                            {AnyView(Text("activeID: " + describe(*activeID), Font::system(12))),
                             AnyView(Text("promotedIDs: " + describe(promotedNow), Font::system(12)))}));

    AnyView lower = AnyView(declarative::HStack(
        declarative::VerticalAlignment::top, 24,
        {AnyView(declarative::VStack(
             declarative::HorizontalAlignment::leading, 8,
             {gallery::heading("Collection layout: " + collectionTitle), collectionLayout})),
         AnyView(declarative::VStack(declarative::HorizontalAlignment::leading, 8,
                                     {gallery::heading("Binding host"),
                                      bindingRow.frame(350, 70, declarative::Alignment::topLeading()),
                                      bindingState}))}));

    // The browse section may grow without limit but asks for at least 300 points, while the
    // collection layout and card row below have fixed frames. Extra window height therefore goes
    // to the browse grid.
    return AnyView(declarative::VStack(
                       declarative::HorizontalAlignment::leading, 10,
                       {AnyView(declarative::VStack(
                                    declarative::HorizontalAlignment::leading, 6,
                                    {AnyView(Text("Promotable grids",
                                                  Font::system(22, declarative::FontWeight::bold))),
                                     AnyView(Text("Last tap or menu: " + *lastAction, Font::system(13)))}))
                            .padding(declarative::EdgeInsets{20, 28, 0, 28}),
                        AnyView(declarative::VStack(
                                    declarative::HorizontalAlignment::leading, 6,
                                    {gallery::heading("Promotable paginated grid: BrowseGrid"), browse}))
                            .frame(declarative::FlexibleFrame{
                                .maxWidth = std::numeric_limits<double>::infinity(),
                                .minHeight = 300,
                                .maxHeight = std::numeric_limits<double>::infinity()})
                            .padding(declarative::EdgeInsets{0, 18, 0, 18}),
                        lower.padding(declarative::EdgeInsets{0, 28, 20, 28})}))
        .frame(declarative::FlexibleFrame{.maxWidth = std::numeric_limits<double>::infinity(),
                                          .maxHeight = std::numeric_limits<double>::infinity(),
                                          .alignment = declarative::Alignment::topLeading()});
}

} // namespace marivolt
