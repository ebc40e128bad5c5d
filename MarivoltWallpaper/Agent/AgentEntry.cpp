#include "MarivoltWallpaper/Agent/AgentEntry.hpp"

#include "Marivolt/AgentControl/WallpaperAgentError.hpp"
#include "Marivolt/AgentControl/WallpaperInstanceLock.hpp"
#include "Marivolt/Model/ModelStrings.hpp"
#include "MarivoltWallpaper/Agent/AgentProcess.hpp"
#include "MarivoltWallpaper/Agent/AppDelegate.hpp"
#include "PelwarnFoundation/Bundle/Bundle.hpp"
#include "PelwarnFoundation/Bundle/DeclarativeLocalization.hpp"
#include "Platform/analytics/ExceptionHooks.hpp"
#include "Platform/core/MainExecutor.hpp"
#include "Platform/foundation/UUID.hpp"
#include "Platform/services/OnDemandLauncher.hpp"
#include "Platform/ui/Application.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string_view>
#include <unistd.h>

namespace marivolt::wallpaper {

namespace {

bool anyBeginsWith(const std::vector<std::string>& arguments, std::string_view prefix) {
    return std::any_of(arguments.begin(), arguments.end(),
                       [&](const std::string& argument) { return argument.starts_with(prefix); });
}

bool contains(const std::vector<std::string>& arguments, std::string_view argument) {
    return std::find(arguments.begin(), arguments.end(), argument) != arguments.end();
}

void writeStandardError(const std::string& text) {
    std::size_t written = 0;
    while (written < text.size()) {
        ssize_t n = ::write(2, text.data() + written, text.size() - written);
        if (n <= 0)
            return;
        written += static_cast<std::size_t>(n);
    }
}

// Without a display server the agent still runs its players and listener, and the renderer its
// service, on Qt's offscreen platform. With one, both run on it: the renderer's players belong to
// the real displays (their numbers are the ones the extension asks for) and keep their windows
// ordered out while they are remotely hosted.
// For tests only: with MARIVOLT_TEST_THROWING_JOB set to 1, the launched agent runs one job on the
// main executor, from a timer a second after launch, that throws. The capture reports it and the
// agent carries on; nothing else reads the setting.
void scheduleTestThrowingJob() {
    const char* value = std::getenv("MARIVOLT_TEST_THROWING_JOB");
    if (!value || std::string_view(value) != "1")
        return;
    platform::core::postAfter(platform::core::MainExecutor::shared(), std::chrono::seconds(1),
                              [] { throw std::runtime_error("A test job threw on purpose."); });
}

void chooseWindowSystem() {
    if (std::getenv("QT_QPA_PLATFORM"))
        return;
    const char* display = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    bool hasDisplay = (display && *display) || (wayland && *wayland);
    if (!hasDisplay)
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
}

} // namespace

LaunchCheck checkLaunchArguments(std::vector<std::string> arguments,
                                 const std::optional<std::string>& bundleIdentifier,
                                 const std::optional<platform::foundation::PropertyList>& fixtureID) {
    LaunchCheck check;
    if (bundleIdentifier && bundleIdentifier->find(".DockFixture.") != std::string::npos &&
        !anyBeginsWith(arguments, "--video-fixture")) {
        const std::string* text = fixtureID ? fixtureID->string() : nullptr;
        if (!text || !platform::foundation::UUID::fromString(*text)) {
            check.arguments = std::move(arguments);
            check.exitStatus = 64;
            check.standardError = "Invalid isolated wallpaper fixture metadata.\n";
            return check;
        }
        arguments.push_back("--video-fixture-agent");
        arguments.push_back(*text);
    }
    check.arguments = std::move(arguments);
    if (anyBeginsWith(check.arguments, "--video-fixture")) {
        check.exitStatus = 2;
        check.standardError = "Video fixture options are available only in Debug builds.\n";
    } else if (contains(check.arguments, "--menu-bar-panel-live")) {
        check.exitStatus = 2;
        check.standardError = "The menu bar panel fixture is available only in Debug builds.\n";
    } else if (contains(check.arguments, "--menu-bar-panel-capture")) {
        check.exitStatus = 2;
        check.standardError = "Menu bar panel capture is available only in Debug builds.\n";
    }
    return check;
}

std::string instanceLockName(const std::string& bundleIdentifier, bool rendererMode) {
    return rendererMode ? bundleIdentifier + ".renderer" : bundleIdentifier;
}

int agentMain(int argc, char** argv) {
    // First of all: an exception escaping into the event loop is reported, and the loop goes on.
    platform::analytics::ExceptionHooks::installOnEventLoops();
    // The model's texts come from the bundle's strings tables, in the language of the locale.
    marivolt::installBundleLocalizer(pelwarn::Bundle::main());
    // So do the texts of its declarative views, before any is made.
    pelwarn::installDeclarativeLocalization(pelwarn::Bundle::main());
    std::vector<std::string> commandLine(argv, argv + argc);
    AgentProcess::setCommandLine(commandLine);
    std::vector<std::string> arguments(commandLine.begin() + (commandLine.empty() ? 0 : 1),
                                       commandLine.end());

    const auto bundle = pelwarn::Bundle::main();
    std::optional<platform::foundation::PropertyList> fixtureID;
    if (const auto& info = bundle.infoDictionary()) {
        if (const auto* value = info->find("MarivoltAgentFixtureID"))
            fixtureID = *value;
    }
    const auto check = checkLaunchArguments(std::move(arguments), bundle.bundleIdentifier(), fixtureID);
    if (check.exitStatus) {
        writeStandardError(check.standardError);
        return *check.exitStatus;
    }

    const bool rendererMode = AgentProcess::isRendererMode();

    // The packaging gives the agent's bundle an identifier; without one no lock can be named.
    std::unique_ptr<WallpaperInstanceLock> lock;
    try {
        auto identifier = bundle.bundleIdentifier();
        if (!identifier)
            throw WallpaperAgentError(WallpaperAgentError::Code::instanceLock);
        lock = WallpaperInstanceLock::acquire(instanceLockName(*identifier, rendererMode));
    } catch (const WallpaperAgentError& error) {
        writeStandardError("Wallpaper instance startup failed: " + error.localizedDescription() + "\n");
        return 1;
    } catch (const std::filesystem::filesystem_error& error) {
        writeStandardError("Wallpaper instance startup failed: " + error.code().message() + "\n");
        return 1;
    }
    if (!lock)
        return 0; // another process of this mode runs
    // The lock goes with the process, whichever way it ends; it is never released before.
    WallpaperInstanceLock::holdUntilProcessEnds(std::move(lock));

    // Services the agent is a client of (the privileged daemon its daemon coordinator talks to)
    // are started on demand by the job registry's launcher, which lives in the client's process.
    // As in the application, the jobs it starts outlive the agent, as the system's services do;
    // the launcher itself is never destroyed, so no connection can reach it after it went.
    auto* launcher =
        new platform::services::OnDemandLauncher(platform::services::JobRegistry::shared(),
                                                 platform::services::OnDemandLauncher::Ownership::outliving);
    launcher->install();

    chooseWindowSystem();
    auto& application = platform::ui::Application::make(argc, argv);
    // Ends the application after the delegate below is gone, before the process's statics.
    const platform::ui::Application::Ending ending;
    auto delegate = std::make_shared<AppDelegate>();
    if (rendererMode) {
        application.setActivationPolicy(platform::ui::Application::ActivationPolicy::prohibited);
    } else {
        application.setActivationPolicy(platform::ui::Application::ActivationPolicy::accessory);
    }
    platform::core::MainExecutor::shared().post([delegate] { delegate->applicationDidFinishLaunching(); });
    scheduleTestThrowingJob();
    int status = 0;
    try {
        status = application.run();
    } catch (...) {
        platform::analytics::ExceptionHooks::crashOnException(std::current_exception());
        throw;
    }
    delegate->applicationWillTerminate();
    (void)status;
    return 0;
}

} // namespace marivolt::wallpaper
