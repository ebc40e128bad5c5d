// The notch test and the notched line and region, the device outline's parts for each kind, and
// the outline's union.
#include "Marivolt/DisplaySettingsScreen/DeviceOutline.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace marivolt::displaysettings {
namespace {

using namespace platform::declarative;
using Kind = DisplayScreen::DeviceKind;

// The path's points, one "x,y" per element ("Z" closes).
std::string points(const Path& path) {
    std::string out;
    for (const auto& e : path.elements()) {
        if (!out.empty())
            out += " ";
        if (e.kind == Path::Kind::close) {
            out += "Z";
            continue;
        }
        char text[64];
        std::snprintf(text, sizeof text, "%g,%g", e.points[0].x, e.points[0].y);
        out += text;
    }
    return out;
}

TEST(NotchTest, DrawnOnlyInsideItsThreeStrictBounds) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        Notch notch;
        double width;
        bool drawn;
    };
    const std::vector<Case> cases{
        {{20, 9}, 200, true},    {{20, 0.1}, 200, false},  {{20, 0.11}, 200, true},
        {{9, 9}, 200, false},    {{9.01, 9}, 200, true},   {{191, 9}, 200, false},
        {{190.99, 9}, 200, true}, {{20, 0}, 200, false},   {{nan, 9}, 200, false},
        {{20, nan}, 200, false}, {{20, 9}, nan, false},    {{-5, 9}, 200, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.notch.isDrawn(c.width), c.drawn) << c.notch.x << " " << c.notch.depth << " " << c.width;
}

TEST(NotchTest, TheDividerLineBendsThroughItsApex) {
    // x = 20, d = 9 on a width of 200 and the divider's 10-point height.
    EXPECT_EQ(points(NotchLine(Notch{20, 9}).path(Rect(0, 0, 200, 10))), "0,9.5 11,9.5 20,0.5 29,9.5 200,9.5");
    // Too near an end, or no depth: a straight open line.
    EXPECT_EQ(points(NotchLine(Notch{5, 9}).path(Rect(0, 0, 200, 10))), "0,9.5 200,9.5");
    EXPECT_EQ(points(NotchLine(Notch{20, 0}).path(Rect(0, 0, 200, 10))), "0,9.5 200,9.5");
}

TEST(NotchTest, TheDividerTakesItsNotchFromThePositionAndTheFlag) {
    // The apex is measured in the named space; the divider starts 30 points into it.
    EXPECT_EQ(NotchedDivider(100, true, "displaysBox").notch(30), (Notch{70, 9}));
    EXPECT_EQ(NotchedDivider(100, false, "displaysBox").notch(30), (Notch{70, 0}));
    EXPECT_EQ(NotchedDivider(std::nullopt, true, "displaysBox").notch(30), (Notch{0, 0}));
}

TEST(NotchTest, TheRegionIsTheRectangleBelowTheLineWithOrWithoutItsTooth) {
    EXPECT_EQ(points(NotchedRegion(40, Notch{0, 0}).path(Rect(0, 0, 300, 200))), "0,40 300,40 300,200 0,200 Z");
    const auto notched = NotchedRegion(40, Notch{100, 9}).path(Rect(0, 0, 300, 200));
    EXPECT_EQ(points(notched), "0,40 91,40 100,31 109,40 300,40 300,200 0,200 Z");
    EXPECT_TRUE(notched.contains({100, 33}));  // inside the tooth
    EXPECT_FALSE(notched.contains({95, 33}));  // beside it, above the line
    EXPECT_TRUE(notched.contains({10, 100}));
}

TEST(NotchTest, ARoundedRegionFitsTheBottomOfItsRoundedBox) {
    const RoundedRectangle box(12, RoundedCornerStyle::continuous);
    const Rect r(0, 0, 300, 200);
    const auto boxPath = box.path(r);
    for (const Notch& notch : {Notch{0, 0}, Notch{100, 9}}) {
        SCOPED_TRACE(notch.depth);
        const auto region = NotchedRegion(40, notch, 12, RoundedCornerStyle::continuous).path(r);
        // Below the line (and in the tooth) it covers what the box covers, corners included.
        for (const Point at : {Point{1, 199}, Point{299, 199}, Point{1.5, 190}, Point{6, 196}, Point{150, 199.5},
                               Point{0.5, 100}, Point{299.5, 41}, Point{150, 45}})
            EXPECT_EQ(region.contains(at), boxPath.contains(at)) << at.x << "," << at.y;
        EXPECT_FALSE(region.contains({150, 35}));
        EXPECT_EQ(region.contains({100, 33}), notch.depth > 0);
        EXPECT_FALSE(region.contains({95, 33}));
        EXPECT_DOUBLE_EQ(region.boundingRect().maxY(), 200);
        EXPECT_DOUBLE_EQ(region.boundingRect().minY(), 40 - notch.depth);
    }
}

