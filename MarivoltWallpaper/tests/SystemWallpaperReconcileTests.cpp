/*
 * Drives a PlayerCoordinator on a manual clock and checks when wallpaper work reaches the aerial
 * manager, with which state, and when it is skipped, merged or superseded. Screens, settings and
 * published configurations go in; the recorded aerial calls, the logged lines and the desired
 * wallpaper state come out. Two paths lead to a call: an update, 1 s after the last reconcile, and
 * a validation, 0.25 s after the last request for one. Both carry the ticket of the desired state,
 * and a running request whose ticket is no longer current is stopped. Since the clock moves only
 * when told to, the tests can check both sides of a delay.
 */
#include "CoordinatorFakes.hpp"

#include "Platform/system/OperatingSystemVersion.hpp"

#include <fstream>
#include <thread>

namespace marivolt::wallpaper::testing {
namespace {

using namespace std::chrono_literals;

class SystemWallpaperReconcileTest : public ::testing::Test {
protected:
    CoordinatorHarness h;

    // Screens and configuration are put in place before start, so the start-up reconciles already
    // see them. On return 160 ms have passed, and the first update is still to come.
    void startWith(const PlayerConfiguration& configuration, std::initializer_list<int> displays) {
        for (int display : displays) {
            h.screens.push_back(screenOf(display));
        }
        h.published = configuration;
        h.start();
        // Both start-up reconciles ran by 150 ms; the update waits 1 s after the last one.
        h.clock.advance(160ms);
    }
    // The address a resolved video is expected to have. It is built as text alone; the file exists
    // only where a test writes it.
    std::string cached(const std::string& id) {
        return "file://" + (h.folder.path() / "cache" / (id + ".mov")).string();
    }
};

TEST_F(SystemWallpaperReconcileTest, UpdateRunsOneSecondAfterTheLastReconcile) {
    startWith(individualConfiguration({{2, video("a")}, {1, video("a")}}), {2, 1});
    // With the last start-up reconcile at 150 ms, the update is due at 1150 ms. 160 + 980 = 1140
    // ms is just before that, and the next 20 ms lead to 1160 ms, just past it.
    h.clock.advance(980ms);
    EXPECT_TRUE(h.aerials->calls.empty());
    h.clock.advance(20ms);
    ASSERT_EQ(h.aerials->calls.size(), 1u);

    // A copy: the calls below grow the vector, which would leave a reference dangling.
    const auto call = h.aerials->calls[0];
    EXPECT_EQ(call.reason, AerialReconcileReason::playerStateChanged);
    EXPECT_TRUE(call.lockScreenEnabled);
    ASSERT_EQ(call.staged.size(), 1u) << "two displays with one video stage one aerial";
    // Display 2 comes first both in the configuration and among the screens, yet the one aerial is
    // staged for display 1. The choice doesn't follow the order in which the displays are listed.
    EXPECT_EQ(call.staged[0],
              (CustomAerialDefinition{"Title a", *platform::foundation::URL::parse(cached("a")),
                                      *platform::foundation::URL::parse(video("a").thumbnailUrl), "a",
                                      displayUUID(1).uuidString()}));
    EXPECT_EQ(call.screens, (std::map<std::string, std::string>{{displayUUID(1).uuidString(), "a"},
                                                                {displayUUID(2).uuidString(), "a"}}));
    ASSERT_TRUE(call.ticket.has_value());
    // The call carries the ticket of the state the coordinator holds at that moment, which is how
    // a later state can outdate it.
    EXPECT_EQ(call.ticket, h.coordinator->desiredWallpaperState().requestTicket);
    EXPECT_EQ(
        h.count("Wallpaper reconcile result: assetsChanged=false, selectionChanged=false, repaired=false, "
                "paused=false, message=ok"),
        1);

    // A burst of reconciles ends in one more update with the same state, and so the same ticket.
    for (int i = 0; i < 5; ++i) {
        // Each 300 ms step is shorter than the 1 s wait, so every new reconcile puts the update
        // off again. The loop covers 1.5 s, long enough for a wait that didn't restart to run out
        // and add a call of its own.
        h.coordinator->scheduleReconcile();
        h.clock.advance(300ms);
    }
    h.clock.advance(1100ms);
    ASSERT_EQ(h.aerials->calls.size(), 2u);
    EXPECT_EQ(h.aerials->calls[1].ticket->value, call.ticket->value);

    // A new play request starts a new recovery request, and the state gets a new ticket.
    auto configuration = h.published.get();
    // Nothing but the request id changes. The wallpapers stay the same, so the new ticket can come
    // from this id alone.
    configuration.playbackRequestID = UUID();
    h.publish(configuration);
    h.clock.advance(1100ms);
    ASSERT_EQ(h.aerials->calls.size(), 3u);
    EXPECT_EQ(h.aerials->calls[2].recovery, configuration.playbackRequestID);
    EXPECT_GT(h.aerials->calls[2].ticket->value, call.ticket->value);
}

TEST_F(SystemWallpaperReconcileTest, AdoptingKeepsTheTicketOfAnEqualState) {
    h.start();
    DesiredWallpaperState state;
    state.screenWallpapers = {{"D1", "a"}};
    h.coordinator->adoptDesiredWallpaperState(state);
    auto first = h.coordinator->desiredWallpaperState().requestTicket;
    ASSERT_TRUE(first.has_value());

    // Adopting an equal state again must not issue a new ticket, because that would stop a running
    // request that is still doing the right work.
    h.coordinator->adoptDesiredWallpaperState(state);
    EXPECT_EQ(h.coordinator->desiredWallpaperState().requestTicket, first);
    state.recoveryRequestID = UUID();
    h.coordinator->adoptDesiredWallpaperState(state);
    EXPECT_NE(h.coordinator->desiredWallpaperState().requestTicket, first);
    // Replacing the state also outdates the old ticket itself. A request holding a copy of it can
    // find out through isCurrent, without comparing states.
    EXPECT_FALSE(first->isCurrent());
}

TEST_F(SystemWallpaperReconcileTest, SkippedUpdates) {
    // The last field tells two kinds of skip apart. When playback is paused or stopped, or nothing
    // is visible, an empty state with a new ticket is adopted. With only scenes visible, the
    // previous state and its ticket are left alone.
    struct Case {
        const char* name;
        PlayerConfiguration configuration;
        const char* line;
        bool adoptsEmptyState;
    };
    // The display still has a playing video here; it is the exclusion that leaves no visible
    // model.
    auto switchedOff = individualConfiguration({{1, video("a")}});
    switchedOff.surfaces.excludedDisplays = {displayUUID(1)};
    const std::vector<Case> cases = {
        {"paused", individualConfiguration({{1, video("a")}}, PlaybackState::paused),
         "Skipping wallpaper update - playback is paused", true},
        {"stopped", individualConfiguration({{1, video("a")}}, PlaybackState::stopped),
         "Skipping wallpaper update - playback is stopped", true},
        {"nothing visible", switchedOff, "Skipping wallpaper update - no visible playing models", true},
        {"only scenes", individualConfiguration({{1, scene("s", MarivoltType::shader())}}),
         "Skipping wallpaper update - no visible video", false},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        // Every case gets its own harness, so call and line counts start from zero. It first runs
        // one normal update with a video, so that there is a state to be emptied or kept.
        CoordinatorHarness harness;
        harness.screens = {screenOf(1)};
        harness.published = individualConfiguration({{1, video("v")}});
        harness.start();
        harness.clock.advance(2s);
        ASSERT_EQ(harness.aerials->calls.size(), 1u);
        // This has to be a copy, since it stands for the state before the publish, whereas the
        // reference taken afterwards shows the current one.
        const auto before = harness.coordinator->desiredWallpaperState();

        harness.publish(test.configuration);
        harness.clock.advance(2s);
        EXPECT_EQ(harness.count(test.line), 1);
        EXPECT_EQ(harness.aerials->calls.size(), 1u) << "no reconciliation starts";
        const auto& after = harness.coordinator->desiredWallpaperState();
        if (test.adoptsEmptyState) {
            EXPECT_TRUE(after.screenWallpapers.empty());
            EXPECT_NE(after.requestTicket, before.requestTicket);
        } else {
            EXPECT_TRUE(after.matches(before));
            EXPECT_EQ(after.requestTicket, before.requestTicket);
        }
    }
}

TEST_F(SystemWallpaperReconcileTest, QueuedVideosAreStagedAheadAndScenesKeepTheLastVideo) {
    auto configuration = individualConfiguration({});
    // Display 1 queues four videos, of which c can't be resolved, and display 2 queues e but is
    // switched off. That leaves a, b and d to stage, in queue order, while the selection for
    // display 1 is just the current video a.
    configuration.individual[displayUUID(1)] = queueOf({video("a"), video("b"), video("c"), video("d")});
    configuration.individual[displayUUID(2)] = queueOf({video("e")});
    configuration.surfaces.excludedDisplays = {displayUUID(2)};
    h.failingIDs = {"c"};
    startWith(configuration, {1, 2});
    h.clock.advance(1s);
    ASSERT_EQ(h.aerials->calls.size(), 1u);
    std::vector<std::string> staged;
    for (const auto& aerial : h.aerials->calls[0].staged) {
        staged.push_back(aerial.marivoltId + "@" + aerial.screenID);
    }
    const std::string one = displayUUID(1).uuidString();
    EXPECT_EQ(staged, (std::vector<std::string>{"a@" + one, "b@" + one, "d@" + one}))
        << "a switched-off display's queue is not staged; an unresolvable video is left out";
    EXPECT_EQ(h.aerials->calls[0].screens, (std::map<std::string, std::string>{{one, "a"}}));
    EXPECT_EQ(h.count("Failed to resolve staged aerial asset for Title c: no copy of c"), 1);

    // The display turns to a scene: its last video stays selected while the file is there.
    std::filesystem::create_directories(h.folder.path() / "cache");
    // The contents don't matter, but the file must exist at the path the cached video resolves to,
    // because the last video is kept only as long as it is there.
    std::ofstream(h.folder.path() / "cache" / "a.mov") << "movie";
    // Display 3 keeps a video on screen throughout. If display 1 were alone with its scene, the
    // update would be skipped for lack of a visible video, and the state would stay as it was
    // without the kept video being put to the test.
    auto withVideo = individualConfiguration({{1, video("a")}, {3, video("x")}});
    h.screens.push_back(screenOf(3));
    h.publish(withVideo);
    h.clock.advance(1100ms);
    auto withScene = individualConfiguration({{1, scene("s", MarivoltType::shader())}, {3, video("x")}});
    h.publish(withScene);
    h.clock.advance(1100ms);
    // Taken as a copy that can be changed, since operator[] on the map needs one and would add an
    // empty entry if display 1 were missing. The two staged aerials are the kept a and display 3's
    // x.
    auto state = h.coordinator->desiredWallpaperState();
    EXPECT_EQ(state.screenWallpapers[one], "a");
    EXPECT_EQ(state.stagedAerials.size(), 2u);

    std::filesystem::remove(h.folder.path() / "cache" / "a.mov");
    // Removing the file triggers nothing by itself in this test, so a reconcile is asked for. The
    // 1200 ms leave time for it and for the 1 s wait of the update.
    h.coordinator->scheduleReconcile();
    h.clock.advance(1200ms);
    state = h.coordinator->desiredWallpaperState();
    EXPECT_EQ(state.screenWallpapers.count(one), 0u);
    EXPECT_EQ(state.screenWallpapers.at(displayUUID(3).uuidString()), "x");
}

TEST_F(SystemWallpaperReconcileTest, RequestsDuringAReconciliationBecomeOneValidationAfterIt) {
    // Each reconciliation now takes 2 s on the manual clock, which leaves it running while the
    // test sends further requests.
    h.aerials->holdFor = 2s;
    startWith(individualConfiguration({{1, video("a")}}), {1});
    h.clock.advance(1s);
    ASSERT_EQ(h.aerials->running, 1);
    ASSERT_TRUE(h.coordinator->isReconcilingWallpaper());

    // While a reconciliation runs, requests are queued with one reason between them, the latest.
    // The line logged for the second request therefore reads fileChanged.
    h.coordinator->scheduleWallpaperValidation(AerialReconcileReason::settingsChanged);
    h.coordinator->scheduleWallpaperValidation(AerialReconcileReason::fileChanged);
    EXPECT_EQ(h.count("Wallpaper validation queued behind the running reconciliation: reason=fileChanged"),
              1);
    // A second reconciliation while one runs only leaves its reason.
    auto second = h.coordinator->runWallpaperReconciliation(
        {}, {}, AerialReconcileReason::playerStateChanged, std::nullopt, std::nullopt, "Wallpaper reconcile");
    // The task starts only when awaited. Running the main executor until idle takes it to the
    // point where it finds another reconciliation running and gives up, before the log is read.
    platform::core::spawnOnMain([&second]() -> platform::core::Task<void> { co_await std::move(second); });
    platform::core::MainExecutor::shared().runUntilIdle();
    EXPECT_EQ(h.count("Wallpaper reconcile coalesced while another wallpaper reconciliation is running"), 1);
    // The coalesced reconciliation has just left playerStateChanged as the waiting reason. Asking
    // again makes fileChanged the latest once more, which is the reason expected of the validation
    // at the end.
    h.coordinator->scheduleWallpaperValidation(AerialReconcileReason::fileChanged);

    // A newer desired state supersedes the running request; the validation still follows.
    DesiredWallpaperState newer = h.coordinator->desiredWallpaperState();
    newer.recoveryRequestID = UUID();
    h.coordinator->adoptDesiredWallpaperState(newer);
    // The recorded call keeps the ticket it was started with, not the one just issued for the
    // newer state, so this is the number the log line must name.
    const auto runningTicket = h.aerials->calls[0].ticket->value;
    h.clock.advance(2s);
    EXPECT_EQ(h.count("Wallpaper reconcile stopped: Wallpaper request " + std::to_string(runningTicket) +
                      " was superseded by a newer request"),
              1);
    EXPECT_FALSE(h.coordinator->isReconcilingWallpaper());
    EXPECT_EQ(h.aerials->calls.size(), 1u);

    // The follow-up should finish at once, so the hold is lifted before it starts. The held
    // request began at 1150 ms and ended at 3150 ms, which makes the validation due at 3400 ms:
    // the clock reads 3360 ms after the next step and 3410 ms after the one that follows.
    h.aerials->holdFor = 0s;
    h.clock.advance(200ms);
    EXPECT_EQ(h.aerials->calls.size(), 1u);
    h.clock.advance(50ms);
    ASSERT_EQ(h.aerials->calls.size(), 2u);
    EXPECT_EQ(h.aerials->calls[1].reason, AerialReconcileReason::fileChanged);
    // The validation works with the state adopted in the meantime, not with the one that was
    // current when it was requested.
    EXPECT_EQ(h.aerials->calls[1].recovery, newer.recoveryRequestID);
    EXPECT_TRUE(h.aerials->calls[1].ticket->isCurrent());
    EXPECT_EQ(h.count("Wallpaper validation result:"), 1);
}

TEST_F(SystemWallpaperReconcileTest, ValidationsThatFindNothingToDo) {
    startWith(individualConfiguration({{1, video("a")}}), {1});
    h.clock.advance(1s);
    ASSERT_EQ(h.aerials->calls.size(), 1u);

    // Two requests within 0.25 s: one validation, with the later reason.
    h.coordinator->scheduleWallpaperValidation(AerialReconcileReason::fileChanged);
    // 100 ms is within the 0.25 s wait, so the second request replaces the first instead of
    // following it.
    h.clock.advance(100ms);
    h.coordinator->scheduleWallpaperValidation(AerialReconcileReason::settingsChanged);
    h.clock.advance(1s);
    ASSERT_EQ(h.aerials->calls.size(), 2u);
    EXPECT_EQ(h.aerials->calls[1].reason, AerialReconcileReason::settingsChanged);

    // Two separate reasons to do nothing are tried in turn. Creation is switched on again before
    // the path changes, so the second request is turned down because of the extension path and not
    // because of the first setting.
    h.settings->enableAerialCreation().set(false);
    h.settle();
    h.coordinator->scheduleWallpaperValidation(AerialReconcileReason::fileChanged);
    h.clock.advance(1s);
    h.settings->enableAerialCreation().set(true);
    h.settings->activeWallpaperPath().set(ActiveWallpaperPath::extension);
    h.settle();
    h.coordinator->scheduleWallpaperValidation(AerialReconcileReason::fileChanged);
    // 3 s is longer than both the 0.25 s wait of a validation and the 1 s wait of an update, so a
    // call from either would have been recorded by now.
    h.clock.advance(3s);
    EXPECT_EQ(h.aerials->calls.size(), 2u) << "off, then on the extension path: nothing reconciles";
}

TEST_F(SystemWallpaperReconcileTest, AStandDownDuringAReconciliationIsRecordedWhenItEnds) {
    h.aerials->holdFor = 2s;
    startWith(individualConfiguration({{1, video("a")}}), {1});
    h.clock.advance(1s);
    ASSERT_TRUE(h.coordinator->isReconcilingWallpaper());
    // A reference to the setting, not its value: it is read once while the reconciliation runs and
    // again after it has ended.
    const auto& stoodDownAt = h.settings->wallpaperHelperStoodDownAt();

    h.settings->activeWallpaperPath().set(ActiveWallpaperPath::extension);
    h.settle(100ms);
    EXPECT_TRUE(h.coordinator->hasStoodDown());
    // The coordinator counts as stood down at once, but the time is recorded only when the running
    // request is over. Until then this stays true and the stored time stays 0.
    EXPECT_TRUE(h.coordinator->acknowledgesStandDown());
    EXPECT_EQ(stoodDownAt.get(), 0.0);
    EXPECT_TRUE(h.coordinator->desiredWallpaperState().screenWallpapers.empty());

    h.clock.advance(2s);
    EXPECT_FALSE(h.coordinator->acknowledgesStandDown());
    EXPECT_GT(stoodDownAt.get(), 1.7e9);
    EXPECT_EQ(h.count("Wallpaper reconcile stopped:"), 1) << "the empty state's ticket superseded it";
}

TEST_F(SystemWallpaperReconcileTest, TurningAerialCreationOffSupersedesTheRunningReconciliation) {
    h.aerials->holdFor = 2s;
    startWith(individualConfiguration({{1, video("a")}, {2, video("b")}}), {1, 2});
    h.clock.advance(1s);
    ASSERT_TRUE(h.coordinator->isReconcilingWallpaper());
    // Read before the setting changes, so that the log line can be matched to the request that was
    // running and not to a later one.
    const auto running = h.aerials->calls[0].ticket->value;

    h.settings->enableAerialCreation().set(false);
    h.settle(100ms);
    // Switching creation off also takes one snapshot from each player, without waiting for the
    // reconciliation still being held.
    EXPECT_EQ(h.player(1).snapshots, 1);
    EXPECT_EQ(h.player(2).snapshots, 1);
    h.clock.advance(2s);
    EXPECT_EQ(h.count("Wallpaper reconcile stopped: Wallpaper request " + std::to_string(running) +
                      " was superseded by a newer request"),
              1);
    EXPECT_FALSE(h.coordinator->isReconcilingWallpaper());
}

TEST_F(SystemWallpaperReconcileTest, LegacyModeNeedsTheDaemon) {
    h.aerials->systemMode = AerialSystemMode::legacy;
    startWith(individualConfiguration({{1, video("a")}}), {1});
    h.clock.advance(1s);
    // The state is adopted before the daemon is checked. Giving up here therefore leaves a
    // selection behind although the aerial manager was never called.
    EXPECT_EQ(h.count("Legacy Aerial mode but daemon status was not connected, aborting"), 1);
    EXPECT_TRUE(h.aerials->calls.empty());
    EXPECT_FALSE(h.coordinator->desiredWallpaperState().screenWallpapers.empty())
        << "the adopted state stays";
}

TEST_F(SystemWallpaperReconcileTest, TheAerialModeFollowsTheSystemAndTheLegacySetting) {
    struct Case {
        platform::system::OperatingSystemVersion system;
        bool forceLegacy;
        AerialSystemMode mode;
    };
    // Systems 26 and 27.1 get the modern mode and 15.6 the legacy one, and the setting turns 26 to
    // legacy as well.
    for (const auto& test : std::vector<Case>{{{26, 0, 0}, false, AerialSystemMode::modern},
                                              {{27, 1, 0}, false, AerialSystemMode::modern},
                                              {{26, 0, 0}, true, AerialSystemMode::legacy},
                                              {{15, 6, 0}, false, AerialSystemMode::legacy}}) {
        SCOPED_TRACE(test.system.toString() + (test.forceLegacy ? " forced" : ""));
        CoordinatorHarness harness;
        std::vector<AerialSystemMode> asked;
        auto environment = harness.environment();
        environment.aerialManager = [&](AerialSystemMode mode) -> std::shared_ptr<AerialStaging> {
            asked.push_back(mode);
            return harness.aerials;
        };
        harness.settings->forceLegacyAerials().set(test.forceLegacy);
        // Both the setting and the system version are in place before the coordinator is made, and
        // the override lasts until the end of the loop body, so it still holds when the manager is
        // first asked for.
        platform::system::OperatingSystemVersion::ScopedOverride system(test.system);
        harness.coordinator = PlayerCoordinator::make(environment);
        harness.coordinator->aerialManager();
        // The second request must return the manager already made. If the mode were chosen again,
        // asked would hold two entries.
        harness.coordinator->aerialManager();
        EXPECT_EQ(asked, std::vector<AerialSystemMode>{test.mode}) << "chosen once, on first use";
    }
}

TEST_F(SystemWallpaperReconcileTest, ChangesOfTheStoreFilesStartAValidation) {
    // Both flags and the store's folder have to be ready before the start: the monitor is created
    // then, and it watches the folder, not just the store file.
    h.startsMonitor = true;
    h.aerials->writesStore = true;
    std::filesystem::create_directories(h.aerials->storePath.parent_path());
    startWith(individualConfiguration({{1, video("a")}}), {1});
    ASSERT_NE(h.coordinator->wallpaperMonitor(), nullptr);
    const auto watched = h.coordinator->wallpaperMonitor()->watchedPaths();
    EXPECT_NE(std::find(watched.begin(), watched.end(), h.aerials->storePath.parent_path()), watched.end());

    // The update writes the store (the aerial manager's own write); the monitor hears it.
    h.clock.advance(1s);
    ASSERT_EQ(h.aerials->calls.size(), 1u);
    ASSERT_TRUE(std::filesystem::exists(h.aerials->storePath));
    auto& main = platform::core::MainExecutor::shared();
    // File events come from the system in real time, which the manual clock can't hurry. This
    // waits for up to 5 s of real time, whereas the delays that follow are stepped by hand.
    ASSERT_TRUE(
        main.runUntil([&] { return h.coordinator->wallpaperMonitor()->receivedEventCount() > 0; }, 5s));
    // Let the monitor's queue set its debounce timer on the manual clock before moving time on.
    std::this_thread::sleep_for(100ms);
    h.clock.advance(1100ms);
    // The request crosses from the monitor's queue to the main executor, so its log line is
    // awaited in real time as well. Then 300 ms on the manual clock cover the validation's 0.25 s.
    ASSERT_TRUE(main.runUntil(
        [&] { return h.count("Scheduling wallpaper validation: reason=fileChanged") > 0; }, 5s));
    h.clock.advance(300ms);
    ASSERT_EQ(h.aerials->calls.size(), 2u);
    EXPECT_EQ(h.aerials->calls[1].reason, AerialReconcileReason::fileChanged);
    // The coordinator's own write also counts as a change. The validation it causes asks for the
    // same screens again and leaves the store configured for them.
    EXPECT_EQ(h.aerials->calls[1].screens, h.aerials->calls[0].screens);
    EXPECT_TRUE(h.aerials->store.isConfiguredForAerials(h.aerials->calls[0].screens));
}

} // namespace
} // namespace marivolt::wallpaper::testing
