// Paths: the corner geometry of rounded rectangles.

#include "Platform/ui/Path.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace platform::ui {
namespace {

// The point of a cubic at t = 1/2, where the four control points weigh 1/8, 3/8, 3/8 and 1/8. An
// element holds only its two control points and its end, so the caller passes the end of the
// element before it as the start.
graphics::Point cubicMidpoint(graphics::Point from, const Path::Element& e) {
    auto& p = e.points;
    return {(from.x + 3 * p[0].x + 3 * p[1].x + p[2].x) / 8, (from.y + 3 * p[0].y + 3 * p[1].y + p[2].y) / 8};
}

TEST(Path, ContinuousCornerStartsEarlierAndMeetsTheArcMidpoint) {
    struct Case {
        CornerStyle style;
        double extent; // where the top edge's straight part ends, before the top-right corner
    };
    // At radius 10 on a width of 100, the top edge's line must end at x = 90 for the circular
    // style and at 84.71335 for the continuous one.
    for (auto c : {Case{CornerStyle::circular, 10}, Case{CornerStyle::continuous, 15.28665}}) {
        Path path;
        path.addRoundedRect({0, 0, 100, 60}, CornerRadii::all(10), c.style);
        auto& e = path.elements();
        // Elements 1 and 2 are read below, so a shorter path has to end the test here.
        ASSERT_GE(e.size(), 3u);
        ASSERT_EQ(e[1].kind, Path::Kind::line);
        EXPECT_NEAR(e[1].points[0].x, 100 - c.extent, 1e-9);
        ASSERT_EQ(e[2].kind, Path::Kind::cubic);
        auto mid = cubicMidpoint(e[1].points[0], e[2]);
        // About 2.93 here, so for both styles the first cubic's midpoint must lie near (97.07,
        // 2.93).
        double inset = 10 * (1 - std::sqrt(0.5)); // the circular arc's midpoint, from each edge
        EXPECT_NEAR(mid.x, 100 - inset, 0.02);
        EXPECT_NEAR(mid.y, inset, 0.02);
    }
}

TEST(Path, RadiiAreLimitedByTheShorterSideAndPerCorner) {
    Path capsule;
    // A radius of 50 cannot fit a height of 20. Limited to 10, the corner's circle is centred at
    // (10, 10), and (0.5, 0.5) lies about 13.4 from it, hence outside.
    capsule.addRoundedRect({0, 0, 100, 20}, CornerRadii::all(50), CornerStyle::continuous);
    EXPECT_EQ(capsule.boundingRect(), graphics::Rect(0, 0, 100, 20));
    EXPECT_TRUE(capsule.contains({50, 10}));
    EXPECT_FALSE(capsule.contains({0.5, 0.5}));

    Path uneven;
    uneven.addRoundedRect({0, 0, 40, 40}, {0, 20, 0, 0});
    EXPECT_TRUE(uneven.contains({0.5, 0.5}));   // square corner
    EXPECT_FALSE(uneven.contains({39.5, 0.5})); // rounded one
    EXPECT_TRUE(uneven.contains({39.5, 39.5}));
}

TEST(Path, ARectangleIsToldFromOtherOutlines) {
    using graphics::Point;
    using graphics::Rect;
    auto lines = [](std::initializer_list<Point> points, bool close) {
        Path path;
        bool first = true;
        for (const Point& p : points) {
            if (first) {
                path.moveTo(p);
            } else {
                path.lineTo(p);
            }
            first = false;
        }
        if (close) {
            path.closeSubpath();
        }
        return path;
    };
    Path added;
    added.addRect(Rect(2.5, 3, 10, 4));
    Path rounded;
    rounded.addRoundedRect(Rect(0, 0, 10, 10), CornerRadii::all(2));
    Path two;
    two.addRect(Rect(0, 0, 4, 4));
    two.addRect(Rect(6, 0, 4, 4));
    struct Case {
        const char* what;
        Path path;
        std::optional<Rect> rectangle;
    };
    // Neither the starting corner, the direction nor a missing close changes the answer. The
    // crossed outline has the same four corners as the 8 by 5 rectangle, so comparing corners or
    // bounds alone would accept it wrongly; the order of the points counts.
    const Case cases[] = {
        {"addRect", added, Rect(2.5, 3, 10, 4)},
        {"open", lines({{0, 0}, {8, 0}, {8, 5}, {0, 5}}, false), Rect(0, 0, 8, 5)},
        {"back to the start", lines({{0, 0}, {8, 0}, {8, 5}, {0, 5}, {0, 0}}, true), Rect(0, 0, 8, 5)},
        {"the other way round", lines({{8, 5}, {8, 0}, {0, 0}, {0, 5}}, true), Rect(0, 0, 8, 5)},
        {"a rounded rectangle", rounded, std::nullopt},
        {"two rectangles", two, std::nullopt},
        {"a slanted side", lines({{0, 0}, {8, 0}, {9, 5}, {0, 5}}, true), std::nullopt},
        {"no area", lines({{0, 0}, {8, 0}, {8, 0}, {0, 0}}, true), std::nullopt},
        {"a crossed outline", lines({{0, 0}, {8, 0}, {0, 5}, {8, 5}}, true), std::nullopt},
        {"a triangle", lines({{0, 0}, {8, 0}, {0, 5}}, true), std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto found = c.path.rectangle();
        // Once both agree on having a value, testing `found` alone covers both dereferences below.
        ASSERT_EQ(found.has_value(), c.rectangle.has_value());
        if (found) {
            EXPECT_EQ(*found, *c.rectangle);
        }
    }
}

} // namespace
} // namespace platform::ui
