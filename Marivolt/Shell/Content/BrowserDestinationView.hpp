#pragma once

// The screen of one route, as the main window's navigation stack draws it at its root and for
// every pushed route: the screen the route's slot makes (given what the route asks for), with its
// identity where a route names one, and the scroll-driven title bar behind it, active while the
// screen is on display (shown and on top of its stack). Discover keeps its title bar transparent;
// every other screen follows what its content reports.

#include "Marivolt/Shell/Content/AppNavigationSlots.hpp"
#include "Platform/declarative/Declarative.hpp"
#include "Platform/declarative/Navigation.hpp"

#include <optional>
#include <string>

namespace marivolt {

// The preferences the destinations read (the browse filters); none reads the shared ones.
struct ShellPreferencesKey {
    using Value = AppPreferences*;
    static Value defaultValue() { return nullptr; }
};
// The services' editor, which the editor route's screen edits.
struct ShellEditorKey {
    using Value = std::shared_ptr<MarivoltEditor>;
    static Value defaultValue() { return nullptr; }
};

// The route's configuration of the browse screen; none for a route that shows no browse screen.
// The plain browse route restores the saved filters and sort; the others start without them.
std::optional<BrowseDestinationConfiguration> browseDestinationConfiguration(const BrowserRoute& route,
                                                                             AppPreferences& preferences);
// What the route's screen is given.
BrowserDestinationContent browserDestinationContent(const BrowserRoute& route, AppPreferences& preferences);
// The explicit identity of the route's screen: "marivolt:<record name>" for one record's pager,
// "marivoltSequence:<selected id>:<record names joined by ,>" for a sequence's, the collection
// or collections route's own value text for those; none for the others.
std::optional<std::string> browserDestinationIdentity(const BrowserRoute& route);

struct BrowserDestinationView : platform::declarative::View<BrowserDestinationView> {
    BrowserRoute route;
    platform::declarative::State<bool> isVisible{false, "isVisible"};
    platform::declarative::Environment<ShellPreferencesKey> preferences;
    platform::declarative::Environment<ShellEditorKey> editor;
    platform::declarative::Environment<platform::declarative::NavigationDestinationIsTopKey> isTop;

    explicit BrowserDestinationView(BrowserRoute route) : route(std::move(route)) {}
    platform::declarative::AnyView body() const;
    bool operator==(const BrowserDestinationView& other) const { return route == other.route; }
};

} // namespace marivolt
