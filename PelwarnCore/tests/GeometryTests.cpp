// Point, size and rectangle arithmetic, and the menu bar's and Dock's geometry over frames.

#include "PelwarnCore/Extensions/Geometry.hpp"
#include "PelwarnCore/Extensions/ScreenExtensions.hpp"

#include "Platform/foundation/TemporaryDirectory.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include <clocale>
#include <cmath>
#include <unordered_set>

using namespace pelwarn;

namespace {

TEST(PelwarnGeometry, PointOperationsAndBezier) {
    EXPECT_EQ(distance({0, 0}, {3, 4}), 5);
    EXPECT_EQ(length(Point{3, 4}), 5);
    EXPECT_EQ(midpoint({1, 2}, {3, 6}), (Point{2, 4}));
    Point p{1, 2};
    p += Point{1, 1};
    p *= 2;
    p -= Point{1, 1};
    p /= 0.5;
    EXPECT_EQ(p, (Point{6, 10}));
    EXPECT_EQ((Point{4, 6} - Point{1, 1}) * 0.5, (Point{1.5, 2.5}));
    EXPECT_EQ(pointFromComponents({7.5, -1, 9}), (Point{7.5, -1}));
    EXPECT_EQ(pointFromSIMD({0.5f, 2.0f}), (Point{0.5, 2}));
    EXPECT_EQ(pointFromFloats(0.25f, -3.0f), (Point{0.25, -3}));

    const Point start{0, 0}, control{1, 2}, end{2, 0};
    EXPECT_EQ(quadraticBezier(0, start, control, end), start);
    EXPECT_EQ(quadraticBezier(1, start, control, end), end);
    EXPECT_EQ(quadraticBezier(0.5, start, control, end), (Point{1, 1}));
    // t is not clamped: the curve extrapolates.
    EXPECT_EQ(quadraticBezier(2, start, control, end), (Point{4, -8}));
}

TEST(PelwarnGeometry, RoundingRules) {
    struct Case {
        RoundingRule rule;
        double value, expected;
    };
    const Case cases[] = {
        {RoundingRule::toNearestOrAwayFromZero, 2.5, 3},
        {RoundingRule::toNearestOrAwayFromZero, -2.5, -3},
        {RoundingRule::toNearestOrEven, 2.5, 2},
        {RoundingRule::toNearestOrEven, 3.5, 4},
        {RoundingRule::up, -1.5, -1},
        {RoundingRule::down, -1.5, -2},
        {RoundingRule::towardZero, -1.7, -1},
        {RoundingRule::towardZero, 1.7, 1},
        {RoundingRule::awayFromZero, 1.2, 2},
        {RoundingRule::awayFromZero, -1.2, -2},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(rounded(Point{c.value, c.value}, c.rule), (Point{c.expected, c.expected}))
            << c.value << " rule " << int(c.rule);
    }
}

TEST(PelwarnGeometry, ShortDescriptionIgnoresTheLocale) {
    EXPECT_EQ(shortDescription({1, 2.5}), "(1.00, 2.50)");
    EXPECT_EQ(shortDescription({-0.5, 3}), "(-0.50, 3.00)");
    EXPECT_EQ(shortDescription({1.005e6, -1234.567}), "(1005000.00, -1234.57)");
    // A German locale writes decimal commas with printf; the text must not change. The locale
    // is compiled into the test's folder, so the machine needs only the locale sources.
    platform::foundation::TemporaryDirectory folder;
    const auto compiled = folder.path() / "de_DE.UTF-8";
    const std::string command = "localedef -i de_DE -f UTF-8 '" + compiled.string() + "' >/dev/null 2>&1";
    if (!std::filesystem::exists("/usr/share/i18n/locales/de_DE") || std::system(command.c_str()) != 0 ||
        !std::filesystem::exists(compiled)) {
        GTEST_SKIP() << "cannot compile a German locale (package locales)";
    }
    ::setenv("LOCPATH", folder.path().c_str(), 1);
    const std::string previous = std::setlocale(LC_ALL, nullptr);
    ASSERT_TRUE(std::setlocale(LC_ALL, "de_DE.UTF-8"));
    char probe[16];
    std::snprintf(probe, sizeof probe, "%.2f", 1.5);
    EXPECT_STREQ(probe, "1,50") << "the locale should write decimal commas";
    EXPECT_EQ(shortDescription({1, 2.5}), "(1.00, 2.50)");
    std::setlocale(LC_ALL, previous.c_str());
    ::unsetenv("LOCPATH");
}

TEST(PelwarnGeometry, SizesAndBoundingRectangles) {
    EXPECT_TRUE(hasArea({1, 1}));
    EXPECT_FALSE(hasArea({0, 10}));
    EXPECT_FALSE(hasArea({-1, -1}));
    EXPECT_EQ(Size({4, 9}) / Size({2, 3}), (Size{2, 3}));
    EXPECT_EQ(pelwarn::min(Size{4, 1}, Size{2, 3}), (Size{2, 1}));
    EXPECT_EQ(simd({1.5, 1e40}), (Float2{1.5f, INFINITY}));

    EXPECT_EQ(boundingRect({Rect(-10, -10, 5, 5), Rect(-30, -20, 10, 10)}), Rect(-30, -20, 25, 15));
    EXPECT_EQ(boundingRect(std::vector<Rect>{}), Rect(0, 0, 0, 0));
    // A negative size: the maximum corner is the origin, as the platform computes it.
    EXPECT_EQ(boundingRect({Rect(10, 10, -5, -5), Rect(0, 0, 1, 1)}), Rect(0, 0, 10, 10));

    // Signed zeros are equal and hash alike, so they share one key.
    const Size plus{0, 1}, minus{-0.0, 1};
    EXPECT_EQ(plus, minus);
    EXPECT_EQ(std::hash<Size>{}(plus), std::hash<Size>{}(minus));
    std::unordered_set<Size> set{plus, minus, Size{1, 0}};
    EXPECT_EQ(set.size(), 2u);
}

// The menu bar's and the Dock's rules over frames in a top-left space.
TEST(PelwarnScreenGeometry, MenuBarAndDockRulesOverFrames) {
    struct Case {
        const char* what;
        std::vector<ScreenFrames> screens;
        std::size_t index;
        bool separateSpaces;
        std::optional<double> dock;
        bool menuBarHidden;
        bool hasMenuBar;
        Rect belowMenuBar;
    };
    // A 1440 x 900 primary with a 25-point top panel and a 70-point Dock at the bottom.
    const ScreenFrames primary{Rect(0, 0, 1440, 900), Rect(0, 25, 1440, 805)};
    // The same with a gap of 24 at the top: the menu bar counts as hidden.
    const ScreenFrames narrowGap{Rect(0, 0, 1440, 900), Rect(0, 24, 1440, 806)};
    // A Dock at the left edge: 60 points less width, the whole height difference at the top.
    const ScreenFrames leftDock{Rect(0, 0, 1440, 900), Rect(60, 25, 1380, 875)};
    const ScreenFrames noDock{Rect(0, 0, 1440, 900), Rect(0, 25, 1440, 875)};
    const ScreenFrames secondary{Rect(1440, 0, 1920, 1080), Rect(1440, 0, 1920, 1080)};
    const Case cases[] = {
        {"bottom dock, gap 25", {primary}, 0, true, 70, false, true, Rect(0, 25, 1440, 875)},
        {"bottom dock, gap 24", {narrowGap}, 0, true, 70, true, false, Rect(0, 0, 1440, 900)},
        {"left dock", {leftDock}, 0, true, std::nullopt, false, true, Rect(0, 25, 1440, 875)},
        {"no dock", {noDock}, 0, true, std::nullopt, false, true, Rect(0, 25, 1440, 875)},
        {"secondary, separate Spaces",
         {primary, secondary},
         1,
         true,
         70,
         false,
         true,
         Rect(1440, 25, 1920, 1055)},
        {"secondary, shared Spaces",
         {primary, secondary},
         1,
         false,
         70,
         false,
         false,
         Rect(1440, 0, 1920, 1080)},
        {"secondary, menu bar hidden",
         {narrowGap, secondary},
         1,
         true,
         70,
         true,
         false,
         Rect(1440, 0, 1920, 1080)},
        {"no screens", {}, 0, true, std::nullopt, false, false, Rect(0, 0, 0, 0)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(menubar::dockHeight(c.screens), c.dock);
        EXPECT_EQ(menubar::isMenuBarHidden(c.screens), c.menuBarHidden);
        EXPECT_EQ(menubar::hasMenuBar(c.screens, c.index, c.separateSpaces), c.hasMenuBar);
        EXPECT_EQ(menubar::frameBelowMenuBar(c.screens, c.index, c.separateSpaces), c.belowMenuBar);
    }
    EXPECT_EQ(menuBarHeight, 24);
}

TEST(PelwarnScreenGeometry, BuiltInConnectors) {
    for (const char* name : {"eDP-1", "LVDS1", "DSI-1"}) {
        EXPECT_TRUE(isBuiltInConnector(name)) << name;
    }
    for (const char* name : {"HDMI-1", "DP-2", "Display-A", ""}) {
        EXPECT_FALSE(isBuiltInConnector(name)) << name;
    }
}

} // namespace
