/*
 * Starts the extension process, admits connections from the wallpaper service and pushes contexts
 * and snapshot invalidations back over them. The start-up installs refreshStills as the stills
 * handler, so a stills notification hops to the main thread, reloads the still layers and ends in
 * requestSnapshotInvalidation. A connection taken by adoptHostConnection becomes usable through
 * accept, which checks the peer, configures the channel and lists it in the shared state by a
 * main-thread job. That state and the replaceable environment are function-local statics without a
 * lock, so the environment has to be in place before the start-up reads it.
 */
#include "MarivoltWallpaperExtension/ExtensionPrincipal.hpp"

#include "MarivoltWallpaperExtension/ExtensionNames.hpp"
#include "MarivoltWallpaperExtension/ExtensionStills.hpp"
#include "Platform/core/MainExecutor.hpp"
#include "Platform/foundation/DarwinNotificationCenter.hpp"
#include "Platform/foundation/Paths.hpp"
#include "Platform/foundation/UserDefaults.hpp"
#include "Platform/host/ExtensionHostConnection.hpp"
#include "Platform/host/ExtensionProcess.hpp"
#include "Platform/host/runtime/WallpaperPayloadClasses.hpp"
#include "Platform/ui/RemoteLayerContexts.hpp"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>

namespace marivolt::extension {

namespace core = platform::core;
namespace fnd = platform::foundation;
namespace host = platform::host;

namespace {

PrincipalEnvironment& environment() {
    static PrincipalEnvironment value;
    return value;
}

// The environment holds a plain pointer and does not own the clock, so a replacement has to
// outlive its use here, including a delayed invalidation still waiting on it.
core::Clock& principalClock() {
    return environment().clock ? *environment().clock : core::ContinuousClock::shared();
}

void onMain(std::function<void()> work) {
    core::MainExecutor::shared().post(std::move(work));
}

// An error reply is logged and nothing more: it does not stop the loop, trigger a retry or take
// the host off the list.
void sendToEveryHost() {
    for (const auto& connection : principalState().hostConnections) {
        connection->call(
            "invalidateSnapshotsWithReply:", {}, host::basicAllowedClasses(), [](host::ExtensionReply reply) {
                if (reply.error) {
                    extensionLog("invalidateSnapshots: " + reply.error->domain + " " +
                                 std::to_string(reply.error->code) + " " + reply.error->description);
                }
            });
    }
}

} // namespace

std::string stillsChangedNotificationName() {
    return applicationGroupIdentifier() + ".stillsChanged";
}

PrincipalState& principalState() {
    static PrincipalState state;
    return state;
}

void setPrincipalEnvironment(PrincipalEnvironment value) {
    environment() = std::move(value);
}

MarivoltWallpaperExtension::MarivoltWallpaperExtension() {
    const auto framework = environment().frameworkPath.value_or(fnd::Paths::systemPath(privateFrameworkPath));
    // The handle is only tested: opening the framework registers its classes for good.
    if (::dlopen(framework.c_str(), RTLD_LAZY)) {
        extensionLog("init pid=" + std::to_string(::getpid()));
    } else {
        extensionLog("init: WallpaperExtensionKit unavailable");
    }
    onMain([] { publishHeldDisplays(); });
    // Installed before the observer is registered, so the first notification already finds a
    // handler; with none installed, handleStillsChanged would drop it.
    stillsChangedHandler = [] { refreshStills(); };
    // A failed registration costs the live updates but not the start-up: stills are still read
    // when a wallpaper is created or a snapshot is made.
    try {
        fnd::DarwinNotificationCenter::shared().addObserver(
            stillsChangedNotificationName(), nullptr, [](const std::string&) { handleStillsChanged(); });
    } catch (const std::exception& error) {
        extensionLog(std::string("stills notification unavailable: ") + error.what());
    }
}

// The stored value is the system version for which the classes were last found missing, and it
// decides whether the marker is due. With version A stored, another failure on A is logged without
// a marker; after an update to B the strings differ, so the marker is recorded and B is stored. If
// the suite cannot be opened, the function returns before the log line too.
void recordMissingPayloadClasses(const std::vector<std::string>& missing) {
    std::optional<fnd::UserDefaults> suite;
    try {
        suite.emplace(applicationGroupIdentifier());
    } catch (const std::exception&) {
        return;
    }
    if (missing.empty()) {
        // Removing the key also forgets the version, so classes that go missing again on the same
        // version are marked once more.
        if (suite->object(SharedKeys::incompatibleOS)) {
            suite->removeObject(SharedKeys::incompatibleOS);
        }
        return;
    }
    std::string names;
    for (const auto& name : missing) {
        names += (names.empty() ? "" : ", ") + name;
    }
    extensionLog("missing payload classes " + names);
    const std::string os = operatingSystemVersionString();
    // Read before the set below overwrites it. A stored value that is not a string counts as a
    // different version.
    const auto stored = suite->object(SharedKeys::incompatibleOS);
    if (!stored || !stored->string() || *stored->string() != os) {
        recordHealthMarker("incompatible_os", "missing_payload_classes");
    }
    suite->set(os, SharedKeys::incompatibleOS);
}

// Takes the descriptor number from the environment and vets it step by step, throwing at the first
// failure. The variable is removed before the number is checked, so a second call finds none and
// throws, and child processes do not inherit it.
std::shared_ptr<host::ExtensionChannel> adoptHostConnection() {
    const char* value = std::getenv("MARIVOLT_EXTENSION_HOST_FD");
    if (!value || !*value) {
        throw host::ExtensionHostConnectionError("this process was not started by the wallpaper service");
    }
    char* end = nullptr;
    const long fd = std::strtol(value, &end, 10);
    ::unsetenv("MARIVOLT_EXTENSION_HOST_FD");
    // The whole text has to be a number: "7" passes, while "7a" stops at the "a" and is refused.
    // The range is checked on the long, before the casts to int could cut a larger value down to a
    // valid-looking one.
    if (*end != '\0' || fd < 0 || fd > 1024) {
        throw host::ExtensionHostConnectionError("the host descriptor is no number");
    }
    ::fcntl(int(fd), F_SETFD, FD_CLOEXEC);
    // The query also fails for a number that names no open descriptor or something other than a
    // socket, so this one test covers those cases as well as a wrong socket type.
    int type = 0;
    socklen_t length = sizeof type;
    if (::getsockopt(int(fd), SOL_SOCKET, SO_TYPE, &type, &length) != 0 || type != SOCK_SEQPACKET) {
        throw host::ExtensionHostConnectionError("the host descriptor is no sequenced-packet socket");
    }
    const auto peer = platform::ipc::peerCredentials(int(fd));
    if (!peer) {
        throw host::ExtensionHostConnectionError("the host socket has no peer");
    }
    return host::ExtensionChannel::make(platform::ipc::Connection::adopt(int(fd), *peer));
}

// Refuses or configures the connection in a fixed order: peer check, allowed classes, exported
// handler, context exporter, invalidation handler, and then checkIn, so everything is in place
// when the connection is checked in. A refused connection returns before its invalidation handler
// is set and therefore cannot trigger lastConnectionGone.
bool WallpaperXPCConfiguration::accept(const std::shared_ptr<host::ExtensionChannel>& connection) {
    const auto peer = connection->connection()->peer();
    const auto service = environment().serviceExecutable.value_or(host::wallpaperServiceExecutable());
    std::optional<std::string> refusal;
    if (!peer) {
        refusal = "the connection has no peer";
    } else if (peer->uid != ::getuid()) {
        refusal = "the peer runs as another user";
    } else {
        // Reached only when the user matches; an empty result means the executable was accepted, a
        // string is the reason to refuse.
        refusal = host::checkProcessExecutable(peer->pid, service);
    }
    if (refusal) {
        extensionLog("XPC refused from pid " + std::to_string(peer ? peer->pid : 0) + ": " + *refusal);
        connection->invalidate();
        return false;
    }

    // Payload classes are admitted by looking up their names in the registry now, so the framework
    // has to be open already. A missing class is recorded and left out of the allowed set, but the
    // connection is still accepted.
    host::AllowedClasses allowed;
    std::vector<std::string> missing;
    for (const auto name : host::objc::wallpaperPayloadClassNames) {
        if (host::objc::ClassRegistry::shared().lookUp(std::string(name))) {
            allowed.emplace(name);
        } else {
            missing.emplace_back(name);
        }
    }
    recordMissingPayloadClasses(missing);
    for (const auto name : host::objc::basicClassNames) {
        allowed.emplace(name);
    }

    auto handler = std::make_shared<WallpaperXPCHandler>(environment().handler);
    handler->exportOn(*connection, allowed);
    connection->setContextExporter([](std::uint32_t context) {
        return platform::ui::RemoteLayerContexts::shared().exportContext(context);
    });
    // The channel stores this handler, so a strong pointer captured in it would make the channel
    // keep itself alive.
    std::weak_ptr<host::ExtensionChannel> weak = connection;
    connection->setInvalidationHandler([weak] {
        extensionLog("XPC invalidated");
        // The list is main-thread state, so the removal is posted there instead of being done
        // inside the invalidation callback.
        onMain([weak] {
            auto& list = principalState().hostConnections;
            const auto gone = weak.lock();
            list.erase(std::remove_if(list.begin(), list.end(),
                                      [&](const auto& listed) { return !gone || listed == gone; }),
                       list.end());
            if (list.empty() && environment().lastConnectionGone) {
                environment().lastConnectionGone();
            }
        });
    });
    host::ExtensionHostConnection::checkIn(connection);
    // The job holds strong references until the lists take over. Until it has run, exportToHosts
    // and the invalidations do not reach this connection.
    onMain([connection, handler] {
        principalState().hostConnections.push_back(connection);
        principalState().handlers.push_back(handler);
    });
    extensionLog("XPC accepted from pid " + std::to_string(peer->pid));
    return true;
}

// A wallpaper without a context is skipped. A failed send is logged and the loop goes on, so one
// broken host does not keep the context from the others.
void exportToHosts(const HostedWallpaper& wallpaper) {
    const auto& context = wallpaper.context();
    if (!context) {
        return;
    }
    context->publishIfChanged();
    for (const auto& connection : principalState().hostConnections) {
        if (!connection->sendContext(context->contextId())) {
            extensionLog("context " + std::to_string(context->contextId()) +
                         " could not be sent to the system");
        }
    }
}

// A display whose still cannot be loaded keeps the contents its layer already has, so a failed
// read does not blank the wallpaper. The invalidation is requested even if no still was replaced.
void refreshStills() {
    for (const auto& [id, wallpaper] : hostedWallpapers()) {
        if (auto still = loadStill(wallpaper->info.displayID)) {
            wallpaper->still()->setContents(
                std::make_shared<const platform::graphics::Image>(std::move(*still)));
        }
    }
    requestSnapshotInvalidation();
}

// Sends at once when the last send is at least 10 s old, otherwise leaves the work to one delayed
// job. Sent at 0 s, a request at 3 s arms a job for 7 s later; one at 6 s finds it pending and
// adds nothing; at 10 s the job calls this function again, which sends and starts a new interval.
void requestSnapshotInvalidation() {
    auto& state = principalState();
    auto& clock = principalClock();
    const auto now = clock.now();
    const auto interval = std::chrono::duration_cast<core::Clock::Duration>(
        std::chrono::duration<double>(snapshotInvalidationInterval));
    if (state.lastSnapshotInvalidation && now - *state.lastSnapshotInvalidation < interval) {
        if (!state.pendingSnapshotInvalidation.isValid() || state.pendingSnapshotInvalidation.isCancelled()) {
            const auto wait = interval - (now - *state.lastSnapshotInvalidation);
            // A done flag marks the job fired, so a later request may arm a new one.
            state.pendingSnapshotInvalidation = clock.callAfter(wait, [] {
                // The clock's callback hops to the main thread because the state belongs there.
                // The handle is cleared before the new request, which could otherwise take this
                // fired job for a pending one and arm nothing.
                onMain([] {
                    principalState().pendingSnapshotInvalidation = core::WorkHandle();
                    requestSnapshotInvalidation();
                });
            });
        }
        return;
    }
    // Set before sending, so a request made during the send already falls under the limit. The
    // interval starts even when the host list is empty.
    state.lastSnapshotInvalidation = now;
    if (environment().sendInvalidations) {
        environment().sendInvalidations();
    } else {
        sendToEveryHost();
    }
}

} // namespace marivolt::extension
