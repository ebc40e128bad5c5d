/*
 * Passes the coordinator's aerial calls to one kit manager. Mode and monitored paths are answered
 * directly on the caller's thread, while reconciliation first moves to the shared thread pool. The
 * install function gives the coordinator a factory that wraps the shared manager of the requested
 * mode, so it must run before the coordinator asks for one.
 */
#include "MarivoltWallpaper/Coordinator/AerialManagerStaging.hpp"

#include "MarivoltKit/Aerials/AerialManager.hpp"
#include "MarivoltWallpaper/Agent/AgentSeams.hpp"
#include "MarivoltWallpaper/Coordinator/PlayerCoordinator.hpp"
#include "Platform/core/ThreadPool.hpp"

namespace marivolt::wallpaper {

using platform::core::Task;

AerialSystemMode AerialManagerStaging::mode() const {
    return manager_.mode();
}

std::vector<std::filesystem::path> AerialManagerStaging::monitoredURLs() const {
    return manager_.monitoredURLs();
}

Task<AerialReconciliationResult> AerialManagerStaging::validateAndRepair(
    std::vector<CustomAerialDefinition> stagedAerials, std::map<std::string, std::string> screenWallpapers,
    AerialReconcileReason reason, bool playbackActive, bool lockScreenEnabled,
    std::optional<platform::foundation::UUID> recoveryRequestID,
    std::optional<AerialRequestTicket> requestTicket) {
    // Staging reads and writes files and restarts services: off the caller's (main) executor.
    co_await platform::core::resumeOn(platform::core::ThreadPool::shared());
    // The parameters are held by value in the coroutine frame, so they survive the thread switch
    // and can be moved from here.
    co_return co_await manager_.validateAndRepair(std::move(stagedAerials), std::move(screenWallpapers),
                                                  reason, playbackActive, lockScreenEnabled,
                                                  recoveryRequestID, std::move(requestTicket));
}

void installAerialStagingSeam() {
    PlayerCoordinator::setAerialManagerFactory([](AerialSystemMode mode) -> std::shared_ptr<AerialStaging> {
        // Every mode other than modern gets the legacy manager.
        auto& manager = mode == AerialSystemMode::modern ? marivolt::AerialManager::modernShared()
                                                         : marivolt::AerialManager::legacyShared();
        // The adapter keeps only a reference, so the manager must outlive it.
        return std::make_shared<AerialManagerStaging>(manager);
    });
    AgentSeams::setAerialStagingAvailable(true);
}

} // namespace marivolt::wallpaper
