#pragma once

// The extension's principal: the start-up of the extension process (open the system's private
// wallpaper framework, publish the held displays, follow the agent's stills), the acceptance of
// each connection from the system's wallpaper service, the bookkeeping of missing payload
// classes, and the snapshot invalidations the extension asks of the system, at most one per
// 10 seconds.
//
// Acceptance checks the peer: only a process of this user whose executable, read through a
// pidfd, is the system's wallpaper service under the system root is served; any other
// connection is logged and invalidated.

#include "MarivoltWallpaperExtension/WallpaperXPCHandler.hpp"
#include "Platform/core/Clock.hpp"
#include "Platform/core/WorkHandle.hpp"
#include "Platform/host/ExtensionChannel.hpp"

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace marivolt::extension {

inline constexpr const char* privateFrameworkPath =
    "/System/Library/PrivateFrameworks/WallpaperExtensionKit.framework/WallpaperExtensionKit";
inline constexpr double snapshotInvalidationInterval = 10.0;

// "<application group>.stillsChanged".
std::string stillsChangedNotificationName();

// The process-wide state of the principal (main thread only).
struct PrincipalState {
    std::vector<std::shared_ptr<platform::host::ExtensionChannel>> hostConnections;
    std::optional<platform::core::Clock::TimePoint> lastSnapshotInvalidation;
    platform::core::WorkHandle pendingSnapshotInvalidation;
    std::vector<std::shared_ptr<WallpaperXPCHandler>>
        handlers; // one per accepted connection, kept for the process
};
PrincipalState& principalState();

struct PrincipalEnvironment {
    // The invalidation limit's time; the continuous clock (which counts sleep) by default.
    platform::core::Clock* clock = nullptr;
    // The private framework; its path under the system root by default.
    std::optional<std::filesystem::path> frameworkPath;
    // The only executable a host may run; the installed wallpaper service by default.
    std::optional<std::filesystem::path> serviceExecutable;
    // Sends one invalidation to every host connection (tests replace it).
    std::function<void()> sendInvalidations;
    // What each accepted connection's handler is made with.
    WallpaperXPCHandler::Environment handler;
    // Main thread, after an accepted connection ended and none is left (the executable quits).
    std::function<void()> lastConnectionGone;
};
// Replaces the environment (before start-up; tests).
void setPrincipalEnvironment(PrincipalEnvironment environment);

class MarivoltWallpaperExtension {
public:
    // The start-up: opens the framework (logs "init pid=<pid>" or "init: WallpaperExtensionKit
    // unavailable"), posts the held displays' publication, installs refreshStills as the stills
    // handler and registers for the stills-changed notification.
    MarivoltWallpaperExtension();
};

// The connection the wallpaper service handed this process (descriptor
// "MARIVOLT_EXTENSION_HOST_FD"), not yet checked or resumed: acceptance checks its peer. Throws
// platform::host::ExtensionHostConnectionError when there is none.
std::shared_ptr<platform::host::ExtensionChannel> adoptHostConnection();

class WallpaperXPCConfiguration {
public:
    // Configures, resumes and lists a connection from the system; false (logged, invalidated)
    // for a peer that is not the wallpaper service.
    static bool accept(const std::shared_ptr<platform::host::ExtensionChannel>& connection);
};

// Main thread: the wallpaper's context, with every context its newest frame hosts, sent again to
// every system host (published first, so the export lists what it hosts now). A host holds only
// the contexts it was sent: a renderer context attached after the acquire's reply went out
// reaches the system through this.
void exportToHosts(const HostedWallpaper& wallpaper);

// Main thread: new stills into every hosted wallpaper's still layer, then an invalidation.
void refreshStills();
// Main thread: asks the system hosts to drop their snapshots, at most once per 10 seconds; a
// request within the limit arms one trailing invalidation.
void requestSnapshotInvalidation();
// Keeps "wallpaperExtensionIncompatibleOS" and the "incompatible_os" marker (once per version).
void recordMissingPayloadClasses(const std::vector<std::string>& missing);

} // namespace marivolt::extension
