#include "MarivoltWallpaper/Agent/RendererService.hpp"

#include "MarivoltWallpaper/ExtensionBridge/WallpaperRendererService.hpp"
#include "PelwarnFoundation/Logging/AppLogger.hpp"
#include "Platform/core/Executor.hpp"
#include "Platform/core/MainExecutor.hpp"

#include <system_error>

namespace marivolt::wallpaper {

using platform::core::MainExecutor;
namespace fs = std::filesystem;

ExtensionCrashRecovery::ExtensionCrashRecovery(fs::path hostApplication, fs::path extension,
                                               platform::core::Clock& clock)
    : hostApplication_(std::move(hostApplication)), extension_(std::move(extension)), clock_(clock) {}

ExtensionCrashRecovery::~ExtensionCrashRecovery() {
    *alive_ = false;
    cancelPendingCheck();
}

void ExtensionCrashRecovery::scheduleCheck(platform::core::Clock::Duration delay) {
    cancelPendingCheck();
    std::weak_ptr<bool> alive = alive_;
    pending_ = platform::core::postAfter(
        MainExecutor::shared(), delay,
        [this, alive] {
            auto flag = alive.lock();
            if (flag && *flag)
                check();
        },
        clock_);
}

void ExtensionCrashRecovery::cancelPendingCheck() {
    if (pending_) {
        pending_->cancel();
        pending_.reset();
    }
}

void ExtensionCrashRecovery::check() {
    pending_.reset();
    if (hasClients && hasClients()) {
        pelwarn::AppLogger::info("The wallpaper extension is connected again");
        return;
    }
    pelwarn::AppLogger::info("No wallpaper extension session after the last one closed");
    if (onSettled)
        onSettled();
}

void connectRendererRecovery(const std::shared_ptr<WallpaperRendererService>& service,
                             ExtensionCrashRecovery& recovery, std::function<void()> terminate,
                             platform::core::Clock::Duration recheckDelay) {
    std::weak_ptr<WallpaperRendererService> weakService = service;
    auto* pending = &recovery;
    recovery.hasClients = [weakService] {
        auto strong = weakService.lock();
        return strong && strong->sessionCount() > 0;
    };
    recovery.onSettled = [weakService] {
        if (auto strong = weakService.lock())
            strong->scheduleIdleCheck();
    };
    service->onSessionOpened = [pending] { pending->cancelPendingCheck(); };
    service->onSessionClosed = [pending, recheckDelay] {
        if (!pending->hasClients())
            pending->scheduleCheck(recheckDelay);
    };
    service->onIdle = [pending, terminate = std::move(terminate)] {
        if (pending->isPending())
            return;
        if (terminate)
            terminate();
    };
}

ExtensionHealthDrain& ExtensionHealthDrain::shared() {
    static auto* drain = new ExtensionHealthDrain;
    return *drain;
}

void ExtensionHealthDrain::addReportHandler(std::function<void()> handler) {
    handlers_.push_back(std::move(handler));
}

void ExtensionHealthDrain::start(platform::core::Clock& clock) {
    if (started_)
        return;
    started_ = true;
    drain();
    timer_ = platform::core::postRepeating(
        MainExecutor::shared(), interval, [this] { drain(); }, clock);
}

void ExtensionHealthDrain::drain() {
    for (const auto& handler : handlers_)
        handler();
}

} // namespace marivolt::wallpaper
