/*
 * Implements three kinds of observable route list (edited by position, as a queue, as a stack)
 * over one shared store. An edit copies the current list, changes the copy and passes it to
 * `write`, which notifies observers, publishes the new list and then replaces the stored one.
 * Calls turned away by a range or emptiness check return before `write`, so subscribers hear
 * nothing of them.
 */
#include "PelwarnCore/Navigation/Navigator.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace pelwarn {

using platform::reactive::AnyCancellable;
using platform::reactive::AnyPublisher;
using platform::reactive::Subscriber;

Navigator::Navigator(std::vector<Route> routes) : state_(std::make_shared<State>()) {
    state_->routes = std::move(routes);
}

// The closure captures the state and not the navigator, so the publisher can still be subscribed
// to after the navigator is gone; it then replays the last stored list.
AnyPublisher<std::vector<Route>> Navigator::routesPublisher() const {
    auto state = state_;
    return AnyPublisher<std::vector<Route>>([state](Subscriber<std::vector<Route>> subscriber) {
        // Copied before `subscriber` is moved from on the next line; the copy replays the current
        // list to this subscriber alone.
        auto receive = subscriber.receive;
        auto subscription = state->changes.eraseToAnyPublisher().subscribe(std::move(subscriber));
        if (receive) {
            receive(state->routes);
        }
        return subscription;
    });
}

void Navigator::write(std::vector<Route> routes) {
    objectWillChange.send(platform::reactive::Void{});
    auto state = state_; // a subscriber may release the navigator
    // Sends a copy, because the same list is still needed for the store below.
    state->changes.send(routes);
    state->routes = std::move(routes);
}

// ---- CollectionNavigator

void CollectionNavigator::setRoutes(std::vector<Route> routes) {
    write(std::move(routes));
}

void CollectionNavigator::insert(Route route, long index) {
    auto list = routes();
    // An index equal to the count passes and appends.
    if (index < 0 || index > long(list.size())) {
        return;
    }
    list.insert(list.begin() + index, std::move(route));
    write(std::move(list));
}

void CollectionNavigator::append(Route route) {
    auto list = routes();
    list.push_back(std::move(route));
    write(std::move(list));
}

void CollectionNavigator::replace(long index, Route route) {
    auto list = routes();
    if (index < 0 || index >= long(list.size())) {
        return;
    }
    list[std::size_t(index)] = std::move(route);
    write(std::move(list));
}

void CollectionNavigator::remove(long index) {
    auto list = routes();
    if (index < 0 || index >= long(list.size())) {
        return;
    }
    list.erase(list.begin() + index);
    write(std::move(list));
}

void CollectionNavigator::remove(const Route& route) {
    auto list = routes();
    // Erases from the copy, so `route` may itself refer to an element of `routes()`.
    std::erase(list, route);
    write(std::move(list));
}

void CollectionNavigator::move(long from, long to) {
    auto list = routes();
    long count = long(list.size());
    // With `to` below the old count, it is at most the size after the removal, so the insert stays
    // in range. Moving 0 to 2 in [A, B, C] publishes [B, C], then [B, C, A].
    if (from < 0 || from >= count || to < 0 || to >= count) {
        return;
    }
    auto moved = list[std::size_t(from)];
    list.erase(list.begin() + from);
    write(list);
    list.insert(list.begin() + to, std::move(moved));
    write(std::move(list));
}

void CollectionNavigator::removeAll() {
    write({});
}

// ---- QueueNavigator

void QueueNavigator::enqueue(Route route) {
    auto list = routes();
    if (std::find(list.begin(), list.end(), route) != list.end()) {
        return;
    }
    list.push_back(std::move(route));
    write(std::move(list));
}

// Compares with the stored list and not with the growing copy: adding [B, B, A] to [A] gives [A,
// B, B].
void QueueNavigator::enqueue(const std::vector<Route>& added) {
    const auto& before = routes();
    auto list = before;
    for (const auto& route : added) {
        if (std::find(before.begin(), before.end(), route) == before.end()) {
            list.push_back(route);
        }
    }
    write(std::move(list));
}

std::optional<Route> QueueNavigator::dequeue() {
    auto list = routes();
    if (list.empty()) {
        return std::nullopt;
    }
    // Taken out before the erase; subscribers have been handed the shortened list by the time the
    // caller gets this route.
    auto front = list.front();
    list.erase(list.begin());
    write(std::move(list));
    return front;
}

std::optional<Route> QueueNavigator::peek() const {
    const auto& list = routes();
    if (list.empty()) {
        return std::nullopt;
    }
    return list.front();
}

void QueueNavigator::remove(const Route& route) {
    auto list = routes();
    std::erase(list, route);
    write(std::move(list));
}

void QueueNavigator::removeAll() {
    write({});
}

void QueueNavigator::setRoutes(std::vector<Route> routes) {
    write(std::move(routes));
}

// ---- RootStackNavigator

RootStackNavigator::RootStackNavigator(Route root) : Navigator(std::vector<Route>{std::move(root)}) {}

void RootStackNavigator::push(Route route) {
    auto list = routes();
    list.push_back(std::move(route));
    write(std::move(list));
}

void RootStackNavigator::pop() {
    auto list = routes();
    // A stack of one route is left alone, which keeps the root.
    if (list.size() < 2) {
        return;
    }
    list.pop_back();
    write(std::move(list));
}

void RootStackNavigator::popTo(const Route& route) {
    auto list = routes();
    auto it = std::find(list.rbegin(), list.rend(), route);
    if (it == list.rend() || it == list.rbegin()) {
        return;
    }
    // The base of a reverse iterator is the element after the match, so the match itself stays:
    // popping to A in [A, B, A, C] removes only C.
    list.erase(it.base(), list.end());
    write(std::move(list));
}

void RootStackNavigator::popToRoot() {
    auto list = routes();
    if (list.empty()) {
        return;
    }
    // Route has no default constructor, so `resize` needs a fill value, though shrinking uses
    // none. A stack holding just the root publishes an equal list.
    list.resize(1, list.front());
    write(std::move(list));
}

void RootStackNavigator::setRoutes(std::vector<Route> routes) {
    if (routes.empty()) {
        return;
    }
    write(std::move(routes));
}

void RootStackNavigator::setRoot(Route route) {
    auto list = routes();
    if (list.empty()) {
        list.push_back(std::move(route));
    } else {
        list.front() = std::move(route);
    }
    write(std::move(list));
}

// The reference points into the stored list, so it is good only until the next write.
const Route& RootStackNavigator::root() const {
    const auto& list = routes();
    if (list.empty()) {
        // A programming error: no stack operation empties a stack made with a root.
        std::fputs("RootStackNavigator.root on an empty stack\n", stderr);
        std::abort();
    }
    return list.front();
}

AnyPublisher<Route> RootStackNavigator::topRoutePublisher() const {
    // The filter must come before the map, since `back()` of an empty list is undefined. Replacing
    // the root under an unchanged top emits nothing.
    return routesPublisher()
        .filter([](const std::vector<Route>& list) { return !list.empty(); })
        .map([](const std::vector<Route>& list) { return list.back(); })
        .removeDuplicates();
}

} // namespace pelwarn
