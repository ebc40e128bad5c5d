// The hero carousel's arithmetic as tables: where a gesture lands, the sizes derived from the
// width, the page offset and nearest item of a scroll position, and the page and overlay layers
// drawn at a page offset.

#include "MarivoltUI/Hero/HeroCarouselRules.hpp"

#include <gtest/gtest.h>

#include <string>

using namespace marivolt;
namespace declarative = platform::declarative;

namespace {

// The landing x for a gesture that began at `originalX` and would land at `proposedX`.
double landing(const HeroSnapBehavior& behavior, double originalX, double proposedX) {
    // Proposed and original rectangles differ in y (7 against 0), so the checks below can tell an
    // untouched y from one copied out of the original target. Because the checks sit in this
    // helper, they hold for each row of the table that calls it, the unchanged rows too.
    declarative::ScrollTarget target;
    target.rect = {proposedX, 7, 1000, 300};
    declarative::ScrollTargetContext context;
    context.originalTarget.rect = {originalX, 0, 1000, 300};
    behavior.updateTarget(target, context);
    EXPECT_EQ(target.rect.origin.y, 7); // only x moves
    EXPECT_EQ(target.rect.size.width, 1000);
    return target.rect.origin.x;
}

} // namespace

// The snap takes the page nearest the original x as its base, then stays there or moves one page,
// depending on how far the proposed x lies from that base. The threshold is a third of a page, 700
// / 3 = 233.33 points, which is why the rows sit at 233 and 234. The result is kept within the
// first and last page.
TEST(HeroSnapBehavior, LandsAtMostOnePageFromWhereTheGestureBegan) {
    // A 1,000-point carousel: pages of 700 after a leading padding of 150, seven pages.
    const HeroSnapBehavior seven(700, 7, 150, 1.0 / 3.0);
    // The x at which page k rests: page(0) is 150 and page(6), the last, 4350. A fractional k
    // gives a spot between pages, so page(1.5) is 1200.
    const auto page = [](double k) { return 150 + 700 * k; };
    // With no pages or no width there is nothing to snap to, and the proposed x must come back as
    // it was. In the halfway row the base is page 2 at 1550; the proposed 1350 is 200 points back
    // from it, under the threshold, so it lands on 1550.
    struct Case {
        std::string what;
        HeroSnapBehavior behavior;
        double original, proposed, expected;
    } cases[] = {
        {"no pages: unchanged", HeroSnapBehavior(700, 0, 150, 1.0 / 3.0), 0, 1234, 1234},
        {"no width: unchanged", HeroSnapBehavior(0, 5, 150, 1.0 / 3.0), 0, 1234, 1234},
        {"one page: the padding", HeroSnapBehavior(700, 1, 150, 1.0 / 3.0), 0, 900, 150},
        {"a flick from 2 towards 6 ends on 3", seven, page(2), page(6), page(3)},
        {"a flick back from 5 towards 0 ends on 4", seven, page(5), page(0) - 80, page(4)},
        {"233 points on stays", seven, page(1), page(1) + 233, page(1)},
        {"234 points on goes to the next page", seven, page(1), page(1) + 234, page(2)},
        {"233 points back stays", seven, page(1), page(1) - 233, page(1)},
        {"234 points back goes to the previous page", seven, page(1), page(1) - 234, page(0)},
        {"halfway between 1 and 2 takes 2 as its base", seven, page(1.5), page(2) - 200, page(2)},
        {"back beyond the first page", seven, page(0), -900, page(0)},
        {"forward beyond the last page", seven, page(6), page(6) + 2000, page(6)},
        {"not moved at all", seven, page(3), page(3), page(3)},
    };
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(landing(c.behavior, c.original, c.proposed), c.expected) << c.what;
}

