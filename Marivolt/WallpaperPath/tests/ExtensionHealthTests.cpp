// The extension-health operations on the manual clock: the fresh first-acquire clock and the one
// restart per build after an update, the recovery of an extension that is selected but not running
// (real processes found by name through the host's process lookup, the login and the screen lock
// from the test's session dictionary), and the back-off after transient failures.
#include "DecisionPassFixtures.hpp"

#include "Marivolt/AgentControl/ProcessStartTime.hpp"
#include "Marivolt/WallpaperPath/BuildIdentity.hpp"

using namespace marivolt;
using namespace marivolt::testing;

namespace {

const std::string d1 = displayUUID(1).uuidString();

// The fixture starts from a store that already shows the extension, and each test calls the health
// operations itself. The locked flag, the login, the clock and the two defaults suites are the
// inputs; restarts, passes and the stored records are what the tests look at.
class HealthTest : public DecisionPassTest {
protected:
    HealthTest() {
        // Written before the controller is made, so that nothing the controller does at its start
        // can meet an empty store.
        writeStore(extensionStore());
        // The operations are called by the test; a pass only counts.
        auto env = environment();
        controller = Controller::make(env);
        drain();
    }
    // A second controller over the same defaults and the same clock stands for the next launch of
    // the application. What one object remembered is gone, so a rule that must hold once per build
    // has to come from the stored records.
    void relaunch() {
        controller = Controller::make(environment());
        drain();
    }
    // Moves the recorded selection back instead of moving the clock forward, so the age of the
    // selection changes while the distance to earlier restarts stays as it was.
    void selectedAgo(double seconds) {
        records.wallpaperExtensionSelectedAt().set(controller->now().addingTimeInterval(-seconds));
    }
    // The argument 60 lets a sleep program live for 60 s, longer than one step needs it. The
    // caller owns the process and has to stop it.
    platform::foundation::Process startSleeper(const fs::path& executable) {
        platform::foundation::Process::Configuration run;
        run.executable = executable;
        run.arguments = {"60"};
        return platform::foundation::Process::start(run);
    }
    // Reads the raw group value. A missing value and one that is not a string both come back as
    // nullopt.
    std::optional<std::string> crashedLogin() const {
        const auto stored = group.object(ExtensionHealthKeys::crashedLogin);
        const auto* text = stored ? stored->string() : nullptr;
        return text ? std::optional<std::string>(*text) : std::nullopt;
    }

