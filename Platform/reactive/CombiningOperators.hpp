/*
 * Joins several publishers into one stream. Each subscription to the result makes its own state on
 * the heap, subscribes to the sources and hands back one cancellable for them all. The callbacks
 * share that state under its mutex and call downstream after releasing it, so a subscriber may set
 * off another source from inside its handler. A done flag marks the end, so that the sources'
 * several completions become at most one.
 */
#pragma once

// Operators over several streams: merge, combineLatest, switchToLatest, flatMap. Included by
// Publisher.hpp.

#include "Platform/reactive/Publisher.hpp"

#include <algorithm>
#include <map>
#include <mutex>
#include <utility>

namespace platform::reactive {

/// Merges the values of all publishers as they come; finishes when all have finished, fails as
/// soon as one fails.
template <class T> AnyPublisher<T> mergeMany(std::vector<AnyPublisher<T>> publishers) {
    return AnyPublisher<T>([publishers](Subscriber<T> down) {
        // With no sources nothing would ever call the completion below, so an empty list finishes
        // here.
        if (publishers.empty()) {
            down.complete(Completion::finished());
            return AnyCancellable();
        }
        struct State {
            std::mutex mutex; // guards remaining and done
            std::size_t remaining;
            bool done = false;
        };
        auto state = std::make_shared<State>();
        // Set in full before the first subscribe, because a source such as Just finishes inside
        // that call; counting up along the way would let the first of two end the merge.
        state->remaining = publishers.size();
        auto subscriptions = std::make_shared<std::vector<AnyCancellable>>();
        for (const auto& publisher : publishers) {
            subscriptions->push_back(publisher.subscribe(Subscriber<T>{
                down.receive, [state, complete = down.complete](const Completion& completion) {
                    {
                        std::lock_guard lock(state->mutex);
                        // A finish counts down, a failure skips the count. With three sources, two
                        // finishes leave 2 and then 1 and return; the third reaches 0 and goes on.
                        // After a failure, later completions stop at done.
                        if (state->done || (completion.isFinished() && --state->remaining > 0)) {
                            return;
                        }
                        state->done = true;
                    }
                    complete(completion);
                }}));
        }
        return AnyCancellable([subscriptions] {
            for (auto& subscription : *subscriptions) {
                subscription.cancel();
            }
        });
    });
}

template <class T> AnyPublisher<T> AnyPublisher<T>::merge(AnyPublisher<T> other) const {
    return mergeMany<T>({*this, std::move(other)});
}

namespace detail {

// What the sources of one combineLatest subscription share: the newest value of each, empty until
// it emits, and how many have finished. Both methods read latest without locking, so the caller
// holds the mutex.
template <class... Ts> struct CombineState {
    std::mutex mutex; // guards every field
    std::tuple<std::optional<Ts>...> latest;
    std::size_t finished = 0;
    bool done = false;

    bool allPresent() const {
        return std::apply([](const auto&... values) { return (values.has_value() && ...); }, latest);
    }
    // Call only when allPresent() is true: dereferencing an empty optional is undefined.
    std::tuple<Ts...> snapshot() const {
        return std::apply([](const auto&... values) { return std::tuple<Ts...>(*values...); }, latest);
    }
};

// Subscribes to the sources in argument order through a fold over the comma operator. Sources that
// emit inside subscribe therefore run in turn: with fromSequence of 1, 2 and then of 3, 4, the
// first only fills its slot, and the result is (2, 3), (2, 4) and a finish.
template <class... Ts, std::size_t... I>
void subscribeCombined(std::index_sequence<I...>, const std::tuple<AnyPublisher<Ts>...>& publishers,
                       const std::shared_ptr<CombineState<Ts...>>& state,
                       const Subscriber<std::tuple<Ts...>>& down,
                       std::vector<AnyCancellable>& subscriptions) {
    (subscriptions.push_back(
         std::get<I>(publishers)
             .subscribe(Subscriber<std::tuple_element_t<I, std::tuple<Ts...>>>{
                 [state, receive = down.receive](const std::tuple_element_t<I, std::tuple<Ts...>>& value) {
                     // The tuple is copied under the lock and delivered after it, so a subscriber
                     // that makes another source emit doesn't lock the mutex twice on one thread.
                     std::optional<std::tuple<Ts...>> combined;
                     {
                         std::lock_guard lock(state->mutex);
                         if (state->done) {
                             return;
                         }
                         std::get<I>(state->latest) = value;
                         if (state->allPresent()) {
                             combined = state->snapshot();
                         }
                     }
                     if (combined) {
                         receive(*combined);
                     }
                 },
                 [state, complete = down.complete](const Completion& completion) {
                     {
                         std::lock_guard lock(state->mutex);
                         // A finished source keeps its last value in play for the others; one that
                         // finished without a value leaves its slot empty, so no tuple can follow.
                         if (state->done || (completion.isFinished() && ++state->finished < sizeof...(Ts))) {
                             return;
                         }
                         state->done = true;
                     }
                     complete(completion);
                 }})),
     ...);
}

} // namespace detail

/// Emits a tuple of the latest value of each publisher, once every one has emitted and then
/// whenever any emits; finishes when all have finished, fails as soon as one fails.
template <class... Ts> AnyPublisher<std::tuple<Ts...>> combineLatest(AnyPublisher<Ts>... publishers) {
    std::tuple<AnyPublisher<Ts>...> all(std::move(publishers)...);
    return AnyPublisher<std::tuple<Ts...>>([all](Subscriber<std::tuple<Ts...>> down) {
        auto state = std::make_shared<detail::CombineState<Ts...>>();
        auto subscriptions = std::make_shared<std::vector<AnyCancellable>>();
        detail::subscribeCombined(std::index_sequence_for<Ts...>{}, all, state, down, *subscriptions);
        return AnyCancellable([subscriptions] {
            for (auto& subscription : *subscriptions) {
                subscription.cancel();
            }
        });
    });
}

template <class T>
template <class U>
AnyPublisher<std::tuple<T, U>> AnyPublisher<T>::combineLatest(AnyPublisher<U> other) const {
    // The qualified name reaches the free function, which this member would otherwise hide.
    return reactive::combineLatest<T, U>(*this, std::move(other));
}

// Numbers each inner publisher with a generation that its callbacks check, so values and
// completions of a replaced inner are dropped even if they arrive after its cancellation. The
// result finishes when both the outer and the newest inner have finished, in either order.
template <class T> auto AnyPublisher<T>::switchToLatest() const {
    using U = typename detail::PublisherOutput<T>::type;
    auto upstream = *this;
    return AnyPublisher<U>([upstream](Subscriber<U> down) {
        struct State {
            std::mutex mutex; // guards every field
            std::uint64_t generation = 0;
            AnyCancellable inner;
            bool innerActive = false;
            bool outerFinished = false;
            bool done = false;
        };
        auto state = std::make_shared<State>();
        auto outer = std::make_shared<AnyCancellable>();
        *outer = upstream.subscribe(Subscriber<T>{
            [state, down](const AnyPublisher<U>& publisher) {
                AnyCancellable previous;
                std::uint64_t generation;
                {
                    std::lock_guard lock(state->mutex);
                    if (state->done) {
                        return;
                    }
                    generation = ++state->generation;
                    previous = std::move(state->inner);
                    // Set before subscribing, as an inner such as Just finishes within subscribe
                    // and clears it again. Set afterwards, it would stay true and the stream would
                    // never finish.
                    state->innerActive = true;
                }
                previous.cancel();
                auto isCurrent = [state, generation] {
                    std::lock_guard lock(state->mutex);
                    return !state->done && state->generation == generation;
                };
                auto subscription = publisher.subscribe(Subscriber<U>{
                    [isCurrent, receive = down.receive](const U& value) {
                        if (isCurrent()) {
                            receive(value);
                        }
                    },
                    [state, generation, complete = down.complete](const Completion& completion) {
                        {
                            std::lock_guard lock(state->mutex);
                            if (state->done || state->generation != generation) {
                                return;
                            }
                            state->innerActive = false;
                            if (completion.isFinished() && !state->outerFinished) {
                                return;
                            }
                            state->done = true;
                        }
                        complete(completion);
                    }});
                {
                    std::lock_guard lock(state->mutex);
                    // Subscribing runs without the lock, so a newer inner may have come meanwhile.
                    // If this one is 1 and the generation is now 2, storing it would overwrite,
                    // and so cancel, the subscription of 2.
                    if (state->generation == generation && !state->done) {
                        state->inner = std::move(subscription);
                        return;
                    }
                }
                // A newer inner publisher (or the end) came while this one subscribed.
                subscription.cancel();
            },
            [state, complete = down.complete](const Completion& completion) {
                {
                    std::lock_guard lock(state->mutex);
                    if (state->done) {
                        return;
                    }
                    state->outerFinished = true;
                    if (completion.isFinished() && state->innerActive) {
                        return;
                    }
                    state->done = true;
                }
                complete(completion);
            }});
        return AnyCancellable([state, outer] {
            // The outer goes first; done then turns away any outer value still to come and makes
            // an inner that is still subscribing cancel itself rather than be stored.
            outer->cancel();
            AnyCancellable inner;
            {
                std::lock_guard lock(state->mutex);
                state->done = true;
                inner = std::move(state->inner);
            }
            inner.cancel();
        });
    });
}

// Gives each inner publisher an id and keeps its subscription in a map until it finishes, because
// destroying an AnyCancellable ends the subscription. Values of the inners go straight down in the
// order they come.
template <class T> template <class F> auto AnyPublisher<T>::flatMap(F transform) const {
    using P = std::decay_t<std::invoke_result_t<F&, const T&>>;
    using U = typename detail::PublisherOutput<P>::type;
    auto upstream = *this;
    return AnyPublisher<U>([upstream, transform](Subscriber<U> down) {
        struct State {
            std::mutex mutex; // guards every field
            std::map<std::uint64_t, AnyCancellable> inners;
            std::vector<std::uint64_t> finishedEarly; // inners that ended while subscribing
            std::uint64_t nextId = 0;
            std::size_t active = 0;
            bool outerFinished = false;
            bool done = false;
        };
        auto state = std::make_shared<State>();
        auto outer = std::make_shared<AnyCancellable>();
        *outer = upstream.subscribe(Subscriber<T>{
            [state, down, transform](const T& value) mutable {
                P publisher = transform(value);
                std::uint64_t id;
                {
                    std::lock_guard lock(state->mutex);
                    if (state->done) {
                        return;
                    }
                    id = state->nextId++;
                    // Counted before subscribing: an inner that finishes within subscribe would
                    // otherwise take the unsigned count below 0.
                    ++state->active;
                }
                auto subscription = publisher.subscribe(Subscriber<U>{
                    down.receive, [state, id, complete = down.complete](const Completion& completion) {
                        // Declared outside the locked block so that the subscription is destroyed,
                        // and its cancel function run, only once the mutex is free.
                        AnyCancellable finishedInner;
                        {
                            std::lock_guard lock(state->mutex);
                            if (state->done) {
                                return;
                            }
                            --state->active;
                            auto found = state->inners.find(id);
                            if (found != state->inners.end()) {
                                finishedInner = std::move(found->second);
                                state->inners.erase(found);
                            } else {
                                // The subscription hasn't been stored yet, so there is nothing to
                                // erase. The noted id tells the code after subscribe to drop it
                                // instead of storing one that is already over.
                                state->finishedEarly.push_back(id);
                            }
                            // With the outer finished and two inners active, the first finish
                            // leaves 1 and returns, the second leaves 0 and completes. While the
                            // outer runs, a count of 0 is only a pause.
                            if (completion.isFinished() && (state->active > 0 || !state->outerFinished)) {
                                return;
                            }
                            state->done = true;
                        }
                        complete(completion);
                    }});
                // Taken after subscription is declared, so it is released before a subscription
                // that wasn't stored is destroyed and thereby cancelled.
                std::lock_guard lock(state->mutex);
                auto early = std::find(state->finishedEarly.begin(), state->finishedEarly.end(), id);
                if (early != state->finishedEarly.end()) {
                    state->finishedEarly.erase(early);
                } else if (!state->done) {
                    state->inners.emplace(id, std::move(subscription));
                }
            },
            [state, complete = down.complete](const Completion& completion) {
                {
                    std::lock_guard lock(state->mutex);
                    if (state->done) {
                        return;
                    }
                    state->outerFinished = true;
                    if (completion.isFinished() && state->active > 0) {
                        return;
                    }
                    state->done = true;
                }
                complete(completion);
            }});
        return AnyCancellable([state, outer] {
            outer->cancel();
            std::map<std::uint64_t, AnyCancellable> inners;
            {
                std::lock_guard lock(state->mutex);
                state->done = true;
                // Swapped out so that the map's destructor cancels the inners after the lock is
                // released.
                inners.swap(state->inners);
            }
        });
    });
}

} // namespace platform::reactive
