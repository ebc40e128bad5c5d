#include "MarivoltKit/Daemon/DaemonClient.hpp"

#include "MarivoltXPC/Routes.hpp"
#include "PelwarnFoundation/Bundle/Bundle.hpp"
#include "PelwarnFoundation/Logging/AppLogger.hpp"

namespace marivolt {

using platform::ipc::PeerRequirement;

namespace {
std::mutex sharedMutex; // guards sharedClient
std::shared_ptr<DaemonClient> sharedClient;
} // namespace

DaemonClient::DaemonClient(std::string identifier, platform::ipc::ServiceScope scope,
                           PeerRequirement requirement)
    : identifier_(identifier), client_(std::move(identifier), scope, std::move(requirement)) {}

std::shared_ptr<DaemonClient> DaemonClient::create(std::string identifier, Options options) {
    // The daemon must run one of our bundle's executables, as root or as this user. Without a
    // bundle there is nothing to compare with: the requirement names a folder that holds nothing.
    std::filesystem::path bundle = options.bundle.value_or(pelwarn::Bundle::main().bundlePath());
    if (bundle.empty()) {
        bundle = "/nonexistent/bundle/of/no/process";
    }
    PeerRequirement requirement = PeerRequirement::insideBundle(bundle, options.processes);
    requirement.acceptRoot = true;
    auto client =
        std::shared_ptr<DaemonClient>(new DaemonClient(identifier, options.scope, std::move(requirement)));
    pelwarn::AppLogger::info("MarivoltDaemon client initialized with identifier: " + identifier);
    std::lock_guard lock(sharedMutex);
    sharedClient = client;
    return client;
}

std::shared_ptr<DaemonClient> DaemonClient::shared() {
    std::lock_guard lock(sharedMutex);
    return sharedClient;
}

platform::core::Task<std::string> DaemonClient::ping() {
    return client_.send(Routes::ping(), std::string("Ping from Marivolt app"));
}

platform::core::Task<bool> DaemonClient::fixLegacyFilePermissions() {
    return client_.send(Routes::fixLegacyFilePermissions());
}

platform::core::Task<bool> DaemonClient::killIdleassetsd() {
    return client_.send(Routes::killIdleassetsd());
}

} // namespace marivolt
