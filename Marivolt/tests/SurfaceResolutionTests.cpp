// Which display a surface takes its content from, which surface controls it, the choices shown
// for it, the primary display, animation and the surfaces that play.
#include "ModelFixtures.hpp"

#include <gtest/gtest.h>

namespace marivolt::testing {
namespace {

using Choice = PlayerConfiguration::LockScreenChoice;
using Wallpaper = PlayerConfiguration::WallpaperChoice;

// A pair {X, Y} means that X takes its content from Y. The links are stored whatever the mode is;
// whether they count is decided when a source is looked up.
PlayerConfiguration withLinks(DisplayMode mode, std::map<UUID, UUID> desktop,
                              std::map<UUID, UUID> lock = {}) {
    PlayerConfiguration configuration;
    configuration.mode = mode;
    configuration.surfaces.desktopSameAs = std::move(desktop);
    configuration.surfaces.lockSameAs = std::move(lock);
    return configuration;
}

// A source is found by walking the links until there is none, or until the next one would lead
// back to a display already passed. With A>B, B>C and C>A the walk from A goes to B, then C, and
// ends there because C points back to A. From B it ends on A, and from C on B.
TEST(SurfaceResolutionTests, DesktopSourcesFollowChainsAndStopBeforeACycleCloses) {
    struct Case {
        const char* name;
        DisplayMode mode;
        std::map<UUID, UUID> links;
        std::map<UUID, UUID> expectedSources; // for A, B, C
        // The inverse of the sources, leaving out the display itself. In the chain A>B>C, C has
        // the followers A and B, while B has none although A links straight to it, because A's
        // content comes from C.
        std::map<UUID, DisplayList> expectedFollowers;
    };
    const Case cases[] = {
        {"no links", DisplayMode::individual, {}, {{A, A}, {B, B}, {C, C}}, {{A, {}}, {B, {}}, {C, {}}}},
        {"chain A>B>C",
         DisplayMode::individual,
         {{A, B}, {B, C}},
         {{A, C}, {B, C}, {C, C}},
         {{A, {}}, {B, {}}, {C, {A, B}}}},
        {"cycle A<>B",
         DisplayMode::individual,
         {{A, B}, {B, A}},
         {{A, B}, {B, A}, {C, C}},
         {{A, {B}}, {B, {A}}, {C, {}}}},
        {"three-cycle",
         DisplayMode::individual,
         {{A, B}, {B, C}, {C, A}},
         {{A, C}, {B, A}, {C, B}},
         {{A, {B}}, {B, {C}}, {C, {A}}}},
        {"chain in mirrored mode",
         DisplayMode::mirrored,
         {{A, B}, {B, C}},
         {{A, A}, {B, B}, {C, C}},
         {{A, {}}, {B, {}}, {C, {}}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PlayerConfiguration configuration = withLinks(c.mode, c.links);
        // Each case must list the same displays in both maps, since the follower lookup below uses
        // at(), which throws on a missing key.
        for (const auto& [display, source] : c.expectedSources) {
            EXPECT_EQ(configuration.desktopSource(display), source);
            // The second argument asks for the Lock Screen when true and for the desktop when
            // false. Mirrored desktops share one surface, so the source does not show in the
            // result there.
            EXPECT_EQ(configuration.surface(display, false),
                      c.mode == DisplayMode::mirrored ? SurfaceID::desktops() : SurfaceID::desktop(source));
            EXPECT_EQ(configuration.desktopFollowers(display), c.expectedFollowers.at(display));
        }
        // The same links as Lock Screen links resolve alike in both modes.
        PlayerConfiguration lock = withLinks(c.mode, {}, c.links);
        // In the mirrored case the two configurations differ in their mode alone, so equal results
        // mean that the mode has no say in how Lock Screen links are followed.
        auto individual = withLinks(DisplayMode::individual, {}, c.links);
        for (const auto& display : {A, B, C})
            EXPECT_EQ(lock.lockScreenSource(display), individual.lockScreenSource(display));
    }
}

// D has no link, slot or queue here. Lookups for such a display must give a usable answer instead
// of failing, for instance for a display that has just been connected.
TEST(SurfaceResolutionTests, UnknownDisplayIsItsOwnSourceEverywhere) {
    for (auto mode : {DisplayMode::individual, DisplayMode::mirrored}) {
        PlayerConfiguration configuration;
        configuration.mode = mode;
        SurfaceID desktop = mode == DisplayMode::mirrored ? SurfaceID::desktops() : SurfaceID::desktop(D);
        EXPECT_EQ(configuration.desktopSource(D), D);
        EXPECT_EQ(configuration.lockScreenSource(D), D);
        EXPECT_EQ(configuration.surface(D, false), desktop);
        // Without a Lock Screen queue the Lock Screen is controlled by the desktop surface, hence
        // the same expected value as for the desktop.
        EXPECT_EQ(configuration.surface(D, true), desktop);
        EXPECT_EQ(configuration.lockScreenChoice(D), Choice::sameAsWallpaper());
        EXPECT_FALSE(configuration.hasSeparateLockScreen(D));
    }
    EXPECT_EQ(individualConfiguration().wallpaperChoice(D, {D}, std::nullopt), Wallpaper::thisDisplayOnly());
}

// The cases fix an order of precedence. The link is followed first, then the queue of the display
// it ends on is tried, then the shared Lock Screen queue, which counts in mirrored mode only, and
// at last the desktop surface. A link to B without a queue therefore ends on B's desktop, not on
// A's.
TEST(SurfaceResolutionTests, LockScreenControllingSurfaceAndChoice) {
    struct Case {
        const char* name;
        DisplayMode mode;
        std::map<UUID, UUID> lockLinks;
        std::vector<UUID> ownQueues;
        bool mirroredLockScreens;
        SurfaceID expectedA;
        // The choice names the display picked directly, not the end of the chain: with A>B>C the
        // controlling surface is C's, but the choice stays B. The wallpaper choice tested below
        // does the opposite and reports C.
        Choice expectedChoiceA;
    };
    const Case cases[] = {
        {"mirrored, link to B with a queue",
         DisplayMode::mirrored,
         {{A, B}},
         {B},
         false,
         SurfaceID::lockScreen(B),
         Choice::sameAs(B)},
        {"individual, chain A>B>C, queue on C",
         DisplayMode::individual,
         {{A, B}, {B, C}},
         {C},
         false,
         SurfaceID::lockScreen(C),
         Choice::sameAs(B)},
        {"individual, link to B without queue",
         DisplayMode::individual,
         {{A, B}},
         {},
         false,
         SurfaceID::desktop(B),
         Choice::sameAs(B)},
        {"mirrored, shared Lock Screen queue",
         DisplayMode::mirrored,
         {},
         {},
         true,
         SurfaceID::lockScreens(),
         Choice::differentWallpaper()},
        {"individual ignores the shared queue",
         DisplayMode::individual,
         {},
         {},
         true,
         SurfaceID::desktop(A),
         Choice::sameAsWallpaper()},
        {"own queue wins over the shared one",
         DisplayMode::mirrored,
         {},
         {A},
         true,
         SurfaceID::lockScreen(A),
         Choice::differentWallpaper()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PlayerConfiguration configuration = withLinks(c.mode, {}, c.lockLinks);
        for (const auto& display : c.ownQueues)
            configuration.surfaces.lockScreens[display] = queueOf({"l"});
        if (c.mirroredLockScreens)
            configuration.surfaces.mirroredLockScreens = queueOf({"m"});
        EXPECT_EQ(configuration.surface(A, true), c.expectedA);
        EXPECT_EQ(configuration.lockScreenChoice(A), c.expectedChoiceA);
    }
}

TEST(SurfaceResolutionTests, WallpaperChoiceReportsTheEndOfTheChain) {
    PlayerConfiguration individual = withLinks(DisplayMode::individual, {{A, B}, {B, C}});
    EXPECT_EQ(individual.wallpaperChoice(A, {A, B, C}, std::nullopt), Wallpaper::sameAs(C));
    EXPECT_EQ(individual.wallpaperChoice(C, {A, B, C}, std::nullopt), Wallpaper::thisDisplayOnly());

    // A default configuration is mirrored. The primary display then counts as the one the others
    // copy: it reports itself as this display only, and the rest report the same as it. The last
    // argument can name that display, otherwise the first in the list is taken. An empty list has
    // no primary, so nothing is copied.
    PlayerConfiguration mirrored;
    EXPECT_EQ(mirrored.wallpaperChoice(B, {A, B, C}, std::nullopt), Wallpaper::sameAs(A));
    EXPECT_EQ(mirrored.wallpaperChoice(A, {A, B, C}, std::nullopt), Wallpaper::thisDisplayOnly());
    EXPECT_EQ(mirrored.wallpaperChoice(A, {A, B, C}, C), Wallpaper::sameAs(C));
    EXPECT_EQ(mirrored.wallpaperChoice(A, {}, std::nullopt), Wallpaper::thisDisplayOnly());
}

// The preferred display wins if it is in the list and not excluded. Otherwise the first display in
// list order that is not excluded is taken: with B preferred but excluded the result is A, and
// with A and B excluded it is C. When nothing is left there is no primary, and callers must handle
// that.
TEST(SurfaceResolutionTests, PrimaryDisplay) {
    PlayerConfiguration configuration;
    EXPECT_EQ(configuration.primaryDisplay({A, B, C}, B), B);
    EXPECT_EQ(configuration.primaryDisplay({A, B, C}, D), A);
    EXPECT_EQ(configuration.primaryDisplay({}, A), std::nullopt);
    configuration.surfaces.excludedDisplays = {B};
    EXPECT_EQ(configuration.primaryDisplay({A, B, C}, B), A);
    configuration.surfaces.excludedDisplays = {A, B};
    EXPECT_EQ(configuration.primaryDisplay({A, B, C}, std::nullopt), C);
    configuration.surfaces.excludedDisplays = {A, B, C};
    EXPECT_EQ(configuration.primaryDisplay({A, B, C}, B), std::nullopt);
}

TEST(SurfaceResolutionTests, AnimationAndStillImages) {
    // B's desktop takes its content from A, and C's Lock Screen does too. C's desktop and B's Lock
    // Screen have no link.
    PlayerConfiguration configuration = withLinks(DisplayMode::individual, {{B, A}}, {{C, A}});
    configuration.surfaces.slots[{A, SlotRole::desktop}] = SlotSettings{false, "a-desk.png"};
    configuration.surfaces.slots[{A, SlotRole::lockScreen}] = SlotSettings{false, std::nullopt};
    configuration.surfaces.lockScreenAnimatedByDefault = false;

    EXPECT_FALSE(configuration.isAnimated(A, SlotRole::desktop));
    EXPECT_TRUE(configuration.isAnimated(B, SlotRole::desktop)); // own slot only, no link followed
    // B has no slot entries, so each role falls back to its own default: the Lock Screen default
    // was switched off above, while the desktop default is still on.
    EXPECT_FALSE(configuration.isAnimated(B, SlotRole::lockScreen));

    // The still image is read from the slot of the display whose content is shown.
    EXPECT_EQ(configuration.effectiveStillImage(B, SlotRole::desktop, {A, B, C}, std::nullopt), "a-desk.png");
    EXPECT_EQ(configuration.effectiveStillImage(C, SlotRole::desktop, {A, B, C}, std::nullopt), std::nullopt);
    // The role stays the same when the link is followed. C's Lock Screen reads A's Lock Screen
    // slot, which has no picture, and does not fall back to the "a-desk.png" of A's desktop slot.
    EXPECT_EQ(configuration.effectiveStillImage(C, SlotRole::lockScreen, {A, B, C}, std::nullopt),
              std::nullopt);

    // Mirrored: every desktop shows the primary display's slot.
    PlayerConfiguration mirrored = configuration;
    mirrored.mode = DisplayMode::mirrored;
    EXPECT_EQ(mirrored.effectiveStillImage(C, SlotRole::desktop, {A, B, C}, std::nullopt), "a-desk.png");
    // With C as the primary display its own desktop slot is read, and that has no entry.
    EXPECT_EQ(mirrored.effectiveStillImage(C, SlotRole::desktop, {A, B, C}, C), std::nullopt);
    // Excluding every display leaves no primary, yet a picture is still found: A's own slot
    // answers.
    mirrored.surfaces.excludedDisplays = {A, B, C};
    EXPECT_EQ(mirrored.effectiveStillImage(A, SlotRole::desktop, {A, B, C}, std::nullopt), "a-desk.png");
}

TEST(SurfaceResolutionTests, PlayingSurfaces) {
    // Mirrored with both desktops animated: the shared desktop surface once, then the Lock Screens.
    PlayerConfiguration mirrored;
    EXPECT_EQ(mirrored.playingSurfaces({A, B}), (std::vector<SurfaceID>{SurfaceID::desktops()}));
    // B's Lock Screen now has a surface of its own. A's still resolves to the shared desktop
    // surface, which is already in the list and is not added twice.
    mirrored.surfaces.lockScreens[B] = queueOf({"l"});
    EXPECT_EQ(mirrored.playingSurfaces({A, B}),
              (std::vector<SurfaceID>{SurfaceID::desktops(), SurfaceID::lockScreen(B)}));

    // A still image on the deciding slot stops a surface from playing; no still image keeps it.
    PlayerConfiguration individual = withLinks(DisplayMode::individual, {{C, A}});
    individual.surfaces.lockScreens[B] = queueOf({"l"});
    individual.surfaces.slots[{A, SlotRole::desktop}] = SlotSettings{false, "still.png"};
    // Switching animation off does not stop B, since there is no picture to show in place of the
    // video. C's desktop follows A, so A's slot decides for it and it adds no surface. The desktop
    // pass therefore yields B alone, and the Lock Screen pass then adds A's desktop surface and
    // B's Lock Screen, in display order.
    individual.surfaces.slots[{B, SlotRole::desktop}] = SlotSettings{false, std::nullopt};
    // A's Lock Screen has no queue of its own, so it plays A's desktop queue in the Lock Screen
    // pass even though A's desktop slot shows a still image.
    EXPECT_EQ(
        individual.playingSurfaces({A, B, C}),
        (std::vector<SurfaceID>{SurfaceID::desktop(B), SurfaceID::desktop(A), SurfaceID::lockScreen(B)}));

    // Excluded displays never play; in mirrored mode the first enabled display decides.
    PlayerConfiguration excluded;
    excluded.surfaces.excludedDisplays = {A};
    // A's picture must have no effect: A is excluded, so B decides, and B has no slot that would
    // stop the shared surface.
    excluded.surfaces.slots[{A, SlotRole::desktop}] = SlotSettings{false, "still.png"};
    EXPECT_EQ(excluded.playingSurfaces({A, B}), (std::vector<SurfaceID>{SurfaceID::desktops()}));
    excluded.surfaces.excludedDisplays = {A, B};
    EXPECT_TRUE(excluded.playingSurfaces({A, B}).empty());
}

TEST(SurfaceResolutionTests, ActivePlaylist) {
    PlayerConfiguration configuration;
    configuration.mirrored.sourcePlaylistId = P1;
    configuration.individual[A] = PlayerQueue{};
    // C is a display elsewhere; here it serves as a playlist ID that differs from P1.
    configuration.individual[B].sourcePlaylistId = C;
    EXPECT_EQ(configuration.activePlaylistID(), P1);
    configuration.mode = DisplayMode::individual;
    // A comes first in the map but its queue has no source playlist, so the search goes on to B.
    EXPECT_EQ(configuration.activePlaylistID(), C);
    configuration.individual.clear();
    // Lock Screen queues are not searched, so a playlist set only there does not count as the
    // active one.
    configuration.surfaces.lockScreens[A].sourcePlaylistId = P1;
    EXPECT_EQ(configuration.activePlaylistID(), std::nullopt);
}

} // namespace
} // namespace marivolt::testing
