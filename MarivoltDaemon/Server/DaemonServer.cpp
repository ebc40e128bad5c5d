#include "MarivoltDaemon/Server/DaemonServer.hpp"

#include "MarivoltDaemon/Server/LegacyPermissionRepair.hpp"
#include "MarivoltXPC/Routes.hpp"
#include "PelwarnFoundation/Logging/AppLogger.hpp"
#include "Platform/foundation/LogText.hpp"
#include "Platform/host/AerialLayout.hpp"
#include "Platform/services/JobRegistry.hpp"

#include <signal.h>
#include <unistd.h>

#include <cstdlib>

namespace marivolt::daemon {

using pelwarn::AppLogger;
using platform::ipc::NoMessage;

namespace {

// The most of a ping's text (escaped) that goes into its log line.
constexpr std::size_t kPingLogLimit = 1024;

const char* boolText(bool value) {
    return value ? "true" : "false";
}

} // namespace

DaemonServer::DaemonServer(Environment environment) : environment_(std::move(environment)) {
    AppLogger::registerEmoji("🎬", PELWARN_FILE_ID);
    if (!environment_.processes) {
        environment_.processes = platform::ipc::ProcessTable::system();
    }
}

DaemonServer& DaemonServer::shared() {
    static DaemonServer server;
    return server;
}

void DaemonServer::start() {
    AppLogger::info("Starting MarivoltDaemon service");
    std::optional<std::string> label;
    if (const char* value = std::getenv("MARIVOLT_JOB_LABEL")) {
        label = value;
    }
    const auto criteria =
        ServerCriteria::find("/proc/self/exe", label, *platform::services::JobRegistry::shared());
    serve(criteria);
    for (;;) {
        ::pause(); // the handlers run on the connections' executors; this thread only waits
    }
}

void DaemonServer::serve(const ServerCriteria& criteria) {
    auto server = std::make_unique<platform::ipc::RouteServer>(
        criteria.machServiceName, platform::ipc::ServiceScope::privileged, criteria.clientRequirement);
    server->setErrorHandler([](const platform::ipc::IpcError& error) {
        AppLogger::error(std::string("XPC Server error: ") + error.what());
    });
    {
        std::lock_guard lock(mutex_);
        server_ = std::move(server);
    }
    registerRoutes();
    server_->start();
}

platform::ipc::RouteServer* DaemonServer::server() {
    std::lock_guard lock(mutex_);
    return server_.get();
}

void DaemonServer::registerRoutes() {
    auto* routes = server();
    routes->registerRoute<std::string, std::string>(Routes::ping(), [](const std::string& message) {
        // The peer's text, escaped and cut, so that it can neither forge nor flood log lines.
        AppLogger::info("Daemon received ping: " + platform::foundation::logSafeText(message, kPingLogLimit));
        return "MarivoltDaemon received: " + message;
    });
    routes->registerRoute<NoMessage, bool>(Routes::fixLegacyFilePermissions(),
                                           [this](const NoMessage&) { return handleFix(); });
    routes->registerRoute<NoMessage, bool>(Routes::killIdleassetsd(),
                                           [this](const NoMessage&) { return handleKill(); });
}

bool DaemonServer::handleFix() {
    AppLogger::info("Fixing legacy file permissions");
    try {
        const bool result = fixLegacyFilePermissions();
        AppLogger::info(std::string("Legacy file permissions fix result: ") + boolText(result));
        return result;
    } catch (const std::exception& error) {
        AppLogger::error(std::string("Failed to fix legacy file permissions: ") + error.what());
        return false;
    }
}

bool DaemonServer::handleKill() {
    AppLogger::info("Killing idleassetsd process");
    try {
        const bool result = killIdleassetsd();
        AppLogger::info(std::string("Kill idleassetsd result: ") + boolText(result));
        return result;
    } catch (const std::exception& error) {
        AppLogger::error(std::string("Failed to kill idleassetsd: ") + error.what());
        return false;
    }
}

bool DaemonServer::fixLegacyFilePermissions() {
    LegacyPermissionRepair::Reporter reporter;
    reporter.info = [](const std::string& line) { AppLogger::info(line); };
    reporter.error = [](const std::string& line) { AppLogger::error(line); };
    return LegacyPermissionRepair::run(reporter);
}

bool DaemonServer::killIdleassetsd() {
    std::error_code error;
    const std::filesystem::path program = std::filesystem::weakly_canonical(
        environment_.serviceExecutable.value_or(platform::host::AerialLayout::legacyServiceExecutable()),
        error);
    if (!error) {
        // Only the system's service: a process is signalled when, through its pidfd, it runs the
        // service's program; a process that merely carries the name is left alone.
        for (const auto& process : environment_.processes->list()) {
            if (process.executable != program) {
                continue;
            }
            if (!environment_.processes->signalIfExecutable(process.pid, program, SIGTERM)) {
                AppLogger::error("Could not signal idleassetsd process " + std::to_string(process.pid));
            }
        }
    }
    AppLogger::info("Killed idleassetsd process");
    return true;
}

} // namespace marivolt::daemon
