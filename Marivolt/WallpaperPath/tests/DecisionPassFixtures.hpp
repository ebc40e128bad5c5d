#pragma once

// The controller's own evaluation pass over the simulated system: the host's tools and stand-in
// wallpaper agent under the system root (its restarts are real processes), the plug-in registry
// with the placeholder extension registered, the renderer job in a job registry of the test's
// own, the session dictionary of the test and the manual clock.

#include "SystemStoreFixtures.hpp"

#include "MarivoltKit/Extension/WallpaperExtensionRegistration.hpp"
#include "Platform/services/AppService.hpp"
#include "Platform/services/JobRegistry.hpp"
#include "Platform/system/OperatingSystemVersion.hpp"
#include "Platform/system/SessionDictionary.hpp"

#include <list>
#include <thread>

#include <unistd.h>

namespace marivolt::testing {

inline const fs::path builtApplication = fs::path(MARIVOLT_BINARY_DIR) / "Marivolt.app";
inline constexpr const char* rendererLabel = "com.pelwarn.Marivolt.Wallpaper.renderer";

// A store the user chose: one wallpaper everywhere and one of its own on the first display.
inline Store userChosenStore(const std::string& display) {
    return Store{{"AllSpacesAndDisplays", entry("com.apple.photos")},
                 {"SystemDefault", entry("com.apple.default")},
                 {"Displays", PropertyList::Dictionary{{display, entry("com.apple.photos.one")}}}};
}

inline Store extensionStore() {
    return Store{{"AllSpacesAndDisplays", entry(extensionProvider)},
                 {"SystemDefault", entry(extensionProvider)}};
}

class DecisionPassTest : public SystemStoreTest {
protected:
    DecisionPassTest() {
        clock.setWallTime(std::chrono::system_clock::now());
        // The extension's executable gets a name of this test's own: the process lookup is by
        // name, machine-wide.
        extensionExecutable = "mvx" + std::to_string(::getpid());
        makeBundle(
            app / Controller::extensionBundlePath, extensionProvider, extensionExecutable, "/bin/sleep",
            {{"NSExtension", PropertyList::Dictionary{{"NSExtensionPointIdentifier",
                                                       WallpaperExtensionRegistration::extensionPoint}}}});
        addHelper();
        fs::create_directories(app / "Contents" / "Library");
        fs::copy(builtApplication / "Contents" / "Library", app / "Contents" / "Library",
                 fs::copy_options::recursive | fs::copy_options::overwrite_existing);
        registry = std::make_shared<platform::services::JobRegistry>(temp.path() / "registry");
        displays = {{displayUUID(1).uuidString(), 1}};
    }
    ~DecisionPassTest() override {
        if (controller && controller->isEvaluating())
            settle();
        controller.reset();
        drain();
        for (auto& process : extensionProcesses) {
            if (process.isRunning()) {
                process.kill();
                process.waitFor(5s);
            }
        }
    }

    void registerExtension() {
        WallpaperExtensionRegistration::addPlugIn(app / Controller::extensionBundlePath);
    }
    bool extensionListed() const {
        return WallpaperExtensionRegistration::parsePluginKitOutput(
            WallpaperExtensionRegistration::runPluginKit(), extensionProvider,
            (app / Controller::extensionBundlePath).string());
    }
    platform::services::ServiceStatus rendererStatus() const { return registry->status(rendererLabel); }

    // Starts a process of the extension's executable, as the system's wallpaper process would.
    void runExtension() {
        platform::foundation::Process::Configuration run;
        run.executable = app / Controller::extensionBundlePath / "Contents" / "MacOS" / extensionExecutable;
        run.arguments = {"60"};
        extensionProcesses.push_back(platform::foundation::Process::start(run));
    }

    // Whether the host's process lookup finds a process of that name within two seconds.
    static bool eventuallyFound(const std::string& name) {
        for (int i = 0; i < 100; ++i) {
            platform::foundation::Process::Configuration run;
            run.executable = platform::foundation::Paths::systemPath("/usr/bin/pgrep");
            run.arguments = {"-x", name};
            if (!platform::foundation::Process::run(run).output.empty())
                return true;
            std::this_thread::sleep_for(20ms);
        }
        return false;
    }

    void setPlaying(bool playing) {
        manager->setPlaybackState(playing ? PlaybackState::playing : PlaybackState::stopped);
        drain();
    }

