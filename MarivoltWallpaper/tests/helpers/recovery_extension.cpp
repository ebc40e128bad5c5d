// A wallpaper extension for the crash recovery's end-to-end test, laid out as the application's
// MarivoltWallpaperExtension.appex: started by the simulated wallpaper service, it checks in with
// the service, connects to the renderer's service and acquires the main screen's display (a
// renderer session), then waits. Its crash handlers write to Application Support/crash-reports,
// where the service finds what it puts into the crash report.
//
// Environment: MARIVOLT_TEST_EXTENSION_LOG, a file it appends "connected pid=<pid> context=<id>"
// (or why not) to.
#include "MarivoltWallpaper/ExtensionBridge/WallpaperRendererProtocol.hpp"
#include "MarivoltWallpaper/ExtensionBridge/WallpaperRendererService.hpp"
#include "Platform/analytics/CrashHandlers.hpp"
#include "Platform/core/MainExecutor.hpp"
#include "Platform/core/TaskHandle.hpp"
#include "Platform/foundation/Paths.hpp"
#include "Platform/host/ExtensionHostConnection.hpp"
#include "Platform/ipc/Connection.hpp"
#include "Platform/ui/Application.hpp"
#include "Platform/ui/Screen.hpp"

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

using namespace marivolt::wallpaper;
using namespace std::chrono_literals;
namespace core = platform::core;

namespace {

void note(const std::string& line) {
    if (const char* path = std::getenv("MARIVOLT_TEST_EXTENSION_LOG"))
        std::ofstream(path, std::ios::app) << line << "\n";
}

} // namespace

int main(int argc, char** argv) {
    const auto crashes = platform::foundation::Paths::applicationSupport() / "crash-reports";
    std::error_code ignored;
    std::filesystem::create_directories(crashes, ignored);
    platform::analytics::crash_handlers::install(crashes);

    std::shared_ptr<platform::host::ExtensionChannel> channel;
    try {
        channel = platform::host::ExtensionHostConnection::connect();
    } catch (const std::exception& error) {
        note(std::string("refused the host: ") + error.what());
        return 1;
    }
    ::setenv("QT_QPA_PLATFORM", "xcb", 1);
    auto& app = platform::ui::Application::make(argc, argv);
    channel->setInvalidationHandler(
        [&app] { core::MainExecutor::shared().post([&app] { app.terminate(0); }); });
    platform::host::ExtensionHostConnection::checkIn(channel);

    auto screen = platform::ui::Screen::main();
    if (!screen) {
        note("no screen");
        return 1;
    }
    auto connection = platform::ipc::Connection::toService(WallpaperRendererService::machServiceName,
                                                           platform::ipc::ServiceScope::user);
    connection->resume();
    WallpaperRendererRemote remote(connection);
    std::uint32_t context = 0;
    const auto giveUp = std::chrono::steady_clock::now() + 15s;
    while (context == 0 && std::chrono::steady_clock::now() < giveUp) {
        try {
            auto handle = core::spawnOnMain(remote.acquire(screen->displayID(), 320, 180, 1, false));
            if (handle.wait(5s))
                context = handle.result().contextID;
        } catch (const std::exception&) {
        }
        if (context == 0)
            std::this_thread::sleep_for(100ms);
    }
    note(context ? "connected pid=" + std::to_string(::getpid()) + " context=" + std::to_string(context)
                 : std::string("no context"));
    const int code = app.run();
    channel->invalidate();
    std::fflush(nullptr);
    ::_exit(code);
}