    WallpaperPathPreferences records{standard};
};

TEST_F(HealthTest, FreshAcquireClockWaitsForAVisibleDesktopAndRunsOncePerBuildAndSystem) {
    const std::string system = platform::system::OperatingSystemVersion::currentVersionString();
    // Build 6 served last while the app is build 7 (see the mark expected below) and the system is
    // the same, so the difference in the build alone must ask for a fresh acquire.
    group.set(PropertyList(std::string("6")), ExtensionHealthKeys::lastAcquireBuild);
    group.set(PropertyList(system), ExtensionHealthKeys::lastAcquireOS);
    const std::string waiting =
        "Waiting for the wallpaper extension to load on this app build and macOS (last served 6|" + system +
        ")";
    LogLines log;

    // Locked screen: only a check in 60 s.
    screenLocked = true;
    run(controller->requireFreshAcquireAfterUpdate());
    EXPECT_TRUE(controller->waitingForVisibleDesktop());
    EXPECT_EQ(log.count(waiting), 0u);
    EXPECT_FALSE(records.wallpaperExtensionSelectedAt().get());
    // 62 is the 60 s check plus the 2 s that pass between a request and its pass, the same 2 s the
    // unlock shows below.
    EXPECT_NEAR(secondsUntilPass(70), 62, 0.15);

    // Unlocked: the unlock re-evaluates, and the clock restarts once.
    screenLocked = false;
    // Forgets the pass just measured, so that the next measurement can only see the one caused by
    // the unlock.
    passes.clear();
    events->send(platform::system::SystemEvent::screenUnlocked);
    EXPECT_NEAR(secondsUntilPass(5), 2, 0.15);
    EXPECT_FALSE(controller->waitingForVisibleDesktop());
    run(controller->requireFreshAcquireAfterUpdate());
    EXPECT_EQ(log.count(waiting), 1u);
    // The mark joins build and system with a bar. It is what later calls compare with, so an
    // update of either one would ask again.
    EXPECT_EQ(records.wallpaperExtensionFreshnessCheck().get(), std::optional<std::string>("7|" + system));
    EXPECT_EQ(records.wallpaperExtensionSelectedAt().get(),
              std::optional<platform::foundation::Date>(controller->now()));
    // Five seconds later a second restart of the clock would log the line again. The relaunch then
    // shows that the mark is read from the defaults and not from the controller's memory.
    advance(5);
    run(controller->requireFreshAcquireAfterUpdate());
    relaunch();
    run(controller->requireFreshAcquireAfterUpdate());
    EXPECT_EQ(log.count(waiting), 1u);

    // The extension served this build on this system: nothing to wait for.
    records.wallpaperExtensionFreshnessCheck().reset();
    // With the mark gone, only the last-acquire pair can hold the clock back: 7 and the unchanged
    // system match, so nothing is logged and no new mark is written.
    group.set(PropertyList(std::string("7")), ExtensionHealthKeys::lastAcquireBuild);
    run(controller->requireFreshAcquireAfterUpdate());
    EXPECT_EQ(log.count(waiting), 1u);
    EXPECT_FALSE(records.wallpaperExtensionFreshnessCheck().get());
}

TEST_F(HealthTest, TheAgentIsRestartedOncePerBuildIdentity) {
    LogLines log;
    // A locked screen must not use up the one restart of the build: the first call only notes the
    // wait, and the same call after the unlock still restarts.
    screenLocked = true;
    run(controller->restartAgentAfterUpdate());
    EXPECT_TRUE(restarts.empty());
    EXPECT_TRUE(controller->waitingForVisibleDesktop());

    screenLocked = false;
    run(controller->restartAgentAfterUpdate());
    ASSERT_EQ(restarts.size(), 1u);
    EXPECT_EQ(log.count("Restarting WallpaperAgent to load the wallpaper extension of build 7"), 1u);
    EXPECT_EQ(records.wallpaperExtensionAgentRestartBuild().get(),
              std::optional<std::string>(currentBuildIdentity()));
    // The restart also begins the extension's time to load anew, since the agent has only now been
    // told to launch it.
    EXPECT_EQ(records.wallpaperExtensionSelectedAt().get(),
              std::optional<platform::foundation::Date>(controller->now()));
    run(controller->restartAgentAfterUpdate());
    // The recorded build identity outlives the controller, so the new one finds the restart
    // already made.
    relaunch();
    run(controller->restartAgentAfterUpdate());
    EXPECT_EQ(restarts.size(), 1u);
}

// The recovery of a selected extension whose process is missing, step by step over one controller:
// each step's restarts so far, the next check and the crash mark.
TEST_F(HealthTest, MissingExtensionRecovery) {
    const std::string restarting = "Marivolt's wallpaper extension isn't running while selected; restarting "
                                   "WallpaperAgent to relaunch it";
    const std::string stillMissing =
        "Marivolt's wallpaper extension is still not running after a WallpaperAgent "
        "restart; classic path until the next login";
    const std::string budgetSpent =
        "Marivolt's wallpaper extension isn't running while selected, after 3 restarts "
        "this hour; classic path until the next login";
    std::optional<platform::foundation::Process> extension;
    std::optional<platform::foundation::Process> renderer;
    WallpaperPathGroupKeys keys(group);
    // Waits after the kill, because a process that is still found by name or identifier would make
    // the next step see it as running. An empty optional is left alone, so stopping twice is
    // harmless.
    auto stop = [](std::optional<platform::foundation::Process>& process) {
        if (process && process->isRunning()) {
            process->kill();
            process->waitFor(5s);
        }
        process.reset();
    };

    // The steps share one controller, clock and set of records, and each builds on the restarts
    // and the mark left by those before it, so they cannot be reordered or run singly.
    struct Step {
        const char* what;
        std::function<void()> before;
        std::size_t restarts; // so far
        // Includes the 2 s before a pass runs, hence the "+ 2" in the table. The search ends at
        // 100 s, above the longest expected value of 92.
        double check;         // seconds until the next evaluation; -1 none
        std::string warning;  // logged by this step, empty: none
        std::optional<std::string> crashed;
    };
    const std::vector<Step> steps{
        {"locked screen: nothing but the wait for a visible desktop",
         [&] {
             // A selection this old is past the first wait, so the locked screen alone explains
             // why nothing happens.
             selectedAgo(1000);
             screenLocked = true;
         },
         0, -1, "", std::nullopt},
        {"unlocked, selected 20 s ago: a check in 41 s",
         [&] {
             screenLocked = false;
             events->send(platform::system::SystemEvent::screenUnlocked);
             drain();
             // Set after the unlock has been handled. The expected 41 s bring the age of the
             // selection from 20 to 61 s.
             selectedAgo(20);
         },
         0, 41 + 2, "", std::nullopt},
        {"the extension runs: nothing",
         [&] {
             selectedAgo(1000);
             extension =
                 startSleeper(app / Controller::extensionBundlePath / "Contents/MacOS" / extensionExecutable);
             // A started process needs a moment before the lookup finds it by name; recovering
             // earlier would take the extension for missing.
             ASSERT_TRUE(eventuallyFound(extensionExecutable));
         },
         0, -1, "", std::nullopt},
        {"a live renderer: a check in 90 s",
         [&] {
             stop(extension);
             renderer = startSleeper("/bin/sleep");
             // Identifier and start time are recorded together, so the live sleeper counts as the
             // renderer the keys describe.
             keys.rendererPID.set(renderer->pid());
             keys.rendererLaunchedAt.set(processStartTime(renderer->pid()).value_or(0));
         },
         0, 90 + 2, "", std::nullopt},
        {"missing: WallpaperAgent restarted, checked again in 45 s", [&] { stop(renderer); }, 1, 45 + 2,
         restarting, std::nullopt},
        {"still missing within 600 s of that restart: the login is marked", [] {}, 1, -1, stillMissing,
         "login-1"},
        {"a new login, 700 s on: restarted",
         [&] {
             // The mark names login-1 and does not hold login-2 back, and 700 s leave the 600 s
             // window of the last restart. The budget is counted per login: login-2 gets three
             // restarts, although login-1's restart lies within the same hour.
             loginID = "login-2";
             advance(700);
         },
         2, 45 + 2, restarting, "login-1"},
        {"second restart of this login", [&] { advance(700); }, 3, 45 + 2, restarting, "login-1"},
        {"third restart of this login", [&] { advance(700); }, 4, 45 + 2, restarting, "login-1"},
        {"the fourth within the hour is refused and marks the login", [&] { advance(700); }, 4, -1,
         budgetSpent, "login-2"},
        {"the next login may restart again",
         [&] {
             // The refusal marked login-2 only. The total rises to 5 and the old mark stays in
             // place, since a mark counts only for the login it names.
             loginID = "login-3";
             advance(700);
         },
         5, 45 + 2, restarting, "login-2"},
    };
    for (const auto& step : steps) {
        step.before();
        // Created after the preparation, so that only lines of the recovery itself are counted.
        LogLines log;
        finish(controller->recoverMissingExtension());
        EXPECT_EQ(restarts.size(), step.restarts) << step.what;
        // All three messages are checked in each step, so a wrong warning fails as surely as a
        // missing one.
        for (const auto& text : {restarting, stillMissing, budgetSpent})
            EXPECT_EQ(log.count(text), text == step.warning ? 1u : 0u) << step.what << ": " << text;
        EXPECT_EQ(crashedLogin(), step.crashed) << step.what;
        EXPECT_EQ(controller->waitingForVisibleDesktop(), screenLocked) << step.what;
        EXPECT_NEAR(secondsUntilPass(100), step.check, 0.15) << step.what;
    }
    // The stored mark is login-2 and the current login is login-3, so the answer is no; going back
    // to login-2 turns it to yes without any write.
    EXPECT_EQ(controller->healthRecords().extensionCrashedThisLogin(), false);
    loginID = "login-2";
    EXPECT_EQ(controller->healthRecords().extensionCrashedThisLogin(), true);
    stop(extension);
    stop(renderer);
}

// The delay starts at 30 s and doubles with each failure. The seventh would be 1920 s and is cut
// to 1800, where it stays, while the failure count goes on to 9.
TEST_F(HealthTest, TransientFailuresBackOffToHalfAnHour) {
    std::vector<double> delays;
    for (int i = 0; i < 9; ++i) {
        controller->scheduleTransientRetry();
        // The clock stands still in this loop, so each difference is the pure delay of that
        // failure.
        delays.push_back(controller->transientRetryAt()->timeIntervalSince1970() -
                         controller->now().timeIntervalSince1970());
    }
    EXPECT_EQ(delays, (std::vector<double>{30, 60, 120, 240, 480, 960, 1800, 1800, 1800}));
    EXPECT_EQ(controller->transientFailures(), 9);
    // The check waits for the last back-off.
    EXPECT_NEAR(secondsUntilPass(1810), 1802, 0.15);
}

} // namespace
