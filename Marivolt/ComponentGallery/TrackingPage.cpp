/*
 * Runs a feedback loop between a tracking view and the page's state. The cards publish their
 * anchors and titles as preferences, an overlay on the grid resolves them to frames for the
 * tracking view, and the view's callbacks write the active card, pointer text and last tap. The
 * next pass feeds the active card back to the view and draws the outline and status line from the
 * same state.
 */
#include "Marivolt/ComponentGallery/TrackingPage.hpp"

#include "MarivoltUI/Cards/CardImageThumbnailView.hpp"
#include "MarivoltUI/Promotion/CardPromotionInteractionExclusion.hpp"
#include "MarivoltUI/Promotion/CardPromotionSources.hpp"
#include "MarivoltUI/Promotion/CardPromotionTrackingView.hpp"

#include <cstdio>
#include <limits>
#include <map>

namespace marivolt {

namespace declarative = platform::declarative;
using declarative::AnyView;
using declarative::Color;
using declarative::Font;
using declarative::Text;
using platform::graphics::Point;
using platform::graphics::Rect;
using Key = CardPromotionPayloadPreferenceKey<std::string>;

namespace {

// Gives a grid of 860 by 3 * 125 + 2 * 20 = 415 points, with a new column every 220 points and a
// new row every 145.
constexpr double cardWidth = 200, cardHeight = 125, spacing = 20;
constexpr int columns = 4, rows = 3;

// Rounds to whole points, so (103.6, 58.2) reads "104, 58". snprintf is given the buffer's size
// and cuts a longer text instead of writing past it.
std::string pointText(const std::optional<Point>& point) {
    if (!point)
        return "none";
    char text[48];
    std::snprintf(text, sizeof text, "%.0f, %.0f", point->x, point->y);
    return text;
}

// Wraps round a list shorter than the grid; an empty list gives numbered titles with an empty
// image. The pointer refers into the caller's vector and is used only during this call.
AnyView cardAt(const std::vector<GalleryWallpaper>& wallpapers, int i) {
    const GalleryWallpaper* wallpaper =
        wallpapers.empty() ? nullptr : &wallpapers[std::size_t(i) % wallpapers.size()];
    const std::string title = wallpaper ? wallpaper->title : "Wallpaper " + std::to_string(i + 1);
    auto face = AnyView(CardImageThumbnailView(wallpaper ? CardImage(wallpaper->thumbnail) : CardImage(), 12))
                    .frame(cardWidth, cardHeight);
    // The payload has to be a std::string, the type Key is declared for, because the overlay in
    // body() reads the sources through Key. IDs start at 1 and follow the position, so a repeated
    // wallpaper still has its own.
    return cardPromotionSource(face, CardPromotionID(std::int64_t(i + 1)), title);
}

} // namespace

AnyView TrackingPage::body() const {
    const auto wallpapers = catalog->wallpapers();
    std::vector<AnyView> lines;
    for (int r = 0; r < rows; ++r) {
        std::vector<AnyView> cards;
        for (int c = 0; c < columns; ++c)
            cards.push_back(cardAt(wallpapers, r * columns + c));
        lines.push_back(AnyView(declarative::HStack(declarative::VerticalAlignment::top, spacing, cards)));
    }
    AnyView grid = AnyView(declarative::VStack(declarative::HorizontalAlignment::leading, spacing, lines));

    // The page's small host: the sources resolved in the grid's space, a tracking view over the
    // whole grid and the outline of the card it reports.
    const auto activeState = active;
    const auto pointerState = pointer;
    const auto tapState = lastTap;
    AnyView hosted = grid.overlayPreferenceValue<Key>([activeState, pointerState,
                                                       tapState](const Key::Value& sources) {
        // The sources are captured by copy because the reader's closure runs later, once the
        // layout gives it a proxy to resolve anchors with.
        return AnyView(declarative::GeometryReader([activeState, pointerState, tapState,
                                                    sources](const declarative::GeometryProxy& proxy) {
            CardPromotionTrackingNSView::Inputs inputs;
            std::map<CardPromotionID, std::string> titles;
            for (const auto& source : sources) {
                // Frames keep the order in which the sources were published. In the title map a
                // later source with the same ID replaces an earlier one.
                inputs.frames.emplace_back(source.id, proxy.resolve(source.anchor));
                titles[source.id] = source.payload;
            }
            inputs.activeID = *activeState;
            inputs.isEnabled = true;
            inputs.onHoverChanged = [activeState](const std::optional<CardPromotionID>& id,
                                                  const std::optional<Point>&) {
                // Tracking may report the same card repeatedly; only a real change is written, so
                // the state is not set again for nothing.
                if (!(*activeState == id))
                    activeState.set(id);
            };
            // Keeps its own copy of the titles, since a tap comes after this closure has ended. An
            // ID without a title is shown by its description alone.
            inputs.onTap = [tapState, titles](const CardPromotionID& id) {
                auto title = titles.find(id);
                tapState.set(id.description() + (title == titles.end() ? "" : " (" + title->second + ")"));
            };
            inputs.onPointerLocationChanged = [pointerState](const std::optional<Point>& at) {
                pointerState.set(pointText(at));
            };
            std::vector<AnyView> layers{AnyView(CardPromotionTrackingView(std::move(inputs)))
                                            .frame(proxy.size().width, proxy.size().height)};
            if (*activeState) {
                // Searched from the back so that the last source with the active ID wins, as in
                // the title map. When no source has that ID any more, no outline is drawn.
                for (auto entry = sources.rbegin(); entry != sources.rend(); ++entry) {
                    if (!(entry->id == **activeState))
                        continue;
                    const Rect rect = proxy.resolve(entry->anchor);
                    // Grows the card's frame by 4 points on each side: a card at (220, 145) of 200
                    // by 125 gets an outline at (216, 141) of 208 by 133. The outline lies above
                    // the tracking view, so it must let hits through or it would take the pointer
                    // from it.
                    layers.push_back(AnyView(declarative::RoundedRectangle(15).stroke(
                                                 Color::system(platform::ui::SystemColor::controlAccent), 4))
                                         .frame(rect.size.width + 8, rect.size.height + 8)
                                         .offset(rect.origin.x - 4, rect.origin.y - 4)
                                         .allowsHitTesting(false));
                    break;
                }
            }
            // Top-leading alignment makes the outline's offset count from the grid's own origin;
            // any other would shift it off the card.
            return AnyView(declarative::ZStack(declarative::Alignment::topLeading(), layers));
        }));
    });

    // A floating bar over the last row: pointer input over it reaches no card.
    AnyView bar = cardPromotionInteractionExcluded(
        AnyView(Text("Excluded from card tracking", Font::system(13, declarative::FontWeight::semibold)))
            .foregroundColor(Color::white())
            .frame(360, 44)
            .background(AnyView(declarative::Capsule{}.fill(Color::black().opacity(0.75)))));
    // With the grid 415 points high, the bar covers 341 to 385, inside the last row, which begins
    // at 290. Parts of that row's cards stay uncovered for comparison.
    AnyView gridWithBar = AnyView(declarative::ZStack(
        declarative::Alignment::bottom(), {hosted, bar.padding(declarative::EdgeInsets{0, 0, 30, 0})}));

    // The first dereference reads the state, the second the optional inside it, which is empty
    // while no card is active.
    const std::string activeText = *active ? (*active)->description() : "none";
    AnyView status =
        AnyView(Text("Pointer: " + *pointer + "   Active card: " + activeText + "   Last tap: " + *lastTap,
                     Font::system(13)));
    return AnyView(declarative::VStack(
                       declarative::HorizontalAlignment::leading, 14,
                       {AnyView(Text("Tracking", Font::system(22, declarative::FontWeight::bold))), status,
                        gridWithBar}))
        .padding(28)
        .frame(declarative::FlexibleFrame{std::nullopt, std::nullopt, std::numeric_limits<double>::infinity(),
                                          std::nullopt, std::nullopt, std::numeric_limits<double>::infinity(),
                                          declarative::Alignment::topLeading()});
}

} // namespace marivolt
