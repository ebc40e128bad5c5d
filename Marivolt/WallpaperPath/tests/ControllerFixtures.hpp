/*
 * Builds what a controller test runs on: bundle and property-list writers, a log capture and a
 * fixture owning suites, displays, a player manager and a manual clock. A test adjusts the
 * fixture's fields, calls makeController, which hands environment() to the controller, then moves
 * time with advance and reads what the substituted callbacks recorded. Work runs on the shared
 * main executor, so it proceeds while the test drains it or waits on it. The callbacks capture the
 * fixture, so the destructor releases the controller before the fields go.
 */
#pragma once

// A wallpaper-path controller over suites, a player manager, screens and a session of the test's
// own, on the manual clock; an application bundle laid out with or without the extension and the
// agent; a pass the test controls; and a log sink that keeps every line.

#include "Marivolt/Model/PlaybackStore.hpp"
#include "Marivolt/PlayerManager/PlayerManager.hpp"
#include "Marivolt/WallpaperPath/WallpaperPathController.hpp"
#include "PelwarnFoundation/Bundle/Bundle.hpp"
#include "Platform/core/Clock.hpp"
#include "Platform/core/MainExecutor.hpp"
#include "Platform/foundation/FileIO.hpp"
#include "Platform/foundation/Paths.hpp"
#include "Platform/foundation/Process.hpp"
#include "Platform/foundation/PropertyList.hpp"
#include "Platform/foundation/SystemLog.hpp"
#include "Platform/foundation/TemporaryDirectory.hpp"
#include "Platform/foundation/UserDefaults.hpp"
#include "Platform/system/RunningApplication.hpp"
#include "Platform/system/SystemEvents.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace marivolt::testing {

namespace fs = std::filesystem;
using platform::foundation::PropertyList;
using namespace std::chrono_literals;

// Creates missing parent folders first, which makeBundle relies on when a bundle has no executable
// and its Contents folder does not exist yet.
inline void writePlist(const fs::path& file, const PropertyList::Dictionary& dictionary) {
    fs::create_directories(file.parent_path());
    platform::foundation::writeFileAtomically(
        file, platform::foundation::writePropertyList(PropertyList(dictionary),
                                                      platform::foundation::PropertyListFormat::XML));
}

// A bundle folder with an Info.plist and, when it names one, an executable copied from `program`.
inline void makeBundle(const fs::path& bundle, const std::string& identifier,
                       const std::string& executable = "", const fs::path& program = "/bin/sleep",
                       PropertyList::Dictionary extra = {}) {
    // DecisionPassTests records this same version, 7, as the build of the last acquire; the two
    // have to change together.
    PropertyList::Dictionary info{{"CFBundleIdentifier", identifier}, {"CFBundleVersion", "7"}};
    if (!executable.empty()) {
        info["CFBundleExecutable"] = executable;
        fs::create_directories(bundle / "Contents" / "MacOS");
        fs::copy_file(program, bundle / "Contents" / "MacOS" / executable,
                      fs::copy_options::overwrite_existing);
    }
    // Applied last, so an entry in `extra` replaces a key of the same name set above.
    for (auto& [key, value] : extra)
        info[key] = value;
    writePlist(bundle / "Contents" / "Info.plist", info);
}

// Gives a display a repeatable identity: 1 becomes 00000001-0000-4000-8000-000000000000. The
// number must be nonnegative and at most eight digits long, since a UUID's first group has exactly
// eight.
inline platform::foundation::UUID displayUUID(int n) {
    std::string digits = std::to_string(n);
    // The min keeps the unsigned subtraction from wrapping for longer numbers; 12 has two digits,
    // so six zeros go in front.
    digits.insert(0, 8 - std::min<std::size_t>(digits.size(), 8), '0');
    return *platform::foundation::UUID::fromString(digits + "-0000-4000-8000-000000000000");
}

