// The change of hands between the agent's own desktop windows and the renderer that serves the
// system wallpaper extension: preparing the renderer job, waiting for the running agent to stand
// down, and falling back to the classic path.
#include "Marivolt/AgentControl/ProcessStartTime.hpp"
#include "Marivolt/AgentControl/WallpaperAgentError.hpp"
#include "Marivolt/WallpaperPath/WallpaperPathController.hpp"
#include "PelwarnFoundation/Logging/AppLogger.hpp"
#include "Platform/services/JobRegistry.hpp"

#include <chrono>

namespace marivolt {

using pelwarn::AppLogger;
using platform::core::CancellationError;
using platform::core::Task;

namespace {

constexpr int requiresApprovalStatus = static_cast<int>(platform::services::ServiceStatus::requiresApproval);

} // namespace

Task<bool> WallpaperPathController::prepareRenderer() {
    auto self = shared_from_this();
    if (!renderer_)
        co_return false;
    std::optional<std::string> failure;
    try {
        co_await renderer_->prepare();
    } catch (const std::exception& error) {
        failure = error.what();
    }
    if (!failure) {
        settings_.wallpaperRendererAwaitingApproval().set(false);
        co_return true;
    }
    AppLogger::error("Wallpaper renderer job unavailable: " + *failure);
    settings_.wallpaperRendererAwaitingApproval().set(renderer_->service().status() ==
                                                      requiresApprovalStatus);
    co_return false;
}

// A process that reuses the recorded renderer's identifier is the renderer only when it started
// at the recorded time; without a recorded or readable start time it cannot be told apart and is
// left out.
bool WallpaperPathController::isRenderer(const platform::system::RunningApplication& application) const {
    const auto recordedPID = groupKeys_.rendererPID.get();
    if (recordedPID <= 0 || recordedPID != application.processIdentifier())
        return false;
    const auto launchedAt = groupKeys_.rendererLaunchedAt.get();
    if (launchedAt <= 0)
        return true;
    const auto started = processStartTime(application.processIdentifier());
    if (!started)
        return true;
    return isSameProcessStart(launchedAt, *started);
}

Task<void> WallpaperPathController::waitForHelperHandOff(Date since) {
    auto self = shared_from_this();
    if (!helperIdentifier_)
        co_return;
    bool helperFound = false;
    for (const auto& application : env_.runningApplications()) {
        if (application->bundleIdentifier() != helperIdentifier_ || application->isTerminated())
            continue;
        if (application->activationPolicy() == platform::system::ActivationPolicy::prohibited)
            continue;
        if (isRenderer(*application))
            continue;
        helperFound = true;
        break;
    }
    if (!helperFound)
        co_return;

    auto stoodDown = [&] {
        const double at = settings_.wallpaperHelperStoodDownAt().get();
        return at > 0 && at >= since.timeIntervalSince1970();
    };
    const auto poll = std::chrono::duration_cast<platform::core::Clock::Duration>(
        std::chrono::duration<double>(handOffPollSeconds));
    for (int sleeps = 0; !stoodDown(); ++sleeps) {
        if (sleeps == handOffPolls) {
            AppLogger::warning(
                "The wallpaper helper didn't confirm it stood down; selecting the extension anyway");
            co_return;
        }
        try {
            co_await platform::core::sleepFor(poll, *clock_);
        } catch (const CancellationError&) {
            // A cancelled sleep counts as one that ran out.
        }
    }
}

Task<void> WallpaperPathController::enterClassicPath() {
    auto self = shared_from_this();
    if (!settings_.wallpaperClassicPathReason().get())
        settings_.wallpaperClassicPathReason().set(std::string("transient"));
    setActivePath(ActiveWallpaperPath::classic);
    if (extensionIdentifier_ && settings_.wallpaperPathPreference().get() != "classic" &&
        isVersionSupported())
        co_return;
    if (renderer_)
        co_await renderer_->remove();
}

} // namespace marivolt
