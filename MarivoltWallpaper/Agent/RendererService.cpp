#include "MarivoltWallpaper/Agent/RendererService.hpp"

#include "MarivoltWallpaper/ExtensionBridge/WallpaperRendererService.hpp"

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
    recovery->onSettled = [weakService] {
        if (auto strong = weakService.lock())
            strong->scheduleIdleCheck();
    };
    service->onSessionOpened = [weakRecovery] {
        if (auto strong = weakRecovery.lock())
            strong->cancel();
    };
    service->onSessionClosed = [weakRecovery, recheckDelay] {
        auto strong = weakRecovery.lock();
        if (strong && !(strong->hasClients && strong->hasClients()))
            strong->schedule(recheckDelay);
    };
    service->onIdle = [weakRecovery, terminate = std::move(terminate)] {
        if (auto strong = weakRecovery.lock(); strong && strong->isPending())
            return;
        if (terminate)
            terminate();
    };
}

} // namespace marivolt::wallpaper
