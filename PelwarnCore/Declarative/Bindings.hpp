#pragma once

// Bindings derived from other bindings (converted, negated, defaulted, optional and empty, one
// key of a dictionary), bindings that read one place and write another, and the ways to keep a
// binding equal to the latest values of a publisher: from a view, or as a subscription of its
// own.

#include "Platform/core/MainExecutor.hpp"
#include "Platform/declarative/Declarative.hpp"
#include "Platform/reactive/Reactive.hpp"

#include <any>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace pelwarn {

// ---- Derived bindings -----------------------------------------------------------------------

// `get` of the source's value; writes store `set` of the new value in the source, inside the
// source binding's own transaction.
template <class T, class Value, class Get, class Set>
platform::declarative::Binding<T> map(const platform::declarative::Binding<Value>& source, Get get, Set set) {
    return platform::declarative::Binding<T>(
        [source, get] { return T(get(source.get())); },
        [source, set](const T& value, const platform::declarative::Transaction&) {
            source.set(Value(set(value)), source.currentTransaction());
        });
}

// The collection, or an empty one while the source holds none; an empty collection is stored as
// none.
template <class C>
platform::declarative::Binding<C> orEmpty(const platform::declarative::Binding<std::optional<C>>& source) {
    return map<C>(
        source, [](const std::optional<C>& value) { return value.value_or(C{}); },
        [](const C& value) { return value.empty() ? std::optional<C>() : std::optional<C>(value); });
}

// None for an empty collection; none is stored as an empty collection.
template <class C>
platform::declarative::Binding<std::optional<C>> nilIfEmpty(const platform::declarative::Binding<C>& source) {
    return map<std::optional<C>>(
        source, [](const C& value) { return value.empty() ? std::optional<C>() : std::optional<C>(value); },
        [](const std::optional<C>& value) { return value.value_or(C{}); });
}

// The same number (point values are doubles here already), written directly.
inline platform::declarative::Binding<double> asDouble(const platform::declarative::Binding<double>& source) {
    return platform::declarative::Binding<double>(
        [source] { return source.get(); },
        [source](const double& value, const platform::declarative::Transaction& t) { source.set(value, t); });
}

// The negation of the source; writes store the negation of the new value.
inline platform::declarative::Binding<bool> inverted(const platform::declarative::Binding<bool>& source) {
    return platform::declarative::Binding<bool>(
        [source] { return !source.get(); },
        [source](const bool& value, const platform::declarative::Transaction& t) { source.set(!value, t); });
}

using AnyDictionary = std::map<std::string, std::any>;

// The value under `key` when present and of type T, else `fallback`; writes store the new value
// under the key, inside the source binding's own transaction.
template <class T>
platform::declarative::Binding<T> value(const platform::declarative::Binding<AnyDictionary>& source,
                                        std::string key, T fallback) {
    return platform::declarative::Binding<T>(
        [source, key, fallback] {
            const auto dictionary = source.get();
            auto it = dictionary.find(key);
            if (it != dictionary.end()) {
                if (const T* stored = std::any_cast<T>(&it->second)) {
                    return *stored;
                }
            }
            return fallback;
        },
        [source, key](const T& value, const platform::declarative::Transaction&) {
            auto dictionary = source.get();
            dictionary[key] = value;
            source.set(dictionary, source.currentTransaction());
        });
}

// Reads the source; writes set `root->*member` (when a member is given) and then call `didSet`;
// without a member a write does nothing at all. The source is never written. Main thread.
template <class T, class Root>
platform::declarative::Binding<T> redirected(const platform::declarative::Binding<T>& source,
                                             std::shared_ptr<Root> root, std::optional<T Root::*> member,
                                             std::function<void()> didSet = nullptr) {
    return platform::declarative::Binding<T>::make([source] { return source.get(); },
                                                   [root, member, didSet](const T& value) {
                                                       if (!member) {
                                                           return;
                                                       }
                                                       (*root).*(*member) = value;
                                                       if (didSet) {
                                                           didSet();
                                                       }
                                                   });
}

// Reads the source; writes call `set` and then `didSet`. The source is never written.
template <class T>
platform::declarative::Binding<T> redirected(const platform::declarative::Binding<T>& source,
                                             std::function<void(const T&)> set,
                                             std::function<void()> didSet = nullptr) {
    return platform::declarative::Binding<T>::make([source] { return source.get(); },
                                                   [set, didSet](const T& value) {
                                                       set(value);
                                                       if (didSet) {
                                                           didSet();
                                                       }
                                                   });
}

// ---- Streams --------------------------------------------------------------------------------

