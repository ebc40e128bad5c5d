// How long an item plays and when the queue moves on: loop counting, the timed-advance timer that
// keeps its remaining time across pauses, stepping and healing the queue, and the global
// playback state. Only the primary player keeps a timer and writes the queue.

#include "Marivolt/Model/PlaybackStore.hpp"
#include "MarivoltWallpaper/Players/PowerPlaybackMonitor.hpp"
#include "MarivoltWallpaper/Players/WallpaperPlayer.hpp"
#include "Platform/core/Executor.hpp"
#include "Platform/core/MainExecutor.hpp"

#include <algorithm>
#include <cmath>

namespace marivolt::wallpaper {

using platform::core::MainExecutor;

namespace {

std::chrono::nanoseconds toDuration(double seconds) {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::duration<double>(seconds));
}

// One step of a queue: on to the next item, back to the first when looping, else stay.
void step(PlayerQueue& queue, bool isLooping) {
    if (queue.items.empty()) {
        return;
    }
    // With three items last is 2: index 1 moves to 2, and index 2 goes to 0 when looping or stays
    // at 2.
    const auto last = static_cast<std::int64_t>(queue.items.size()) - 1;
    if (queue.index < last) {
        queue.index += 1;
    } else if (isLooping) {
        queue.index = 0;
    }
}

} // namespace

// A surface without a queue counts as playing its item for one loop.
PlaybackMode MarivoltPlayer::playbackMode(const PlayerConfiguration& configuration) const {
    auto surface = configuration.surface(model_->id, usesLockScreenQueue());
    if (auto queue = configuration.queue(surface)) {
        return queue->playbackMode;
    }
    return PlaybackMode::loops(1);
}

// Seconds until the queue should move on by timer, or nullopt when no timer applies. A duration
// mode gives its own length for any content. In a loops mode a video gives nullopt, because
// handleLoopCompleted() counts its real loops; other content has its loops turned into time. Three
// loops of a 20 s item give 60 s, and without a usable duration 3 × 60 = 180 s.
std::optional<double> MarivoltPlayer::timedAdvanceInterval() const {
    auto mode = playbackMode(configuration());
    if (mode.isDuration()) {
        return mode.seconds();
    }
    if (!loadedContent_ || loadedContent_->type.isVideo()) {
        return std::nullopt;
    }
    double each = 60;
    if (auto d = loadedContent_->duration; d && std::isfinite(*d) && *d > 0) {
        each = *d;
    }
    return double(std::max<std::int64_t>(mode.count(), 1)) * each;
}

// Excluded displays, sleep, occlusion and power limits hold the timer just as a pause does.
// advanceQueue() tests the same conditions again when the timer fires.
bool MarivoltPlayer::isPausedForAdvance(const PlayerConfiguration& config) const {
    return config.playbackState != PlaybackState::playing || isSystemAsleep_ || isDisplayAsleep_ ||
           config.isExcluded(model_->id) || isOccluded.get() || powerPauseReason().has_value();
}

// Starts the count and the timer afresh, or carries on from a saved loop count and remaining time
// when `restoring` is given. The old timer is dropped before any early return, so a player that is
// destroyed or not primary ends up with none.
void MarivoltPlayer::resetAdvanceTracking(std::optional<std::pair<int, std::optional<double>>> restoring) {
    loopCount_ = restoring ? restoring->first : 0;
    auto config = configuration();
    trackedPlaybackMode_ = playbackMode(config);
    advanceTimer_.cancel();
    advanceTimer_ = {};
    nextAdvanceAt_.reset();
    remainingAdvanceTime_.reset();
    advanceInterval_.reset();
    if (isDestroyed_ || !isPrimary) {
        return;
    }
    auto interval = timedAdvanceInterval();
    if (!interval || !std::isfinite(*interval) || *interval <= 0) {
        return;
    }
    advanceInterval_ = interval;
    // The saved time is capped by the current interval: 45 s left over from a longer one becomes
    // 30 s if the interval is now 30 s.
    remainingAdvanceTime_ =
        (restoring && restoring->second) ? std::min(*interval, *restoring->second) : *interval;
    updateAdvanceTimer(isPausedForAdvance(config));
}

// Pausing turns the due time into remaining seconds, and resuming turns them back into a due time.
// With a 300 s interval paused after 120 s, 180 s are kept; the next firing comes 180 s after
// resuming, and later ones every 300 s. Repeated calls with the same value change nothing.
void MarivoltPlayer::updateAdvanceTimer(bool paused) {
    if (!advanceInterval_ || !isPrimary) {
        return;
    }
    if (paused) {
        // Only a running timer is converted; a second pause would otherwise overwrite the time
        // already saved with the full interval.
        if (advanceTimer_.isValid()) {
            double remaining = *advanceInterval_;
            if (nextAdvanceAt_) {
                remaining = std::chrono::duration<double>(*nextAdvanceAt_ - clock().now()).count();
            }
            // A due time already past counts as 0, so the queue advances as soon as playback
            // resumes.
            remainingAdvanceTime_ = std::max(0.0, remaining);
            advanceTimer_.cancel();
            advanceTimer_ = {};
            nextAdvanceAt_.reset();
        }
        return;
    }
    if (advanceTimer_.isValid()) {
        return;
    }
    const double interval = *advanceInterval_;
    const double delay = remainingAdvanceTime_.value_or(interval);
    nextAdvanceAt_ = clock().now() + toDuration(delay);
    remainingAdvanceTime_.reset();
    std::weak_ptr<MarivoltPlayer> weak = weak_from_this();
    auto* clockInUse = &clock();
    // The first firing comes after `delay`, later ones every `interval`.
    auto fire = [weak, interval, clockInUse] {
        if (auto self = weak.lock()) {
            // The due time is renewed before the queue moves, so a pause during the repeating
            // phase measures from the right firing.
            self->nextAdvanceAt_ = clockInUse->now() + toDuration(interval);
            self->advanceQueue();
        }
    };
    advanceTimer_ = platform::core::postAfter(
        MainExecutor::shared(), toDuration(delay),
        [weak, fire, interval, clockInUse] {
            auto self = weak.lock();
            if (!self) {
                return;
            }
            // From now on a repeating timer of the full interval keeps the beat.
            self->advanceTimer_ = platform::core::postRepeating(MainExecutor::shared(), toDuration(interval),
                                                                fire, *clockInUse);
            // Called after the repeating timer is stored, so that a reset or pause arising from
            // the advance cancels that timer instead of being undone by it.
            fire();
        },
        clock());
}

