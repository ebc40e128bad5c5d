#include "Platform/media/PlaybackPace.hpp"

#include <algorithm>

namespace platform::media {

PlaybackPace::PlaybackPace(Rules rules, int maxThreads)
    : rules_(rules), maxThreads_(std::max(maxThreads, 1)), leaveAfter_(rules.leaveAfter) {}

void PlaybackPace::grow(int threadsNow, Clock::TimePoint now) {
    int current = std::max({threads_, threadsNow, 1});
    // Never fewer than the decoder runs: a 4K decode starts with more threads than a computer of
    // two or three processors has, and cutting them there would slow it down further (and reopen
    // its codec for nothing).
    threads_ = std::max(current, std::min(maxThreads_, current + std::max(1, current / 2)));
    lastGrowth_ = now;
}

void PlaybackPace::observe(Clock::TimePoint now, bool late, int threadsNow) {
    if (late) {
        inTimeRun_ = false;
        if (lateCount_ == 0 || now - lastLate_ > rules_.maxGap) {
            lateCount_ = 0;
            lateStart_ = now;
        }
        ++lateCount_;
        lastLate_ = now;
        everLate_ = true;
        if (!behind_ && lateCount_ >= rules_.enterObservations && now - lateStart_ >= rules_.enterAfter) {
            behind_ = true;
            ++fallsBehind_;
            if (everLeft_ && now - leftAt_ <= rules_.relapseWindow) {
                leaveAfter_ = std::min(rules_.longestLeave, leaveAfter_ * 2);
            } else {
                leaveAfter_ = rules_.leaveAfter;
            }
            grow(threadsNow, now);
        } else if (behind_ && threadsNow < threads_) {
            // The decoder has not taken the threads asked last (it takes them at a key frame):
            // their effect is not seen yet, so the next step counts from when it does.
            lastGrowth_ = now;
        } else if (behind_ && now - lastGrowth_ >= rules_.threadStep) {
            grow(threadsNow, now);
        }
        return;
    }
    lateCount_ = 0;
    if (!inTimeRun_) {
        inTimeRun_ = true;
        inTimeStart_ = now;
    }
    if (behind_ && now - inTimeStart_ >= leaveAfter_) {
        behind_ = false;
        leftAt_ = now;
        everLeft_ = true;
    }
}

void PlaybackPace::itemStarted(Clock::TimePoint now) {
    if (!behind_ && (!everLate_ || now - lastLate_ >= rules_.giveBackAfter)) {
        threads_ = 0;
    }
}

} // namespace platform::media
