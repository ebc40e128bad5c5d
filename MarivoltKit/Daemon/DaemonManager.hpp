#pragma once

#include "MarivoltKit/Daemon/DaemonClient.hpp"
#include "MarivoltKit/Daemon/DaemonStatus.hpp"
#include "Platform/core/Clock.hpp"
#include "Platform/core/Task.hpp"
#include "Platform/reactive/Published.hpp"
#include "Platform/services/AppService.hpp"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace marivolt {

/// How other parts of the system use the daemon manager.
class DaemonManaging {
public:
    virtual ~DaemonManaging() = default;
    virtual DaemonStatus status() const = 0;
    virtual platform::reactive::AnyPublisher<DaemonStatus> statusPublisher() const = 0;
    virtual platform::core::TaskHandle<void> reinstall() = 0;
    virtual platform::core::Task<void> updateStatus() = 0;
    virtual platform::core::Task<void> uninstall() = 0;
    virtual platform::core::Task<bool> fixLegacyFilePermissions() = 0;
    virtual platform::core::Task<bool> killIdleassetsd() = 0;
};

/// Owns the registration of the privileged daemon: reads the system's status, proves a registered
/// daemon answers by pinging it, publishes the result and repairs a missing or broken
/// registration. All state lives on the main executor.
class DaemonManager final : public DaemonManaging, public std::enable_shared_from_this<DaemonManager> {
public:
    static constexpr const char* defaultIdentifier = "com.pelwarn.MarivoltDaemon";

    struct Options {
        std::optional<std::string> daemonIdentifier;
        /// The application bundle carrying the daemon's property list; the main bundle when unset.
        std::optional<std::filesystem::path> bundle;
        std::shared_ptr<platform::services::JobRegistry> registry;
        DaemonClient::Options client;
        platform::core::Clock* clock = nullptr; // for the pause between unregistering and registering
    };

    /// Makes the manager (and the shared client), makes it the shared manager and starts its
    /// first status update and, when needed, its recovery on the main executor.
    static std::shared_ptr<DaemonManager> create(Options options);
    static std::shared_ptr<DaemonManager> shared();

    DaemonStatus status() const override { return status_.get(); }
    platform::reactive::AnyPublisher<DaemonStatus> statusPublisher() const override {
        return status_.publisher();
    }
    platform::core::TaskHandle<void> reinstall() override;
    platform::core::Task<void> updateStatus() override;
    platform::core::Task<void> uninstall() override;
    platform::core::Task<bool> fixLegacyFilePermissions() override;
    platform::core::Task<bool> killIdleassetsd() override;

    const std::string& daemonIdentifier() const { return daemonIdentifier_; }
    const platform::services::AppService& service() const { return service_; }

    void registerService();
    platform::core::Task<void> unregisterService();

private:
    DaemonManager(std::string identifier, platform::services::AppService service,
                  platform::core::Clock& clock);
    platform::core::Task<void> start();
    platform::core::Task<void> runReinstall();

    platform::reactive::Published<DaemonStatus> status_{DaemonStatus::loading};
    std::string daemonIdentifier_;
    platform::services::AppService service_;
    platform::core::TaskHandle<void> installTask_; // main executor only
    platform::core::Clock& clock_;
};

} // namespace marivolt
