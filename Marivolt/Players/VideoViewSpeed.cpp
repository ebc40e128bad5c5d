// The video view's playback speed changes and its eased rate ramps.

#include "Marivolt/Players/VideoView.hpp"

#include "Marivolt/PlayerManager/PlaybackSpeed.hpp"
#include "Platform/core/Cancellation.hpp"
#include "Platform/core/MainExecutor.hpp"

#include <algorithm>
#include <chrono>

namespace marivolt {

namespace core = platform::core;
namespace media = platform::media;

namespace {

// One step of a ramp: about 60 rate changes a second.
constexpr auto rampStep = std::chrono::milliseconds(16);

} // namespace

// Returns true when the clamped speed is in force, also when it already was. It returns false for
// a disposed view, or when the frame-rate cap applies to the loaded source and no composition
// template exists. That refusal comes before playbackSpeed_ is written, so a failed change leaves
// the old speed standing.
bool VideoView::setPlaybackSpeed(double speed) {
    if (isDisposed_) {
        return false;
    }
    double clamped = PlaybackSpeed::clamped(speed);
    if (clamped == playbackSpeed_) {
        return true;
    }
    if (player_ && capApplies(sourceFrameRate_, clamped) && !compositionTemplate_) {
        reportPlaybackError(
            "This playback speed is unavailable because its frame-rate limit could not be prepared.");
        return false;
    }
    playbackSpeed_ = clamped;
    // Neither call takes the speed as an argument, so the new value is stored before them.
    updatePlaybackComposition();
    applyPlaybackComposition();
    if (player_) {
        player_->setDefaultRate(static_cast<float>(clamped));
        // A running ramp reads the speed afresh at every step and lands on it.
        if (wantsPlayback_ && !isRamping()) {
            player_->setRate(static_cast<float>(clamped));
        }
    }
    return true;
}

void VideoView::rampRate(const LockRamp& ramp, std::function<void()> completion) {
    if (isDisposed_) {
        return;
    }
    // Cancelling first keeps two loops from setting the same player's rate in turn. A ramp that
    // sees its cancellation returns without calling its completion.
    cancelRamp();
    bool upward = ramp.direction == LockRamp::Direction::up;
    // Without a player there is no rate to ease, so the end state is applied at once and the
    // completion runs before this method returns.
    if (!player_) {
        if (upward) {
            play();
        } else {
            pause();
        }
        if (completion) {
            completion();
        }
        return;
    }
    float startRate = player_->rate();
    if (upward) {
        wantsPlayback_ = true;
    } else {
        wantsPlayback_ = false;
        pendingPlay_ = false;
        // The negated test also catches a NaN rate, along with zero and negative ones. There is
        // nothing to fade then, so the player is paused directly.
        if (!(startRate > 0)) {
            player_->pause();
            if (completion) {
                completion();
            }
            return;
        }
    }
    rampTask_ = core::spawn(
        core::MainExecutor::shared(),
        runRamp(weakSelf(), player_, &clock(), ramp, std::move(completion), startRate, clock().wallNow()));
}

// The view and its player are held weakly and taken up again at every step, so a view that goes
// away ends its ramp silently.
core::Task<void> VideoView::runRamp(std::weak_ptr<VideoView> weakView,
                                    std::weak_ptr<media::QueuePlayer> weakPlayer, core::Clock* clock,
                                    LockRamp ramp, std::function<void()> completion, float startRate,
                                    core::Clock::WallTime start) {
    bool upward = ramp.direction == LockRamp::Direction::up;
    for (;;) {
        if (co_await core::taskIsCancelled()) {
            co_return;
        }
        // Progress comes from elapsed time and not from counted steps, so a late wake-up moves
        // further along the curve and does not lengthen the ramp.
        double elapsed = std::chrono::duration<double>(clock->wallNow() - start).count();
        {
            // The strong references end with this block, before the sleep, so a sleeping ramp does
            // not keep the view or the player alive.
            auto view = weakView.lock();
            auto player = weakPlayer.lock();
            if (!view || !player) {
                co_return;
            }
            if (elapsed >= ramp.duration) {
                break;
            }
            float level = static_cast<float>(ramp.value(elapsed));
            // With a level of 0.25, an upward ramp from 0.5 to a speed of 1.5 gives 0.5 + 1.0 *
            // 0.25 = 0.75, and a downward one from 1.5 gives 0.375.
            float rate = upward ? startRate + (static_cast<float>(view->playbackSpeed_) - startRate) * level
                                : startRate * level;
            // The floor applies while the ramp runs; the actual stop is the pause after the loop.
            player->setRate(std::max(rate, minimumRampRate));
        }
        try {
            co_await core::sleepFor(rampStep, *clock);
        } catch (const core::CancellationError&) {
            // The check at the top of the loop ends the ramp.
        }
    }

    if (co_await core::taskIsCancelled()) {
        co_return;
    }
    auto view = weakView.lock();
    if (!view || view->isDisposed_) {
        co_return;
    }
    // Cleared before the completion runs, so a ramp started from the completion is not wiped out
    // by this reset.
    view->rampTask_ = {};
    if (auto player = view->player_) {
        if (upward) {
            player->setRate(static_cast<float>(view->playbackSpeed_));
        } else {
            player->pause();
        }
    }
    if (completion) {
        completion();
    }
}

} // namespace marivolt