// Captures the system log for its lifetime. Declaration order matters: the sink exists before
// setSink installs it, and the old threshold is read before the constructor body changes it.
// Nested captures must end in reverse order to put the right sink back.
struct LogLines {
    std::shared_ptr<platform::foundation::MemoryLogSink> sink =
        std::make_shared<platform::foundation::MemoryLogSink>();
    std::shared_ptr<platform::foundation::LogSink> previous = platform::foundation::SystemLog::setSink(sink);
    platform::foundation::LogType threshold = platform::foundation::SystemLog::threshold();
    LogLines() { platform::foundation::SystemLog::setThreshold(platform::foundation::LogType::debug); }
    ~LogLines() {
        platform::foundation::SystemLog::setSink(previous);
        platform::foundation::SystemLog::setThreshold(threshold);
    }
    // Counts entries containing the text, so two occurrences within one message count once.
    std::size_t count(const std::string& text) const {
        std::size_t n = 0;
        for (const auto& entry : sink->entries())
            n += entry.message.find(text) != std::string::npos;
        return n;
    }
};

class ControllerTest : public ::testing::Test {
protected:
    using Controller = WallpaperPathController;

    ControllerTest() {
        makeBundle(app, "com.pelwarn.Marivolt", "Marivolt", "/bin/true");
        pelwarn::Bundle::setMainBundlePathForTesting(app);
    }
    // The controller goes before the manager, and the drain runs tasks already queued while the
    // clock and suites still exist; the fields are destroyed after this body.
    ~ControllerTest() override {
        controller.reset();
        manager.reset();
        drain();
        pelwarn::Bundle::setMainBundlePathForTesting(std::nullopt);
    }

    static void drain() { platform::core::MainExecutor::shared().runUntilIdle(); }
    bool waitFor(const std::function<bool()>& condition, std::chrono::milliseconds limit = 5000ms) {
        return platform::core::MainExecutor::shared().runUntil(condition, limit);
    }
    // The drain lets work that the new time made due run before the caller looks at the results.
    void advance(double seconds) {
        clock.advance(std::chrono::duration_cast<platform::core::Clock::Duration>(
            std::chrono::duration<double>(seconds)));
        drain();
    }

    void addExtension() {
        makeBundle(app / Controller::extensionBundlePath, "com.pelwarn.Marivolt.WallpaperExtension",
                   "MarivoltWallpaperExtension", "/bin/true");
    }
    void addHelper() {
        makeBundle(app / Controller::helperBundlePath, "com.pelwarn.Marivolt.Wallpaper", "MarivoltWallpaper");
    }

    // Runs `body` on the main executor as a task and waits for it, advancing the clock by `step`
    // while it waits.
    template <class T> T run(platform::core::Task<T> task, double step = 0.1, int limit = 5000) {
        auto handle = platform::core::spawnOnMain(std::move(task));
        // With the defaults this gives up after 5000 steps of 0.1 s, 500 seconds on the manual
        // clock. The second isDone test keeps time still when draining alone finished the task.
        for (int i = 0; i < limit && !handle.isDone(); ++i) {
            drain();
            if (!handle.isDone())
                advance(step);
        }
        // An ASSERT would not compile here for a non-void T, as googletest's fatal assertions need
        // a function returning void.
        EXPECT_TRUE(handle.isDone());
        if constexpr (std::is_void_v<T>)
            handle.result();
        else
            return handle.result();
    }

