/*
 * Drives one coordinator per harness over fake screens, players, cache and settings on a clock
 * that the tests move by hand. A test sets the screens and the published configuration, starts the
 * coordinator, lets time pass with settle() or clock.advance(), and then reads the players,
 * models, log lines and counters that came of it. Work is delayed and debounced, so a change shows
 * its effect once the clock has moved far enough. Several tests clear the recorded lines or
 * counters first, so that the cycles run at start do not enter the count. The later tests cover
 * the hand-over of the windows to the wallpaper extension and the aerial setting.
 */
#include "CoordinatorFakes.hpp"

#include "Platform/system/OperatingSystemVersion.hpp"

#include <fstream>

namespace marivolt::wallpaper::testing {
namespace {

using namespace std::chrono_literals;

// GoogleTest builds a new fixture for each test, so no screen, player or log line carries over
// from one test to the next. Tests that run several cases make a harness of their own for each
// case instead of using this one.
class CoordinatorTest : public ::testing::Test {
protected:
    CoordinatorHarness h;

    // Replaces the connected screens, laying them out left to right in steps of 1920: {1, 2} puts
    // display 1 at x = 0 and display 2 at x = 1920. It only edits the list; a coordinator that is
    // already running takes notice at its next reconcile, so the tests call scheduleReconcile()
    // afterwards.
    void useScreens(std::initializer_list<int> displays) {
        h.screens.clear();
        double x = 0;
        for (int display : displays) {
            h.screens.push_back(screenOf(display, x));
            x += 1920;
        }
    }
};

// Reconciles are counted by their log line, and players by h.made, which keeps every player the
// harness has handed out, destroyed ones included.
TEST_F(CoordinatorTest, BurstsOfTriggersAndConfigurationChangesGiveOneReconcile) {
    useScreens({1});
    h.published = individualConfiguration({{1, video("a")}});
    h.start();
    h.settle(300ms);
    ASSERT_EQ(h.coordinator->players.get().size(), 1u);

    // The start has logged a reconcile of its own; without clearing, the counts below would
    // include it.
    h.lines.clear();
    // Ten triggers 4 ms apart keep arriving for 36 ms. One reconcile in the end means that a
    // trigger joins or replaces the waiting one and does not queue a further cycle.
    for (int i = 0; i < 10; ++i) {
        h.coordinator->scheduleReconcile();
        h.clock.advance(4ms);
    }
    h.clock.advance(200ms);
    EXPECT_EQ(h.count("Reconciling with"), 1);

    // Ten published configurations 5 ms apart: the observers' debounce and the reconcile delay
    // fold them into one cycle, which logs only the last text.
    h.lines.clear();
    for (int i = 0; i < 10; ++i) {
        h.published = individualConfiguration({{1, video("v" + std::to_string(i))}});
        h.clock.advance(5ms);
    }
    h.clock.advance(300ms);
    EXPECT_EQ(h.count("Reconciling with"), 1);
    EXPECT_EQ(h.count("\u2699\uFE0F Config changed: mode=individual, state=playing"), 1);
    // The last of the ten configurations, v0 to v9, has to win; folding the burst must not drop
    // the newest one.
    EXPECT_EQ(h.model(1)->originalContent.get().marivoltId, "v9");
    EXPECT_EQ(h.made.size(), 1u) << "a display keeps its player across cycles";

    // A configuration change and an arrangement change within 100 ms: one reconcile, and only
    // the later text is logged.
    h.lines.clear();
    h.published = individualConfiguration({{1, video("w")}});
    h.clock.advance(30ms);
    h.arrangement = 2;
    h.clock.advance(300ms);
    EXPECT_EQ(h.count("Reconciling with"), 1);
    EXPECT_EQ(h.count("\U0001F504 Arrangement changed: 2 items"), 1);
    EXPECT_EQ(h.count("\u2699\uFE0F Config changed"), 0);
}

// One row of the role table. The configuration is a function, so it is built when its case runs.
// The displays are listed in connection order, which some rows shuffle on purpose. An empty
// mainScreen leaves the harness's default in place. The two sets name the displays expected to
// lead a desktop group and to advance a Lock Screen queue.
struct RoleCase {
    const char* name;
    std::function<PlayerConfiguration()> configuration;
    std::vector<int> displays;
    std::optional<int> mainScreen;
    std::set<int> primaries;
    std::set<int> advancers;
};

TEST_F(CoordinatorTest, PrimariesAndLockScreenAdvancersFollowTheGroups) {
    const auto mirroredVideo = [] { return mirroredConfiguration({video("a")}); };
    const std::vector<RoleCase> cases = {
        {"mirrored, main screen among them", mirroredVideo, {1, 2}, 2, {2}, {}},
        {"individual, own desktops",
         [] {
             // Each display has a desktop of its own, so each forms a group of one and leads it;
             // being the main screen gives display 1 no extra role.
             return individualConfiguration({{1, video("a")}, {2, video("b")}});
         },
         {1, 2},
         1,
         {1, 2},
         {}},
        {"mirrored, main display switched off",
         [] {
             auto c = mirroredConfiguration({video("a")});
             // The main display 1 is switched off, so it cannot lead. The displays connect as 3,
             // 1, 2 and the lead goes to 2, which shows that the fallback does not simply take the
             // first enabled one in connection order.
             c.surfaces.excludedDisplays = {displayUUID(1)};
             return c;
         },
         {3, 1, 2},
         1,
         {2},
         {}},
        {"mirrored, every display switched off",
         [] {
             auto c = mirroredConfiguration({video("a")});
             // With every display switched off there is still one primary: of the displays
             // connected as 2, 1 it is display 1.
             c.surfaces.excludedDisplays = {displayUUID(1), displayUUID(2)};
             return c;
         },
         {2, 1},
         std::nullopt,
         {1},
         {}},
        {"individual, one display follows another",
         [] {
             auto c = individualConfiguration({{1, video("a")}, {3, video("c")}});
             // Display 2 follows display 1, so the groups are {1, 2} and {3}. The main screen 2
             // leads the first group although it is the follower, and 3 leads its own, which gives
             // {2, 3}.
             c.surfaces.desktopSameAs[displayUUID(2)] = displayUUID(1);
             return c;
         },
         {1, 2, 3},
         2,
         {2, 3},
         {}},
        {"mirrored Lock Screens over three displays",
         [] {
             auto c = mirroredConfiguration({video("a")});
             // The three displays share one Lock Screen queue, so exactly one of them may advance
             // it, or each item change would count three times. The main screen 3 gets that role
             // along with the desktop lead.
             c.surfaces.mirroredLockScreens = queueOf({video("l")});
             return c;
         },
         {1, 2, 3},
         3,
         {3},
         {3}},
        {"no animated Lock Screen: chosen among the enabled displays",
         [] {
             auto c = mirroredConfiguration({video("a")});
             c.surfaces.mirroredLockScreens = queueOf({video("l")});
             // No display animates its Lock Screen here, yet the shared queue still needs one
             // display to advance it. Display 1 is switched off, so both roles fall to 2.
             c.surfaces.lockScreenAnimatedByDefault = false;
             c.surfaces.excludedDisplays = {displayUUID(1)};
             return c;
         },
         {1, 2, 3},
         std::nullopt,
         {2},
         {2}},
        {"Lock Screens of their own",
         [] {
             auto c = individualConfiguration({{1, video("a")}, {2, video("b")}});
             // Two separate queues need two advancers: each display moves its own queue on,
             // whichever of them is the main screen.
             c.surfaces.lockScreens[displayUUID(1)] = queueOf({video("l1")});
             c.surfaces.lockScreens[displayUUID(2)] = queueOf({video("l2")});
             return c;
         },
         {1, 2},
         1,
         {1, 2},
         {1, 2}},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        // A fresh harness per case, since roles and players left from the previous row would
        // otherwise influence the next one.
        CoordinatorHarness harness;
        for (int display : test.displays) {
            harness.screens.push_back(screenOf(display));
        }
        if (test.mainScreen) {
            harness.mainScreen = displayUUID(*test.mainScreen);
        }
        harness.published = test.configuration();
        harness.start();
        harness.settle(300ms);
        // Switched-off displays count here too: they get a player like the others. The lookups by
        // display further down rely on that, so a failure here ends the test.
        ASSERT_EQ(harness.coordinator->players.get().size(), test.displays.size());
        std::set<int> primaries, advancers;
        for (int display : test.displays) {
            if (harness.player(display).isPrimary())
                primaries.insert(display);
            if (harness.player(display).advancesLockScreenQueue())
                advancers.insert(display);
        }
        EXPECT_EQ(primaries, test.primaries);
        EXPECT_EQ(advancers, test.advancers);
        std::set<platform::foundation::UUID> expected;
        for (int display : test.primaries)
            expected.insert(displayUUID(display));
        // The coordinator's own set of primaries has to agree with the flags its players were
        // given, as these are two separate places to read the same fact.
        EXPECT_EQ(harness.coordinator->primaryDisplayIDs(), expected);
    }
}

TEST_F(CoordinatorTest, ScreensConnectingAndDisconnecting) {
    useScreens({1, 2});
    h.mainScreen = displayUUID(1);
    h.published = mirroredConfiguration({video("a")});
    h.start();
    h.settle(300ms);
    // Kept to compare instances later: the player of the remaining display has to be this very
    // object, not an equal replacement.
    auto second = h.coordinator->players.get().at(displayUUID(2));
    EXPECT_TRUE(h.player(1).isPrimary());
    EXPECT_FALSE(h.player(2).isPrimary());

    // The main screen is unplugged: its player goes, the other display takes the lead once.
    useScreens({2});
    // The new main screen is set together with the new screen list and before the reconcile, so
    // the single cycle that follows sees both changes.
    h.mainScreen = displayUUID(2);
    h.coordinator->scheduleReconcile();
    h.settle();
    EXPECT_EQ(h.count("\U0001F5D1\uFE0F Destroying player for screen " + displayUUID(1).uuidString()), 1);
    EXPECT_EQ(h.made[0]->destroys, 1);
    ASSERT_EQ(h.coordinator->players.get().size(), 1u);
    EXPECT_EQ(h.coordinator->players.get().at(displayUUID(2)), second)
        << "the other player keeps its instance";
    EXPECT_TRUE(h.player(2).isPrimary());
    // Taking the lead resets the player's advance tracking once. The next step repeats the
    // reconcile to show that the reset belongs to the role change and not to each cycle.
    EXPECT_EQ(h.player(2).advanceResets, 1);

    // Nothing changed: roles stay, no advance tracking is reset.
    h.coordinator->scheduleReconcile();
    h.settle();
    // Still the one change from follower to primary; a cycle that assigns the same role again must
    // not count as a change.
    EXPECT_EQ(h.player(2).roleChanges, 1);
    EXPECT_EQ(h.player(2).advanceResets, 1);

    // It comes back, moved: a new model and a new player; the other player follows its screen.
    auto oldModel = std::weak_ptr<PlayerModel>(h.made[0]->model);
    // Display 1 returns at x = 3840 instead of 0 and now stands first in the list with display 2
    // second, which is why display 2 is compared with h.screens[1] at the end.
    h.screens = {screenOf(1, 3840), screenOf(2, 0)};
    h.coordinator->scheduleReconcile();
    h.settle();
    ASSERT_EQ(h.coordinator->players.get().size(), 2u);
    EXPECT_NE(h.model(1), oldModel.lock());
    EXPECT_EQ(h.model(1)->screenFrame.get().origin.x, 3840);
    EXPECT_EQ(h.player(2).screen, h.screens[1]);
}

// Plugs a second display in and out a hundred times and then checks ownership through reference
// counts: nothing but the test may still hold a player or model of a display that has gone.
TEST_F(CoordinatorTest, HundredConnectCyclesLeakNoPlayer) {
    useScreens({1});
    h.published = mirroredConfiguration({video("a")});
    h.start();
    h.settle(300ms);
    std::vector<std::weak_ptr<PlayerModel>> secondModels;
    for (int cycle = 0; cycle < 100; ++cycle) {
        useScreens({1, 2});
        h.coordinator->scheduleReconcile();
        // Each half of a cycle gets 60 ms, enough for the reconcile delay to run out, so that
        // every connect and disconnect is carried out and not folded into its neighbour.
        h.clock.advance(60ms);
        ASSERT_EQ(h.coordinator->players.get().size(), 2u) << "cycle " << cycle;
        secondModels.push_back(h.model(2));
        useScreens({1});
        h.coordinator->scheduleReconcile();
        h.clock.advance(60ms);
        ASSERT_EQ(h.coordinator->players.get().size(), 1u) << "cycle " << cycle;
    }
    // Lets delayed work that could still hold a player or a model run out before the references
    // are counted.
    h.clock.advance(2s);
    // One player for display 1, which stays connected throughout, plus one for each of the 100
    // connections of display 2.
    EXPECT_EQ(h.made.size(), 101u);
    // Starts at 1 because player 0 belongs to the display that was never unplugged; it must not
    // have been destroyed.
    for (std::size_t i = 1; i < h.made.size(); ++i) {
        EXPECT_EQ(h.made[i]->destroys, 1) << "player " << i;
        // A count of one is the entry in h.made itself, so no map, closure or pending task owns
        // the player any more.
        EXPECT_EQ(h.made[i].use_count(), 1) << "player " << i << " is still held";
    }
    EXPECT_EQ(h.made[0]->destroys, 0);
    // The fake players hold their models, so this list has to be emptied before the models can
    // expire.
    h.made.clear();
    for (const auto& model : secondModels) {
        EXPECT_TRUE(model.expired());
    }
    EXPECT_EQ(h.coordinator->playerModels.get().size(), 1u);
}

// A reconcile waits for the cache before it applies anything. If a newer trigger arrives during
// that wait, the older cycle must leave both maps and the contents of the models as they were.
TEST_F(CoordinatorTest, AReconcileCancelledWhileWaitingForTheCacheChangesNothing) {
    useScreens({1, 2});
    h.published = individualConfiguration({{1, video("a")}, {2, video("b")}});
    h.start();
    h.settle(300ms);
    // Copies of both maps, taken while a and b are showing. The comparisons below therefore notice
    // an added, removed or replaced entry.
    auto models = h.coordinator->playerModels.get();
    auto players = h.coordinator->players.get();

    // From here on each cache lookup takes 40 ms, which opens a window in which a running
    // reconcile can be overtaken.
    h.resolveDelay = 40ms;
    h.published = individualConfiguration({{1, video("c")}, {2, video("d")}});
    h.coordinator->scheduleReconcile();
    h.clock.advance(70ms); // the first display's file is resolving
    ASSERT_GT(h.resolveCalls, 0);
    // The second trigger comes while the first cycle is still waiting. One millisecond later
    // neither cycle can have published anything, so the old state has to be intact.
    h.coordinator->scheduleReconcile();
    h.clock.advance(1ms);
    EXPECT_EQ(h.coordinator->playerModels.get(), models);
    EXPECT_EQ(h.coordinator->players.get(), players);
    EXPECT_EQ(h.model(1)->originalContent.get().marivoltId, "a") << "no model was refreshed";

    // Long enough for the restarted cycle to wait out its delay and resolve the files of both
    // displays.
    h.clock.advance(300ms);
    EXPECT_EQ(h.model(1)->originalContent.get().marivoltId, "c");
    EXPECT_EQ(h.model(2)->originalContent.get().marivoltId, "d");
    EXPECT_EQ(h.coordinator->playerModels.get(), models) << "the same model instances are refreshed";
}

TEST_F(CoordinatorTest, ModelsFromTheConfiguration) {
    useScreens({1, 2, 3});
    h.published = mirroredConfiguration({video("a")});
    h.start();
    h.settle(300ms);
    ASSERT_EQ(h.coordinator->playerModels.get().size(), 3u);
    EXPECT_EQ(h.model(1)->originalContent.get(), video("a"));
    // Mirrored displays show the same item, so the first and the last display must point to the
    // same local copy.
    EXPECT_EQ(h.model(3)->resolvedVideoURL.get(), h.model(1)->resolvedVideoURL.get());
    EXPECT_NE(h.model(1)->resolvedContent().url, video("a").url);
    EXPECT_TRUE(h.model(1)->resolvedVideoURL.get().rfind("file://", 0) == 0);
    EXPECT_EQ(h.model(1)->lockScreenContent.get(), std::nullopt);
    EXPECT_EQ(h.model(1)->desktopStillImage.get(), std::nullopt);

    // Individual displays: an index past the end, a switched-off display, a cache failure.
    auto configuration = individualConfiguration({{1, video("a")}, {2, video("b")}, {3, video("c")}});
    // The queue holds a single item, so 0 is its only valid index. With index 1 there is nothing
    // to show, and display 1 ends up without a model.
    configuration.individual[displayUUID(1)].index = 1;
    configuration.surfaces.excludedDisplays = {displayUUID(2)};
    h.failingIDs = {"c"};
    h.lines.clear();
    h.publish(configuration);
    EXPECT_EQ(h.model(1), nullptr);
    ASSERT_NE(h.model(2), nullptr);
    EXPECT_TRUE(h.model(2)->isIndividuallyDisabled.get());
    // Switching a display off is not the same as having nothing to show: the model and the player
    // stay and are only hidden. Displays 1 and 3 lose theirs, which leaves one player.
    EXPECT_FALSE(h.model(2)->shouldBeVisible());
    EXPECT_EQ(h.model(3), nullptr);
    EXPECT_EQ(h.count("Failed to resolve cache URL for Title c: no copy of c"), 1);
    EXPECT_EQ(h.coordinator->players.get().size(), 1u);
}

// Three scenes that fail for different reasons: a system that is too old, a kind that cannot run
// here, and an address that is not a file. A rejected scene is logged and gets no model.
TEST_F(CoordinatorTest, ScenesNeedASupportedKindAFileAndANewEnoughSystem) {
    useScreens({1, 2, 3});
    h.start();
    h.settle(300ms);
    auto configuration = individualConfiguration({{1, scene("s", MarivoltType::shader())},
                                                  {2, scene("w", MarivoltType::wescene())},
                                                  {3, scene("r", MarivoltType::threejs(), "https://x/r")}});
    {
        // The override lasts until the closing brace. Inside the block the system counts as 15.0.0
        // and even the shader is refused; after it, the same configuration is tried again without
        // the override.
        platform::system::OperatingSystemVersion::ScopedOverride system({15, 0, 0});
        h.publish(configuration);
        EXPECT_TRUE(h.coordinator->playerModels.get().empty());
        EXPECT_EQ(h.count("Can't show Scene s (shader) on this Mac or build"), 1);
    }
    h.lines.clear();
    // The configuration has not changed, so nothing would start a new cycle by itself; the system
    // version is looked at again only because of this trigger.
    h.coordinator->scheduleReconcile();
    h.settle();
    ASSERT_NE(h.model(1), nullptr);
    EXPECT_EQ(h.model(1)->resolvedVideoURL.get(), "file:///scenes/s");
    EXPECT_EQ(h.model(2), nullptr) << "a kind this build cannot run";
    EXPECT_EQ(h.model(3), nullptr) << "not a file";
    EXPECT_EQ(h.count("Can't show Scene w (wescene) on this Mac or build"), 1);
    EXPECT_EQ(h.count("Can't show Scene r (threejs) on this Mac or build"), 1);
    // Scenes bypass the video cache altogether, although their file ends up in the same
    // resolvedVideoURL field.
    EXPECT_EQ(h.resolveCalls, 0);
}

TEST_F(CoordinatorTest, TwoScreensWithOneUUIDAreServedOnce) {
    // The same UUID at x = 0 and x = 1920. Players and models are keyed by UUID, so only one of
    // the two can be served, and the first in the list wins, as the frame at 0 shows.
    h.screens = {screenOf(1), screenOf(1, 1920)};
    h.published = mirroredConfiguration({video("a")});
    h.start();
    h.settle(300ms);
    EXPECT_EQ(h.coordinator->players.get().size(), 1u);
    EXPECT_EQ(h.model(1)->screenFrame.get().origin.x, 0);
}

TEST_F(CoordinatorTest, RendererModeResolvesLockScreensAndStillImages) {
    h.managesSystemWallpaper = false;
    useScreens({1, 2, 3});
    std::filesystem::create_directories(h.folder.path() / "StillImages");
    // The temporary stream closes at the end of this statement, so the file is on disk before the
    // coordinator looks for it. Its content does not matter here, as only the path is checked.
    std::ofstream(h.folder.path() / "StillImages" / "desk.png") << "png";
    auto configuration = mirroredConfiguration({video("a")});
    configuration.surfaces.mirroredLockScreens = queueOf({video("lock")});
    // The desktop slot of display 1 is set to a still image that exists.
    configuration.surfaces.slots[SlotKey{displayUUID(1), SlotRole::desktop}] =
        SlotSettings{false, "desk.png"};
    // The Lock Screen slot of display 2 names a file that is never created: the slot still stops
    // the animation, but no still image is found.
    configuration.surfaces.slots[SlotKey{displayUUID(2), SlotRole::lockScreen}] =
        SlotSettings{false, "gone.png"};
    h.published = configuration;
    h.start();
    h.settle(300ms);
    // Restarts the count so that it covers exactly one cycle and not the one run at start.
    h.resolveCalls = 0;
    h.coordinator->scheduleReconcile();
    h.settle();
    ASSERT_EQ(h.coordinator->playerModels.get().size(), 3u);
    EXPECT_EQ(h.resolveCalls, 4) << "three desktops, and the shared Lock Screen item once";
    for (int display : {1, 2, 3}) {
        auto lock = h.model(display)->lockScreenContent.get();
        ASSERT_TRUE(lock.has_value());
        EXPECT_EQ(lock->marivoltId, "lock");
        EXPECT_TRUE(lock->url.rfind("file://", 0) == 0);
        EXPECT_EQ(lock->thumbnailUrl, video("lock").thumbnailUrl);
        // Mirrored desktops follow the primary display (the first), whose slot is a still.
        EXPECT_FALSE(h.model(display)->desktopAnimated.get());
        ASSERT_TRUE(h.model(display)->desktopStillImage.get().has_value());
        EXPECT_NE(h.model(display)->desktopStillImage.get()->find("desk.png"), std::string::npos);
    }
    EXPECT_FALSE(h.model(2)->lockScreenAnimated.get());
    EXPECT_EQ(h.model(2)->lockScreenStillImage.get(), std::nullopt) << "the file is missing";
    EXPECT_TRUE(h.model(1)->lockScreenAnimated.get());
    EXPECT_TRUE(h.aerials->calls.empty());
    // The aerial update is itself delayed, so an empty list right after the reconcile would prove
    // little. With the system wallpaper managed, a settle of two seconds is enough for the first
    // call to appear.
    h.clock.advance(3s);
    EXPECT_TRUE(h.aerials->calls.empty()) << "renderer mode leaves the system wallpaper alone";

    // Reduce motion stills every surface; the still images still come from the slots.
    h.reduceMotion = true;
    h.coordinator->scheduleReconcile();
    h.settle();
    EXPECT_FALSE(h.model(1)->desktopAnimated.get());
    EXPECT_FALSE(h.model(1)->lockScreenAnimated.get());
    // Display 1 has no Lock Screen slot, so stilling the surface leaves it without an image;
    // reduced motion does not make one up.
    EXPECT_EQ(h.model(1)->lockScreenStillImage.get(), std::nullopt);

    // Whatever the path setting says, renderer mode never stands down.
    h.settings->activeWallpaperPath().set(ActiveWallpaperPath::extension);
    h.coordinator->scheduleReconcile();
    h.settle();
    EXPECT_FALSE(h.coordinator->isExtensionPathActive());
    EXPECT_EQ(h.coordinator->players.get().size(), 3u);

    // Nor does it follow the aerial setting.
    h.settings->enableAerialCreation().set(false);
    h.settle();
    EXPECT_EQ(h.count("Aerial creation setting changed"), 0);
    EXPECT_EQ(h.count("Wallpaper path changed"), 0);
}

// Follows the path setting to the extension and back. Standing down happens once per switch and is
// recorded as a time in the settings, and later reconciles on the same path leave that record
// alone.
TEST_F(CoordinatorTest, StandsDownOnceOnTheExtensionPath) {
    useScreens({1});
    h.published = mirroredConfiguration({video("a")});
    h.start();
    h.settle(300ms);
    const auto& stoodDownAt = h.settings->wallpaperHelperStoodDownAt();

    h.settings->activeWallpaperPath().set(ActiveWallpaperPath::extension);
    h.settle();
    EXPECT_TRUE(h.coordinator->players.get().empty());
    EXPECT_TRUE(h.coordinator->playerModels.get().empty());
    EXPECT_EQ(h.made[0]->destroys, 1);
    EXPECT_TRUE(h.coordinator->hasStoodDown());
    // Remembered so that the reconcile ten seconds later can be shown not to write a new time.
    const double first = stoodDownAt.get();
    EXPECT_GT(first, 1.7e9);

    h.clock.advance(10s);
    h.coordinator->scheduleReconcile();
    h.settle();
    EXPECT_EQ(h.count("Wallpaper extension path active: the helper stops its desktop players"), 1);
    EXPECT_EQ(stoodDownAt.get(), first);

    // Back on the classic path the players come back.
    h.settings->activeWallpaperPath().set(ActiveWallpaperPath::classic);
    h.settle();
    EXPECT_FALSE(h.coordinator->hasStoodDown());
    EXPECT_EQ(h.coordinator->players.get().size(), 1u);
    // The destroyed player is not revived; returning to the classic path makes a second one.
    EXPECT_EQ(h.made.size(), 2u);
}

TEST_F(CoordinatorTest, StoodDownWindowsStayUntilTheExtensionShowsSteadilyOnEveryDisplay) {
    useScreens({1, 2});
    std::set<UUID> shown;
    h.extensionShowsOn = [&](const std::vector<UUID>& displays) {
        return std::all_of(displays.begin(), displays.end(),
                           [&](const UUID& id) { return shown.count(id) != 0; });
    };
    h.published = mirroredConfiguration({video("a")});
    h.start();
    h.settle(300ms);
    ASSERT_EQ(h.made.size(), 2u);

    h.settings->activeWallpaperPath().set(ActiveWallpaperPath::extension);
    h.settle();
    // The stand-down is acknowledged at once (the application waits for it to select the
    // extension); only the windows wait.
    EXPECT_TRUE(h.coordinator->players.get().empty());
    EXPECT_GT(h.settings->wallpaperHelperStoodDownAt().get(), 1.7e9);
    // The two players have moved from the players map to this one. They are no longer driven as
    // current players, but their windows are still open.
    EXPECT_EQ(h.coordinator->handingOver().size(), 2u);
    shown = {displayUUID(1)};
    h.settle(1s);
    h.settle();
    EXPECT_EQ(h.made[0]->destroys + h.made[1]->destroys, 0) << "one display still shows no extension";

    // Shown on both, then gone for a moment (the service restarting right after it first showed
    // the extension): the windows stay until the frames have shown for two seconds without a gap.
    shown.insert(displayUUID(2));
    h.settle(1500ms);
    h.settle();
    EXPECT_EQ(h.made[0]->destroys + h.made[1]->destroys, 0) << "shown, but not for long yet";
    // The extension disappears for 300 ms after it had shown for more than 1.5 s.
    shown.clear();
    h.settle(300ms);
    shown = {displayUUID(1), displayUUID(2)};
    h.settle(1500ms);
    h.settle();
    // The two stretches together exceed three seconds, so the windows would be gone by now if the
    // time before the gap still counted.
    EXPECT_EQ(h.made[0]->destroys + h.made[1]->destroys, 0) << "the gap started the wait over";
    // 1.5 s and 0.8 s without a gap make 2.3 s, which passes the two seconds required.
    h.settle(800ms);
    h.settle();
    EXPECT_EQ(h.made[0]->destroys, 1);
    EXPECT_EQ(h.made[1]->destroys, 1);
    EXPECT_TRUE(h.coordinator->handingOver().empty());

    // An extension that never shows: the windows close after the limit.
    shown.clear();
    h.settings->activeWallpaperPath().set(ActiveWallpaperPath::classic);
    h.settle(300ms);
    // The return to the classic path made players 2 and 3; these are the ones now being handed
    // over.
    ASSERT_EQ(h.made.size(), 4u);
    h.settings->activeWallpaperPath().set(ActiveWallpaperPath::extension);
    h.settle();
    // After 29 seconds the windows must still be open; the next second reaches the limit of 30 and
    // closes them.
    for (int second = 0; second < 29; ++second) {
        h.settle(1s);
    }
    EXPECT_EQ(h.made[2]->destroys + h.made[3]->destroys, 0);
    h.settle(1s);
    h.settle();
    EXPECT_EQ(h.made[2]->destroys + h.made[3]->destroys, 2);
    EXPECT_EQ(h.count("The wallpaper extension does not show on every display after 30 seconds"), 1);

    // Back on the classic path while handing over: the lingering windows give way at once.
    h.settings->activeWallpaperPath().set(ActiveWallpaperPath::classic);
    h.settle(300ms);
    h.settings->activeWallpaperPath().set(ActiveWallpaperPath::extension);
    h.settle();
    ASSERT_EQ(h.made.size(), 6u);
    h.settings->activeWallpaperPath().set(ActiveWallpaperPath::classic);
    h.settle(300ms);
    EXPECT_EQ(h.made[4]->destroys + h.made[5]->destroys, 2);
    EXPECT_TRUE(h.coordinator->handingOver().empty());
    // The new pair is in charge by now; the lingering players 4 and 5 were destroyed and not taken
    // back.
    EXPECT_EQ(h.coordinator->players.get().size(), 2u);
}

// The extension path can reach the agent before or after the reconcile of the configuration it
// should show (at start-up the application's choice of the path races the agent's first
// reconcile). Whatever the order, the agent shows the configuration in its own windows and hands
// them over to the extension.
struct PathOrderCase {
    const char* name;
    // Prepares the harness, starts it and switches the path at the moment the case is about. The
    // waiting and the checks that follow are the same for all cases.
    std::function<void(CoordinatorHarness&)> run;
};

TEST_F(CoordinatorTest, TheHandOverIsTheSameWhetherThePathComesBeforeOrAfterTheReconcile) {
    const auto playing = [] { return individualConfiguration({{1, video("a")}, {2, video("b")}}); };
    const auto extension = [](CoordinatorHarness& h) {
        h.settings->activeWallpaperPath().set(ActiveWallpaperPath::extension);
    };
    const std::vector<PathOrderCase> cases = {
        {"after the first reconcile",
         [&](CoordinatorHarness& h) {
             h.published = playing();
             h.start();
             h.settle(300ms);
             extension(h);
         }},
        {"before the agent starts",
         [&](CoordinatorHarness& h) {
             h.published = playing();
             extension(h);
             h.start();
         }},
        {"while the first reconcile waits for the media",
         [&](CoordinatorHarness& h) {
             h.published = playing();
             // The lookup takes 100 ms and only 70 ms pass, so the path changes after a file has
             // been asked for but before any player exists.
             h.resolveDelay = 100ms;
             h.start();
             h.settle(70ms);
             // Inside a lambda, a failed ASSERT leaves that lambda only; the shared checks of the
             // case still run.
             ASSERT_GT(h.resolveCalls, 0);
             ASSERT_TRUE(h.made.empty());
             extension(h);
         }},
        {"with playback starting, before its reconcile",
         [&](CoordinatorHarness& h) {
             h.start();
             h.settle(300ms);
             ASSERT_TRUE(h.made.empty());
             // No time passes between publishing the configuration and switching the path, so its
             // reconcile has not run when the coordinator learns of the extension.
             h.published = playing();
             extension(h);
         }},
    };
    // One case's story; a failed assertion ends that case only.
    const auto check = [](const PathOrderCase& c) {
        SCOPED_TRACE(c.name);
        CoordinatorHarness run;
        run.screens = {screenOf(1), screenOf(2, 1920)};
        bool shown = false;
        run.extensionShowsOn = [&](const std::vector<UUID>&) { return shown; };
        c.run(run);
        // Several rounds, because the slowest case has to finish its lookup, make its players and
        // stand down one after the other. The extension does not show yet, so the windows cannot
        // close meanwhile.
        for (int step = 0; step < 5; ++step) {
            run.settle();
        }

        // Stood down at once, the windows of both displays still showing their wallpapers.
        EXPECT_TRUE(run.coordinator->hasStoodDown());
        EXPECT_TRUE(run.coordinator->players.get().empty());
        EXPECT_TRUE(run.coordinator->playerModels.get().empty());
        EXPECT_GT(run.settings->wallpaperHelperStoodDownAt().get(), 1.7e9);
        EXPECT_EQ(run.count("Wallpaper extension path active: the helper stops its desktop players"), 1);
        ASSERT_EQ(run.made.size(), 2u) << "one player per display, made once";
        const auto& lingering = run.coordinator->handingOver();
        ASSERT_EQ(lingering.size(), 2u);
        for (const auto& [display, content] : {std::pair{1, "a"}, std::pair{2, "b"}}) {
            ASSERT_EQ(lingering.count(displayUUID(display)), 1u);
            // The map hands out the general player type; the harness made these players, so they
            // can be read as the fakes they are.
            auto& player = static_cast<FakePlayer&>(*lingering.at(displayUUID(display)));
            EXPECT_EQ(player.model->originalContent.get().marivoltId, content);
            EXPECT_TRUE(player.primary) << "each display is its own desktop group";
            EXPECT_EQ(player.destroys, 0);
        }
        EXPECT_TRUE(run.aerials->calls.empty()) << "nothing staged for the system on the extension path";

        // Once the extension has shown for two seconds the windows close.
        shown = true;
        // Fifteen rounds have to add up to more than the two seconds for which the extension must
        // show without a gap.
        for (int step = 0; step < 15; ++step) {
            run.settle();
        }
        EXPECT_EQ(run.count("The wallpaper extension shows on every display; the helper's windows close"), 1);
        EXPECT_TRUE(run.coordinator->handingOver().empty());
        EXPECT_EQ(run.made[0]->destroys, 1);
        EXPECT_EQ(run.made[1]->destroys, 1);
        EXPECT_EQ(run.made.size(), 2u);
    };
    for (const auto& c : cases) {
        check(c);
    }
}

TEST_F(CoordinatorTest, ExclusionsTakeEffectWithoutWaitingForAReconcile) {
    useScreens({1, 2});
    h.published = mirroredConfiguration({video("a")});
    h.start();
    h.settle(300ms);
    h.lines.clear();

    auto configuration = mirroredConfiguration({video("a")});
    configuration.surfaces.excludedDisplays = {displayUUID(2)};
    h.published = configuration;
    // Runs the queued main-executor work without moving the clock. The delayed reconcile cannot
    // start, so whatever has changed by now came through the fast path.
    platform::core::MainExecutor::shared().runUntilIdle();
    EXPECT_TRUE(h.model(2)->isIndividuallyDisabled.get());
    EXPECT_EQ(
        h.count("\U0001F6AB Fast-path: updating isDisabled=true for screen " + displayUUID(2).uuidString()),
        1);
    EXPECT_EQ(h.count("Reconciling with"), 0) << "the reconcile follows later";

    configuration.isLooping = false; // exclusions as they were
    h.published = configuration;
    h.settle();
    // The lines were not cleared, so this is still the first entry: a configuration with the same
    // exclusions takes no fast path.
    EXPECT_EQ(h.count("\U0001F6AB Fast-path"), 1);
}

TEST_F(CoordinatorTest, AerialCreationSettingChanges) {
    useScreens({1, 2});
    h.published = mirroredConfiguration({video("a")});
    h.start();
    h.settle(2s);
    ASSERT_EQ(h.aerials->calls.size(), 1u);
    // Kept from before the change, to show below that a newer request makes this ticket outdated.
    const auto ticket = h.coordinator->desiredWallpaperState().requestTicket;

    h.settings->enableAerialCreation().set(false);
    h.settle();
    EXPECT_EQ(h.count("Aerial creation setting changed: true -> false"), 1);
    EXPECT_EQ(h.player(1).snapshots, 1);
    EXPECT_EQ(h.player(2).snapshots, 1);
    ASSERT_TRUE(h.coordinator->desiredWallpaperState().requestTicket.has_value());
    EXPECT_GT(h.coordinator->desiredWallpaperState().requestTicket->value, ticket->value);
    // Whoever still works with the old ticket can tell that it has been superseded; the new one
    // carries a higher value.
    EXPECT_FALSE(ticket->isCurrent());
    EXPECT_FALSE(h.coordinator->desiredWallpaperState().screenWallpapers.empty())
        << "only the ticket changes";

    h.settings->enableAerialCreation().set(true);
    h.settle(2s);
    EXPECT_EQ(h.count("Aerial creation turned on - scheduling wallpaper update"), 1);
    ASSERT_TRUE(h.coordinator->wallpaperRecoveryRequestID().has_value());
    ASSERT_EQ(h.aerials->calls.size(), 2u);
    // The second aerial call carries the identifier of the recovery request that turning the
    // setting on created, which ties the call to that request.
    EXPECT_EQ(h.aerials->calls[1].recovery, h.coordinator->wallpaperRecoveryRequestID());
}

} // namespace
} // namespace marivolt::wallpaper::testing
