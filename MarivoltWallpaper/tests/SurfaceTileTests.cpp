/*
 * Tests the menu bar panel's surface tile on several levels: the badge symbols and accessibility
 * values it derives from a surface, its fitting sizes, single rendered pixels, and whole pictures
 * held against stored ones. Tests that build a tile take their model from surfaceOf. Laid out by
 * host, the tile is then read back either through the accessibility tree with findElement or as an
 * image from the Renderer. The last test needs no views, since it exercises just the merging of
 * tile bounds.
 */
#include "AgentUiSupport.hpp"
#include "MarivoltWallpaper/MenuBar/MenuBarArtwork.hpp"
#include "MarivoltWallpaper/MenuBar/SurfaceTile.hpp"
#include "Platform/core/MainExecutor.hpp"
#include "Platform/graphics/testing/GoldenPictures.hpp"
#include "Platform/ui/Accessibility.hpp"
#include "Platform/ui/Renderer.hpp"

#include <gtest/gtest.h>

namespace marivolt::wallpaper::testing {
namespace {

namespace declarative = platform::declarative;
using platform::foundation::UUID;

const UUID display = *UUID::fromString("00000001-0000-4000-8000-00000000000a");

// Coverage is filled in whether or not the surface is shared, so a case that expects an empty hint
// shows that the tile holds the text back. Without playing, surface.playing stays unset, and the
// tile has no wallpaper title to report.
MenuBarPanelModel::Surface surfaceOf(SurfaceID id, bool still, bool playing, bool shared = false) {
    MenuBarPanelModel::Surface surface;
    surface.id = id;
    surface.title = id.isLockScreen() ? "Studio Lock Screen" : "Studio Desktop";
    surface.shortTitle = "Studio";
    surface.coverage = "Desktop and Lock Screen on both displays";
    surface.isShared = shared;
    surface.isStill = still;
    if (playing) {
        PlaylistItem item;
        item.marivoltId = "aurora";
        item.title = "Aurora";
        item.thumbnailUrl = "file:///nowhere/aurora.jpg";
        surface.playing = item;
    }
    return surface;
}

// Searches depth first, a view before its subviews, and returns the first element with a label. An
// element with an empty label doesn't end the search; its subviews are still visited. Null means
// that no view in the tree has a label. Callers keep the hosting view alive while they read the
// result.
const platform::ui::AccessibilityElement* findElement(const platform::ui::View& view) {
    if (auto* element = platform::ui::accessibilityElement(view); element && !element->label.empty())
        return element;
    for (const auto& child : view.subviews())
        if (auto* found = findElement(*child))
            return found;
    return nullptr;
}

// The frame is set before updateNow, so the update works with the requested size and a caller can
// inspect or draw the view straight away, without running the main loop.
std::shared_ptr<declarative::HostingView> host(declarative::AnyView view, platform::graphics::Size size) {
    auto hosting = std::make_shared<declarative::HostingView>(std::move(view));
    hosting->setFrame({0, 0, size.width, size.height});
    hosting->updateNow();
    return hosting;
}

TEST(SurfaceTileTest, BadgesAndAccessibilityFollowTheSurface) {
    agentTestApplication();
    auto artwork = MenuBarArtwork::make();
    struct Case {
        const char* name;
        SurfaceID id;
        bool still, playing, shared, current;
        // The order counts, because whole vectors are compared: the lock comes before the pause
        // symbol when a tile has both.
        std::vector<std::string> badge;
        const char* value;
        const char* hint;
    } cases[] = {
        {"moving desktop", SurfaceID::desktop(display), false, true, false, false, {}, "Aurora", ""},
        {"still Lock Screen",
         SurfaceID::lockScreen(display),
         true,
         true,
         false,
         true,
         {"lock.fill", "pause.fill"},
         "Aurora, Still",
         ""},
        {"all Lock Screens, nothing playing",
         SurfaceID::lockScreens(),
         false,
         false,
         true,
         false,
         {"lock.fill"},
         "",
         "Desktop and Lock Screen on both displays"},
        {"still desktop, nothing playing",
         SurfaceID::desktops(),
         true,
         false,
         false,
         false,
         {"pause.fill"},
         "Still",
         ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Of the two flags after the surface, the first asks for the name under the thumbnail and
        // the second marks the tile as current.
        SurfaceTile tile(
            surfaceOf(c.id, c.still, c.playing, c.shared), false, c.current, [] {}, artwork);
        EXPECT_EQ(tile.badgeSymbols(), c.badge);
        auto hosting = host(declarative::AnyView(tile), {60, 40});
        auto* element = findElement(*hosting);
        ASSERT_TRUE(element);
        // The label is the full title even though this tile shows no name, so "Studio Lock Screen"
        // and not the short "Studio" is expected.
        EXPECT_EQ(element->label, tile.surface.title);
        EXPECT_EQ(element->value, c.value);
        EXPECT_EQ(element->hint, c.hint);
        // Traits are a bit mask. Testing the one bit leaves the tile free to carry other traits as
        // well.
        EXPECT_EQ((element->traits & platform::ui::accessibility::selected) != 0, c.current);
    }
}

TEST(SurfaceTileTest, SizesAndAnInvisibleBadgeKeepTheLayout) {
    agentTestApplication();
    auto artwork = MenuBarArtwork::make();
    // Measures the tile at its own ideal size: fixedSize keeps it from stretching, and no frame is
    // set that could influence the result.
    auto size = [&](bool named, bool still) {
        SurfaceTile tile(
            surfaceOf(SurfaceID::desktop(display), still, false), named, false, [] {}, artwork);
        auto hosting = std::make_shared<declarative::HostingView>(declarative::AnyView(tile).fixedSize());
        return hosting->fittingSize();
    };
    EXPECT_EQ(size(false, false), (platform::graphics::Size{44, 28})) << "unnamed: the thumbnail alone";
    // The height is a lower bound because the text's height depends on the font: 28 for the
    // thumbnail, 3 for the gap and more than 10 for the name, so above 41 in total. The width of
    // 96 is exact.
    auto named = size(true, false);
    EXPECT_EQ(named.width, 96);
    EXPECT_GT(named.height, 28 + 3 + 10) << "the name 3 pt under the thumbnail";
    EXPECT_EQ(size(false, true), size(false, false)) << "a badge changes no size";

    // The badge of a moving desktop is drawn at opacity 0: the same pixels as without badge area.
    auto render = [&](bool lockScreen) {
        SurfaceTile tile(
            surfaceOf(lockScreen ? SurfaceID::lockScreen(display) : SurfaceID::desktop(display), false,
                      false),
            false, true, [] {}, artwork);
        return platform::ui::Renderer::renderToImage(
            *host(declarative::AnyView(tile).frame(44, 28), {44, 28}), 2);
    };
    // The pictures are drawn at scale 2, so 44 by 28 points become 88 by 56 pixels. Pixel (76, 48)
    // is therefore point (38, 24), 6 points from the right edge and 4 from the bottom, while pixel
    // (20, 20) is point (10, 10), well away from the badge. Both tiles are current and play
    // nothing, so the kind of surface is their sole difference.
    auto desktop = render(false), lock = render(true);
    // Bottom right, inside the badge: dark capsule on the Lock Screen tile only.
    EXPECT_GT(lock.pixel(76, 48).a, desktop.pixel(76, 48).a + 60);
    EXPECT_EQ(desktop.pixel(20, 20), lock.pixel(20, 20)) << "the rest of the tile is the same";
}

// Tiles as pictures over the panel's dark backing, nothing playing (the placeholder): unnamed
// and named, current and not, with the Lock Screen and still badges and with none (the
// invisible badge keeps its place).
TEST(SurfaceTileTest, TilesAsPictures) {
    agentTestApplication();
    auto artwork = MenuBarArtwork::make();
    struct Case {
        const char* name;
        SurfaceID id;
        bool still, named, current;
    } cases[] = {
        {"surface-tile-desktop-current", SurfaceID::desktop(display), false, false, true},
        {"surface-tile-lock-still", SurfaceID::lockScreen(display), true, false, false},
        {"surface-tile-named-still-desktop", SurfaceID::desktops(), true, true, false},
        {"surface-tile-named-lock-current", SurfaceID::lockScreen(display), false, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SurfaceTile tile(
            surfaceOf(c.id, c.still, false), c.named, c.current, [] {}, artwork);
        // Each frame is 8 points wider than the tile, 52 for 44 and 104 for 96, so the backing
        // shows around it and anything drawn at the tile's edge is part of the picture.
        const double width = c.named ? 104 : 52, height = c.named ? 52 : 36;
        auto view = declarative::AnyView(tile)
                        .frame(width, height)
                        .background(declarative::AnyView(declarative::Color::sRGB(0.16, 0.17, 0.2)));
        // The case name also names the stored picture, so renaming a case means renaming its
        // picture too.
        platform::graphics::testing::expectMatchesGoldenIn(
            std::filesystem::path(MARIVOLT_SOURCE_DIR) / "MarivoltWallpaper/tests/golden",
            platform::ui::Renderer::renderToImage(*host(view, {width, height}), 2), c.name, 3, 0.01);
    }
}

TEST(SurfaceTileTest, BoundsOfTilesMergeWithTheLaterAnchorWinning) {
    SurfaceTileBounds::Value value = SurfaceTileBounds::defaultValue();
    EXPECT_TRUE(value.empty());
    using Anchor = declarative::Anchor<platform::graphics::Rect>;
    // The first and third entries share the key desktops() with different anchors, at x 0 and 100.
    // Three entries thus merge into two, and the surviving x tells which anchor won.
    std::vector<SurfaceTileBounds::Value> tiles = {
        {{SurfaceID::desktops(), Anchor{{0, 0, 44, 28}}}},
        {{SurfaceID::lockScreen(display), Anchor{{50, 0, 44, 28}}}},
        {{SurfaceID::desktops(), Anchor{{100, 0, 44, 28}}}},
    };
    // The index moves on inside the closure alone, so the loop relies on reduce asking for the
    // next value once per call. A reduce that didn't ask would leave the loop running forever, and
    // one that asked twice would skip a tile.
    std::size_t next = 0;
    value = tiles[next++];
    while (next < tiles.size())
        SurfaceTileBounds::reduce(value, [&] { return tiles[next++]; });
    ASSERT_EQ(value.size(), 2u);
    EXPECT_EQ(value.at(SurfaceID::desktops()).global.origin.x, 100);
    EXPECT_EQ(value.at(SurfaceID::lockScreen(display)).global.origin.x, 50);
}

} // namespace
} // namespace marivolt::wallpaper::testing
