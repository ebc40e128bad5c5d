/*
 * Builds cancellable, delayed and repeating work from an executor's post() and a clock's callAt().
 * Each function returns a handle over a shared WorkState, whose cancelled flag is tested right
 * before the work runs, so an item already queued can still be stopped. Timer callbacks never run
 * the work themselves; they post it to the executor.
 */
#include "Platform/core/Executor.hpp"

namespace platform::core {

WorkHandle postCancellable(Executor& executor, Work work) {
    auto state = std::make_shared<detail::WorkState>();
    executor.post([state, work = std::move(work)] {
        if (!state->cancelled.load(std::memory_order_acquire)) {
            work();
        }
    });
    return WorkHandle(state);
}

WorkHandle postAt(Executor& executor, Clock::TimePoint deadline, Work work, Clock& clock) {
    auto state = std::make_shared<detail::WorkState>();
    // Keeps the executor alive until the timer has fired; the executor must therefore already be
    // owned by a shared_ptr.
    auto target = executor.shared();
    auto timer = clock.callAt(deadline, [state, target, work = std::move(work)]() mutable {
        if (state->cancelled.load(std::memory_order_acquire)) {
            return;
        }
        target->post([state, work = std::move(work)] {
            // Tested a second time because the handle may be cancelled while the item waits in the
            // executor's queue.
            if (!state->cancelled.load(std::memory_order_acquire)) {
                work();
            }
        });
    });
    {
        std::lock_guard lock(state->mutex);
        state->canceller = [timer] { timer.cancel(); };
    }
    return WorkHandle(state);
}

WorkHandle postAfter(Executor& executor, Clock::Duration delay, Work work, Clock& clock) {
    return postAt(executor, clock.now() + delay, std::move(work), clock);
}

namespace {

/// A repeating timer: each firing posts the work and arms the next deadline on the grid.
struct Repeater : std::enable_shared_from_this<Repeater> {
    std::shared_ptr<detail::WorkState> state;
    std::shared_ptr<Executor> target;
    Clock::Duration interval;
    Work work;
    Clock* clock;
    std::mutex mutex; // guards timer
    WorkHandle timer;

    void arm(Clock::TimePoint deadline) {
        // A pending timer does not keep the repeater alive; a firing that finds it gone does
        // nothing.
        std::weak_ptr<Repeater> weak = shared_from_this();
        auto handle = clock->callAt(deadline, [weak, deadline] {
            if (auto self = weak.lock()) {
                self->fire(deadline);
            }
        });
        std::lock_guard lock(mutex);
        timer = handle;
    }

    void fire(Clock::TimePoint deadline) {
        if (state->cancelled.load(std::memory_order_acquire)) {
            return;
        }
        auto self = shared_from_this();
        target->post([self] {
            if (!self->state->cancelled.load(std::memory_order_acquire)) {
                self->work();
            }
        });
        auto next = deadline + interval;
        auto now = clock->now();
        if (next <= now) {
            // Skips the missed deadlines but stays on the grid. With interval 10, deadline 100 and
            // now 135, next is 110, and (25 / 10 + 1) * 10 adds 30, giving 140.
            next += ((now - next) / interval + 1) * interval;
        }
        arm(next);
    }
};

} // namespace

WorkHandle postRepeating(Executor& executor, Clock::Duration interval, Work work, Clock& clock) {
    auto repeater = std::make_shared<Repeater>();
    repeater->state = std::make_shared<detail::WorkState>();
    repeater->target = executor.shared();
    // At least one tick, since fire() divides by the interval and must move forward.
    repeater->interval = std::max(interval, Clock::Duration(1));
    repeater->work = std::move(work);
    // Kept as a plain pointer, so the clock must outlive the repetition.
    repeater->clock = &clock;
    // The canceller owns the repeater: it lives until the handle is cancelled (or forever, like a
    // scheduled timer that nobody invalidates).
    {
        std::lock_guard lock(repeater->state->mutex);
        repeater->state->canceller = [repeater] {
            WorkHandle timer;
            {
                std::lock_guard lock(repeater->mutex);
                // Read at cancel time because each firing stores a new timer, and copied out so
                // that cancel() runs without the repeater's mutex held.
                timer = repeater->timer;
            }
            timer.cancel();
        };
    }
    repeater->arm(clock.now() + repeater->interval);
    return WorkHandle(repeater->state);
}

} // namespace platform::core
