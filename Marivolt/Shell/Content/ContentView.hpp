#pragma once

// The main window's detail column: a navigation stack over the router's path, its root the screen
// of the router's base route, each pushed route drawn as its screen. Going back removes the last
// route of the path. The stack's title is empty.

#include "Marivolt/Shell/Router.hpp"
#include "Platform/declarative/Declarative.hpp"

#include <memory>

namespace marivolt {

struct ContentView : platform::declarative::View<ContentView> {
    platform::declarative::ObservedObject<Router> router;

    explicit ContentView(std::shared_ptr<Router> router) : router(std::move(router)) {}
    platform::declarative::AnyView body() const;
    bool operator==(const ContentView&) const = default;
};

} // namespace marivolt