    // Each call assembles a new environment from the current fields, so a derived fixture can
    // replace callbacks in its copy before making the controller, as makePassControllerWith does.
    Controller::Environment environment() {
        Controller::Environment env;
        env.playerManager = manager;
        env.applicationURL = app;
        env.standard = standard;
        env.group = group;
        env.clock = &clock;
        env.systemEvents = events;
        // Read at call time, so a test can change `displays` after the controller exists. The
        // player manager reads the separate `screens` list.
        env.screens = [this] { return displays; };
        env.storeURL = storeURL;
        // The renderer job's registration steps on the manual clock within the main executor's turn.
        env.rendererFingerprint = [] { return std::string("test-build"); };
        env.runningApplications = [] {
            return std::vector<std::shared_ptr<platform::system::RunningApplication>>{};
        };
        // Records the request without restarting anything; an absent executable is recorded as an
        // empty string.
        env.restartWallpaperAgent =
            [this](std::optional<std::string> executable) -> platform::core::Task<void> {
            restarts.push_back(executable.value_or(""));
            co_return;
        };
        // A coroutine lambda keeps its captures in the closure, not in the coroutine frame, so the
        // stored callback must outlive a suspended pass.
        env.pass = [this](bool explicitRequest) -> platform::core::Task<void> {
            passes.push_back(explicitRequest);
            ++active;
            // Stays at 1 while passes run one after another; 2 shows that one began while another
            // was suspended.
            maxActive = std::max(maxActive, active);
            if (onPass)
                onPass(explicitRequest);
            // The sleep is on the manual clock, so the pass ends after the test advances time;
            // with 0 it finishes without suspending.
            if (passSeconds > 0)
                co_await platform::core::sleepFor(std::chrono::duration_cast<platform::core::Clock::Duration>(
                                                      std::chrono::duration<double>(passSeconds)),
                                                  clock);
            --active;
        };
        env.storeCheck = [this](int attempt) -> platform::core::Task<void> {
            storeChecks.push_back(attempt);
            co_return;
        };
        return env;
    }
    // The running applications of this user whose bundles lie in this test's folder (tests
    // running beside it start bundles with the same identifiers).
    std::vector<std::shared_ptr<platform::system::RunningApplication>>
    applicationsOfThisTest(platform::system::Workspace& workspace) const {
        auto applications = workspace.runningApplications();
        // The trailing slash keeps a sibling folder whose name merely begins with this one's from
        // matching. Applications without a bundle are dropped too.
        std::erase_if(applications, [&](const auto& application) {
            const auto& bundle = application->bundleURL();
            return !bundle || bundle->string().rfind(temp.path().string() + "/", 0) != 0;
        });
        return applications;
    }
    // Whether the group suite holds a value of its own for the key (not just the registered default).
    bool stored(const std::string& key) const { return group.persistentDomain().count(key) != 0; }
    void makeController() {
        controller = Controller::make(environment());
        drain();
    }

    // Writes keys into a suite file from another process.
    void writeFromAnotherProcess(const fs::path& suiteFile, std::vector<std::string> pairs) {
        platform::foundation::Process::Configuration run;
        run.executable = MARIVOLT_TEST_HELPER_DIR "/suite_writer";
        run.arguments = {suiteFile.string()};
        run.arguments.insert(run.arguments.end(), pairs.begin(), pairs.end());
        auto result = platform::foundation::Process::run(run);
        // A fatal failure here leaves this helper but not the calling test, which goes on.
        ASSERT_EQ(result.termination.status, 0) << result.error;
    }

    // Declared first, so it is built before the paths derived from it and destroyed after them.
    platform::foundation::TemporaryDirectory temp{"wallpaper-path"};
    platform::foundation::Paths::ScopedOverride paths{temp.path() / "root"};
    platform::core::ManualClock clock;
    platform::core::ScopedDefaultClock scopedClock{clock};
    fs::path app = temp.path() / "Applications" / "Marivolt.app";
    fs::path standardFile = temp.path() / "standard.plist";
    fs::path groupFile = temp.path() / "group.plist";
    platform::foundation::UserDefaults standard{"com.pelwarn.Marivolt", standardFile};
    platform::foundation::UserDefaults group{"test.group", groupFile};
    fs::path storeURL = temp.path() / "system" / "Store" / "Index.plist";
    std::shared_ptr<platform::system::FakeSystemEvents> events =
        std::make_shared<platform::system::FakeSystemEvents>();
    std::vector<ScreenRef> screens;
    std::vector<ConnectedDisplay> displays;
    std::shared_ptr<PlayerManager> manager =
        PlayerManager::make(PlaybackStore(group), false, [this] { return screens; });
    std::shared_ptr<Controller> controller;

    std::vector<bool> passes;
    int active = 0;
    int maxActive = 0;
    double passSeconds = 0;
    // Runs inside the pass, once it is counted and before any wait, so a test can act while a pass
    // is under way.
    std::function<void(bool)> onPass;
    std::vector<int> storeChecks;
    std::vector<std::string> restarts;
};

} // namespace marivolt::testing
