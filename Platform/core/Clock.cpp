#include "Platform/core/Clock.hpp"

#include "Platform/core/MainExecutor.hpp"

#include <condition_variable>
#include <thread>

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
        wake_.notify_one();
        return WorkHandle(state);
    }

private:
    using Key = std::tuple<Clock::TimePoint, std::uint64_t>;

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
            auto fire = std::move(first->second.first);
            auto state = std::move(first->second.second);
            timers_.erase(first);
            lock.unlock();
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

std::atomic<Clock*> gDefaultClock{nullptr};

} // namespace

RealClock& RealClock::shared() {
    static auto* clock = new RealClock();
    return *clock;
}

WorkHandle RealClock::callAt(TimePoint deadline, Work fire) {
    return timerThread().add(deadline, std::move(fire));
}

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
    state->canceller = [weak = std::weak_ptr<State>(s_), key] {
        if (auto s = weak.lock()) {
            std::lock_guard lock(s->mutex);
            s->timers.erase(key);
        }
    };
    return WorkHandle(state);
}

void ManualClock::advance(Duration delta) {
    TimePoint target;
    {
        std::lock_guard lock(s_->mutex);
        target = s_->now + std::max(delta, Duration::zero());
    }
    advanceTo(target);
}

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
            s_->now = std::max(s_->now, std::get<0>(first->first));
            fire = std::move(first->second.first);
            state = std::move(first->second.second);
            timers.erase(first);
        }
        if (!state->cancelled.load(std::memory_order_acquire)) {
            fire();
        }
        settle();
    }
    settle();
}

void ManualClock::settle() {
    if (drainsMain_.load() && MainExecutor::isMainThread()) {
        MainExecutor::shared().runUntilIdle();
    }
}

std::size_t ManualClock::pendingTimerCount() const {
    std::lock_guard lock(s_->mutex);
    return s_->timers.size();
}

Clock::TimePoint ManualClock::nextDeadline() const {
    std::lock_guard lock(s_->mutex);
    return s_->timers.empty() ? TimePoint::max() : std::get<0>(s_->timers.begin()->first);
}

Clock& defaultClock() {
    Clock* clock = gDefaultClock.load(std::memory_order_acquire);
    return clock ? *clock : RealClock::shared();
}

void setDefaultClock(Clock* clock) {
    gDefaultClock.store(clock, std::memory_order_release);
}

ScopedDefaultClock::ScopedDefaultClock(Clock& clock) : previous_(gDefaultClock.load()) {
    setDefaultClock(&clock);
}

ScopedDefaultClock::~ScopedDefaultClock() {
    setDefaultClock(previous_);
}

} // namespace platform::core