    // The controller with its own pass, counted; the first background pass runs to its end.
    void makePassController() { makePassControllerWith({}); }
    void makePassControllerWith(const std::function<void()>& meanwhile) {
        host.start();
        waitForAgentStarted(std::nullopt);
        auto env = environment();
        env.restartWallpaperAgent =
            [this](std::optional<std::string> executable) -> platform::core::Task<void> {
            restarts.push_back(executable.value_or(""));
            auto system = WallpaperAgentProcess::Environment::system();
            system.clock = &FastClock::shared();
            co_await WallpaperAgentProcess::restart(std::move(executable), system);
        };
        env.rendererService = [this](const WallpaperAgentIdentity& identity) {
            return std::make_shared<AppServiceAgentServicing>(platform::services::AppService::agent(
                identity.label() + ".plist", identity.appURL, registry));
        };
        env.pass = [this](bool explicitRequest) -> platform::core::Task<void> {
            passes.push_back(explicitRequest);
            if (auto self = controller)
                co_await self->apply(explicitRequest);
        };
        env.storeCheck = [](int) -> platform::core::Task<void> { co_return; };
        if (runningApplications)
            env.runningApplications = runningApplications;
        passes.clear();
        controller = Controller::make(env);
        settle(meanwhile);
    }

    // Runs the evaluation loop to its end in real time; the manual clock moves on by 0.1 s while a
    // timer of the pass itself (one due within a second) waits. `meanwhile` runs once, at the
    // first such step.
    void settle(const std::function<void()>& meanwhile = {}) { settleWith(meanwhile, 20ms); }
    // As settle, waiting `realStep` of real time before each step of the manual clock (for passes
    // that wait for other processes on the manual clock).
    void settleWith(const std::function<void()>& meanwhile, std::chrono::milliseconds realStep) {
        bool ran = false;
        const auto deadline = std::chrono::steady_clock::now() + 60s;
        drain();
        while (controller->isEvaluating() && std::chrono::steady_clock::now() < deadline) {
            platform::core::MainExecutor::shared().runUntil([&] { return !controller->isEvaluating(); },
                                                            realStep);
            if (controller->isEvaluating() && clock.pendingTimerCount() > 0 &&
                clock.nextDeadline() - clock.now() <= 1s) {
                if (meanwhile && !ran) {
                    ran = true;
                    meanwhile();
                }
                advance(0.1);
            }
        }
        ASSERT_FALSE(controller->isEvaluating());
    }
    // The manual clock's seconds until the next pass begins (0.1 s steps); -1: none within `limit`.
    double secondsUntilPass(double limit) {
        passes.clear();
        for (int tenth = 1; tenth <= limit * 10; ++tenth) {
            advance(0.1);
            if (!passes.empty())
                return tenth / 10.0;
        }
        return -1;
    }
    void evaluate(bool explicitRequest) {
        controller->requestEvaluation(explicitRequest);
        settle();
    }

    // Entries whose message ends with the text.
    static std::size_t logged(const LogLines& log, const std::string& text) {
        std::size_t n = 0;
        for (const auto& e : log.sink->entries())
            n += e.message.size() >= text.size() &&
                 e.message.compare(e.message.size() - text.size(), text.size(), text) == 0;
        return n;
    }
    static std::vector<std::string> pathLines(const LogLines& log) {
        std::vector<std::string> lines;
        for (const auto& e : log.sink->entries()) {
            const auto at = e.message.find("Wallpaper path: ");
            if (at != std::string::npos)
                lines.push_back(e.message.substr(at));
        }
        return lines;
    }

    std::string state() {
        return WallpaperPathPreferences(standard).wallpaperExtensionSelectionState().get();
    }
    std::optional<std::string> rememberedReason() {
        const auto record = WallpaperPathPreferences(standard).wallpaperExtensionFallback().get();
        if (!record || !record->count("reason"))
            return std::nullopt;
        return record->at("reason");
    }
    platform::foundation::Date wallNow() const {
        return platform::foundation::Date::fromUnixTime(
            std::chrono::duration<double>(clock.wallNow().time_since_epoch()).count());
    }

    std::string extensionExecutable;
    std::function<std::vector<std::shared_ptr<platform::system::RunningApplication>>()> runningApplications;
    std::shared_ptr<platform::services::JobRegistry> registry;
    std::list<platform::foundation::Process> extensionProcesses;
    platform::system::ScopedSessionDictionarySource session{
        [this]() -> std::optional<platform::system::SessionDictionary> {
            return platform::system::SessionDictionary{{"CGSSessionUniqueSessionUUID", loginID},
                                                       {"kCGSSessionOnConsoleKey", true},
                                                       {"CGSSessionScreenIsLocked", screenLocked}};
        }};
    std::string loginID = "login-1";
    bool screenLocked = false;
};

} // namespace marivolt::testing
