/*
 * Supplies the clocks the rest of the program reads and sets timers on: a real one, one that keeps
 * counting while the machine sleeps, and a manual one that moves only when told. The first two
 * each hand their timers to a background thread, started by the first timer added, that runs
 * callbacks one after another outside its lock. The manual clock has no thread: advancing it runs
 * due callbacks on the caller's thread. In all three, timers sit in a map ordered by deadline and
 * then by sequence number, and a cancelled timer is both removed from the map and checked by a
 * flag just before firing. Process-wide pointers choose the clock in use, with null meaning the
 * built-in one.
 */
#include "Platform/core/Clock.hpp"
#include "Platform/core/ClockChanges.hpp"

#include "Platform/core/MainExecutor.hpp"

#include <condition_variable>
#include <thread>

#include <cerrno>
#include <ctime>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/timerfd.h>
#include <unistd.h>

namespace platform::core {

namespace {

/// The real clock's timers: one thread sleeping until the earliest deadline. It is never destroyed,
/// so timers set during static destruction still find it.
class TimerThread {
public:
    WorkHandle add(Clock::TimePoint deadline, Work fire) {
        auto state = std::make_shared<detail::WorkState>();
        Key key;
        {
            std::lock_guard lock(mutex_);
            // The sequence number keeps keys unique and fires equal deadlines in the order they
            // were added: two timers for the same instant get, say, 4 and 5, and 4 runs first.
            key = Key{deadline, nextSequence_++};
            timers_.emplace(key, std::make_pair(std::move(fire), state));
            // One thread serves every timer of the process; it is detached (the timer table lives
            // as long as the process), so whether it runs is kept in a flag of its own.
            if (!started_) {
                std::thread([this] { loop(); }).detach();
                started_ = true;
            }
        }
        state->canceller = [this, key] {
            std::lock_guard lock(mutex_);
            timers_.erase(key);
        };
        // Wakes the thread for any new timer, even a later one; the loop simply looks at the
        // earliest deadline again and goes back to waiting.
        wake_.notify_one();
        return WorkHandle(state);
    }

private:
    using Key = std::tuple<Clock::TimePoint, std::uint64_t>;

    // Holds the lock except while waiting or running a callback. Each wait is followed by a fresh
    // look at the table, so spurious wakeups, cancelled timers and newly added earlier ones need
    // no special handling.
    void loop() {
        std::unique_lock lock(mutex_);
        for (;;) {
            if (timers_.empty()) {
                wake_.wait(lock);
                continue;
            }
            auto first = timers_.begin();
            auto deadline = std::get<0>(first->first);
            if (std::chrono::steady_clock::now() < deadline) {
                wake_.wait_until(lock, deadline);
                continue;
            }
            // Both halves are moved out before the erase, which destroys the map entry.
            auto fire = std::move(first->second.first);
            auto state = std::move(first->second.second);
            timers_.erase(first);
            // A callback may add or cancel timers, which takes this same mutex, so it must run
            // unlocked. While it runs no other timer of this thread can fire, so a slow callback
            // delays the rest.
            lock.unlock();
            // Once the entry has left the table the canceller's erase finds nothing, and this flag
            // is the last thing that can stop the callback.
            if (!state->cancelled.load(std::memory_order_acquire)) {
                fire();
            }
            lock.lock();
        }
    }

    std::mutex mutex_; // guards timers_, nextSequence_, started_
    std::condition_variable wake_;
    std::map<Key, std::pair<Work, std::shared_ptr<detail::WorkState>>> timers_;
    std::uint64_t nextSequence_ = 0;
    bool started_ = false;
};

TimerThread& timerThread() {
    static auto* timers = new TimerThread();
    return *timers;
}

/// The continuous clock's timers: one thread waiting on a CLOCK_BOOTTIME timerfd set to the
/// earliest deadline, woken through an eventfd when an earlier timer is added. A condition
/// variable cannot serve here: its waits run on CLOCK_MONOTONIC, which stops while the machine
/// sleeps. Never destroyed, like the real clock's timer thread.
class ContinuousTimerThread {
public:
    WorkHandle add(Clock::TimePoint deadline, Work fire) {
        auto state = std::make_shared<detail::WorkState>();
        Key key;
        {
            std::lock_guard lock(mutex_);
            key = Key{deadline, nextSequence_++};
            timers_.emplace(key, std::make_pair(std::move(fire), state));
            if (!started_) {
                // Both descriptors are created before the thread starts and never replaced, which
                // lets the loop use them without the lock.
                timerFd_ = ::timerfd_create(CLOCK_BOOTTIME, TFD_CLOEXEC | TFD_NONBLOCK);
                wakeFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
                std::thread([this] { loop(); }).detach();
                started_ = true;
            }
        }
        state->canceller = [this, key] {
            std::lock_guard lock(mutex_);
            timers_.erase(key);
        };
        // The eventfd stays readable until drained, so a timer added after the loop has read the
        // table but before it polls still ends that poll at once.
        wake();
        return WorkHandle(state);
    }

private:
    using Key = std::tuple<Clock::TimePoint, std::uint64_t>;

