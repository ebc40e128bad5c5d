// Noticing the displays the user changed in System Settings, on the manual clock over the store's
// real folder: store changes written by plistlib, a stand-in System Settings (a running bundle
// with its identifier), the extension's process found by the host's process listing.
#include "SystemStoreFixtures.hpp"

#include <list>

using namespace marivolt;
using namespace marivolt::testing;

namespace {

// These ids pair with the numbers 1 to 3 in the fixture's display list. Expected lists below are
// written in this order, which is also the sorted order that the first test checks.
const std::string d1 = displayUUID(1).uuidString();
const std::string d2 = displayUUID(2).uuidString();
const std::string d3 = displayUUID(3).uuidString();
// Only the tail of the log line: counted alone it catches a report about whichever display, and
// with a display id in front it pins down which one was reported.
const std::string changedLine = "; Marivolt leaves them until Use Marivolt";

class SystemSettingsChangeTest : public SystemStoreTest {
protected:
    // Both settings are preconditions of the store check. With another path or selection state it
    // does nothing, as the test with System Settings closed shows by changing one at a time.
    SystemSettingsChangeTest() {
        displays = {{d1, 1}, {d2, 2}, {d3, 3}};
        SharedSettings(group).activeWallpaperPath().set(ActiveWallpaperPath::extension);
        WallpaperPathPreferences(standard).wallpaperExtensionSelectionState().set("selected");
    }
    // This body runs before the base fixture is torn down, so the started programs have been told
    // to end, and given up to five seconds each, while the rest of the fixture still exists.
    ~SystemSettingsChangeTest() override {
        for (auto& process : processes) {
            process.terminate();
            process.waitFor(5s);
        }
    }

    // The controller with its own store check, seeing the running applications of this session.
    void makeCheckingController() {
        auto env = environment();
        // Clears the fixture's recorder so that the controller runs its own check. The environment
        // has to be complete before make receives it, and passes are cleared after the drain so
        // that those of the start-up don't count in a test.
        env.storeCheck = nullptr;
        env.runningApplications = [this] { return applicationsOfThisTest(workspace); };
        controller = Controller::make(env);
        drain();
        passes.clear();
    }

    // Right after the start, the process's exe link can still name the test binary, so this waits
    // until it names the new program. The link holds a resolved path, so the executable must be
    // passed without symlinks. An unreadable link yields an empty path and is simply polled again.
    void startProgram(const fs::path& executable) {
        platform::foundation::Process::Configuration run;
        run.executable = executable;
        run.arguments = {"30"};
        processes.push_back(platform::foundation::Process::start(run));
        const auto exe = "/proc/" + std::to_string(processes.back().pid()) + "/exe";
        ASSERT_TRUE(waitFor([&] {
            std::error_code error;
            return fs::read_symlink(exe, error) == executable;
        }));
    }
    // A running process is not enough here: the controller sees applications through the
    // workspace, so this also waits until the workspace lists the pid.
    void startBundleProgram(const fs::path& executable) {
        startProgram(executable);
        const auto pid = processes.back().pid();
        ASSERT_TRUE(waitFor([&] {
            for (const auto& application : workspace.runningApplications())
                if (application->processIdentifier() == pid)
                    return true;
            return false;
        }));
    }
    void openSystemSettings() {
        const auto bundle = temp.path() / "System" / "System Settings.app";
        makeBundle(bundle, "com.apple.systempreferences", "System Settings");
        startBundleProgram(bundle / "Contents/MacOS/System Settings");
    }

    // Runs the store check that a store change arms, one second on.
    void checkAfterAChange(int attempt = 0) {
        // The manual clock fires the check, but its work may finish later in real time. It has
        // settled when nothing is pending or when a recheck has armed a timer; that timer is left
        // unfired for the caller.
        controller->scheduleStoreCheck(attempt, 1);
        advance(1);
        ASSERT_TRUE(
            waitFor([&] { return !controller->isStoreCheckPending() || clock.pendingTimerCount() > 0; }));
        drain();
    }

    std::vector<std::string> changedList() {
        return SharedSettings(group).wallpaperDisplaysChangedInSystemSettings().get();
    }

    // The all-displays entry names the extension, and only the displays passed in have entries of
    // their own. With just display 1 given a photos provider, display 1 is lost while 2 and 3 have
    // no entry that differs.
    Store selectedWith(PropertyList::Dictionary ownDisplays) {
        return Store{{"AllSpacesAndDisplays", entry(extensionProvider)},
                     {"Displays", std::move(ownDisplays)}};
    }

