#pragma once

#include "Platform/core/WorkHandle.hpp"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <tuple>

namespace platform::core {

/// Where every timer, delay, debounce and throttle takes its time from. The monotonic time drives
/// timers; the wall time is for timestamps only.
class Clock {
public:
    using Duration = std::chrono::nanoseconds;
    using TimePoint = std::chrono::steady_clock::time_point;
    using WallTime = std::chrono::system_clock::time_point;

    virtual ~Clock() = default;

    virtual TimePoint now() const = 0;
    virtual WallTime wallNow() const = 0;

    /// Calls `fire` once `deadline` has come, unless the handle is cancelled first. `fire` runs on
    /// the clock's own timer thread (or inside ManualClock::advance) and must be quick: it normally
    /// posts work to an executor. Timers with the same deadline fire in the order they were made.
    virtual WorkHandle callAt(TimePoint deadline, Work fire) = 0;

    WorkHandle callAfter(Duration delay, Work fire) { return callAt(now() + delay, std::move(fire)); }
};

/// The real monotonic and wall clocks, with one timer thread started on first use.
class RealClock final : public Clock {
public:
    static RealClock& shared();

    TimePoint now() const override { return std::chrono::steady_clock::now(); }
    WallTime wallNow() const override { return std::chrono::system_clock::now(); }
    WorkHandle callAt(TimePoint deadline, Work fire) override;

private:
    RealClock() = default;
};

/// A clock for tests: time stands still until advanced, and advancing fires the timers that come
/// due, in deadline order, with now() set to each timer's own deadline while it fires.
///
/// After each timer (and at the end) the manual clock drains the main executor when it is advanced
/// on the main thread, so work that a timer posts to the main executor, and timers that work sets
/// within the advanced span, all run inside the one advance() call. Turn that off with
/// setDrainsMainExecutor(false) to look at the posted work before it runs.
class ManualClock final : public Clock {
public:
    /// Starts at a fixed monotonic time and at `wallStart` (by default 2026-01-01 00:00:00 UTC).
    explicit ManualClock(WallTime wallStart = WallTime(std::chrono::seconds(1767225600)));

    TimePoint now() const override;
    WallTime wallNow() const override;
    WorkHandle callAt(TimePoint deadline, Work fire) override;

    /// Moves time forward by `delta` (negative deltas are ignored), firing due timers.
    void advance(Duration delta);
    void advanceTo(TimePoint target);
    /// Fires the timers due at the current time without moving it.
    void fireDue() { advance(Duration::zero()); }

    /// Sets the wall time alone (a user changing the system time); timers are not affected.
    void setWallTime(WallTime wall);

    std::size_t pendingTimerCount() const;
    /// The deadline of the earliest pending timer, or TimePoint::max() when none is pending.
    TimePoint nextDeadline() const;

    void setDrainsMainExecutor(bool drains) { drainsMain_ = drains; }

private:
    void settle();

    using Key = std::tuple<TimePoint, std::uint64_t>;
    /// Shared with the cancellers of the handed-out timers, so a handle cancelled after the clock
    /// is gone does no harm.
    struct State {
        std::mutex mutex; // guards every field below
        TimePoint now;
        Duration wallOffset;
        std::uint64_t nextSequence = 0;
        std::map<Key, std::pair<Work, std::shared_ptr<detail::WorkState>>> timers;
    };
    std::shared_ptr<State> s_;
    std::atomic<bool> drainsMain_{true};
};

/// The real continuous clock: like RealClock, but its monotonic time is CLOCK_BOOTTIME, which keeps
/// counting while the machine sleeps, and its timers come due by that time (a 30 s wait that
/// spans a 10 minute sleep is over on wake). Its time points are comparable only with each other,
/// never with RealClock's. The wall time is the system clock, as RealClock's.
class ContinuousClock final : public Clock {
public:
    static ContinuousClock& shared();

    TimePoint now() const override;
    WallTime wallNow() const override { return std::chrono::system_clock::now(); }
    WorkHandle callAt(TimePoint deadline, Work fire) override;

private:
    ContinuousClock() = default;
};

/// The process's continuous clock, for waits that must count the time the machine slept (settle
/// delays, restart budgets): the real ContinuousClock unless a test put another (normally a
/// ManualClock, its manual twin) in place.
Clock& continuousClock();
/// Replaces the process's continuous clock (nullptr restores the real one). The clock must outlive
/// its use.
void setContinuousClock(Clock* clock);

/// Puts `clock` in place as the continuous clock for the lifetime of this object.
class ScopedContinuousClock {
public:
    explicit ScopedContinuousClock(Clock& clock);
    ~ScopedContinuousClock();
    ScopedContinuousClock(const ScopedContinuousClock&) = delete;
    ScopedContinuousClock& operator=(const ScopedContinuousClock&) = delete;

private:
    Clock* previous_;
};

/// The process's clock: the real one unless a test put another in place. Components that need a
/// clock take one as a parameter defaulting to this.
Clock& defaultClock();
/// Replaces the process's clock (nullptr restores the real one). The clock must outlive its use.
void setDefaultClock(Clock* clock);

/// Puts `clock` in place as the default clock for the lifetime of this object.
class ScopedDefaultClock {
public:
    explicit ScopedDefaultClock(Clock& clock);
    ~ScopedDefaultClock();
    ScopedDefaultClock(const ScopedDefaultClock&) = delete;
    ScopedDefaultClock& operator=(const ScopedDefaultClock&) = delete;

private:
    Clock* previous_;
};

} // namespace platform::core