// A page is 0.7 of the width but at least 1 point, and the inset is half of what remains, never
// negative: at 2560, (2560 - 1792) / 2 = 384. The slide distance is 0.24 of the width held between
// 180 and 360, so 500 gives 180 rather than 120. Width 0 is a case apart, with 240 instead of the
// lower limit.
TEST(HeroCarouselGeometry, SizesFollowTheWidth) {
    struct Case {
        double width, page, inset, slide;
    } cases[] = {
        {0, 1, 0, 240},         // before the first measurement
        {1000, 700, 150, 240},  // 0.24 W
        {500, 350, 75, 180},    // at least 180
        {2560, 1792, 384, 360}, // at most 360
        {1.0, 1, 0, 180},       // narrower than 1 / 0.7: the page is 1 point
    };
    for (const auto& c : cases) {
        const HeroCarouselGeometry geometry{c.width};
        EXPECT_DOUBLE_EQ(geometry.pageWidth(), c.page) << c.width;
        EXPECT_DOUBLE_EQ(geometry.sideInset(), c.inset) << c.width;
        EXPECT_DOUBLE_EQ(geometry.slideDistance(), c.slide) << c.width;
        // The bleed is twice the slide distance, 480 at width 1000, the same figure the page layer
        // table uses as B.
        EXPECT_DOUBLE_EQ(geometry.horizontalBleed(), 2 * std::max(c.slide, 180.0)) << c.width;
    }
}

// The page offset is not in scroll points: each page counts 180, whatever its width. Raw x plus
// the leading inset, less the side inset, is divided by the page width and scaled, so 500 gives
// (500 - 150) / 700 * 180 = 90. Both results are held within the items, hence 3 * 180 = 540 far
// beyond the last of four.
TEST(HeroCarouselScrollPosition, PageOffsetAndNearestItem) {
    const HeroCarouselGeometry geometry{1000}; // w 700, s 150
    struct Case {
        double rawX, leadingInset;
        std::size_t items;
        double offset;
        std::optional<std::size_t> nearest;
    } cases[] = {
        {150, 0, 4, 0, 0},                      // resting on the first item
        {150 + 700, 0, 4, 180, 1},              // on the second
        {150 + 350, 0, 4, 90, 1},               // halfway rounds away from zero
        {150 + 349, 0, 4, 180 * 349 / 700., 0}, // just before halfway
        {100, 50, 4, 0, 0},                     // the leading inset counts
        {-300, 0, 4, 0, 0},                     // pulled before the first
        {150 + 5000, 0, 4, 540, 3},             // beyond the last
        {400, 0, 0, 0, std::nullopt},           // no items
    };
    for (const auto& c : cases) {
        const auto position = heroCarouselScrollPosition({c.rawX, c.leadingInset, 0}, geometry, c.items);
        EXPECT_NEAR(position.pageOffset, c.offset, 1e-9) << c.rawX;
        EXPECT_EQ(position.nearestIndex, c.nearest) << c.rawX;
    }
    // Progress is the page offset in pages, 270 / 180 = 1.5, held between 0 and the last index.
    EXPECT_DOUBLE_EQ(heroCarouselProgress(-10, 4), 0);
    EXPECT_DOUBLE_EQ(heroCarouselProgress(270, 4), 1.5);
    EXPECT_DOUBLE_EQ(heroCarouselProgress(900, 4), 3);
    EXPECT_DOUBLE_EQ(heroCarouselProgress(400, 0), 0); // no items: always 0
}

