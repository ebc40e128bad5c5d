// The system wallpaper extension's executable: started by the system's wallpaper service with its
// end of a connection, it runs the principal's start-up, accepts that connection (only from the
// service) and serves the system's wallpaper protocol until the service goes.
#include "MarivoltWallpaperExtension/ExtensionNames.hpp"
#include "MarivoltWallpaperExtension/ExtensionPrincipal.hpp"
#include "MarivoltWallpaperExtension/RendererClient.hpp"
#include "MarivoltWallpaperExtension/StopRequest.hpp"
#include "Platform/analytics/CrashHandlers.hpp"
#include "Platform/core/MainExecutor.hpp"
#include "Platform/foundation/Paths.hpp"
#include "Platform/services/OnDemandLauncher.hpp"
#include "Platform/ui/Application.hpp"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

using namespace marivolt::extension;

int main(int argc, char** argv) {
    // First of all: a stop asked for while the rest starts up is kept for the stop handler below,
    // never left to end the process by the signal (which the service reports as a crash).
    StopRequest::catchFromStart();
    const auto crashes = platform::foundation::Paths::applicationSupport() / "crash-reports";
    std::error_code ignored;
    std::filesystem::create_directories(crashes, ignored);
    platform::analytics::crash_handlers::install(crashes);

    // It draws into its remote contexts only, never on a display of its own. The window system's
    // setting is put back once the application is made: the jobs started from this process (the
    // renderer agent) draw on the session's display.
    const char* windowSystem = std::getenv("QT_QPA_PLATFORM");
    const std::optional<std::string> sessionWindowSystem =
        windowSystem ? std::optional<std::string>(windowSystem) : std::nullopt;
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    auto& app = platform::ui::Application::make(argc, argv);
    if (sessionWindowSystem) {
        ::setenv("QT_QPA_PLATFORM", sessionWindowSystem->c_str(), 1);
    } else {
        ::unsetenv("QT_QPA_PLATFORM");
    }

    // The system's service manager starts the renderer agent when the extension first connects to
    // it; here the launcher in this process does, and the renderer outlives the extension as a
    // launch agent does. It lives as long as the process.
    auto* launcher =
        new platform::services::OnDemandLauncher(platform::services::JobRegistry::shared(),
                                                 platform::services::OnDemandLauncher::Ownership::outliving);
    launcher->install();

    // The wallpaper service ends it with SIGTERM when it stops in order: the renderer hears every
    // display released before the connection closes, so it takes this for a stop, not a crash.
    // A request that came while it started is handed to it now, and runs once the loop does.
    auto stopping = StopRequest::listen(platform::core::MainExecutor::shared(), [&app] {
        extensionLog("stopping: releasing the renderer's displays");
        RendererClient::shared().releaseAllNow();
        app.terminate(0);
    });

    PrincipalEnvironment environment;
    // The service closed its end in order (a crashed service takes the extension with it).
    environment.lastConnectionGone = [&app] {
        RendererClient::shared().releaseAllNow();
        app.terminate(0);
    };
    setPrincipalEnvironment(std::move(environment));
    MarivoltWallpaperExtension principal;

    std::shared_ptr<platform::host::ExtensionChannel> connection;
    try {
        connection = adoptHostConnection();
    } catch (const std::exception& error) {
        extensionLog(std::string("no host connection: ") + error.what());
        return 1;
    }
    if (!WallpaperXPCConfiguration::accept(connection)) {
        return 1;
    }
    const int code = app.run();
    hostedWallpapers().clear();
    connection->invalidate();
    std::fflush(nullptr);
    ::_exit(code);
}