TEST(DeviceOutlineTest, PartsOfEachKindAtWidth168) {
    struct Case {
        Kind kind;
        double radius;
        std::vector<std::array<double, 5>> parts; // x, y, w, h, radius
    };
    const std::vector<Case> cases{
        {Kind::laptop, 8, {{11.76, 0, 168, 108, 8}, {0, 108, 191.52, 5.88, 2.94}}},
        {Kind::proDisplayXDR, 5.6, {{0, 0, 168, 108, 5.6}, {67.2, 108, 33.6, 16.128, 0}, {58.8, 124.128, 50.4, 4.2, 2}}},
        {Kind::studioDisplay, 5.6, {{0, 0, 168, 108, 5.6}, {72.24, 108, 23.52, 20.16, 0}, {58.8, 128.16, 50.4, 4.2, 2}}},
        {Kind::other, 5.6, {{0, 0, 168, 108, 5.6}, {75.6, 108, 16.8, 18.144, 0}, {57.12, 126.144, 53.76, 4.2, 2}}},
    };
    for (const auto& c : cases) {
        const auto parts = DeviceOutline::partsFor(c.kind, 168, 108, c.radius);
        ASSERT_EQ(parts.size(), c.parts.size()) << toString(c.kind);
        for (std::size_t i = 0; i < parts.size(); ++i) {
            const auto& want = c.parts[i];
            const auto& r = parts[i].rect;
            for (auto [got, expected] : {std::pair{r.minX(), want[0]}, {r.minY(), want[1]}, {r.width(), want[2]},
                                         {r.height(), want[3]}, {parts[i].cornerRadius, want[4]}})
                EXPECT_NEAR(got, expected, 1e-9) << toString(c.kind) << " part " << i;
        }
    }
}

TEST(DeviceOutlineTest, SmallDevicesKeepTheMinimums) {
    const auto laptop = DeviceOutline::partsFor(Kind::laptop, 80, 50, 4);
    EXPECT_NEAR(laptop[1].rect.width(), 91.2, 1e-9);
    EXPECT_EQ(laptop[1].rect.height(), 4);
    EXPECT_EQ(laptop[1].cornerRadius, 2);
    for (auto kind : {Kind::proDisplayXDR, Kind::studioDisplay, Kind::other})
        EXPECT_EQ(DeviceOutline::partsFor(kind, 80, 50, 4)[2].rect.height(), 3) << toString(kind);
}

TEST(DeviceOutlineTest, TheOutlineIsOneSeamlessRegionWhateverItsRectangle) {
    EXPECT_TRUE(DeviceOutline({}, 4).path(Rect(0, 0, 100, 100)).isEmpty());

    const DeviceOutline ring(DeviceOutline::partsFor(Kind::studioDisplay, 168, 108, 5.6), 4);
    const auto path = ring.path(Rect(0, 0, 10, 10));
    EXPECT_EQ(path, ring.path(Rect(50, -20, 400, 300)));
    EXPECT_EQ(path.fillRule, Path::FillRule::nonZero);

    // Grown by the outset on every side: 176 wide, down to the foot's bottom plus 4.
    const auto bounds = path.boundingRect();
    EXPECT_NEAR(bounds.minX(), -4, 0.01);
    EXPECT_NEAR(bounds.maxX(), 172, 0.01);
    EXPECT_NEAR(bounds.maxY(), 136.36, 0.01);

    // Sampled down the middle, across the body, the neck and the foot and the places where they
    // meet, the union is filled all the way with either fill rule: the parts left no inner edge
    // (an overlap counted twice would be a hole under even-odd).
    for (double y = -3; y < 136; y += 0.5) {
        EXPECT_TRUE(path.contains({84, y}, Path::FillRule::nonZero)) << y;
        EXPECT_TRUE(path.contains({84, y}, Path::FillRule::evenOdd)) << y;
    }
    // Beside the neck, below the body's grown bottom edge, is outside.
    EXPECT_FALSE(path.contains({20, 118}));
    // A part of radius 0 still gets round corners of the outset's radius: the neck's grown
    // corner point itself lies outside.
    const DeviceOutline single({DeviceOutline::Part{Rect(0, 0, 20, 20), 0}}, 4);
    const auto one = single.path(Rect());
    EXPECT_FALSE(one.contains({-3.9, -3.9}));
    EXPECT_TRUE(one.contains({10, -3.5}));
}

} // namespace
} // namespace marivolt::displaysettings