    void wake() const {
        const std::uint64_t one = 1;
        while (::write(wakeFd_, &one, sizeof one) < 0 && errno == EINTR) {
        }
    }

    // Reading resets the descriptor's count. Without it poll would keep reporting the descriptor
    // ready and the loop would spin. The descriptors are non-blocking, so a read with nothing
    // pending returns.
    static void drain(int fd) {
        std::uint64_t count = 0;
        while (::read(fd, &count, sizeof count) < 0 && errno == EINTR) {
        }
    }

    // Each pass either fires one due timer or sleeps until the earliest deadline. The time is
    // checked against the clock itself, so a wakeup for any reason is harmless.
    void loop() {
        for (;;) {
            Work fire;
            std::shared_ptr<detail::WorkState> state;
            Clock::TimePoint deadline = Clock::TimePoint::max();
            {
                std::lock_guard lock(mutex_);
                if (!timers_.empty()) {
                    auto first = timers_.begin();
                    deadline = std::get<0>(first->first);
                    if (ContinuousClock::shared().now() >= deadline) {
                        fire = std::move(first->second.first);
                        state = std::move(first->second.second);
                        timers_.erase(first);
                    }
                }
            }
            if (state) {
                if (!state->cancelled.load(std::memory_order_acquire)) {
                    fire();
                }
                // Looks at the table again before sleeping, so every timer already due fires
                // first, as do those the callback just added.
                continue;
            }
            // A zero it_value disarms the timer, which is what an empty table needs: poll then
            // waits for the eventfd alone.
            itimerspec spec{};
            if (deadline != Clock::TimePoint::max()) {
                // At least 1 ns, because a deadline at the clock's zero would otherwise disarm the
                // timer. A deadline of 2,500,000,000 ns becomes 2 s and 500,000,000 ns; one
                // already past expires immediately, since the time is absolute.
                const auto ns = std::max<std::int64_t>(
                    1, std::chrono::duration_cast<std::chrono::nanoseconds>(deadline.time_since_epoch())
                           .count());
                spec.it_value.tv_sec = static_cast<time_t>(ns / 1'000'000'000);
                spec.it_value.tv_nsec = static_cast<long>(ns % 1'000'000'000);
            }
            ::timerfd_settime(timerFd_, TFD_TIMER_ABSTIME, &spec, nullptr);
            pollfd fds[2] = {{timerFd_, POLLIN, 0}, {wakeFd_, POLLIN, 0}};
            if (::poll(fds, 2, -1) < 0) {
                continue; // EINTR: look again
            }
            if (fds[0].revents & POLLIN) {
                drain(timerFd_);
            }
            if (fds[1].revents & POLLIN) {
                drain(wakeFd_);
            }
        }
    }

    std::mutex mutex_; // guards timers_, nextSequence_, started_
    std::map<Key, std::pair<Work, std::shared_ptr<detail::WorkState>>> timers_;
    std::uint64_t nextSequence_ = 0;
    bool started_ = false;
    int timerFd_ = -1;
    int wakeFd_ = -1;
};

ContinuousTimerThread& continuousTimerThread() {
    static auto* timers = new ContinuousTimerThread();
    return *timers;
}

// Null means the built-in clock. The pointers do not own what they point to.
std::atomic<Clock*> gDefaultClock{nullptr};
std::atomic<std::uint64_t> gDefaultClockChanges{0};
std::atomic<Clock*> gContinuousClock{nullptr};

} // namespace

RealClock& RealClock::shared() {
    static auto* clock = new RealClock();
    return *clock;
}

WorkHandle RealClock::callAt(TimePoint deadline, Work fire) {
    return timerThread().add(deadline, std::move(fire));
}

ContinuousClock& ContinuousClock::shared() {
    static auto* clock = new ContinuousClock();
    return *clock;
}

// CLOCK_BOOTTIME includes time spent asleep, and is the same clock the timerfd uses, so deadlines
// and readings can be compared directly.
Clock::TimePoint ContinuousClock::now() const {
    timespec ts{};
    ::clock_gettime(CLOCK_BOOTTIME, &ts);
    return TimePoint(std::chrono::seconds(ts.tv_sec) + std::chrono::nanoseconds(ts.tv_nsec));
}

WorkHandle ContinuousClock::callAt(TimePoint deadline, Work fire) {
    return continuousTimerThread().add(deadline, std::move(fire));
}

// Wall time is kept as an offset from the clock's own time. Starting at 1000 h with a wall start
// 5000 h after the epoch gives an offset of 4000 h; after advancing 2 h, the wall reads 1002 +
// 4000 = 5002 h.
ManualClock::ManualClock(WallTime wallStart) : s_(std::make_shared<State>()) {
    s_->now = TimePoint(std::chrono::hours(1000));
    s_->wallOffset = std::chrono::duration_cast<Duration>(wallStart.time_since_epoch()) -
                     std::chrono::duration_cast<Duration>(s_->now.time_since_epoch());
}

Clock::TimePoint ManualClock::now() const {
    std::lock_guard lock(s_->mutex);
    return s_->now;
}

Clock::WallTime ManualClock::wallNow() const {
    std::lock_guard lock(s_->mutex);
    return WallTime(
        std::chrono::duration_cast<WallTime::duration>(s_->now.time_since_epoch() + s_->wallOffset));
}

// Changes the offset alone, so timers, whose deadlines are on the clock's own time, neither fire
// nor move.
void ManualClock::setWallTime(WallTime wall) {
    std::lock_guard lock(s_->mutex);
    s_->wallOffset = std::chrono::duration_cast<Duration>(wall.time_since_epoch()) -
                     std::chrono::duration_cast<Duration>(s_->now.time_since_epoch());
}

WorkHandle ManualClock::callAt(TimePoint deadline, Work fire) {
    auto state = std::make_shared<detail::WorkState>();
    Key key;
    {
        std::lock_guard lock(s_->mutex);
        key = Key{deadline, s_->nextSequence++};
        s_->timers.emplace(key, std::make_pair(std::move(fire), state));
    }
    // The weak pointer avoids a cycle, since the clock's state holds the timer's state, which
    // holds this function. It also makes cancelling after the clock is gone a no-op.
    state->canceller = [weak = std::weak_ptr<State>(s_), key] {
        if (auto s = weak.lock()) {
            std::lock_guard lock(s->mutex);
            s->timers.erase(key);
        }
    };
    return WorkHandle(state);
}

// A negative delta counts as zero, which still fires the timers due now. The lock is released
// first because advanceTo() takes it again.
void ManualClock::advance(Duration delta) {
    TimePoint target;
    {
        std::lock_guard lock(s_->mutex);
        target = s_->now + std::max(delta, Duration::zero());
    }
    advanceTo(target);
}

// Steps from deadline to deadline so each callback sees its own time. From 10 s to a target of 14
// s with timers at 12 s and 15 s, the clock stops at 12 s, fires, then ends at 14 s with the other
// still pending. A timer that a callback adds within the target fires in the same call.
void ManualClock::advanceTo(TimePoint target) {
    settle();
    for (;;) {
        Work fire;
        std::shared_ptr<detail::WorkState> state;
        {
            std::lock_guard lock(s_->mutex);
            auto& timers = s_->timers;
            if (timers.empty() || std::get<0>(timers.begin()->first) > target) {
                s_->now = std::max(s_->now, target);
                break;
            }
            auto first = timers.begin();
            // Never moves back: a timer whose deadline has already passed fires at the current
            // time.
            s_->now = std::max(s_->now, std::get<0>(first->first));
            fire = std::move(first->second.first);
            state = std::move(first->second.second);
            timers.erase(first);
        }
        if (!state->cancelled.load(std::memory_order_acquire)) {
            fire();
        }
        // Main-thread work released by the callback runs before time moves on, so timers it sets
        // are considered in order.
        settle();
    }
    settle();
}

// Does nothing off the main thread or when draining is turned off; main-executor work then waits
// for whoever runs it.
void ManualClock::settle() {
    if (drainsMain_.load() && MainExecutor::isMainThread()) {
        MainExecutor::shared().runUntilIdle();
    }
}

std::size_t ManualClock::pendingTimerCount() const {
    std::lock_guard lock(s_->mutex);
    return s_->timers.size();
}

// TimePoint::max() when no timer is pending.
Clock::TimePoint ManualClock::nextDeadline() const {
    std::lock_guard lock(s_->mutex);
    return s_->timers.empty() ? TimePoint::max() : std::get<0>(s_->timers.begin()->first);
}

Clock& defaultClock() {
    Clock* clock = gDefaultClock.load(std::memory_order_acquire);
    return clock ? *clock : RealClock::shared();
}

// The pointer is stored before the count goes up, so a reader that sees the new count also sees
// this clock or a later one.
void setDefaultClock(Clock* clock) {
    gDefaultClock.store(clock, std::memory_order_release);
    gDefaultClockChanges.fetch_add(1, std::memory_order_acq_rel);
}

std::uint64_t defaultClockChanges() {
    return gDefaultClockChanges.load(std::memory_order_acquire);
}

// The previous pointer may be null, and restoring it brings back the real clock. Nested scopes
// must end in reverse order, and the clock must outlive its scope.
ScopedDefaultClock::ScopedDefaultClock(Clock& clock) : previous_(gDefaultClock.load()) {
    setDefaultClock(&clock);
}

ScopedDefaultClock::~ScopedDefaultClock() {
    setDefaultClock(previous_);
}

Clock& continuousClock() {
    Clock* clock = gContinuousClock.load(std::memory_order_acquire);
    return clock ? *clock : ContinuousClock::shared();
}

// Unlike the default clock, a change here is not counted.
void setContinuousClock(Clock* clock) {
    gContinuousClock.store(clock, std::memory_order_release);
}

ScopedContinuousClock::ScopedContinuousClock(Clock& clock) : previous_(gContinuousClock.load()) {
    setContinuousClock(&clock);
}

ScopedContinuousClock::~ScopedContinuousClock() {
    setContinuousClock(previous_);
}

} // namespace platform::core
