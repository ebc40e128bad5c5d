/*
 * Tracks whether a background daemon is registered and reachable, and repairs its registration.
 * create sets up the shared client first, then publishes the manager and spawns start, which
 * refreshes the status and begins a reinstall if that status calls for one. updateStatus combines
 * the service's registration state with a ping through the shared client. A reinstall unregisters,
 * pauses, registers again and judges success by the refreshed status, not by the registration call
 * alone.
 */
#include "MarivoltKit/Daemon/DaemonManager.hpp"

#include "PelwarnFoundation/Bundle/Bundle.hpp"
#include "PelwarnFoundation/Logging/AppLogger.hpp"
#include "PelwarnFoundation/Logging/SourceFile.hpp"
#include "Platform/core/MainExecutor.hpp"

#include <mutex>

namespace marivolt {

using platform::core::Task;
using platform::services::ServiceStatus;

namespace {

std::mutex sharedMutex; // guards sharedManager
std::shared_ptr<DaemonManager> sharedManager;

// requiresApproval is not in this list, and runReinstall likewise accepts it as an outcome.
bool needsRecovery(DaemonStatus status) {
    return status == DaemonStatus::notRegistered || status == DaemonStatus::insecure ||
           status == DaemonStatus::notFound;
}

// A ServiceError supplies its localized description; other exceptions fall back to what().
std::string describe(const std::exception& error) {
    if (auto* service = dynamic_cast<const platform::services::ServiceError*>(&error)) {
        return service->localizedDescription();
    }
    return error.what();
}

} // namespace

DaemonManager::DaemonManager(std::string identifier, platform::services::AppService service,
                             platform::core::Clock& clock)
    : daemonIdentifier_(std::move(identifier)), service_(std::move(service)), clock_(clock) {}

std::shared_ptr<DaemonManager> DaemonManager::create(Options options) {
    pelwarn::AppLogger::registerEmoji("📡", PELWARN_FILE_ID);
    std::string identifier = options.daemonIdentifier.value_or(defaultIdentifier);
    std::filesystem::path bundle = options.bundle.value_or(pelwarn::Bundle::main().bundlePath());
    auto registry = options.registry ? options.registry : platform::services::JobRegistry::shared();
    auto service = platform::services::AppService::daemon(identifier + ".plist", bundle, registry);
    // Unless the caller chose otherwise, the client checks the daemon against the same bundle that
    // the service is looked up in.
    if (!options.client.bundle) {
        options.client.bundle = bundle;
    }
    // Must come before start is spawned: updateStatus fetches the shared client, and without one
    // an enabled service is reported as insecure.
    DaemonClient::create(identifier, options.client);
    auto manager = std::shared_ptr<DaemonManager>(new DaemonManager(
        identifier, std::move(service), options.clock ? *options.clock : platform::core::defaultClock()));
    {
        // The lock ends with this block, so it is not held while start is spawned.
        std::lock_guard lock(sharedMutex);
        sharedManager = manager;
    }
    platform::core::spawn(platform::core::MainExecutor::shared(), manager->start());
    return manager;
}

std::shared_ptr<DaemonManager> DaemonManager::shared() {
    std::lock_guard lock(sharedMutex);
    return sharedManager;
}

Task<void> DaemonManager::updateStatus() {
    // Holds a reference in the coroutine frame, so the manager survives the suspensions below.
    auto self = shared_from_this();
    co_await platform::core::resumeOnMain();
    DaemonStatus next = DaemonStatus::notRegistered;
    switch (service_.status()) {
    case ServiceStatus::notRegistered:
        next = DaemonStatus::notRegistered;
        break;
    case ServiceStatus::requiresApproval:
        next = DaemonStatus::requiresApproval;
        break;
    case ServiceStatus::notFound:
        next = DaemonStatus::notFound;
        break;
    case ServiceStatus::enabled: {
        // An enabled service counts as insecure until it answers; a missing client or a failed
        // ping leaves it so. The text of the reply plays no part.
        next = DaemonStatus::insecure;
        try {
            auto client = DaemonClient::shared();
            if (client) {
                co_await client->ping();
                next = DaemonStatus::connected;
            }
        } catch (const std::exception&) {
            next = DaemonStatus::insecure;
        }
        break;
    }
    }
    // Written once, after the ping, so observers never see a value in between.
    status_.set(next);
    pelwarn::AppLogger::info("Updated Daemon status: " + toString(next));
}

Task<void> DaemonManager::start() {
    co_await updateStatus();
    const DaemonStatus first = status_.get();
    if (needsRecovery(first)) {
        pelwarn::AppLogger::info("Daemon first status was " + toString(first) + ", recovering...");
        // The handle is not awaited, so start finishes while the reinstall goes on.
        reinstall();
    }
}

platform::core::TaskHandle<void> DaemonManager::reinstall() {
    // A call made during a running reinstall gets the same handle, so one attempt does not
    // unregister what another has just registered.
    if (installTask_.isValid() && !installTask_.isDone()) {
        return installTask_;
    }
    installTask_ = platform::core::spawn(platform::core::MainExecutor::shared(), runReinstall());
    return installTask_;
}

Task<void> DaemonManager::runReinstall() {
    auto self = shared_from_this();
    co_await platform::core::resumeOnMain();
    pelwarn::AppLogger::info("Daemon reinstalling with status " + toString(status_.get()));
    // With any other status the old registration is left in place and only the registration step
    // runs.
    if (needsRecovery(status_.get())) {
        bool unregistered = false;
        try {
            co_await unregisterService();
            unregistered = true;
        } catch (const std::exception& error) {
            // A failed removal does not stop the reinstall; it only skips the pause, and
            // registration is still tried.
            pelwarn::AppLogger::logError(error);
        }
        if (unregistered) {
            try {
                co_await platform::core::sleepFor(std::chrono::milliseconds(500), clock_);
            } catch (const platform::core::CancellationError&) {
                // A pause cut short goes on all the same.
            }
        }
    }
    // Kept instead of thrown, because the refreshed status decides: if the daemon turns out to be
    // connected, a registration error is only logged.
    std::optional<std::string> registrationError;
    try {
        registerService();
    } catch (const std::exception& error) {
        pelwarn::AppLogger::logError(error);
        registrationError = describe(error);
    }
    co_await updateStatus();
    // Cleared before the possible throw, so a later call starts a new attempt after a failure too.
    installTask_ = {};
    const DaemonStatus final = status_.get();
    if (final != DaemonStatus::connected && final != DaemonStatus::requiresApproval) {
        throw DaemonInstallError(final, registrationError);
    }
}

Task<void> DaemonManager::uninstall() {
    auto self = shared_from_this();
    // If this throws, the status is not refreshed and the caller receives the error.
    co_await unregisterService();
    co_await updateStatus();
}

void DaemonManager::registerService() {
    pelwarn::AppLogger::info("Registering daemon: " + daemonIdentifier_);
    // An exception skips the success message and goes to runReinstall, which logs it.
    service_.registerService();
    pelwarn::AppLogger::info("Daemon registered successfully");
}

Task<void> DaemonManager::unregisterService() {
    auto self = shared_from_this();
    pelwarn::AppLogger::info("Unregistering daemon: " + daemonIdentifier_);
    co_await service_.unregisterAsync();
    pelwarn::AppLogger::info("Daemon unregistered successfully");
}

Task<bool> DaemonManager::fixLegacyFilePermissions() {
    co_await platform::core::resumeOnMain();
    auto client = DaemonClient::shared();
    co_return co_await client->fixLegacyFilePermissions();
}

// A failed request reaches the caller and does not change status_.
Task<bool> DaemonManager::killIdleassetsd() {
    co_await platform::core::resumeOnMain();
    auto client = DaemonClient::shared();
    co_return co_await client->killIdleassetsd();
}

} // namespace marivolt
