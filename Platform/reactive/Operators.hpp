/*
 * Each operator here wraps an upstream publisher in a new one and does no work until that is
 * subscribed to. Subscribing attaches to the upstream, whose completion passes down unchanged.
 * Function arguments are copied for each subscription, so a lambda that holds state by value
 * starts afresh; the operators that remember something between values likewise build their state
 * per subscription.
 */
#pragma once

// Operators that transform one stream: map, filter, compactMap, removeDuplicates, scan,
// dropFirst, prepend, handleEvents. Included by Publisher.hpp.

#include "Platform/reactive/Publisher.hpp"

#include <mutex>

namespace platform::reactive {

// The output type is decayed, so a transform that returns a reference gives a publisher of values.
template <class T> template <class F> auto AnyPublisher<T>::map(F transform) const {
    using U = std::decay_t<std::invoke_result_t<F&, const T&>>;
    auto upstream = *this;
    return AnyPublisher<U>([upstream, transform](Subscriber<U> down) {
        return upstream.subscribe(Subscriber<T>{
            [receive = down.receive, transform](const T& value) mutable { receive(transform(value)); },
            down.complete});
    });
}

template <class T> template <class F> AnyPublisher<T> AnyPublisher<T>::filter(F isIncluded) const {
    auto upstream = *this;
    return AnyPublisher<T>([upstream, isIncluded](Subscriber<T> down) {
        return upstream.subscribe(Subscriber<T>{[receive = down.receive, isIncluded](const T& value) mutable {
                                                    if (isIncluded(value)) {
                                                        receive(value);
                                                    }
                                                },
                                                down.complete});
    });
}

template <class T> template <class F> auto AnyPublisher<T>::compactMap(F transform) const {
    using O = std::decay_t<std::invoke_result_t<F&, const T&>>;
    using U = typename detail::OptionalValue<O>::type;
    auto upstream = *this;
    return AnyPublisher<U>([upstream, transform](Subscriber<U> down) {
        return upstream.subscribe(Subscriber<T>{[receive = down.receive, transform](const T& value) mutable {
                                                    // Tests whether a value is present, not what it is:
                                                    // an optional holding 0 or false is passed on.
                                                    if (auto result = transform(value)) {
                                                        receive(*result);
                                                    }
                                                },
                                                down.complete});
    });
}

// Compares with the last value passed on, not the last received: 1, 1, 2, 1 gives 1, 2, 1. With a
// tolerance of 0.5, the values 1.0, 1.4, 1.8 give 1.0 and 1.8, as 1.8 is measured from 1.0.
template <class T> template <class F> AnyPublisher<T> AnyPublisher<T>::removeDuplicates(F isDuplicate) const {
    auto upstream = *this;
    return AnyPublisher<T>([upstream, isDuplicate](Subscriber<T> down) {
        struct State {
            std::mutex mutex; // guards last
            std::optional<T> last;
        };
        auto state = std::make_shared<State>();
        return upstream.subscribe(
            Subscriber<T>{[state, receive = down.receive, isDuplicate](const T& value) mutable {
                              {
                                  // isDuplicate runs under the lock, so it must not feed this same
                                  // subscription; receive runs after it and may.
                                  std::lock_guard lock(state->mutex);
                                  if (state->last && isDuplicate(*state->last, value)) {
                                      return;
                                  }
                                  state->last = value;
                              }
                              receive(value);
                          },
                          down.complete});
    });
}

template <class T> AnyPublisher<T> AnyPublisher<T>::removeDuplicates() const {
    return removeDuplicates([](const T& a, const T& b) { return a == b; });
}

// Emits the accumulator after each step, without sending the initial value first: from 0 with
// addition, 1, 2, 3 gives 1, 3, 6. An upstream that finishes without a value gives no value here
// either.
template <class T>
template <class A, class F>
AnyPublisher<A> AnyPublisher<T>::scan(A initial, F next) const {
    auto upstream = *this;
    return AnyPublisher<A>([upstream, initial, next](Subscriber<A> down) {
        struct State {
            explicit State(A start) : accumulator(std::move(start)) {}
            std::mutex mutex; // guards accumulator
            A accumulator;
        };
        auto state = std::make_shared<State>(initial);
        return upstream.subscribe(
            Subscriber<T>{[state, receive = down.receive, next](const T& value) mutable {
                              // Copies the result under the lock, so that a step on another thread
                              // can't change it while receive reads it.
                              A result = [&] {
                                  std::lock_guard lock(state->mutex);
                                  state->accumulator = next(state->accumulator, value);
                                  return state->accumulator;
                              }();
                              receive(result);
                          },
                          down.complete});
    });
}

template <class T> AnyPublisher<T> AnyPublisher<T>::dropFirst(std::size_t count) const {
    auto upstream = *this;
    return AnyPublisher<T>([upstream, count](Subscriber<T> down) {
        auto seen = std::make_shared<std::atomic<std::size_t>>(0);
        return upstream.subscribe(Subscriber<T>{[seen, count, receive = down.receive](const T& value) {
                                                    // fetch_add gives the count before this value: with
                                                    // count 2, the first two values see 0 and 1 and are
                                                    // dropped, the third sees 2 and passes. A count of 0
                                                    // drops nothing.
                                                    if (seen->fetch_add(1) >= count) {
                                                        receive(value);
                                                    }
                                                },
                                                down.complete});
    });
}

template <class T> AnyPublisher<T> AnyPublisher<T>::prepend(std::vector<T> values) const {
    auto upstream = *this;
    return AnyPublisher<T>([upstream, values = std::move(values)](Subscriber<T> down) {
        // Runs inside subscribe, before the caller holds a cancellable and before the upstream is
        // attached, so these values come ahead of the upstream's, and whatever a live upstream
        // emits meanwhile is missed.
        for (const auto& value : values) {
            down.receive(value);
        }
        return upstream.subscribe(std::move(down));
    });
}

// onValue runs before the subscriber sees the value, and for each subscription separately: two
// subscribers to the result make it run twice for a value that reaches both.
template <class T> template <class F> AnyPublisher<T> AnyPublisher<T>::handleEvents(F onValue) const {
    auto upstream = *this;
    return AnyPublisher<T>([upstream, onValue](Subscriber<T> down) {
        return upstream.subscribe(Subscriber<T>{[receive = down.receive, onValue](const T& value) mutable {
                                                    onValue(value);
                                                    receive(value);
                                                },
                                                down.complete});
    });
}

} // namespace platform::reactive
