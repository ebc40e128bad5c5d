// The one pause decision of a player and everything that feeds it: system and display sleep,
// the screen lock, the occlusion of its own window (hidden pauses half a second later, visible
// resumes at once), power, the per-display switch-off, still images, hosting by the system
// wallpaper extension with its modes, suspension and coverage, and the repair of playback that
// did not resume after a wake.

#include "Marivolt/AgentControl/SharedSettings.hpp"
#include "Marivolt/Model/PlaybackStore.hpp"
#include "MarivoltWallpaper/Players/PowerPlaybackMonitor.hpp"
#include "MarivoltWallpaper/Players/WallpaperPlayer.hpp"
#include "Platform/core/Executor.hpp"
#include "Platform/core/MainExecutor.hpp"

namespace marivolt::wallpaper {

using platform::core::MainExecutor;
using platform::core::Task;
using platform::system::SystemEvent;
using namespace std::chrono_literals;

namespace {
const char* flag(bool value) {
    return value ? "true" : "false";
}
} // namespace

// MARK: The decision

void MarivoltPlayer::updatePausedState(bool forcePause) {
    if (isDestroyed_) {
        return;
    }
    logInfo(std::string("Updating paused state, forcePause=") + flag(forcePause));
    auto config = configuration();
    // A false hold does not yet mean playback: a player that the user paused or stopped still
    // reaches the pausing branch below, because isPlaybackActive is tested separately.
    const bool hold = forcePause || shouldPause(config);
    // The window's occlusion is watched only while it could decide: a player paused by the user,
    // sleep, power, a switch-off or hosting does no periodic work for it.
    if (window_) {
        // These are the terms of shouldPause without isOccluded. Leaving it out matters: if being
        // hidden switched the watching off, the change back to visible would go unnoticed and the
        // player would stay paused.
        window_->setOcclusionWatching(isPlaybackActive(config) && !isSystemAsleep_ && !isDisplayAsleep_ &&
                                      !config.isExcluded(model_->id) && !isHostSuspended &&
                                      !powerPauseReason().has_value() && !showsStillImage());
    }
    // The timer is also held when playback is active only because of the host mode. A user-paused
    // player in mode "locked" has hold == false, so it plays, but its playbackState is not playing
    // and the timer stays held.
    updateAdvanceTimer(hold || config.playbackState != PlaybackState::playing);
    if (!hold && isPlaybackActive(config)) {
        // lockRampResume returns false when it cannot ramp or when the video already runs at full
        // rate. The plain switch to playing then does the work, and it also clears the view's
        // paused flag.
        if (!(rampsAtLockBoundary_ && playerView_->lockRampResume())) {
            playerView_->setPlaybackState(PlaybackState::playing);
        }
        // This method runs on many events, so the handle is tested to keep a running check from
        // being restarted, with its waiting time, on each of them.
        if (needsPlaybackVerification && !wakeCheckTask_.isValid()) {
            startWakeCheck();
        }
        return;
    }
    // A forced pause, as used for system and display sleep, skips the ramp and stops the view at
    // once.
    if (rampsAtLockBoundary_ && !forcePause) {
        playerView_->lockRampPause();
    } else {
        playerView_->setPaused(true);
    }
}

// Tells whether the playback state allows playing, before any reason to hold is considered. The
// user's pause applies to the desktop only: under a host in mode "locked" or "idle" a paused
// player still plays, while a stopped one does not in any mode.
bool MarivoltPlayer::isPlaybackActive(const PlayerConfiguration& config) const {
    switch (config.playbackState) {
    case PlaybackState::playing:
        return true;
    case PlaybackState::paused:
        return isHosted() && (hostMode_ == "locked" || hostMode_ == "idle");
    case PlaybackState::stopped:
        return false;
    }
    return false;
}

// Collects the reasons to hold that do not come from the user's playback state. One is enough, and
// a new reason must be added to the occlusion-watching condition in updatePausedState too, unless
// watching should go on during it.
bool MarivoltPlayer::shouldPause(const PlayerConfiguration& config) const {
    return isSystemAsleep_ || isDisplayAsleep_ || isOccluded.get() || config.isExcluded(model_->id) ||
           isHostSuspended || powerPauseReason().has_value() || showsStillImage();
}

bool MarivoltPlayer::shouldBePlaying() const {
    auto config = configuration();
    return isPlaybackActive(config) && !shouldPause(config);
}

// Battery is tested first, so a machine on battery and in Low Power Mode reports "battery" when
// both settings are on. Each state counts only if its own setting is enabled.
std::optional<std::string> MarivoltPlayer::powerPauseReason() const {
    auto state = env_.powerMonitor->state.get();
    if (env_.settings->pauseDesktopOnBattery().get() &&
        state.source == PowerPlaybackMonitor::Source::battery) {
        return std::string("battery");
    }
    if (env_.settings->pauseDesktopInLowPowerMode().get() && state.lowPowerMode) {
        return std::string("Low Power Mode");
    }
    return std::nullopt;
}

// MARK: System observers

void MarivoltPlayer::setupObservers() {
    // The callbacks hold the player weakly, because the player keeps the window and the
    // subscription; a strong reference would form a cycle and the player would never be destroyed.
    std::weak_ptr<MarivoltPlayer> weak = weak_from_this();
    window_->onOcclusionStateChange = [weak] {
        if (auto self = weak.lock(); self && !self->isDestroyed_) {
            self->handleWindowOcclusionChange();
        }
    };
    env_.systemEvents->events()
        .sink([weak](const SystemEvent& event) {
            if (auto self = weak.lock(); self && !self->isDestroyed_) {
                self->handleSystemEvent(event);
            }
        })
        .store(cancellables_);
    // Lock events report changes only, so a player created while the screen is already locked has
    // to ask once. An empty answer leaves the fields as they were.
    if (auto locked = env_.systemEvents->isScreenLocked()) {
        isScreenLocked_ = *locked;
        if (isScreenLocked_) {
            isOccluded = true;
        }
    }
}

// Records each event in the flags first and then calls updatePausedState, which reads those flags.
// Changing that order would make the decision with the old state.
void MarivoltPlayer::handleSystemEvent(SystemEvent event) {
    switch (event) {
    case SystemEvent::willSleep:
        isSystemAsleep_ = true;
        // Besides cancelling, the handle is emptied, since updatePausedState starts a new check
        // after the wake only if the handle is not valid.
        wakeCheckTask_.cancel();
        wakeCheckTask_ = {};
        updatePausedState(true);
        break;
    case SystemEvent::didWake:
        isSystemAsleep_ = false;
        // The system can wake while the display flag is still set from a screensDidSleep whose
        // counterpart did not arrive. Without this query the flag would go on holding the player.
        clearMissedDisplaySleepIfAwake();
        // Must be set before updatePausedState, which starts the check. If something still holds
        // the player, the flag stays set and the check starts once playback is allowed.
        needsPlaybackVerification = true;
        updatePausedState(false);
        if (configuration().playbackState != PlaybackState::paused) {
            resetAdvanceTracking(std::nullopt);
        }
        break;
    case SystemEvent::screensDidSleep:
        isDisplayAsleep_ = true;
        wakeCheckTask_.cancel();
        wakeCheckTask_ = {};
        updatePausedState(true);
        break;
    case SystemEvent::screensDidWake:
        // The flag may already have been cleared by clearMissedDisplaySleepIfAwake; then there is
        // nothing left to resume here.
        if (isDisplayAsleep_) {
            isDisplayAsleep_ = false;
            needsPlaybackVerification = true;
            updatePausedState(false);
        }
        break;
    case SystemEvent::sessionDidBecomeActive:
        clearMissedDisplaySleepIfAwake();
        updatePausedState(false);
        break;
    case SystemEvent::screenLocked:
        // The lock screen covers the desktop: an unhosted window counts as hidden at once.
        isScreenLocked_ = true;
        // A hosted player takes the lock state from setHostMode instead. Treating it as hidden
        // here would pause the very picture that the host shows on the lock screen.
        if (!isHosted()) {
            occlusionDebounceTask_.cancel();
            occlusionDebounceTask_ = {};
            isOccluded = true;
            updatePausedState(false);
        }
        break;
    case SystemEvent::screenUnlocked:
        isScreenLocked_ = false;
        if (!isHosted()) {
            // The lock flag has to be cleared before this call, because the handler counts a
            // window as hidden while the screen is locked.
            handleWindowOcclusionChange();
        }
        break;
    case SystemEvent::sessionDidResignActive:
        break;
    }
}

void MarivoltPlayer::handleWindowOcclusionChange() {
    if (isHosted()) {
        return;
    }
    const bool visible = window_->isOcclusionVisible() && !isScreenLocked_;
    // The flag changes at once and only the pause decision is delayed. Should another event call
    // updatePausedState within the half second, the player pauses then.
    isOccluded = !visible;
    logInfo(std::string("Window occlusion changed to visible: ") + flag(visible));
    // Dropping the pending pause absorbs short changes: hidden at 0 ms and visible at 300 ms
    // cancels the task, and the pause due at 500 ms does not happen.
    occlusionDebounceTask_.cancel();
    occlusionDebounceTask_ = {};
    if (visible) {
        clearMissedDisplaySleepIfAwake();
        updatePausedState(false);
        return;
    }
    std::weak_ptr<MarivoltPlayer> weak = weak_from_this();
    auto* clockInUse = &clock();
    occlusionDebounceTask_ = platform::core::spawnOnMain([weak, clockInUse]() -> Task<void> {
        co_await platform::core::sleepFor(500ms, *clockInUse);
        if (auto self = weak.lock(); self && !self->isDestroyed_) {
            self->occlusionDebounceTask_ = {};
            self->updatePausedState(false);
        }
    });
}

// Clears a display-sleep flag left behind by a wake event that did not arrive. Only an answer
// equal to false from the environment clears it, and without a display ID there is nothing to ask.
// Callers run updatePausedState afterwards, as this only changes the flag.
void MarivoltPlayer::clearMissedDisplaySleepIfAwake() {
    if (!isDisplayAsleep_ || !displayID()) {
        return;
    }
    if (env_.isDisplayAsleep(*displayID()) == false) {
        logInfo("Display reports awake; clearing missed display-sleep state");
        isDisplayAsleep_ = false;
    }
}

// MARK: Wake verification

void MarivoltPlayer::startWakeCheck() {
    wakeCheckTask_.cancel();
    std::weak_ptr<MarivoltPlayer> weak = weak_from_this();
    auto* clockInUse = &clock();
    wakeCheckTask_ = platform::core::spawnOnMain([weak, clockInUse]() -> Task<void> {
        // Ends the check: the task handle is dropped unless the check was cancelled (then a newer
        // check or a sleep owns the handle).
        auto finish = [](MarivoltPlayer& self, bool cancelled) {
            if (!cancelled) {
                self.wakeCheckTask_ = {};
            }
        };
        // Each round waits 3 s and probes for 600 ms, so three stalled rounds take about 10.8 s.
        // Each stall rebuilds the renderer, and the next round judges the result.
        for (int attempt = 1;; ++attempt) {
            try {
                co_await platform::core::sleepFor(3s, *clockInUse);
            } catch (const platform::core::CancellationError&) {
                co_return;
            }
            auto self = weak.lock();
            if (!self || self->isDestroyed_) {
                co_return;
            }
            // Playback was paused in the meantime. needsPlaybackVerification stays set, so the
            // next updatePausedState that resumes starts a fresh check.
            if (!self->shouldBePlaying()) {
                finish(*self, false);
                co_return;
            }
            auto view = self->playerView_;
            // Released so that the probe does not keep the player alive. The view is held
            // separately because the probe runs on it.
            self.reset();
            const bool stalled = co_await view->isStalled(600ms);
            // isStalled turns a cancellation into false, which would look like healthy playback,
            // so the cancellation is asked for separately.
            const bool cancelled = co_await platform::core::taskIsCancelled();
            self = weak.lock();
            if (!self || self->isDestroyed_ || cancelled) {
                co_return;
            }
            if (!stalled) {
                // The probe also returns false for a paused view, which proves nothing.
                // Verification counts as done only if the player should still be playing.
                if (self->shouldBePlaying()) {
                    self->needsPlaybackVerification = false;
                }
                finish(*self, false);
                co_return;
            }
            if (!self->shouldBePlaying()) {
                finish(*self, false);
                co_return;
            }
            self->logWarn("Playback stalled after wake (attempt " + std::to_string(attempt) +
                          ") - rebuilding renderer");
            self->playerView_->reloadCurrentItem();
            // The third rebuild is the last one. The flag is cleared, otherwise the next
            // updatePausedState would start another three rounds.
            if (attempt >= 3) {
                self->needsPlaybackVerification = false;
                finish(*self, false);
                co_return;
            }
        }
    });
}

// MARK: Hosting

void MarivoltPlayer::beginRemoteHosting() {
    if (isDestroyed_) {
        return;
    }
    // Hosts are counted: with two begins, only the first sets the player up and only the second
    // endRemoteHosting takes it down.
    if (remoteHostCount_++ > 0) {
        return;
    }
    playerView_->setRemotelyHosted(true);
    window_->orderOut();
    occlusionDebounceTask_.cancel();
    occlusionDebounceTask_ = {};
    // From here on the flag means coverage reported by the monitor instead of occlusion of the own
    // window, so the old value must not carry over.
    isOccluded = false;
    startCoverageObservation(env_.coverageMonitor);
    updatePausedState(false);
}

void MarivoltPlayer::endRemoteHosting() {
    if (!isHosted() || isDestroyed_) {
        return;
    }
    if (--remoteHostCount_ > 0) {
        return;
    }
    stopCoverageObservation();
    isHostSuspended = false;
    hostMode_ = "default";
    hostAppearance_.reset();
    playerView_->setHostEnvironment("default", std::nullopt);
    playerView_->setRemotelyHosted(false);
    // The parked view is discarded only after the content has been updated, so that it is still in
    // place while the desktop content is chosen.
    updateResolvedContent(false);
    playerView_->discardParked();
    parkedTracking_.reset();
    applyPlaybackSpeed();
    updateWindowVisibility();
    if (presentsWindow_) {
        // The window starts as visible and plays at once; what it really reports is read 500 ms
        // later. The delayed block checks for hosting again, because a new host may have taken
        // over by then.
        isOccluded = false;
        updatePausedState(false);
        std::weak_ptr<MarivoltPlayer> weak = weak_from_this();
        platform::core::postAfter(
            MainExecutor::shared(), 500ms,
            [weak] {
                auto self = weak.lock();
                if (!self || self->isDestroyed_ || self->isHosted()) {
                    return;
                }
                self->isOccluded = !self->window_->isOcclusionVisible() || self->isScreenLocked_;
                self->updatePausedState(false);
            },
            clock());
    } else {
        // With no window of its own and no host, nothing shows the player, so it counts as hidden
        // and pauses.
        isOccluded = true;
        updatePausedState(false);
    }
}

void MarivoltPlayer::setHostMode(const std::string& mode, const std::optional<std::string>& appearance) {
    if (isDestroyed_ || (mode == hostMode_ && appearance == hostAppearance_)) {
        return;
    }
    // True when exactly one side is "locked": "default" to "locked" and "locked" to "idle" cross
    // the boundary, "default" to "idle" does not.
    const bool crossing = (hostMode_ == "locked") != (mode == "locked");
    const bool modeChanged = mode != hostMode_;
    if (modeChanged) {
        logInfo("Host mode changed to: " + mode);
    }
    hostMode_ = mode;
    hostAppearance_ = appearance;
    playerView_->setHostEnvironment(mode, appearance);
    if (!modeChanged) {
        return;
    }
    auto content = surfaceContent(showsLockScreenSurface());
    // A ramp suits only content that stays on both sides of the lock boundary; different content
    // is exchanged by a fade. The flag lasts for the calls below and is reset at the end, so later
    // pauses are immediate.
    rampsAtLockBoundary_ =
        crossing && loadedContent_ == content && !isHostSuspended && !isSystemAsleep_ && !isDisplayAsleep_;
    updateResolvedContent(true);
    updateHostedCoverage();
    // updateHostedCoverage decides only when the coverage changed, so this call is needed for the
    // other cases. A second decision in a row does no harm: the ramp methods recognise a ramp that
    // has already begun.
    updatePausedState(false);
    applyPlaybackSpeed();
    rampsAtLockBoundary_ = false;
}

// Stops an earlier observation first, so that each subscribe is matched by one unsubscribe on the
// same monitor, which coverageMonitor_ remembers for that purpose.
void MarivoltPlayer::startCoverageObservation(const std::shared_ptr<CoverageMonitor>& monitor) {
    if (!isHosted() || isDestroyed_ || !monitor) {
        return;
    }
    stopCoverageObservation();
    coverageMonitor_ = monitor;
    monitor->subscribe();
    std::weak_ptr<MarivoltPlayer> weak = weak_from_this();
    coverageObservation_ = monitor->coveredDisplays().sink([weak](const std::set<std::uint32_t>& covered) {
        if (auto self = weak.lock()) {
            self->lastCoveredDisplays_ = covered;
            self->updateHostedCoverage();
        }
    });
}

// Coverage counts in mode "default" only; in other modes the display is treated as uncovered. With
// displays 1 and 5 covered, a player on display 5 pauses in "default" and resumes when the mode
// becomes "locked". An unknown display counts as uncovered.
void MarivoltPlayer::updateHostedCoverage() {
    if (!isHosted() || isDestroyed_) {
        return;
    }
    bool covered = false;
    if (hostMode_ == "default") {
        covered = displayID() && lastCoveredDisplays_.count(*displayID()) != 0;
    }
    if (covered == isOccluded.get()) {
        return;
    }
    isOccluded = covered;
    logInfo(std::string("Hosted display coverage changed: covered=") + flag(covered) + " mode=" + hostMode_);
    updatePausedState(false);
}

// Can be called repeatedly: the monitor pointer is reset after unsubscribing, so a second call
// does not unsubscribe again.
void MarivoltPlayer::stopCoverageObservation() {
    coverageObservation_.reset();
    lastCoveredDisplays_.clear();
    if (coverageMonitor_) {
        coverageMonitor_->unsubscribe();
        coverageMonitor_.reset();
    }
}

} // namespace marivolt::wallpaper
