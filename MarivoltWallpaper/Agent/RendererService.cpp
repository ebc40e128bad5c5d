/*
 * Installs closures on the renderer service and the crash recovery so that each reacts to the
 * other. The closures live inside the very objects they refer to, so they capture weak pointers;
 * strong ones would form a cycle that keeps both alive. Once either object is gone, its side of
 * the exchange falls back to a default or does nothing.
 */
#include "MarivoltWallpaper/Agent/RendererService.hpp"

#include "MarivoltWallpaper/ExtensionBridge/WallpaperRendererService.hpp"
#include "PelwarnFoundation/Logging/AppLogger.hpp"

namespace marivolt::wallpaper {

void connectRendererRecovery(const std::shared_ptr<WallpaperRendererService>& service,
                             const std::shared_ptr<ExtensionCrashRecovery>& recovery,
                             std::function<void()> terminate, platform::core::Clock::Duration recheckDelay) {
    std::weak_ptr<WallpaperRendererService> weakService = service;
    std::weak_ptr<ExtensionCrashRecovery> weakRecovery = recovery;
    recovery->hasClients = [weakService] {
        auto strong = weakService.lock();
        return strong && strong->sessionCount() > 0;
    };
    // While a recovery is pending, onIdle returns without terminating. The idle check asked for
    // here gives the service another chance to end once the recovery has settled.
    recovery->onSettled = [weakService] {
        if (auto strong = weakService.lock())
            strong->scheduleIdleCheck();
    };
    service->onSessionOpened = [weakRecovery] {
        if (auto strong = weakRecovery.lock())
            strong->cancel();
    };
    service->onSessionClosed = [weakRecovery, recheckDelay](WallpaperRendererService::SessionEnd end) {
        auto strong = weakRecovery.lock();
        if (!strong || (strong->hasClients && strong->hasClients()))
            return;
        // An extension that released its displays before it went was stopped, not lost: there is
        // nothing to bring back, and no restart of the system's agent is counted for it.
        if (end == WallpaperRendererService::SessionEnd::stopped) {
            pelwarn::AppLogger::info("The wallpaper extension stopped after releasing its displays");
            return;
        }
        strong->schedule(recheckDelay);
    };
    service->onIdle = [weakRecovery, terminate = std::move(terminate)] {
        // A recovery that no longer exists counts as not pending, so going idle then terminates.
        if (auto strong = weakRecovery.lock(); strong && strong->isPending())
            return;
        if (terminate)
            terminate();
    };
}

} // namespace marivolt::wallpaper
