/*
 * Gives AnyPublisher the operators that delay values or move them to another executor. Each
 * operator returns a publisher that subscribes upstream only when it is itself subscribed to. The
 * two timed operators keep, per subscription, a state shared by the upstream handlers, the timer
 * callback and the returned cancellable. They call downstream only from work run on the target
 * executor and with the state's mutex released. All three operators take that executor through one
 * helper that keeps work in order, so that a value can't overtake an earlier one or the
 * completion.
 */
#pragma once

// Operators that involve time or another executor: debounce, throttle, receiveOn. Their timers
// come from the clock they are given, so a ManualClock drives them in tests. Included by
// Publisher.hpp.

#include "Platform/core/SerialExecutor.hpp"
#include "Platform/core/ThreadPool.hpp"
#include "Platform/reactive/Publisher.hpp"

#include <mutex>

namespace platform::reactive {

namespace detail {

/// An executor that runs work in order: the given one when it is serial already, else a serial
/// executor over it.
inline std::shared_ptr<Executor> orderedExecutor(Executor& executor) {
    // ThreadPool is the one type treated as unordered; any other executor is taken to run its work
    // in order already. A new executor that runs work in parallel has to be recognised here too,
    // or values posted to it could overtake each other.
    if (dynamic_cast<core::ThreadPool*>(&executor)) {
        return core::SerialExecutor::make("receive-on", executor);
    }
    return executor.shared();
}

} // namespace detail

// Holds back the newest value until dueTime passes without another one. With 100 ms and values at
// 0, 40 and 90 ms, the timers due at 100 and 140 are cancelled and only the third value comes out,
// at 190.
template <class T>
AnyPublisher<T> AnyPublisher<T>::debounce(Clock::Duration dueTime, Executor& executor, Clock& clock) const {
    auto upstream = *this;
    auto target = detail::orderedExecutor(executor);
    // Kept as a plain pointer, so the clock must outlive the publisher and its subscriptions.
    Clock* timeSource = &clock;
    return AnyPublisher<T>([upstream, dueTime, target, timeSource](Subscriber<T> down) {
        struct State {
            std::mutex mutex; // guards every field
            std::optional<T> pending;
            std::uint64_t generation = 0;
            core::WorkHandle timer;
            std::atomic<bool> cancelled{false};
        };
        auto state = std::make_shared<State>();
        auto receive = down.receive;
        auto upstreamCancel = std::make_shared<AnyCancellable>();
        *upstreamCancel = upstream.subscribe(Subscriber<T>{
            [state, receive, dueTime, target, timeSource](const T& value) {
                std::lock_guard lock(state->mutex);
                if (state->cancelled) {
                    return;
                }
                state->pending = value;
                state->timer.cancel();
                // Cancelling the old timer doesn't help if its callback has already started and is
                // waiting for the mutex. The number settles that case: after a second value the
                // generation is 2, so the callback that captured 1 returns without delivering.
                auto generation = ++state->generation;
                state->timer = core::postAfter(
                    *target, dueTime,
                    [state, receive, generation] {
                        std::optional<T> out;
                        {
                            std::lock_guard lock(state->mutex);
                            if (state->cancelled || state->generation != generation || !state->pending) {
                                return;
                            }
                            // The value is taken out under the lock and delivered after it is
                            // released. A handler may then send into the same upstream, which
                            // locks this non-recursive mutex again.
                            out.swap(state->pending);
                        }
                        receive(*out);
                    },
                    *timeSource);
            },
            [state, down, target](const Completion& completion) {
                std::optional<T> pending;
                {
                    std::lock_guard lock(state->mutex);
                    state->timer.cancel();
                    // Turns away a timer callback that is already past cancelling, so it can't
                    // deliver the value a second time.
                    ++state->generation;
                    if (completion.isFinished()) {
                        pending.swap(state->pending); // a value still waiting is delivered first
                    }
                    state->pending.reset();
                }
                // The waiting value and the completion travel in one piece of work, which fixes
                // their order. The value doesn't wait for the rest of its due time; after a
                // failure there is none, because it was reset above.
                target->post([down, pending, completion] {
                    if (pending) {
                        down.receive(*pending);
                    }
                    down.complete(completion);
                });
            }});
        return AnyCancellable([state, upstreamCancel] {
            // Upstream is cancelled before the mutex is taken, so no foreign code runs under the
            // lock.
            upstreamCancel->cancel();
            std::lock_guard lock(state->mutex);
            state->cancelled = true;
            state->timer.cancel();
        });
    });
}

// Lets at most one value through per interval: the first at once, then one at the end of each
// window that saw more. With 100 ms and values at 0, 30 and 60 ms, the value from 0 goes out
// directly and at 100 follows the one from 60 if latest is set, else the one from 30.
template <class T>
AnyPublisher<T> AnyPublisher<T>::throttle(Clock::Duration interval, Executor& executor, bool latest,
                                          Clock& clock) const {
    auto upstream = *this;
    auto target = detail::orderedExecutor(executor);
    Clock* timeSource = &clock;
    return AnyPublisher<T>([upstream, interval, target, timeSource, latest](Subscriber<T> down) {
        struct State {
            std::mutex mutex; // guards every field
            std::optional<Clock::TimePoint> lastEmission;
            std::optional<T> pending;
            bool timerArmed = false;
            core::WorkHandle timer;
            // Atomic although the mutex guards it too, because the directly posted delivery reads
            // it without locking.
            std::atomic<bool> cancelled{false};
        };
        auto state = std::make_shared<State>();
        auto receive = down.receive;
        auto upstreamCancel = std::make_shared<AnyCancellable>();
        *upstreamCancel = upstream.subscribe(Subscriber<T>{
            [state, receive, interval, target, timeSource, latest](const T& value) {
                auto now = timeSource->now();
                std::lock_guard lock(state->mutex);
                if (state->cancelled) {
                    return;
                }
                // An armed timer sends every new value to the waiting path, even when the interval
                // is over. A timer that runs late would otherwise see its pending value overtaken
                // by a newer one.
                if (!state->timerArmed && (!state->lastEmission || now - *state->lastEmission >= interval)) {
                    state->lastEmission = now;
                    target->post([state, receive, value] {
                        if (!state->cancelled) {
                            receive(value);
                        }
                    });
                    return;
                }
                if (latest || !state->pending) {
                    state->pending = value;
                }
                if (state->timerArmed) {
                    return;
                }
                state->timerArmed = true;
                // Due at the end of the window, counted from the last emission and not from this
                // value. The dereference holds because, with no timer armed, this point is reached
                // only when lastEmission is set and still too recent.
                state->timer = core::postAt(
                    *target, *state->lastEmission + interval,
                    [state, receive, timeSource] {
                        std::optional<T> out;
                        {
                            std::lock_guard lock(state->mutex);
                            // Cleared before the early return, since a flag left set would keep
                            // later values from arming a timer.
                            state->timerArmed = false;
                            if (state->cancelled || !state->pending) {
                                return;
                            }
                            out.swap(state->pending);
                            // The next window starts when the callback really ran, so a late timer
                            // doesn't shorten the gap that follows.
                            state->lastEmission = timeSource->now();
                        }
                        receive(*out);
                    },
                    *timeSource);
            },
            [state, down, target](const Completion& completion) {
                std::optional<T> pending;
                {
                    std::lock_guard lock(state->mutex);
                    state->timer.cancel();
                    state->timerArmed = false;
                    if (completion.isFinished()) {
                        pending.swap(state->pending);
                    }
                    state->pending.reset();
                }
                target->post([down, pending, completion] {
                    if (pending) {
                        down.receive(*pending);
                    }
                    down.complete(completion);
                });
            }});
        return AnyCancellable([state, upstreamCancel] {
            upstreamCancel->cancel();
            std::lock_guard lock(state->mutex);
            state->cancelled = true;
            state->timer.cancel();
        });
    });
}

// Posts each value and the completion as separate work, relying on the target's order. The
// executor is held by plain pointer until someone subscribes, so it must live that long; over a
// thread pool each subscription gets its own serial executor, whereas the timed operators make one
// for all their subscriptions.
template <class T> AnyPublisher<T> AnyPublisher<T>::receiveOn(Executor& executor) const {
    auto upstream = *this;
    Executor* given = &executor;
    return AnyPublisher<T>([upstream, given](Subscriber<T> down) {
        auto target = detail::orderedExecutor(*given);
        return upstream.subscribe(
            Subscriber<T>{[target, receive = down.receive](const T& value) {
                              // The value is captured by copy because the sender's reference may
                              // be gone by the time the work runs.
                              target->post([receive, value] { receive(value); });
                          },
                          [target, complete = down.complete](const Completion& completion) {
                              target->post([complete, completion] { complete(completion); });
                          }});
    });
}

} // namespace platform::reactive
