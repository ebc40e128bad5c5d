#pragma once

#include "MarivoltDaemon/Server/ServerCriteria.hpp"
#include "Platform/ipc/ProcessTable.hpp"
#include "Platform/ipc/Route.hpp"

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace marivolt::daemon {

/// The privileged daemon: serves the routes of `Routes` (ping, the repair of the legacy
/// aerial-asset folder, the restart of the aerial-asset service) on the Mach service its
/// launch-daemon property list names, to clients running an executable of the containing
/// application bundle. Every line it logs carries "🎬".
class DaemonServer {
public:
    /// What the server acts on; the defaults are the system's.
    struct Environment {
        /// Where the aerial-asset service's processes are found and signalled.
        std::shared_ptr<platform::ipc::ProcessTable> processes;
        /// The aerial-asset service's program; the one under the system root when unset.
        std::optional<std::filesystem::path> serviceExecutable;
    };

    explicit DaemonServer(Environment environment = {});
    DaemonServer(const DaemonServer&) = delete;
    DaemonServer& operator=(const DaemonServer&) = delete;

    /// The one instance of the process, made on first use.
    static DaemonServer& shared();

    /// Logs "Starting MarivoltDaemon service", makes the server from the criteria found for this
    /// executable, registers the routes and serves; never returns while serving. Throws
    /// ServerCriteriaError (or the connection layer's IpcError) when the server cannot be made.
    [[noreturn]] void start();

    /// Makes, stores and starts the server without blocking (start() is this and a wait).
    void serve(const ServerCriteria& criteria);

    /// The repair of the legacy aerial-asset folder; true when every existing row was set.
    bool fixLegacyFilePermissions();
    /// Ends the aerial-asset service's processes (SIGTERM, each checked through a pidfd to run the
    /// service's program); true also when none runs.
    bool killIdleassetsd();

    /// The route server once serve() has made it; null before.
    platform::ipc::RouteServer* server();

private:
    void registerRoutes();
    bool handleFix();
    bool handleKill();

    Environment environment_;
    std::mutex mutex_; // guards server_ (set once)
    std::unique_ptr<platform::ipc::RouteServer> server_;
};

} // namespace marivolt::daemon
