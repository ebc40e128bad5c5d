/*
 * Ties the daemon's connection status to a shared setting and to a polling task. start() asks
 * shouldInitializeDaemon() and, on a yes, initializeDaemon() makes the manager, subscribes to its
 * status and spawns one first update. Two paths then drive polling: the end of that first update
 * starts it if the manager is still not connected, and statusChanged() stops it on connection and
 * restarts it when a connection is lost. The daemonConnected setting doubles as the memory of the
 * previous status, so statusChanged() reads it before writing it.
 */
#include "MarivoltWallpaper/Agent/DaemonCoordinator.hpp"

#include "Marivolt/AgentControl/SharedSettings.hpp"
#include "MarivoltWallpaper/Agent/AgentProcess.hpp"
#include "PelwarnFoundation/Logging/AppLogger.hpp"
#include "Platform/core/MainExecutor.hpp"
#include "Platform/core/Task.hpp"
#include "Platform/system/OperatingSystemVersion.hpp"

namespace marivolt::wallpaper {

using pelwarn::AppLogger;

namespace {

const char* boolText(bool value) {
    return value ? "true" : "false";
}

struct Emoji {
    Emoji() { AppLogger::registerEmoji("\U0001F6F0\uFE0F", PELWARN_FILE_ID); }
};

// The default argument is evaluated at the call, so a record carries the caller's source location
// and not this function's. The local static registers the emoji once, before the first message
// goes out.
void log(std::string_view message, std::source_location at = std::source_location::current()) {
    static Emoji registered;
    AppLogger::info(message, at);
}

} // namespace

// The factory is only stored here and runs when initializeDaemon() first needs a manager, so a
// system that needs no daemon never resolves the host application through it.
std::shared_ptr<DaemonCoordinator> DaemonCoordinator::shared() {
    static auto coordinator = make(SharedSettings::shared(), [] {
        // The daemon and its property list belong to the application whose resources hold the
        // agent, not to the agent's own bundle; the daemon must run from that application.
        DaemonManager::Options options;
        options.bundle = AgentProcess::hostApplicationURL();
        return std::static_pointer_cast<DaemonManaging>(DaemonManager::create(std::move(options)));
    });
    return coordinator;
}

std::shared_ptr<DaemonCoordinator> DaemonCoordinator::make(SharedSettings& settings, ManagerFactory factory,
                                                           platform::core::Clock& clock) {
    // A shared_ptr must own the object before initializeDaemon() calls weak_from_this(), and the
    // private constructor rules out make_shared. The settings and the clock are held by reference
    // and must outlive the coordinator.
    auto coordinator =
        std::shared_ptr<DaemonCoordinator>(new DaemonCoordinator(settings, std::move(factory), clock));
    coordinator->setupObservers();
    return coordinator;
}

DaemonCoordinator::DaemonCoordinator(SharedSettings& settings, ManagerFactory factory,
                                     platform::core::Clock& clock)
    : settings_(settings), factory_(std::move(factory)), clock_(clock) {}

void DaemonCoordinator::setupObservers() {
    log("DaemonCoordinator observers setup complete (no dynamic observers needed)");
}

void DaemonCoordinator::start() {
    log("=== DaemonCoordinator Starting ===");
    bool needed = shouldInitializeDaemon();
    log(std::string("shouldInitializeDaemon returned: ") + boolText(needed));
    if (needed) {
        log("System requires daemon - initializing");
        initializeDaemon();
    } else {
        log("System doesn't require daemon - skipping initialization");
    }
    logCurrentState();
}

// The forced setting wins over the system version: with it on, 26.0 answers true as well; with it
// off, 15.5 gives true and 26.0 false. The setting is read afresh at each call, so a later answer
// can differ from the one start() acted on.
bool DaemonCoordinator::shouldInitializeDaemon() {
    bool forceLegacy = settings_.forceLegacyAerials().get();
    log(std::string("shouldInitializeDaemon - forceLegacy: ") + boolText(forceLegacy));
    if (forceLegacy) {
        log("Force legacy enabled, daemon needed");
        return true;
    }
    if (!platform::system::OperatingSystemVersion::current().isAtLeast({26, 0, 0})) {
        log("Legacy macOS, daemon needed");
        return true;
    }
    log("macOS 26.0+, no daemon needed");
    return false;
}

void DaemonCoordinator::initializeDaemon() {
    // A repeated call must not subscribe a second time. After a failed factory the pointer is
    // still null, so a later call tries again.
    if (daemonManager_) {
        log("Daemon manager already exists");
        return;
    }
    log("Initializing daemon manager");
    daemonManager_ = factory_ ? factory_() : nullptr;
    if (!daemonManager_) {
        AppLogger::error("Failed to create daemon manager");
        return;
    }
    log("Daemon manager created successfully, initial status: " + toString(daemonManager_->status()));
    // The sink ends up in cancellables_, a member of this object; a strong capture would make the
    // coordinator keep itself alive.
    std::weak_ptr<DaemonCoordinator> weak = weak_from_this();
    daemonManager_->statusPublisher()
        .sink([weak](const DaemonStatus& status) {
            if (auto self = weak.lock())
                self->statusChanged(status);
        })
        .store(cancellables_);
    // Written directly so that the setting is right without waiting for the publisher, and so that
    // statusChanged() does not compare against a value left from before this manager existed.
    bool connected = daemonManager_->status() == DaemonStatus::connected;
    settings_.daemonConnected().set(connected);
    log(std::string("Set initial daemon connection status to ") + boolText(connected));
    // The task owns the manager across the await but not the coordinator, which may be gone on
    // resumption and is therefore locked only afterwards.
    auto manager = daemonManager_;
    initialUpdate_ = platform::core::spawnOnMain([weak, manager]() -> platform::core::Task<void> {
        log("About to call manager.updateStatus(), current status: " + toString(manager->status()));
        co_await manager->updateStatus();
        log("Initial status update completed, new status: " + toString(manager->status()));
        auto self = weak.lock();
        if (!self)
            co_return;
        if (manager->status() == DaemonStatus::connected) {
            log("Status is connected, no polling needed");
        } else {
            log("Status is not connected (" + toString(manager->status()) + "), starting polling");
            // statusChanged() starts polling only on a step from connected to not connected, so a
            // daemon that has not connected yet gets its polling from here.
            self->startStatusPolling();
        }
    });
}

void DaemonCoordinator::statusChanged(DaemonStatus status) {
    bool wasConnected = settings_.daemonConnected().get();
    bool isConnected = status == DaemonStatus::connected;
    settings_.daemonConnected().set(isConnected);
    log(std::string("Daemon connected changed from ") + boolText(wasConnected) + " to " +
        boolText(isConnected));
    // Going from not connected to not connected does nothing, so an unsuccessful poll leaves the
    // running loop and its rhythm alone.
    if (isConnected) {
        stopStatusPolling();
        log("Daemon connected! Stopping status polling.");
    } else if (wasConnected) {
        log("Daemon disconnected! Restarting status polling.");
        startStatusPolling();
    }
}

void DaemonCoordinator::startStatusPolling() {
    if (!daemonManager_)
        return;
    // The old loop is cancelled before its handle is replaced; otherwise two loops would poll side
    // by side.
    if (statusPollingTask_)
        statusPollingTask_->cancel();
    log("Starting daemon status polling...");
    auto manager = daemonManager_;
    auto* clock = &clock_;
    statusPollingTask_ = platform::core::spawnOnMain([manager, clock]() -> platform::core::Task<void> {
        for (;;) {
            // The sleep comes first, so the first poll falls 3 seconds after the start.
            co_await platform::core::sleepFor(pollInterval, *clock);
            if (co_await platform::core::taskIsCancelled())
                co_return;
            co_await manager->updateStatus();
            log("Polled daemon status: " + toString(manager->status()));
            // A status published during the update can reach statusChanged(), which cancels this
            // very task; checking here ends the loop without another sleep.
            if (co_await platform::core::taskIsCancelled())
                co_return;
        }
    });
}

void DaemonCoordinator::stopStatusPolling() {
    log("Stopping daemon status polling.");
    if (statusPollingTask_) {
        statusPollingTask_->cancel();
        // isPolling() looks only at whether a handle is present, so cancelling without dropping it
        // would still read as polling.
        statusPollingTask_.reset();
    }
}

void DaemonCoordinator::logCurrentState() {
    log("=== DaemonCoordinator Current State ===");
    log(std::string("enableAerialCreation: ") + boolText(settings_.enableAerialCreation().get()));
    log(std::string("forceLegacyAerials: ") + boolText(settings_.forceLegacyAerials().get()));
    // Evaluates the decision again, so that method's own messages appear in the middle of this
    // dump.
    bool should = shouldInitializeDaemon();
    log(std::string("shouldInitializeDaemon: ") + boolText(should));
    log(std::string("hasDaemonManager: ") + boolText(daemonManager_ != nullptr));
    if (daemonManager_)
        log("daemonStatus: " + toString(daemonManager_->status()));
    log(std::string(40, '='));
}

} // namespace marivolt::wallpaper