// The publisher's first value, then the subscription ends (finished).
template <class T>
platform::reactive::AnyPublisher<T> firstOnly(platform::reactive::AnyPublisher<T> upstream) {
    using namespace platform::reactive;
    return AnyPublisher<T>([upstream](Subscriber<T> down) {
        auto done = std::make_shared<bool>(false);
        auto cancel = std::make_shared<AnyCancellable>();
        *cancel = upstream.subscribe(Subscriber<T>{[done, down, cancel](const T& value) {
                                                       if (*done) {
                                                           return;
                                                       }
                                                       *done = true;
                                                       down.receive(value);
                                                       down.complete(Completion::finished());
                                                   },
                                                   [done, down](const Completion& completion) {
                                                       if (!*done) {
                                                           *done = true;
                                                           down.complete(completion);
                                                       }
                                                   }});
        if (*done) {
            cancel->cancel();
        }
        return AnyCancellable([cancel] { cancel->cancel(); });
    });
}

// `first`'s values, then (subscribed once it finished) `then`'s.
template <class T>
platform::reactive::AnyPublisher<T> concatenate(platform::reactive::AnyPublisher<T> first,
                                                platform::reactive::AnyPublisher<T> then) {
    using namespace platform::reactive;
    return AnyPublisher<T>([first, then](Subscriber<T> down) {
        struct State {
            AnyCancellable first;
            AnyCancellable then;
            bool cancelled = false;
        };
        auto state = std::make_shared<State>();
        std::weak_ptr<State> weak = state;
        state->first =
            first.subscribe(Subscriber<T>{down.receive, [weak, then, down](const Completion& completion) {
                                              auto s = weak.lock();
                                              if (!s || s->cancelled) {
                                                  return;
                                              }
                                              if (!completion.isFinished()) {
                                                  down.complete(completion);
                                                  return;
                                              }
                                              s->then = then.subscribe(down);
                                          }});
        return AnyCancellable([state] {
            state->cancelled = true;
            state->first.cancel();
            state->then.cancel();
        });
    });
}

