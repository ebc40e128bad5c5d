#pragma once

// The agent executable's application delegate: when launching finishes it starts crash reporting
// and analytics, listens for the main application's request that outdated agents quit, and starts
// either the agent (players, status item, trackers, the readiness listener) or the renderer that
// serves the system wallpaper extension. Main thread only.

#include "Platform/core/SignalSource.hpp"
#include "Platform/reactive/Reactive.hpp"

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace marivolt {
class WallpaperAgentListener;
}

namespace marivolt::wallpaper {

class ExtensionCrashRecovery;
class WallpaperRendererService;

class AppDelegate : public std::enable_shared_from_this<AppDelegate> {
public:
    static constexpr const char* rendererPIDKey = "wallpaperRendererPID";
    static constexpr const char* rendererLaunchedAtKey = "wallpaperRendererLaunchedAt";
    static constexpr std::chrono::seconds recoveryCheckDelay{5};

    AppDelegate();
    ~AppDelegate();

    void applicationDidFinishLaunching();
    void startRenderer();
    // The object of a termination request (nullopt when it carried none).
    void handleTerminationRequest(const std::optional<std::string>& object);
    void applicationWillTerminate();
    bool applicationSupportsSecureRestorableState() const { return true; }

    // Removes the renderer's two status keys when they name this process (a value of 1 or more
    // equal to its identifier); true when it removed them.
    static bool removeOwnRendererKeys();

private:
    void observeTerminationRequests();
    void startAgent();
    void terminate();

    platform::reactive::Cancellables cancellables_;
    std::unique_ptr<WallpaperAgentListener> agentListener_;
    std::shared_ptr<WallpaperRendererService> rendererService_;
    std::shared_ptr<ExtensionCrashRecovery> extensionRecovery_;
    std::optional<platform::core::SignalSource> terminationSource_;
    std::uint64_t terminationReceiver_ = 0;
    std::vector<std::shared_ptr<void>> started_; // what the seams made, kept for the process
};

} // namespace marivolt::wallpaper
