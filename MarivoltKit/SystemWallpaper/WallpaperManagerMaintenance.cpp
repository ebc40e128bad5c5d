// The restart of the system's wallpaper agent and the reset of the store.
#include "MarivoltKit/SystemWallpaper/WallpaperAgentProcess.hpp"
#include "MarivoltKit/SystemWallpaper/WallpaperManager.hpp"
#include "MarivoltKit/SystemWallpaper/WallpaperStoreIndex.hpp"
#include "PelwarnFoundation/Logging/AppLogger.hpp"
#include "Platform/host/WallpaperAgentHost.hpp"

#include <signal.h>
#include <unistd.h>

namespace marivolt {

void WallpaperManager::restartWallpaperAgent() {
    // In place of ending every process of that name with a tool: each of this user's processes that
    // runs the system agent's own executable gets SIGTERM through a pidfd, which checks the
    // executable and signals the same process (never a reused pid).
    const std::filesystem::path executable = environment_.agentExecutable.empty()
                                                 ? platform::host::WallpaperAgentHost::agentExecutable()
                                                 : environment_.agentExecutable;
    try {
        std::error_code error;
        if (!std::filesystem::is_regular_file(executable, error)) {
            throw std::runtime_error("the system wallpaper agent is not installed at " + executable.string());
        }
        auto processes =
            environment_.processes ? environment_.processes : platform::ipc::ProcessTable::system();
        const uid_t user = ::getuid();
        int signalled = 0;
        for (const auto& process : processes->list()) {
            if (process.uid != user ||
                (process.name != WallpaperAgentProcess::agentName && process.executable != executable)) {
                continue;
            }
            if (processes->signalIfExecutable(process.pid, executable, SIGTERM)) {
                ++signalled;
            }
        }
        // The status the tool gives: 0 when a process was ended, 1 when none matched.
        const int status = signalled > 0 ? 0 : 1;
        pelwarn::AppLogger::info("Successfully killed WallpaperAgent (status: " + std::to_string(status) +
                                 ")");
    } catch (const std::exception& failure) {
        pelwarn::AppLogger::warning(std::string("Failed to kill WallpaperAgent: ") + failure.what());
    }
}

platform::core::Task<void> WallpaperManager::resetToDefaults() {
    try {
        pelwarn::AppLogger::info("Resetting wallpaper settings to defaults");
        WallpaperStoreIndex::replace(WallpaperStoreIndex::defaultRoot(), storeFile(),
                                     "Writing default plist to temp file");
        pelwarn::AppLogger::info("Successfully reset wallpaper settings to defaults");
    } catch (const std::exception& error) {
        const auto localized = dynamic_cast<const pelwarn::LocalizedError*>(&error);
        pelwarn::AppLogger::error(
            "Failed to reset wallpaper settings: " +
            (localized ? localized->localizedDescription() : std::string(error.what())));
        throw;
    }
    co_return;
}

} // namespace marivolt
