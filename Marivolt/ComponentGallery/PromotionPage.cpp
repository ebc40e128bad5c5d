/*
 * Turns the catalog's current list into a grid in which each cell publishes its wallpaper as a
 * payload, and wraps that grid in a host that hands the payload back to the handlers for taps,
 * menus and the lifted copy. The handlers for taps and menus write page state and draw nothing
 * themselves; the status line and the sheet read that state when body() runs again. Cell and
 * lifted copy are drawn from the same payload, so they show the same title and picture.
 */
#include "Marivolt/ComponentGallery/PromotionPage.hpp"

#include "MarivoltUI/Cards/CardScrollActivity.hpp"
#include "MarivoltUI/Cards/CardView.hpp"
#include "MarivoltUI/Promotion/CardPromotionInteractionExclusion.hpp"
#include "MarivoltUI/Promotion/CardPromotionSources.hpp"
#include "MarivoltUI/Promotion/CardPromotionUnifiedHost.hpp"
#include "Platform/ui/Menu.hpp"

#include <limits>

namespace marivolt {

namespace declarative = platform::declarative;
using declarative::AnyView;
using declarative::Color;
using declarative::Font;
using declarative::Text;
using platform::graphics::Point;
using platform::graphics::Rect;

// What a card hands the host: enough to draw its lifted copy and name it.
struct GalleryPromotedWallpaper {
    std::string title;
    CardImage thumbnail;
};

// The page's identifier type, named in the promotion diagnostics.
struct GalleryPromotionCardID {};

namespace {

constexpr double cardWidth = 200, cardHeight = 125, spacing = 20;
// The grid measures 4 * 200 + 3 * 20 = 860 by 5 * 125 + 4 * 20 = 705 points. The scroll area's
// frame in body() spells out its own 4 and 3, so a change of columns has to be made there too.
constexpr int columns = 4, rows = 5;

// Draws both the resting cell and the lifted copy; they differ in `hover` alone, which keeps the
// copy matched to its cell.
AnyView face(const GalleryPromotedWallpaper& wallpaper, std::optional<CardHoverState> hover) {
    return AnyView(CardView(wallpaper.title, wallpaper.thumbnail, false, 14, false, CardParallax::standard(),
                            hover, false, false, {}, {}, {}, {}, SceneCapabilities{}));
}

// Repeats a list shorter than the grid: with 8 wallpapers, index 8 shows number 0 again. An empty
// list gives numbered titles with an empty image, and returning early also keeps the modulo from
// dividing by zero.
GalleryPromotedWallpaper wallpaperAt(const std::vector<GalleryWallpaper>& wallpapers, int i) {
    if (wallpapers.empty())
        return {"Wallpaper " + std::to_string(i + 1), CardImage()};
    const auto& wallpaper = wallpapers[std::size_t(i) % wallpapers.size()];
    return {wallpaper.title, CardImage(wallpaper.thumbnail)};
}

} // namespace

AnyView PromotionPage::body() const {
    const auto wallpapers = catalog->wallpapers();
    std::vector<AnyView> lines;
    for (int r = 0; r < rows; ++r) {
        std::vector<AnyView> cards;
        for (int c = 0; c < columns; ++c) {
            // Counts along the rows: row 2, column 1 gives 9, hence promotion ID 10. The ID comes
            // from the position, not the wallpaper, so it stays unique when the list repeats.
            const int i = r * columns + c;
            const auto wallpaper = wallpaperAt(wallpapers, i);
            // The cell rests: the host lifts its copy, so the cell itself never hovers.
            cards.push_back(cardPromotionSource(face(wallpaper, CardHoverState{false, std::nullopt}),
                                                CardPromotionID(std::int64_t(i + 1)), wallpaper)
                                .frame(cardWidth, cardHeight));
        }
        lines.push_back(AnyView(declarative::HStack(declarative::VerticalAlignment::top, spacing, cards)));
    }
    AnyView grid = AnyView(declarative::VStack(declarative::HorizontalAlignment::leading, spacing, lines));

    // The handlers outlive this call, so they capture copies of the state handles instead of
    // `this`.
    const auto sheetState = showsSheet;
    const auto tappedState = tapped;
    const auto menuState = lastMenu;
    AnyView hosted = cardPromotionHost<GalleryPromotionCardID, GalleryPromotedWallpaper>(
        grid, true, std::nullopt, false, {},
        [sheetState, tappedState](const GalleryPromotedWallpaper& wallpaper) {
            // The title is set before the sheet is asked for, so a pass that opens the sheet
            // already has the new title.
            tappedState.set(wallpaper.title);
            sheetState.set(true);
        },
        [menuState](const GalleryPromotedWallpaper& wallpaper) {
            auto menu = std::make_shared<platform::ui::Menu>();
            // Copied because the command runs later, when the payload reference may be gone.
            // lastMenu changes when the command is chosen, not when the menu opens.
            const std::string title = wallpaper.title;
            menu->items.push_back(
                platform::ui::MenuItem::command(title, [menuState, title] { menuState.set(title); }));
            return menu;
        },
        {},
        [](const GalleryPromotedWallpaper& wallpaper, const Rect&, const std::optional<Point>& location,
           bool lifted) {
            // The lifted copy: hovered once its transform is on, tilted towards the pointer.
            return face(wallpaper, CardHoverState{lifted, location});
        });

    // As wide as the padded grid but only three rows high: 884 by 439 points for content 884 by
    // 729, which leaves 290 points to scroll vertically.
    AnyView scroller = cardScrollHoverPause(
        AnyView(declarative::ScrollView(hosted.padding(declarative::EdgeInsets{12, 12, 12, 12})))
            .frame(4 * cardWidth + 3 * spacing + 24, 3 * cardHeight + 2 * spacing + 24,
                   declarative::Alignment::topLeading()));

    // A floating bar over the grid's bottom: pointer input over it reaches no card.
    AnyView bar = cardPromotionInteractionExcluded(
        AnyView(Text("Excluded from promotion", Font::system(13, declarative::FontWeight::semibold)))
            .foregroundColor(Color::white())
            .frame(360, 44)
            .background(AnyView(declarative::Capsule{}.fill(Color::black().opacity(0.75)))));
    // The bar is a sibling of the scroll area, so it stays in place while the cards move beneath
    // it.
    AnyView gridWithBar = AnyView(declarative::ZStack(
        declarative::Alignment::bottom(), {scroller, bar.padding(declarative::EdgeInsets{0, 0, 20, 0})}));

    // tapped starts out empty and is shown as "none", whereas lastMenu already starts with that
    // word.
    AnyView status = AnyView(
        Text("Last tap: " + (tapped->empty() ? std::string("none") : *tapped) + "   Last menu: " + *lastMenu,
             Font::system(13)));
    AnyView page =
        AnyView(
            declarative::VStack(declarative::HorizontalAlignment::leading, 14,
                                {AnyView(Text("Promotion", Font::system(22, declarative::FontWeight::bold))),
                                 status, gridWithBar}))
            .padding(28)
            .frame(declarative::FlexibleFrame{
                std::nullopt, std::nullopt, std::numeric_limits<double>::infinity(), std::nullopt,
                std::nullopt, std::numeric_limits<double>::infinity(), declarative::Alignment::topLeading()});
    // The sheet shows the title as it was in this pass; its Close button clears the same state
    // that the binding presents it by.
    const std::string title = *tapped;
    return declarative::sheet(page, showsSheet.binding(), [sheetState, title] {
        return AnyView(declarative::VStack(
                           declarative::HorizontalAlignment::center, 14,
                           {AnyView(Text(title, Font::system(17, declarative::FontWeight::semibold))),
                            AnyView(declarative::Button("Close", [sheetState] { sheetState.set(false); }))}))
            .padding(24)
            .frame(320, 140);
    });
}

} // namespace marivolt
