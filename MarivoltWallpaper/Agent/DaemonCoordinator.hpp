#pragma once

// Decides at agent start-up whether the privileged daemon is needed (systems before 26, or the
// user forcing the legacy aerials), brings the daemon manager into being when it is, publishes
// whether it is connected under "daemonConnected" and polls its status every 3 seconds while it
// is not. Main thread only.

#include "MarivoltKit/Daemon/DaemonManager.hpp"
#include "Platform/core/Clock.hpp"
#include "Platform/core/TaskHandle.hpp"
#include "Platform/reactive/Reactive.hpp"

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace marivolt {
class SharedSettings;
}

namespace marivolt::wallpaper {

class DaemonCoordinator : public std::enable_shared_from_this<DaemonCoordinator> {
public:
    static constexpr std::chrono::seconds pollInterval{3};
    using ManagerFactory = std::function<std::shared_ptr<DaemonManaging>()>;

    // The agent's one coordinator: the shared settings, the shared daemon manager (for the default
    // daemon identifier) and the default clock.
    static std::shared_ptr<DaemonCoordinator> shared();
    static std::shared_ptr<DaemonCoordinator>
    make(SharedSettings& settings, ManagerFactory factory,
         platform::core::Clock& clock = platform::core::defaultClock());

    const std::shared_ptr<DaemonManaging>& daemonManager() const { return daemonManager_; }
    bool isPolling() const { return statusPollingTask_.has_value(); }

    void start();
    bool shouldInitializeDaemon();
    void initializeDaemon();
    void logCurrentState();
    void startStatusPolling();
    void stopStatusPolling();

private:
    DaemonCoordinator(SharedSettings& settings, ManagerFactory factory, platform::core::Clock& clock);
    void setupObservers();
    void statusChanged(DaemonStatus status);

    SharedSettings& settings_;
    ManagerFactory factory_;
    platform::core::Clock& clock_;
    std::shared_ptr<DaemonManaging> daemonManager_;
    platform::reactive::Cancellables cancellables_;
    std::optional<platform::core::TaskHandle<void>> statusPollingTask_;
    std::optional<platform::core::TaskHandle<void>> initialUpdate_;
};

} // namespace marivolt::wallpaper