    platform::system::Workspace workspace;
    std::list<platform::foundation::Process> processes;
};

} // namespace

TEST_F(SystemSettingsChangeTest, ABurstOfChangesInSystemSettingsRecordsTheDisplayOnceSorted) {
    // Display 3 was changed earlier and keeps its own wallpaper; display 1 is changed now.
    SharedSettings(group).wallpaperDisplaysChangedInSystemSettings().set({d3});
    openSystemSettings();
    makeCheckingController();
    LogLines log;
    const std::string script = R"(
import os, plistlib, sys, datetime
path, provider, own, listed = sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4]
def entry(p):
    c = {"Content": {"Choices": [{"Provider": p, "Configuration": b"cfg", "Files": []}]},
         "LastSet": datetime.datetime(2026, 1, 1)}
    return {"Type": "individual", "Desktop": c, "Idle": c}
store = {"AllSpacesAndDisplays": entry(provider),
         "Displays": {own: entry("com.apple.photos.one"), listed: entry("com.apple.photos.three")}}
for n in range(3):
    temporary = path + ".writer"
    with open(temporary, "wb") as f:
        plistlib.dump(store, f, fmt=plistlib.FMT_BINARY)
    os.replace(temporary, path)
)";
    platform::foundation::Process::Configuration run;
    run.executable = "/usr/bin/env";
    run.arguments = {"python3", "-c", script, storeURL.string(), extensionProvider, d1, d3};
    ASSERT_EQ(platform::foundation::Process::run(run).termination.status, 0);
    // The file event arrives in real time while the manual clock stands still, so the deadline is
    // one full second away: nothing may happen at 0.9 s and the check runs at 1.0 s.
    ASSERT_TRUE(waitFor([&] { return clock.pendingTimerCount() > 0; }));
    // Late events of the burst land within the same instant of the manual clock.
    waitFor([] { return false; }, 200ms);
    advance(0.9);
    EXPECT_EQ(log.count(changedLine), 0u);
    advance(0.1);
    ASSERT_TRUE(waitFor([&] { return log.count(changedLine) > 0; }));
    drain();
    EXPECT_EQ(log.count("Changed in System Settings: " + d1 + changedLine), 1u);
    // Display 1 goes in ahead of the already listed display 3, which also has its own wallpaper
    // but isn't logged again. No pass runs, so the change is not reverted.
    EXPECT_EQ(changedList(), (std::vector<std::string>{d1, d3}));
    EXPECT_TRUE(passes.empty());

    // Checked again, the recorded display is no candidate any more.
    checkAfterAChange();
    EXPECT_EQ(log.count(changedLine), 1u);
    EXPECT_EQ(changedList(), (std::vector<std::string>{d1, d3}));
}

TEST_F(SystemSettingsChangeTest, AChangeWithinTenSecondsOfTheControllersOwnWriteIsItsOwn) {
    writeStore(selectedWith({{d1, entry("com.apple.photos.one")}}));
    openSystemSettings();
    makeCheckingController();
    LogLines log;
    // The write counts as made at 0 s, so the first check, at 1 s, falls within the ten seconds
    // and arms no recheck. Nine more seconds and the check's own delay put the second at 11 s,
    // where the same store content is recorded.
    controller->setLastStoreWrite(controller->now());
    checkAfterAChange();
    EXPECT_EQ(log.count(changedLine), 0u);
    EXPECT_TRUE(changedList().empty());
    EXPECT_TRUE(passes.empty());
    EXPECT_EQ(clock.pendingTimerCount(), 0u);
    advance(9);
    checkAfterAChange();
    EXPECT_EQ(log.count("Changed in System Settings: " + d1 + changedLine), 1u);
}

TEST_F(SystemSettingsChangeTest, WithSystemSettingsClosedALostDisplayIsTakenBackNotRecorded) {
    writeStore(selectedWith({{d1, entry("com.apple.photos.one")}}));
    makeCheckingController();
    checkAfterAChange();
    EXPECT_TRUE(changedList().empty());
    // The false marks a pass that the controller started itself; the passes from useMarivolt in
    // the last test carry true.
    EXPECT_EQ(passes, std::vector<bool>{false});

    // The path and the selection state gate the check.
    passes.clear();
    // First the state alone is wrong, then the path alone: either one is enough to stop the check,
    // although display 1 is still lost in the store.
    WallpaperPathPreferences(standard).wallpaperExtensionSelectionState().set("yielded");
    checkAfterAChange();
    SharedSettings(group).activeWallpaperPath().set(ActiveWallpaperPath::classic);
    WallpaperPathPreferences(standard).wallpaperExtensionSelectionState().set("selected");
    checkAfterAChange();
    EXPECT_TRUE(passes.empty());
}

