// The system wallpaper extension's executable: started by the system's wallpaper service with its
// end of a connection, it runs the principal's start-up, accepts that connection (only from the
// service) and serves the system's wallpaper protocol until the service goes.
#include "MarivoltWallpaperExtension/ExtensionNames.hpp"
#include "MarivoltWallpaperExtension/ExtensionPrincipal.hpp"
#include "Platform/analytics/CrashHandlers.hpp"
#include "Platform/foundation/Paths.hpp"
#include "Platform/ui/Application.hpp"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

using namespace marivolt::extension;

int main(int argc, char** argv) {
    const auto crashes = platform::foundation::Paths::applicationSupport() / "crash-reports";
    std::error_code ignored;
    std::filesystem::create_directories(crashes, ignored);
    platform::analytics::crash_handlers::install(crashes);

    // It draws into its remote contexts only, never on a display of its own.
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    auto& app = platform::ui::Application::make(argc, argv);

    PrincipalEnvironment environment;
    environment.lastConnectionGone = [&app] { app.terminate(0); };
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
