#pragma once

#include "Platform/core/Clock.hpp"

#include <chrono>

namespace platform::media {

// Decides from what a player sees at its wake-ups whether its decoding keeps up with real time,
// and what to do when it does not. Each wake-up is one observation: late (the picture due had
// not been decoded, while the decoder worked without a pause) or in time (the picture was there,
// or the decoder had to wait for room in its queue). All instants are of the player's clock.
//
// - Behind: late wake-ups for `enterAfter`, at least `enterObservations` of them, none more than
//   `maxGap` after the one before (a clock that jumps is not a slow decoder). Behind, the player
//   has the decoder skip what it can and lets its clock wait for the decoder.
// - Back to full decoding after in-time wake-ups for `leaveAfter`; a decoder that falls behind
//   again within `relapseWindow` of that doubles the wait (up to `longestLeave`), so a decoder
//   that keeps up only by skipping does not switch on and off every few seconds.
// - Threads: on falling behind, and every `threadStep` it stays late with the threads asked last
//   running (the step counts from when the decoder runs them), the decoder gets half its
//   threads more (at least one, at most `maxThreads`). They are kept for the items after it
//   until the player has not been late for `giveBackAfter`; the next item then starts with the
//   default count again.
class PlaybackPace {
public:
    using Clock = core::Clock;
    struct Rules {
        Clock::Duration enterAfter = std::chrono::milliseconds(250);
        int enterObservations = 4;
        Clock::Duration maxGap = std::chrono::milliseconds(500);
        Clock::Duration leaveAfter = std::chrono::seconds(2);
        Clock::Duration relapseWindow = std::chrono::seconds(10);
        Clock::Duration longestLeave = std::chrono::seconds(60);
        Clock::Duration threadStep = std::chrono::seconds(1);
        Clock::Duration giveBackAfter = std::chrono::seconds(10);
    };

    PlaybackPace() : PlaybackPace(Rules{}, 1) {}
    PlaybackPace(Rules rules, int maxThreads);

    // One wake-up. `threadsNow` is the count the decoder runs with (for the growth).
    void observe(Clock::TimePoint now, bool late, int threadsNow);
    bool behind() const { return behind_; }
    // Threads wanted for the decoder; 0: the default count.
    int threads() const { return threads_; }
    // Times the player fell behind so far.
    int fallsBehind() const { return fallsBehind_; }
    // A new item starts: gives the added threads back when the player kept up for long.
    void itemStarted(Clock::TimePoint now);
    // The in-time wait before leaving the behind state, as it stands.
    Clock::Duration leaveAfter() const { return leaveAfter_; }

private:
    void grow(int threadsNow, Clock::TimePoint now);

    Rules rules_;
    int maxThreads_;
    bool behind_ = false;
    int lateCount_ = 0;
    Clock::TimePoint lateStart_{};
    Clock::TimePoint lastLate_{};
    bool everLate_ = false;
    bool inTimeRun_ = false;
    Clock::TimePoint inTimeStart_{};
    Clock::TimePoint leftAt_{};
    bool everLeft_ = false;
    Clock::Duration leaveAfter_;
    Clock::TimePoint lastGrowth_{};
    int threads_ = 0;
    int fallsBehind_ = 0;
};

} // namespace platform::media