// Counts one finished loop, and advances once the mode's count is reached: with a count of 3, the
// third call resets the counter and moves on. Loops that end while playback is held are not
// counted, and duration modes are left to the timer.
void MarivoltPlayer::handleLoopCompleted() {
    if (isDestroyed_ || isSystemAsleep_ || isDisplayAsleep_ || isOccluded.get() || powerPauseReason()) {
        return;
    }
    auto config = configuration();
    if (config.playbackState != PlaybackState::playing || config.isExcluded(model_->id)) {
        return;
    }
    auto mode = playbackMode(config);
    if (!mode.isLoops()) {
        return;
    }
    loopCount_ += 1;
    if (loopCount_ >= mode.count()) {
        loopCount_ = 0;
        advanceQueue();
    }
}

// Works on a copy of the configuration, so a step takes effect only through setQueue() and save().
// A Lock Screen player needs advancesLockScreenQueue and a Lock Screen surface, and otherwise
// leaves the queue alone.
void MarivoltPlayer::advanceQueue() {
    if (isDestroyed_ || isSystemAsleep_ || isDisplayAsleep_ || !isPrimary || isOccluded.get() ||
        powerPauseReason() || showsStillImage()) {
        return;
    }
    auto config = configuration();
    if (config.playbackState != PlaybackState::playing || config.isExcluded(model_->id)) {
        return;
    }
    if (usesLockScreenQueue()) {
        auto surface = config.surface(model_->id, true);
        if (!advancesLockScreenQueue || !surface.isLockScreen()) {
            return;
        }
        auto queue = config.queue(surface);
        if (!queue) {
            return;
        }
        healStaleQueue(*queue);
        step(*queue, config.isLooping);
        config.setQueue(*queue, surface);
        env_.store->save(config);
        logInfo("Advanced the Lock Screen queue");
        return;
    }
    auto surface = config.surface(model_->id, false);
    if (auto queue = config.queue(surface)) {
        // Healing comes before stepping so that the step sees the full list. A queue holding only
        // A from a playlist A, B, C then moves to B; stepped first, it would have stayed on A.
        healStaleQueue(*queue);
        step(*queue, config.isLooping);
        config.setQueue(*queue, surface);
    }
    env_.store->save(config);
    logInfo("Advanced queue");
}

// Refills a queue that has fewer items than its source playlist. Queues without a source, with a
// deleted playlist or with at least as many items stay as they are, so an equally long but
// different list is not replaced.
void MarivoltPlayer::healStaleQueue(PlayerQueue& queue) const {
    if (!queue.sourcePlaylistId) {
        return;
    }
    auto playlists = env_.store->playlists();
    auto found = std::find_if(playlists.begin(), playlists.end(), [&](const Playlist& playlist) {
        return playlist.id == *queue.sourcePlaylistId;
    });
    if (found == playlists.end() || queue.items.size() >= found->items.size()) {
        return;
    }
    logInfo("healStaleQueue: queue had " + std::to_string(queue.items.size()) + " items, playlist has " +
            std::to_string(found->items.size()) + " \u2014 re-syncing");
    if (!queue.hasCurrentItem()) {
        queue.items = found->items;
        return;
    }
    // The current item is found again by id, since its position may have shifted: C at index 1 of
    // A, C moves to index 2 of A, B, C. If the playlist no longer has it, the index stays.
    auto current = queue.items[std::size_t(queue.index)].marivoltId;
    queue.items = found->items;
    for (std::size_t i = 0; i < queue.items.size(); ++i) {
        if (queue.items[i].marivoltId == current) {
            queue.index = std::int64_t(i);
            break;
        }
    }
}

void MarivoltPlayer::setPlaybackState(PlaybackState state) {
    logInfo("Setting playback state: " + toString(state));
    switch (state) {
    case PlaybackState::stopped:
        updateAdvanceTimer(true);
        playerView_->setPaused(true);
        // Stopping, unlike pausing, discards the progress: the loop count returns to 0 and the
        // next play starts the video from its beginning.
        restartOnPlay_ = true;
        resetAdvanceTracking(std::nullopt);
        parkedTracking_.reset();
        break;
    case PlaybackState::paused:
        updatePausedState(false);
        break;
    case PlaybackState::playing:
        if (restartOnPlay_) {
            // Cleared even when there is no video to restart, so a later resume from pause does
            // not jump back to the beginning.
            restartOnPlay_ = false;
            if (!playerView_->isDisposed()) {
                if (auto video = playerView_->currentVideo()) {
                    video->restartFromBeginning();
                }
            }
        }
        updatePausedState(false);
        break;
    }
}

} // namespace marivolt::wallpaper
