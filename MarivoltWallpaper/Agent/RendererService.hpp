#pragma once

// What the renderer's start-up wires around the renderer service (ExtensionBridge): the crash
// recovery that brings the extension back after its last session closed, and (in agent mode) the
// drain of the extension's health reports.

#include "MarivoltWallpaper/ExtensionBridge/ExtensionCrashRecovery.hpp"
#include "MarivoltWallpaper/ExtensionBridge/ExtensionHealthDrain.hpp"
#include "Platform/core/Clock.hpp"

#include <chrono>
#include <functional>
#include <memory>

namespace marivolt::wallpaper {

class WallpaperRendererService;

// Wires the renderer's service and crash recovery together: the recovery has clients while the
// service has a session; a settled recovery runs the service's idle check; a session opening
// cancels the recovery; the last session closing schedules a check after `recheckDelay`, unless
// that session released every display it held (the extension was stopped, not lost: the service's
// idle check alone runs); the service going idle calls `terminate` unless a recovery is pending.
// Both are held weakly.
void connectRendererRecovery(
    const std::shared_ptr<WallpaperRendererService>& service,
    const std::shared_ptr<ExtensionCrashRecovery>& recovery, std::function<void()> terminate,
    platform::core::Clock::Duration recheckDelay = ExtensionCrashRecovery::firstCheckDelay);

} // namespace marivolt::wallpaper
