#pragma once

#include "Platform/core/Task.hpp"
#include "Platform/ipc/ProcessTable.hpp"
#include "Platform/ipc/Route.hpp"

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace marivolt {

/// The client of the privileged daemon: one long-lived connection to its service, sending the
/// routes of `Routes`. Every call returns the daemon's reply or throws the connection layer's
/// IpcError unchanged (not found, refused, interrupted, a failure of the handler); it neither
/// retries nor adds a time limit, and the next call tries again.
class DaemonClient {
public:
    /// Where the daemon is looked for and what it must be.
    struct Options {
        platform::ipc::ServiceScope scope = platform::ipc::ServiceScope::privileged;
        /// The bundle the daemon's executable must belong to (ours); the main bundle when unset.
        /// A process without a bundle of its own accepts no daemon.
        std::optional<std::filesystem::path> bundle;
        std::shared_ptr<platform::ipc::ProcessTable> processes;
    };

    /// Makes a client for the daemon's service `identifier` (its launch daemon label), logs
    /// "MarivoltDaemon client initialized with identifier: <identifier>" and makes it the shared
    /// client. Nothing connects until the first call.
    static std::shared_ptr<DaemonClient> create(std::string identifier, Options options);
    static std::shared_ptr<DaemonClient> create(std::string identifier) {
        return create(std::move(identifier), Options{});
    }

    /// The most recently created client; null before the first.
    static std::shared_ptr<DaemonClient> shared();

    /// Sends "Ping from Marivolt app" and returns the daemon's answer.
    platform::core::Task<std::string> ping();
    platform::core::Task<bool> fixLegacyFilePermissions();
    platform::core::Task<bool> killIdleassetsd();

    const std::string& identifier() const { return identifier_; }
    const std::shared_ptr<platform::ipc::Connection>& connection() const { return client_.connection(); }

private:
    DaemonClient(std::string identifier, platform::ipc::ServiceScope scope,
                 platform::ipc::PeerRequirement requirement);

    std::string identifier_;
    platform::ipc::RouteClient client_;
};

} // namespace marivolt
