#pragma once

// Publishers: streams of values that end with a completion (finished, or failed with an error).
//
// AnyPublisher<T> is the one publisher type; every operator returns another AnyPublisher, so a
// chain reads like its description: `store.configuration().map(...).removeDuplicates().sink(...)`.
// Demand is always unlimited. A failure carries a std::exception_ptr.

#include "Platform/core/Clock.hpp"
#include "Platform/core/Executor.hpp"
#include "Platform/reactive/Cancellable.hpp"

#include <atomic>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <tuple>
#include <type_traits>
#include <variant>
#include <vector>

namespace platform::reactive {

using core::Clock;
using core::Executor;

/// The empty value of publishers that only say "something happened".
using Void = std::monostate;

/// How a publisher ended.
struct Completion {
    std::exception_ptr error; // null: finished normally

    static Completion finished() { return {}; }
    static Completion failure(std::exception_ptr error) { return Completion{std::move(error)}; }
    bool isFinished() const { return !error; }
};

/// What a subscription calls: values, then at most one completion.
template <class T> struct Subscriber {
    std::function<void(const T&)> receive;
    std::function<void(const Completion&)> complete;
};

template <class T> class Published;
template <class T> class AnyPublisher;

namespace detail {
/// The subscriber with its functions held once: copies of it (which operators keep per source or
/// post with each value) call the very functions given, so a handler that keeps state of its own
/// (a mutable lambda) sees every value of its subscription.
template <class T> Subscriber<T> sharedSubscriber(Subscriber<T> subscriber) {
    Subscriber<T> shared;
    if (subscriber.receive) {
        auto receive = std::make_shared<std::function<void(const T&)>>(std::move(subscriber.receive));
        shared.receive = [receive](const T& value) { (*receive)(value); };
    }
    if (subscriber.complete) {
        auto complete =
            std::make_shared<std::function<void(const Completion&)>>(std::move(subscriber.complete));
        shared.complete = [complete](const Completion& completion) { (*complete)(completion); };
    }
    return shared;
}

template <class P> struct PublisherOutput;
template <class U> struct PublisherOutput<AnyPublisher<U>> { using type = U; };
template <class O> struct OptionalValue;
template <class U> struct OptionalValue<std::optional<U>> { using type = U; };
} // namespace detail

template <class T> class AnyPublisher {
public:
    using Output = T;
    using SubscribeFunction = std::function<AnyCancellable(Subscriber<T>)>;

    /// A publisher that never emits and never completes.
    AnyPublisher();
    explicit AnyPublisher(SubscribeFunction subscribe)
        : subscribe_(std::make_shared<const SubscribeFunction>(std::move(subscribe))) {}

    /// Attaches a subscriber; the subscription lasts until the returned cancellable is cancelled
    /// or destroyed. Operators use this; code that observes uses sink() or assign(). However the
    /// publisher copies the subscriber, one subscription calls one handler.
    AnyCancellable subscribe(Subscriber<T> subscriber) const {
        return (*subscribe_)(detail::sharedSubscriber(std::move(subscriber)));
    }

    /// Calls `onValue` for each value. No call starts after the cancellable is cancelled.
    AnyCancellable sink(std::function<void(const T&)> onValue) const;
    AnyCancellable sink(std::function<void(const Completion&)> onCompletion,
                        std::function<void(const T&)> onValue) const;

    /// Writes each value into `object->*member`; holds the object until cancelled.
    template <class O, class M> AnyCancellable assign(M O::*member, std::shared_ptr<O> object) const;
    /// Sets each value on `property`; the subscription lives as long as the property.
    void assign(Published<T>& property) const;

    AnyPublisher eraseToAnyPublisher() const { return *this; }

    // ---- Transforming (Operators.hpp) ----
    template <class F> auto map(F transform) const;
    template <class F> AnyPublisher filter(F isIncluded) const;
    /// `transform` returns a std::optional; absent results are dropped.
    template <class F> auto compactMap(F transform) const;
    AnyPublisher removeDuplicates() const;
    template <class F> AnyPublisher removeDuplicates(F isDuplicate) const;
    template <class A, class F> AnyPublisher<A> scan(A initial, F next) const;
    AnyPublisher dropFirst(std::size_t count = 1) const;
    AnyPublisher prepend(std::vector<T> values) const;
    AnyPublisher prepend(T value) const { return prepend(std::vector<T>{std::move(value)}); }
    template <class F> AnyPublisher handleEvents(F onValue) const;

    // ---- Time and executors (TimingOperators.hpp) ----
    /// Emits a value once `dueTime` passed without a newer one, on `executor`.
    AnyPublisher debounce(Clock::Duration dueTime, Executor& executor,
                          Clock& clock = core::defaultClock()) const;
    /// Emits at most one value per `interval`, on `executor`: the first value at once, then at the
    /// end of each interval the latest (or, with `latest` false, the first) value it received.
    AnyPublisher throttle(Clock::Duration interval, Executor& executor, bool latest,
                          Clock& clock = core::defaultClock()) const;
    /// Delivers values and completion on `executor`, in order.
    AnyPublisher receiveOn(Executor& executor) const;

    // ---- Combining (CombiningOperators.hpp) ----
    AnyPublisher merge(AnyPublisher other) const;
    template <class U> AnyPublisher<std::tuple<T, U>> combineLatest(AnyPublisher<U> other) const;
    /// For a publisher of publishers: follows the newest inner publisher, dropping the previous.
    auto switchToLatest() const;
    /// `transform` returns a publisher; every one of them stays subscribed (unlimited demand).
    template <class F> auto flatMap(F transform) const;

private:
    std::shared_ptr<const SubscribeFunction> subscribe_;
};

// ---- Sources ----

/// Emits `value`, then finishes.
template <class T> AnyPublisher<T> Just(T value) {
    return AnyPublisher<T>([value = std::move(value)](Subscriber<T> subscriber) {
        subscriber.receive(value);
        subscriber.complete(Completion::finished());
        return AnyCancellable();
    });
}

/// Finishes at once (or, with `completeImmediately` false, never) without a value.
template <class T> AnyPublisher<T> Empty(bool completeImmediately = true) {
    if (!completeImmediately) {
        return AnyPublisher<T>();
    }
    return AnyPublisher<T>([](Subscriber<T> subscriber) {
        subscriber.complete(Completion::finished());
        return AnyCancellable();
    });
}

/// Fails at once with `error`.
template <class T> AnyPublisher<T> Fail(std::exception_ptr error) {
    return AnyPublisher<T>([error](Subscriber<T> subscriber) {
        subscriber.complete(Completion::failure(error));
        return AnyCancellable();
    });
}

/// Emits the values in order, then finishes.
template <class T> AnyPublisher<T> fromSequence(std::vector<T> values) {
    return Empty<T>().prepend(std::move(values));
}

// ---- Members defined here ----

template <class T>
AnyPublisher<T>::AnyPublisher() : AnyPublisher([](Subscriber<T>) { return AnyCancellable(); }) {}

template <class T> AnyCancellable AnyPublisher<T>::sink(std::function<void(const T&)> onValue) const {
    return sink([](const Completion&) {}, std::move(onValue));
}

template <class T>
AnyCancellable AnyPublisher<T>::sink(std::function<void(const Completion&)> onCompletion,
                                     std::function<void(const T&)> onValue) const {
    // The gate keeps values and the completion away once the subscription ends.
    auto open = std::make_shared<std::atomic<bool>>(true);
    auto upstream = std::make_shared<AnyCancellable>();
    *upstream =
        subscribe(Subscriber<T>{[open, onValue = std::move(onValue)](const T& value) {
                                    if (open->load(std::memory_order_acquire)) {
                                        onValue(value);
                                    }
                                },
                                [open, onCompletion = std::move(onCompletion)](const Completion& completion) {
                                    if (open->exchange(false)) {
                                        onCompletion(completion);
                                    }
                                }});
    return AnyCancellable([open, upstream] {
        open->store(false, std::memory_order_release);
        upstream->cancel();
    });
}

template <class T>
template <class O, class M>
AnyCancellable AnyPublisher<T>::assign(M O::*member, std::shared_ptr<O> object) const {
    return sink([member, object = std::move(object)](const T& value) { (*object).*member = value; });
}

} // namespace platform::reactive

#include "Platform/reactive/CombiningOperators.hpp"
#include "Platform/reactive/Operators.hpp"
#include "Platform/reactive/TimingOperators.hpp"
