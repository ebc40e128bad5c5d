#pragma once

// Extra operators over platform::reactive publishers. Each one is a chain of the stand-in's own
// operators; they keep no state outside the subscriptions they make.

#include "Platform/core/Clock.hpp"
#include "Platform/core/MainExecutor.hpp"
#include "Platform/reactive/Reactive.hpp"

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <tuple>
#include <type_traits>
#include <vector>

namespace pelwarn {

using platform::reactive::AnyCancellable;
using platform::reactive::AnyPublisher;

/// The interval of the throttled assignments.
inline constexpr std::chrono::milliseconds kThrottledAssignInterval{50};

// ---- Five-way combine-latest ----

/// The latest values of five publishers as a tuple (this one's first): nothing until all five
/// emitted, then one tuple per emission of any of them.
template <class T, class A, class B, class C, class D>
AnyPublisher<std::tuple<T, A, B, C, D>> combineLatest(AnyPublisher<T> self, AnyPublisher<A> p1,
                                                      AnyPublisher<B> p2, AnyPublisher<C> p3,
                                                      AnyPublisher<D> p4) {
    auto four = platform::reactive::combineLatest<T, A, B, C>(std::move(self), std::move(p1), std::move(p2),
                                                              std::move(p3));
    return four.combineLatest(std::move(p4)).map([](const std::tuple<std::tuple<T, A, B, C>, D>& nested) {
        const auto& [abcd, e] = nested;
        const auto& [a, b, c, d] = abcd;
        return std::tuple<T, A, B, C, D>(a, b, c, d, e);
    });
}

/// The same, with the five latest values passed to `transform`.
template <class T, class A, class B, class C, class D, class F>
auto combineLatest(AnyPublisher<T> self, AnyPublisher<A> p1, AnyPublisher<B> p2, AnyPublisher<C> p3,
                   AnyPublisher<D> p4, F transform) {
    return combineLatest<T, A, B, C, D>(std::move(self), std::move(p1), std::move(p2), std::move(p3),
                                        std::move(p4))
        .map([transform](const std::tuple<T, A, B, C, D>& values) { return std::apply(transform, values); });
}

// ---- Combine-latest of any number ----

/// Arrays of the latest values: `self` first, then `others` in order. With no others, one-element
/// arrays of `self`'s values.
template <class T>
AnyPublisher<std::vector<T>> combineLatestWith(AnyPublisher<T> self,
                                               const std::vector<AnyPublisher<T>>& others) {
    AnyPublisher<std::vector<T>> accumulated = self.map([](const T& value) { return std::vector<T>{value}; });
    for (const auto& other : others) {
        accumulated = accumulated.combineLatest(other).map([](const std::tuple<std::vector<T>, T>& pair) {
            auto values = std::get<0>(pair);
            values.push_back(std::get<1>(pair));
            return values;
        });
    }
    return accumulated;
}

/// Arrays of the latest values of every publisher, in order. An empty list finishes at once
/// without a value.
template <class T>
AnyPublisher<std::vector<T>> combineLatestAll(const std::vector<AnyPublisher<T>>& publishers) {
    if (publishers.empty()) {
        return platform::reactive::Empty<std::vector<T>>();
    }
    return combineLatestWith(publishers.front(),
                             std::vector<AnyPublisher<T>>(publishers.begin() + 1, publishers.end()));
}

// ---- Throttled assignment ----

/// Throttles `publisher` to one value per 50 ms (keeping the latest) on the main executor and
/// writes each value into `object->*member` unless `isDuplicate(current, new)` says it is the
/// same. The subscription holds the object until it is cancelled or destroyed.
template <class T, class O, class M, class Dup>
requires std::is_invocable_r_v<bool, Dup&, const M&, const T&>
    AnyCancellable throttledAssign(const AnyPublisher<T>& publisher, M O::*member, std::shared_ptr<O> object,
                                   Dup isDuplicate,
                                   platform::core::Clock& clock = platform::core::defaultClock()) {
    return publisher.throttle(kThrottledAssignInterval, platform::core::MainExecutor::shared(), true, clock)
        .sink([member, object = std::move(object), isDuplicate](const T& value) {
            if (isDuplicate((*object).*member, value)) {
                return;
            }
            (*object).*member = value;
        });
}

/// As above, with equality as the duplicate test.
template <class T, class O, class M>
AnyCancellable throttledAssign(const AnyPublisher<T>& publisher, M O::*member, std::shared_ptr<O> object,
                               platform::core::Clock& clock = platform::core::defaultClock()) {
    return throttledAssign(
        publisher, member, std::move(object), [](const M& current, const T& next) { return current == next; },
        clock);
}

/// Throttled the same way, then every value is set on `property` (no duplicate test). The
/// subscription lives as long as the property.
template <class T>
void throttledAssign(const AnyPublisher<T>& publisher, platform::reactive::Published<T>& property,
                     platform::core::Clock& clock = platform::core::defaultClock()) {
    publisher.throttle(kThrottledAssignInterval, platform::core::MainExecutor::shared(), true, clock)
        .assign(property);
}

// ---- Small mappings ----

template <class T> AnyPublisher<platform::reactive::Void> mapToVoid(const AnyPublisher<T>& publisher) {
    return publisher.map([](const T&) { return platform::reactive::Void{}; });
}

/// Each sequence value mapped element by element, in order.
template <class S, class F> auto mapElements(const AnyPublisher<S>& publisher, F transform) {
    using E = typename S::value_type;
    using U = std::decay_t<std::invoke_result_t<F&, const E&>>;
    return publisher.map([transform](const S& values) {
        std::vector<U> out;
        out.reserve(values.size());
        for (const auto& value : values) {
            out.push_back(transform(value));
        }
        return out;
    });
}

namespace detail {
template <class O> struct IsOptional : std::false_type {};
template <class U> struct IsOptional<std::optional<U>> : std::true_type {};
} // namespace detail

/// For each value, `transform` gives an optional inner publisher. A present one is followed
/// (values wrapped in std::optional unless they are optional already); an absent one stands for
/// one absent value at once, from a subject that never finishes. Every inner publisher stays
/// subscribed.
template <class T, class F> auto flatMapOptional(const AnyPublisher<T>& publisher, F transform) {
    using MaybePublisher = std::decay_t<std::invoke_result_t<F&, const T&>>;
    using P = typename MaybePublisher::value_type;
    using Inner = typename P::Output;
    using Out = std::conditional_t<detail::IsOptional<Inner>::value, Inner, std::optional<Inner>>;
    return publisher.flatMap([transform](const T& value) -> AnyPublisher<Out> {
        MaybePublisher inner = transform(value);
        if (!inner) {
            return platform::reactive::CurrentValueSubject<Out>(Out{}).eraseToAnyPublisher();
        }
        if constexpr (detail::IsOptional<Inner>::value) {
            return *inner;
        } else {
            return inner->map([](const Inner& v) { return Out(v); });
        }
    });
}

/// Sends a change notice on `changes` for every value received.
template <class T>
AnyCancellable forward(const AnyPublisher<T>& publisher,
                       platform::reactive::ObservableObjectPublisher changes) {
    return publisher.sink([changes](const T&) { changes.send(platform::reactive::Void{}); });
}

/// Every publisher merged into one stream.
template <class T> AnyPublisher<T> mergeAll(std::vector<AnyPublisher<T>> publishers) {
    return platform::reactive::mergeMany<T>(std::move(publishers));
}

// ---- Pairing with the previous value ----

template <class T> struct WithPrevious {
    std::optional<T> previous;
    T current;
    bool operator==(const WithPrevious&) const = default;
};

template <class T> struct PreviousAndCurrent {
    T previous;
    T current;
    bool operator==(const PreviousAndCurrent&) const = default;
};

/// (previous, current) pairs; the first pair has no previous value.
template <class T> AnyPublisher<WithPrevious<T>> withPrevious(const AnyPublisher<T>& publisher) {
    return publisher
        .scan(std::optional<WithPrevious<T>>{},
              [](const std::optional<WithPrevious<T>>& last, const T& value) {
                  return std::optional<WithPrevious<T>>(
                      WithPrevious<T>{last ? std::optional<T>(last->current) : std::optional<T>{}, value});
              })
        .compactMap([](const std::optional<WithPrevious<T>>& pair) { return pair; });
}

/// (previous, current) pairs starting from (initial, first value).
template <class T>
AnyPublisher<PreviousAndCurrent<T>> withPrevious(const AnyPublisher<T>& publisher, T initial) {
    return publisher.scan(PreviousAndCurrent<T>{initial, initial},
                          [](const PreviousAndCurrent<T>& last, const T& value) {
                              return PreviousAndCurrent<T>{last.current, value};
                          });
}

} // namespace pelwarn