// At most one value per `interval`, the latest of each window, delivered on `executor`; the
// first window begins at the subscription (it follows a value delivered at once by another
// path), so a burst right after it comes out once, at the window's end. A value arriving when no
// window is open goes out at once and opens one.
template <class T>
platform::reactive::AnyPublisher<T>
throttleLatestAfterSubscription(platform::reactive::AnyPublisher<T> upstream,
                                platform::core::Clock::Duration interval, platform::core::Executor& executor,
                                platform::core::Clock& clock) {
    using namespace platform::reactive;
    using platform::core::Clock;
    auto target = executor.shared();
    Clock* time = &clock;
    return AnyPublisher<T>([upstream, interval, target, time](Subscriber<T> down) {
        struct State {
            std::mutex mutex;
            Clock::TimePoint lastEmission;
            std::optional<T> pending;
            bool timerArmed = false;
            platform::core::WorkHandle timer;
            bool cancelled = false;
        };
        auto state = std::make_shared<State>();
        state->lastEmission = time->now();
        auto receive = down.receive;
        auto cancel = std::make_shared<AnyCancellable>();
        *cancel = upstream.subscribe(Subscriber<T>{[state, receive, interval, target, time](const T& value) {
                                                       std::lock_guard lock(state->mutex);
                                                       if (state->cancelled) {
                                                           return;
                                                       }
                                                       const auto now = time->now();
                                                       if (!state->timerArmed &&
                                                           now - state->lastEmission >= interval) {
                                                           state->lastEmission = now;
                                                           target->post([state, receive, value] {
                                                               if (!state->cancelled) {
                                                                   receive(value);
                                                               }
                                                           });
                                                           return;
                                                       }
                                                       state->pending = value;
                                                       if (state->timerArmed) {
                                                           return;
                                                       }
                                                       state->timerArmed = true;
                                                       state->timer = platform::core::postAt(
                                                           *target, state->lastEmission + interval,
                                                           [state, receive, time] {
                                                               std::optional<T> out;
                                                               {
                                                                   std::lock_guard lock(state->mutex);
                                                                   state->timerArmed = false;
                                                                   if (state->cancelled || !state->pending) {
                                                                       return;
                                                                   }
                                                                   out.swap(state->pending);
                                                                   state->lastEmission = time->now();
                                                               }
                                                               receive(*out);
                                                           },
                                                           *time);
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
        return AnyCancellable([state, cancel] {
            cancel->cancel();
            std::lock_guard lock(state->mutex);
            state->cancelled = true;
            state->timer.cancel();
        });
    });
}

// The publisher's first value at once, then (subscribed after it) the latest value of each
// `interval` on `executor`.
template <class T>
platform::reactive::AnyPublisher<T>
firstThenThrottled(platform::reactive::AnyPublisher<T> publisher, platform::core::Clock::Duration interval,
                   platform::core::Executor& executor, platform::core::Clock& clock) {
    return concatenate(firstOnly(publisher),
                       throttleLatestAfterSubscription(publisher, interval, executor, clock));
}

// Assigns the publisher's values to the binding: the first at once, then the latest of each
// interval with consecutive duplicates among those dropped (the first of them is written even
// when it equals the first value).
template <class T>
platform::reactive::AnyCancellable
assign(platform::reactive::AnyPublisher<T> publisher, platform::declarative::Binding<T> binding,
       platform::core::Clock::Duration interval, platform::core::Executor& executor,
       platform::core::Clock& clock = platform::core::defaultClock()) {
    return concatenate(
               firstOnly(publisher),
               throttleLatestAfterSubscription(publisher, interval, executor, clock).removeDuplicates())
        .sink([binding](const T& value) { binding.set(value); });
}

namespace detail {

// Keeps the modifier's subscription for the life of its view identity.
template <class T> struct ReceiveHolder {
    platform::reactive::AnyCancellable subscription;
    bool subscribed = false;
    std::shared_ptr<platform::declarative::Binding<T>> binding;
    std::shared_ptr<std::function<bool(const T&, const T&)>> isEqual;
};

template <class T> struct ReceiveModifier {
    std::optional<platform::reactive::AnyPublisher<T>> publisher;
    platform::declarative::Binding<T> binding;
    std::function<bool(const T&, const T&)> isEqual;
    std::optional<platform::core::Clock::Duration> interval = std::nullopt;
    platform::core::Executor* executor = nullptr;
    platform::core::Clock* clock = nullptr;
    platform::declarative::StateObject<ReceiveHolder<T>> holder{
        [] { return std::make_shared<ReceiveHolder<T>>(); }};

    platform::declarative::AnyView body(platform::declarative::AnyView content) const {
        auto h = holder.object();
        // The latest binding and test serve the subscription made on the first evaluation.
        if (!h->binding) {
            h->binding = std::make_shared<platform::declarative::Binding<T>>(binding);
            h->isEqual = std::make_shared<std::function<bool(const T&, const T&)>>(isEqual);
        } else {
            *h->binding = binding;
            *h->isEqual = isEqual;
        }
        if (!h->subscribed) {
            h->subscribed = true;
            auto stream = !publisher ? platform::reactive::Empty<T>()
                          : interval ? firstThenThrottled(*publisher, *interval, *executor, *clock)
                                     : *publisher;
            std::weak_ptr<platform::declarative::Binding<T>> target = h->binding;
            std::weak_ptr<std::function<bool(const T&, const T&)>> test = h->isEqual;
            h->subscription = stream.sink([target, test](const T& value) {
                auto b = target.lock();
                auto equal = test.lock();
                if (b && equal && !(*equal)(value, b->get())) {
                    b->set(value);
                }
            });
        }
        return content;
    }
};

} // namespace detail

// The view receiving the publisher's values: each that differs from the binding's current value
// is written to it. With an interval, the first value at once, then the latest of each interval
// on the executor. No publisher: nothing is ever written. The subscription is made at the first
// evaluation and lasts as long as the view's identity.
template <class T>
platform::declarative::AnyView
onReceive(platform::declarative::AnyView view, std::optional<platform::reactive::AnyPublisher<T>> publisher,
          platform::declarative::Binding<T> binding, platform::core::Clock::Duration interval,
          platform::core::Executor& executor, platform::core::Clock& clock = platform::core::defaultClock()) {
    return view.modifier(detail::ReceiveModifier<T>{std::move(publisher), std::move(binding),
                                                    [](const T& a, const T& b) { return a == b; }, interval,
                                                    &executor, &clock});
}
template <class T>
platform::declarative::AnyView onReceive(platform::declarative::AnyView view,
                                         std::optional<platform::reactive::AnyPublisher<T>> publisher,
                                         platform::declarative::Binding<T> binding) {
    return view.modifier(detail::ReceiveModifier<T>{std::move(publisher), std::move(binding),
                                                    [](const T& a, const T& b) { return a == b; },
                                                    std::nullopt});
}
// Writes when `isEqual(new value, current value)` answers false.
template <class T>
platform::declarative::AnyView
onReceive(platform::declarative::AnyView view, std::optional<platform::reactive::AnyPublisher<T>> publisher,
          platform::declarative::Binding<T> binding, std::function<bool(const T&, const T&)> isEqual) {
    return view.modifier(detail::ReceiveModifier<T>{std::move(publisher), std::move(binding),
                                                    std::move(isEqual), std::nullopt});
}
// The publisher taken from `make`, called once each time the modifier is built.
template <class T>
platform::declarative::AnyView
onReceive(platform::declarative::AnyView view,
          const std::function<std::optional<platform::reactive::AnyPublisher<T>>()>& make,
          platform::declarative::Binding<T> binding) {
    return onReceive(std::move(view), make(), std::move(binding));
}

} // namespace pelwarn
