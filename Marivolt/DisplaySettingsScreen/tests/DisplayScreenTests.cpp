// The connected-display snapshot over screens made in the test, the device kinds, the position
// order, and Platform/ui's built-in flag.
#include "Marivolt/DisplaySettingsScreen/DisplayScreen.hpp"
#include "Platform/ui/Screen.hpp"
#include "Platform/ui/ScreenKind.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace marivolt::displaysettings {
namespace {

using platform::foundation::UUID;

// The digit becomes the eighth character of the UUID, so 3 gives
// 00000003-0000-4000-8000-000000000000, and describe() reads it back from that position. Keep n to
// one digit: the first group of a UUID has eight characters, and the parsed value is dereferenced
// directly.
UUID displayID(int n) {
    return *UUID::fromString("0000000" + std::to_string(n) + "-0000-4000-8000-000000000000");
}

// The tables below fill this by position (uuid, name, x, y, width, height, number, builtIn), so a
// new field belongs at the end. Left out, the rest describes a 1920 x 1080 external screen at the
// origin with a display number.
struct ScreenSpec {
    std::optional<int> uuid;
    std::string name;
    double x = 0, y = 0, width = 1920, height = 1080;
    std::optional<std::uint32_t> number = 1;
    bool builtIn = false;
};

// The window system's facts of the specs, by UUID.
DisplayScreen::SystemFactsLookup factsOf(const std::vector<ScreenSpec>& specs) {
    // The specs are copied into the closure, so the lookup stays valid after the caller's list is
    // gone. When two specs share a UUID, the first one answers.
    return [specs](const UUID& id) {
        for (const auto& s : specs)
            if (s.uuid && displayID(*s.uuid) == id)
                return DisplayScreen::SystemFacts{s.number, s.builtIn};
        return DisplayScreen::SystemFacts{};
    };
}

// The number and the built-in flag are not carried over: they reach the snapshot through factsOf()
// alone, so a test that depends on them must pass the same specs to both functions.
std::vector<ScreenRef> make(const std::vector<ScreenSpec>& specs) {
    std::vector<ScreenRef> out;
    for (const auto& s : specs) {
        auto screen = std::make_shared<marivolt::DisplayScreen>();
        if (s.uuid)
            screen->uuid = displayID(*s.uuid);
        screen->localizedName = s.name;
        screen->x = s.x;
        screen->y = s.y;
        screen->width = s.width;
        screen->height = s.height;
        out.push_back(screen);
    }
    return out;
}

// One line of text per snapshot, in snapshot order and joined by " | ", so a failed comparison
// shows the whole list. A main external display 1 named "First" reads "1 First main other".
std::string describe(const std::vector<DisplayScreen>& screens) {
    std::string out;
    for (const auto& d : screens) {
        if (!out.empty())
            out += " | ";
        out += d.id.uuidString().substr(7, 1) + " " + d.name + (d.isMain ? " main" : "") +
               (d.isBuiltIn ? " builtIn" : "") + " " + toString(d.deviceKind());
    }
    return out;
}

TEST(DisplayScreenTest, SnapshotsOfScreenLists) {
    struct Case {
        const char* what;
        std::vector<ScreenSpec> screens;
        std::string expected;
    };
    // The expected texts also pin the order: in the last case display 1 stays first although it
    // stands to the right, and the "(left)" and "(right)" suffixes come from the x positions 0 and
    // 1920.
    const std::vector<Case> cases{
        {"no screen", {}, ""},
        {"only screens without a UUID", {{std::nullopt, "A"}, {std::nullopt, "B"}}, ""},
        {"two of one UUID: the first wins",
         {{1, "First", 0}, {1, "Second", 1920}},
         "1 First main other"},
        {"the first screen is main even when another is wider and further left",
         {{1, "Small", 0, 0, 1280, 800}, {2, "Wide", -5120, 0, 5120, 2880}},
         "1 Small main other | 2 Wide other"},
        {"a screen without a display number is not built in, even when flagged",
         {{1, "Panel", 0, 0, 1920, 1080, std::nullopt, true}},
         "1 Panel main other"},
        {"without a number a name still makes a laptop",
         {{1, "MacBook Air", 0, 0, 1440, 900, std::nullopt}, {2, "Built-in Retina Display", 1440, 0, 1440, 900, std::nullopt}},
         "1 MacBook Air main laptop | 2 Built-in Retina Display laptop"},
        {"a built-in display is a laptop whatever its name",
         {{1, "Studio Display", 0, 0, 1920, 1080, 7, true}},
         "1 Studio Display main builtIn laptop"},
        {"device kinds by name, in any letter case",
         {{1, "Studio Display"}, {2, "Pro Display XDR", 1920}, {3, "studio display", 3840}, {4, "DELL U2720Q", 5760},
          {5, "my macbook pro", 7680}},
         "1 Studio Display main studioDisplay | 2 Pro Display XDR proDisplayXDR | 3 studio display studioDisplay | "
         "4 DELL U2720Q other | 5 my macbook pro laptop"},
        {"two identical monitors side by side",
         {{1, "LG UltraFine", 1920}, {2, "LG UltraFine", 0}},
         "1 LG UltraFine (right) main other | 2 LG UltraFine (left) other"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(describe(DisplayScreen::connected(make(c.screens), factsOf(c.screens))), c.expected) << c.what;
}

// Here y grows upwards: "High" starts at y = 1080 with a height of 1080, so its top edge is 2160
// and it sorts before "Low" at the same x. "Left" comes first because -1920 is the smallest left
// edge.
TEST(DisplayScreenTest, PositionOrderIsLeftEdgeThenTopEdge) {
    // Two stacked at x = 0 (top edges 1080 and 2160) and one at x = -1920.
    const auto snapshot = DisplayScreen::connected(make({{1, "Low", 0, 0, 1920, 1080},
                                                         {2, "High", 0, 1080, 1920, 1080},
                                                         {3, "Left", -1920, 0, 1920, 1080},
                                                         {4, "Same as Low", 0, 0, 1920, 1080}}));
    std::string order;
    for (const auto& d : DisplayScreen::sortedByPosition(snapshot))
        order += d.name + ";";
    // Equal left and top edges keep the snapshot's order.
    EXPECT_EQ(order, "Left;High;Low;Same as Low;");
}

TEST(DisplayScreenTest, SnapshotsCompareEqualUntilADisplayMoves) {
    const std::vector<ScreenSpec> specs{{1, "A", 0}, {2, "B", 1920}};
    const auto before = DisplayScreen::connected(make(specs));
    // Both calls make new screen objects, so this equality holds by value and not by shared
    // pointer.
    EXPECT_EQ(before, DisplayScreen::connected(make(specs)));
    auto moved = specs;
    moved[1].y = -200;
    EXPECT_NE(before, DisplayScreen::connected(make(moved)));
    auto renamed = specs;
    renamed[0].name = "C";
    EXPECT_NE(before, DisplayScreen::connected(make(renamed)));
}

// The names must match from the first character and in exact case: "eDP1" counts even without a
// dash, while "xeDP-1" and "edp-1" do not.
TEST(ScreenBuiltInTest, ConnectorNames) {
    const std::vector<std::pair<std::string, bool>> cases{
        {"eDP-1", true},     {"eDP1", true},      {"LVDS-1", true},  {"LVDS1", true},   {"DSI-1", true},
        {"HDMI-1", false},   {"DP-1", false},     {"DP-1-1", false}, {"VGA-1", false},  {"screen", false},
        {"edp-1", false},    {"", false},         {"xeDP-1", false}, {"DVI-I-1", false},
    };
    for (const auto& [name, builtIn] : cases)
        EXPECT_EQ(platform::ui::isBuiltInConnector(name), builtIn) << name;
}

// On the offscreen platform, or on an Xvfb server (its outputs are "screen" or virtual monitors),
// no display is built in.
TEST(ScreenBuiltInTest, TheServersScreensAreNotBuiltIn) {
    const auto screens = platform::ui::Screen::screens();
    // With an empty list both loops below would pass without checking a single screen.
    ASSERT_FALSE(screens.empty());
    // The snapshot over the window system's facts agrees.
    std::vector<ScreenRef> values;
    // The position is not copied, because the built-in flag does not depend on where a screen
    // stands.
    for (const auto& screen : screens) {
        auto value = std::make_shared<marivolt::DisplayScreen>();
        value->uuid = screen->uuid();
        value->localizedName = screen->localizedName();
        value->width = screen->frame().width();
        value->height = screen->frame().height();
        values.push_back(value);
    }
    for (const auto& d : DisplayScreen::connected(values, DisplayScreen::windowSystemFacts()))
        EXPECT_FALSE(d.isBuiltIn) << d.name;
    for (const auto& screen : screens)
        EXPECT_FALSE(platform::ui::isBuiltIn(*screen)) << screen->localizedName();
    // This prints how many screens were checked under an X server and asserts nothing.
    const char* platformName = std::getenv("QT_QPA_PLATFORM");
    if (platformName && std::string(platformName) == "xcb")
        std::cout << "checked " << screens.size() << " screen(s) of the X server" << std::endl;
}

} // namespace
} // namespace marivolt::displaysettings