// Positions are measured from the current item and opacity from the settled one. At 1.6 pages with
// current 2 and settled 1, the current page is 0.4 D to the right and its neighbour 0.6 D to the
// left, while the settled page, 0.6 away, has faded to 0.4 and lies on top.
TEST(HeroPagingLayers, PageLayersAtAPageOffset) {
    using R = HeroPagingRole;
    // D is how far a page slides for one whole page of travel. B is subtracted from each layer's
    // x, so a page at rest has offset -B, not 0.
    const double D = 240, B = 480;
    struct Case {
        std::string what;
        std::size_t items;
        long current, settled;
        double offset, stride;
        std::vector<HeroPagingLayer> expected;
    } cases[] = {
        {"resting on item 1", 3, 1, 1, 180, 180, {{R::current, 1, -B, 1, 1}}},
        {"0.0005 of a page on: the current layer alone",
         3,
         1,
         1,
         180 * 1.0005,
         180,
         {{R::current, 1, -0.0005 * D - B, 0.9995, 1}}},
        {"0.3 forward: the next page opaque underneath, the settled one fading",
         3,
         1,
         1,
         180 * 1.3,
         180,
         {{R::next, 2, 0.7 * D - B, 1, 0}, {R::current, 1, -0.3 * D - B, 0.7, 1}}},
        {"0.3 back: the previous page slides in from the other side",
         3,
         1,
         1,
         180 * 0.7,
         180,
         {{R::previous, 0, -0.7 * D - B, 1, 0}, {R::current, 1, 0.3 * D - B, 0.7, 1}}},
        {"current already past halfway: the settled neighbour on top",
         3,
         2,
         1,
         180 * 1.6,
         180,
         {{R::previous, 1, -0.6 * D - B, 0.4, 1}, {R::current, 2, 0.4 * D - B, 1, 0}}},
        {"first item overscrolled backwards: no previous layer",
         3,
         0,
         0,
         -40,
         180,
         {{R::current, 0, 40 / 180. * D - B, 1 - 40 / 180., 1}}},
        {"last item overscrolled forwards: no next layer",
         3,
         2,
         2,
         400,
         180,
         {{R::current, 2, -(40 / 180.) * D - B, 1 - 40 / 180., 1}}},
        {"stride 0: as if on the first item", 3, 0, 0, 300, 0, {{R::current, 0, -B, 1, 1}}},
        {"no items: nothing", 0, 0, 0, 0, 180, {}},
        {"current index outside the items: no current layer", 2, 5, 5, 900, 180, {}},
    };
    for (const auto& c : cases) {
        const auto layers = heroPageLayers(c.items, c.current, c.settled, c.offset, c.stride, D, B);
        // A differing count must stop the test here, since the loop below indexes the expected
        // layers by the actual count.
        ASSERT_EQ(layers.size(), c.expected.size()) << c.what;
        // Order is part of the result: the neighbour comes first, then the current page.
        for (std::size_t i = 0; i < layers.size(); ++i) {
            EXPECT_EQ(layers[i].role, c.expected[i].role) << c.what;
            EXPECT_EQ(layers[i].index, c.expected[i].index) << c.what;
            EXPECT_NEAR(layers[i].offsetX, c.expected[i].offsetX, 1e-9) << c.what;
            EXPECT_NEAR(layers[i].opacity, c.expected[i].opacity, 1e-9) << c.what;
            EXPECT_EQ(layers[i].zIndex, c.expected[i].zIndex) << c.what;
        }
    }
    // Reduced motion: the pages only cross-fade.
    for (const auto& layer : heroPageLayers(3, 1, 1, 180 * 1.4, 180, 0, B))
        EXPECT_DOUBLE_EQ(layer.offsetX, -B);
}

// The rows fit an outgoing opacity of 1 - 4|t| and an incoming one of 2|t| - 1, both stopped at 0.
// At 0.1 the current overlay is at 0.6; at 0.4 both are at 0, so two overlays are not seen through
// each other.
TEST(HeroPagingLayers, OverlayLayersCrossFadeWithAGapBetween) {
    using R = HeroPagingRole;
    struct Case {
        std::string what;
        double t;
        std::vector<std::pair<R, double>> expected; // role and opacity, in order
    } cases[] = {
        {"at rest", 0, {{R::current, 1}}},
        {"0.1 on", 0.1, {{R::next, 0}, {R::current, 0.6}}},
        {"a quarter on: the current overlay is gone", 0.25, {{R::next, 0}, {R::current, 0}}},
        {"0.4 on: nothing shows", 0.4, {{R::next, 0}, {R::current, 0}}},
        {"three quarters on: the incoming one at 0.5", 0.75, {{R::next, 0.5}, {R::current, 0}}},
        {"a whole page", 1, {{R::next, 1}, {R::current, 0}}},
        {"0.75 back", -0.75, {{R::previous, 0.5}, {R::current, 0}}},
    };
    for (const auto& c : cases) {
        // Item 1 of three is current throughout, so t counts pages from it and both neighbours
        // exist: t = -0.75 is offset 45.
        const auto layers = heroOverlayLayers(3, 1, 180 * (1 + c.t), 180);
        ASSERT_EQ(layers.size(), c.expected.size()) << c.what;
        for (std::size_t i = 0; i < layers.size(); ++i) {
            EXPECT_EQ(layers[i].role, c.expected[i].first) << c.what;
            EXPECT_NEAR(layers[i].opacity, c.expected[i].second, 1e-9) << c.what;
            // Unlike pages, overlays stay in place and only fade, with the current one on top.
            EXPECT_EQ(layers[i].offsetX, 0) << c.what;
            EXPECT_EQ(layers[i].zIndex, layers[i].role == R::current ? 1 : 0) << c.what;
        }
    }
    EXPECT_TRUE(heroOverlayLayers(0, 0, 0, 180).empty());
    EXPECT_TRUE(heroOverlayLayers(3, 0, -100, 180).size() == 1); // no previous at the first item
}