TEST_F(SystemSettingsChangeTest, WithSystemSettingsOpenAndNothingRecordedTheCheckRepeatsFiveTimes) {
    // The all-displays desktop no longer names the extension: nothing counts as changed there.
    writeStore(Store{{"AllSpacesAndDisplays", entry("com.apple.photos")}});
    openSystemSettings();
    makeCheckingController();
    checkAfterAChange();
    int rechecks = 0;
    // The bound of 10 ends the loop if rechecks never stop. With the first check at 1 s and
    // rechecks every 2 s, the fifth and last runs at 11 s.
    while (clock.pendingTimerCount() > 0 && rechecks < 10) {
        EXPECT_NEAR(std::chrono::duration<double>(clock.nextDeadline() - clock.now()).count(), 2, 1e-6);
        advance(2);
        ++rechecks;
        ASSERT_TRUE(
            waitFor([&] { return !controller->isStoreCheckPending() || clock.pendingTimerCount() > 0; }));
        drain();
    }
    EXPECT_EQ(rechecks, 5);
    EXPECT_TRUE(changedList().empty());
    EXPECT_TRUE(passes.empty());
}

TEST_F(SystemSettingsChangeTest, DisplaysTheRunningExtensionHoldsCountOnlyUntilTheLastRecheck) {
    // The extension's process runs and holds display 1, which the store shows with a wallpaper of
    // its own: a change System Settings has not finished yet.
    makeBundle(app / Controller::extensionBundlePath, extensionProvider, "MarivoltWallpaperExtension");
    writeStore(selectedWith({{d1, entry("com.apple.photos.one")}}));
    // The held list names displays by number, not by id: 1 is the number paired with d1 in the
    // constructor.
    group.set(PropertyList(PropertyList::Array{std::int64_t{1}}), "wallpaperExtensionHeldDisplays");
    openSystemSettings();
    // Waiting for the process itself is enough, as the extension is found by process listing and
    // not among the workspace's applications.
    startProgram(app / Controller::extensionBundlePath / "Contents/MacOS/MarivoltWallpaperExtension");
    makeCheckingController();
    LogLines log;
    checkAfterAChange();
    // Each round first asserts that the previous check recorded nothing and armed another, then
    // runs that one. Round 5 therefore still finds no log line after the fourth recheck, and its
    // own advance runs the fifth, which stops sparing the held display and records it.
    for (int attempt = 1; attempt <= 5; ++attempt) {
        EXPECT_EQ(log.count(changedLine), 0u) << attempt;
        ASSERT_GT(clock.pendingTimerCount(), 0u) << attempt;
        advance(2);
        ASSERT_TRUE(
            waitFor([&] { return !controller->isStoreCheckPending() || clock.pendingTimerCount() > 0; }));
        drain();
    }
    EXPECT_EQ(log.count("Changed in System Settings: " + d1 + changedLine), 1u);
    EXPECT_EQ(changedList(), std::vector<std::string>{d1});
}

TEST_F(SystemSettingsChangeTest, ADisplayChosenAgainLeavesTheListAndUseMarivoltAsksExplicitly) {
    SharedSettings(group).wallpaperDisplaysChangedInSystemSettings().set({d1, d2});
    // Display 1 shows the extension again; display 2 keeps its own wallpaper.
    writeStore(selectedWith({{d1, entry(extensionProvider)}, {d2, entry("com.apple.photos.two")}}));
    makeCheckingController();
    checkAfterAChange();
    // Display 2 is lost too and System Settings is closed, yet no pass takes it back: being on the
    // list protects it until useMarivolt is called for it.
    EXPECT_EQ(changedList(), std::vector<std::string>{d2});
    EXPECT_TRUE(passes.empty());

    // Display 3 is not on the list, so the list stays as it is, but the request still leads to an
    // explicit pass. Only the call for display 2 removes its entry.
    controller->useMarivolt(d3);
    drain();
    EXPECT_EQ(changedList(), std::vector<std::string>{d2});
    EXPECT_EQ(passes, std::vector<bool>{true});
    EXPECT_TRUE(stored("wallpaperDisplaysChangedInSystemSettings"));
    controller->useMarivolt(d2);
    drain();
    EXPECT_TRUE(changedList().empty());
    EXPECT_EQ(passes, (std::vector<bool>{true, true}));
}
