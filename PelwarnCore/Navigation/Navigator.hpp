#pragma once

#include "PelwarnCore/Navigation/Route.hpp"
#include "Platform/reactive/Reactive.hpp"

#include <memory>
#include <optional>
#include <vector>

namespace pelwarn {

// The routes of one navigation container as an observable, ordered list. Every write sends
// `objectWillChange`, then hands the new list to the subscribers of `routesPublisher()`, and
// only then stores it: a subscriber uses the list it is handed (reading `routes()` from inside
// it gives the list before the write). A new subscriber first gets the current list. Every
// write publishes, also one that leaves the list equal. Main thread only.
class Navigator : public platform::reactive::ObservableObject {
public:
    explicit Navigator(std::vector<Route> routes = {});
    virtual ~Navigator() = default;
    Navigator(const Navigator&) = delete;
    Navigator& operator=(const Navigator&) = delete;

    const std::vector<Route>& routes() const { return state_->routes; }
    // The change publisher (the published projection of the list).
    platform::reactive::AnyPublisher<std::vector<Route>> routesPublisher() const;

protected:
    // One write: publishes, then stores.
    void write(std::vector<Route> routes);

private:
    struct State {
        std::vector<Route> routes;
        platform::reactive::PassthroughSubject<std::vector<Route>> changes;
    };
    std::shared_ptr<State> state_;
};

// An ordered collection edited by position (one route per pane of a split view).
class CollectionNavigator : public Navigator {
public:
    using Navigator::Navigator;
    void setRoutes(std::vector<Route> routes);
    // At 0 ≤ index ≤ count; otherwise nothing.
    void insert(Route route, long index);
    void append(Route route);
    // At 0 ≤ index < count; otherwise nothing.
    void replace(long index, Route route);
    void remove(long index);
    // Every route equal to `route`; publishes also when none matched.
    void remove(const Route& route);
    // Removes the route at `from`, then inserts it at `to` (a position after the removal),
    // publishing after each step; nothing unless both lie in 0 ..< count.
    void move(long from, long to);
    void removeAll();
};

// A first-in-first-out queue that takes no route already queued; its front is the first route.
class QueueNavigator : public Navigator {
public:
    using Navigator::Navigator;
    void enqueue(Route route);
    // The given routes not equal to one queued before the call, in their order (not filtered
    // against each other); one write, always.
    void enqueue(const std::vector<Route>& routes);
    std::optional<Route> dequeue();
    std::optional<Route> peek() const;
    void remove(const Route& route);
    void removeAll();
    void setRoutes(std::vector<Route> routes);
};

// A stack whose first route is the root, never popped; the top is the last route.
class RootStackNavigator : public Navigator {
public:
    using Navigator::Navigator;
    explicit RootStackNavigator(Route root);
    void push(Route route);
    void pop();
    // Keeps the routes up to the last one equal to `route`; nothing when none is or it is the top.
    void popTo(const Route& route);
    void popToRoot();
    // An empty list is ignored.
    void setRoutes(std::vector<Route> routes);
    // Replaces the first route (the only one of an empty stack).
    void setRoot(Route route);
    // The first route; the stack must not be empty.
    const Route& root() const;
    // The top route of each list, empty lists skipped, a value equal to the one before dropped;
    // a subscriber first gets the current top.
    platform::reactive::AnyPublisher<Route> topRoutePublisher() const;
};

} // namespace pelwarn
