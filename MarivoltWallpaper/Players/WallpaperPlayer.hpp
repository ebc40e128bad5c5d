#pragma once

#include "Marivolt/Model/PlaybackMode.hpp"
#include "Marivolt/Model/PlayerConfiguration.hpp"
#include "Marivolt/Model/PlaylistItem.hpp"
#include "MarivoltWallpaper/Model/PlayerModel.hpp"
#include "MarivoltWallpaper/Players/CoverageMonitor.hpp"
#include "MarivoltWallpaper/Players/DisplayScreen.hpp"
#include "MarivoltWallpaper/Players/PlayerView.hpp"
#include "MarivoltWallpaper/Players/PlayerWindow.hpp"
#include "MarivoltWallpaper/Players/SnapshotSink.hpp"
#include "Platform/core/Clock.hpp"
#include "Platform/core/TaskHandle.hpp"
#include "Platform/core/WorkHandle.hpp"
#include "Platform/reactive/Reactive.hpp"
#include "Platform/system/SystemEvents.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>

namespace platform::system {
class SystemEvents;
}

namespace marivolt {
class PlaybackStore;
class PlaybackSpeedPreferences;
class SharedSettings;
} // namespace marivolt

namespace marivolt::wallpaper {

class PowerPlaybackMonitor;

// The player of one display: shows the display's model through its player view in its own
// desktop-level window (or, in renderer mode, for the extension bridge), decides what is shown
// (desktop item, Lock Screen item while hosted locked or idle, still images), when it moves (one
// pause decision over sleep, display sleep, occlusion, power, switch-off, hosting and still
// images), and when the queue moves on (loop counts and timers; only the primary player writes
// the queue). Main thread only; make it with make(), end it with destroy().
class MarivoltPlayer : public std::enable_shared_from_this<MarivoltPlayer> {
public:
    using Clock = platform::core::Clock;

    // What the player reads, hears from and draws with; each absent part is the process's own.
    struct Environment {
        const PlaybackStore* store = nullptr;
        const SharedSettings* settings = nullptr;
        PowerPlaybackMonitor* powerMonitor = nullptr;
        // Per-wallpaper speeds; the application group's when absent and `noSpeedPreferences` is off.
        std::shared_ptr<PlaybackSpeedPreferences> speedPreferences;
        bool noSpeedPreferences = false;
        std::shared_ptr<platform::system::SystemEvents> systemEvents;
        std::shared_ptr<CoverageMonitor> coverageMonitor;
        std::shared_ptr<SnapshotSink> snapshotSink;
        std::function<std::unique_ptr<PlayerWindow>(const DisplayScreen&)> makeWindow;
        std::function<std::shared_ptr<PlayerView>(const std::string& id, bool capturesSnapshots)>
            makePlayerView;
        // Whether the display (by number) is asleep now; nullopt when the system cannot tell.
        std::function<std::optional<bool>(std::uint32_t)> isDisplayAsleep;
        // The window frame (toolkit coordinates, origin top left) of a model's screen frame (origin
        // bottom left of the primary display, y up); by default flipped over the primary display.
        std::function<platform::graphics::Rect(const platform::graphics::Rect&)> windowFrame;
        Clock* clock = nullptr;
    };

    static std::shared_ptr<MarivoltPlayer> make(const DisplayScreen& screen,
                                                std::shared_ptr<PlayerModel> model, bool isPrimary,
                                                bool presentsWindow);
    static std::shared_ptr<MarivoltPlayer> make(const DisplayScreen& screen,
                                                std::shared_ptr<PlayerModel> model, bool isPrimary,
                                                bool presentsWindow, Environment environment);
    // A screen frame with its origin at the bottom left of the primary display (y up) as a
    // toolkit frame (origin top left, y down), given the primary display's height.
    static platform::graphics::Rect windowFrameFor(const platform::graphics::Rect& screenFrame,
                                                   double primaryHeight);
    ~MarivoltPlayer();
    MarivoltPlayer(const MarivoltPlayer&) = delete;
    MarivoltPlayer& operator=(const MarivoltPlayer&) = delete;

    // The coordinator's calls.
    void destroy();
    void updateScreen(const DisplayScreen& screen);
    void resetAdvanceTracking(std::optional<std::pair<int, std::optional<double>>> restoring);
    bool isPrimary = false;
    bool advancesLockScreenQueue = false;
    void triggerSnapshotCapture();

    // The extension bridge's calls.
    void beginRemoteHosting();
    void endRemoteHosting();
    void setHostMode(const std::string& mode, const std::optional<std::string>& appearance);
    bool isHostSuspended = false;
    bool needsPlaybackVerification = false;
    platform::core::Task<std::optional<platform::graphics::Image>> lockScreenSnapshot(int maxWidth,
                                                                                      int maxHeight);

    // The pause decision and its parts.
    void updatePausedState(bool forcePause);
    bool isPlaybackActive(const PlayerConfiguration& configuration) const;
    bool shouldPause(const PlayerConfiguration& configuration) const;
    bool shouldBePlaying() const;
    std::optional<std::string> powerPauseReason() const;
    std::optional<std::uint32_t> displayID() const { return currentScreen_.displayID; }
    void clearMissedDisplaySleepIfAwake();
    void startWakeCheck();
    void startCoverageObservation(const std::shared_ptr<CoverageMonitor>& monitor);
    void updateHostedCoverage();
    void stopCoverageObservation();

    // Surfaces and advance.
    PlaylistItem surfaceContent(bool forLockScreen) const;
    bool showsLockScreenSurface() const;
    bool usesLockScreenQueue() const;
    bool showsStillImage() const;
    PlaybackMode playbackMode(const PlayerConfiguration& configuration) const;
    std::optional<double> timedAdvanceInterval() const;
    void updateAdvanceTimer(bool paused);
    void handleLoopCompleted();
    void advanceQueue();
    void healStaleQueue(PlayerQueue& queue) const;
    void setPlaybackState(PlaybackState state);
    void applyPlaybackSpeed();
    void updateWindowVisibility();

    // State, for the coordinator, the bridge and tests.
    const std::string& id() const { return id_; }
    bool isDestroyed() const { return isDestroyed_; }
    const std::shared_ptr<PlayerView>& playerView() const { return playerView_; }
    PlayerWindow& window() const { return *window_; }
    const DisplayScreen& currentScreen() const { return currentScreen_; }
    const std::shared_ptr<PlayerModel>& model() const { return model_; }
    const std::string& hostMode() const { return hostMode_; }
    bool isHosted() const { return remoteHostCount_ > 0; }
    bool presentsWindow() const { return presentsWindow_; }
    bool isSystemAsleep() const { return isSystemAsleep_; }
    bool isDisplayAsleep() const { return isDisplayAsleep_; }
    bool hasWakeCheck() const { return wakeCheckTask_.isValid(); }
    int loopCount() const { return loopCount_; }
    std::optional<double> advanceInterval() const { return advanceInterval_; }
    std::optional<double> remainingAdvanceTime() const { return remainingAdvanceTime_; }
    bool hasAdvanceTimer() const { return advanceTimer_.isValid(); }
    const std::optional<PlaylistItem>& loadedContent() const { return loadedContent_; }
    bool hasParkedTracking() const { return parkedTracking_.has_value(); }
    platform::reactive::Published<bool> isOccluded{false};

private:
    struct ParkedTracking {
        PlaylistItem content;
        int loopCount = 0;
        std::optional<double> remaining;
    };

    MarivoltPlayer(const DisplayScreen& screen, std::shared_ptr<PlayerModel> model, bool isPrimary,
                   bool presentsWindow, Environment environment);
    void start();
    void setupObservers();
    void setupBindings();
    void enableSnapshotObserver();
    void updateResolvedContent(bool parkCurrent);
    void handleWindowOcclusionChange();
    void handleSystemEvent(platform::system::SystemEvent event);
    void later(std::function<void(MarivoltPlayer&)> work);
    bool isPausedForAdvance(const PlayerConfiguration& configuration) const;
    PlayerConfiguration configuration() const;
    Clock& clock() const;
    void logInfo(const std::string& message) const;
    void logWarn(const std::string& message) const;
    void logError(const std::string& message) const;

    Environment env_;
    platform::reactive::Cancellables cancellables_;
    std::optional<platform::reactive::AnyCancellable> snapshotCancellable_;
    int loopCount_ = 0;
    platform::core::WorkHandle advanceTimer_;
    std::optional<double> advanceInterval_;
    std::optional<Clock::TimePoint> nextAdvanceAt_;
    std::optional<double> remainingAdvanceTime_;
    bool isDestroyed_ = false;
    bool isSystemAsleep_ = false;
    bool isDisplayAsleep_ = false;
    bool isScreenLocked_ = false;
    platform::core::TaskHandle<void> wakeCheckTask_;
    int remoteHostCount_ = 0;
    std::shared_ptr<CoverageMonitor> coverageMonitor_;
    std::optional<platform::reactive::AnyCancellable> coverageObservation_;
    std::string hostMode_ = "default";
    std::optional<std::string> hostAppearance_;
    bool rampsAtLockBoundary_ = false;
    std::optional<PlaylistItem> loadedContent_;
    std::optional<ParkedTracking> parkedTracking_;
    std::optional<PlaybackMode> trackedPlaybackMode_;
    std::shared_ptr<PlayerView> playerView_;
    std::unique_ptr<PlayerWindow> window_;
    bool presentsWindow_;
    std::string id_;
    std::shared_ptr<PlayerModel> model_;
    DisplayScreen currentScreen_;
    bool restartOnPlay_ = false;
    platform::core::TaskHandle<void> occlusionDebounceTask_;
    std::set<std::uint32_t> lastCoveredDisplays_;
};

} // namespace marivolt::wallpaper
