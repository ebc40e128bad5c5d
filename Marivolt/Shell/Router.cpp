/*
 * Keeps the base route and the path of routes pushed above it, and records a page view after each
 * forward move. navigate replaces the base and clears the path, while push, replaceTop and goBack
 * change the path alone; openDetailRoute and showDisplaySettings end in push and navigate.
 */
#include "Marivolt/Shell/Router.hpp"

#include "PelwarnFoundation/Analytics/Analytics.hpp"
#include "PelwarnFoundation/Logging/AppLogger.hpp"

#include <cstdio>
#include <string>

namespace marivolt {

Router::Router(bool recordsAnalytics) : recordsAnalytics_(recordsAnalytics) {
    // The starting route passes through no navigate call, so its page view is recorded here.
    recordPageView(currentBaseRoute.get());
}

double Router::inspectorWidth() const {
    const BrowserRoute base = currentBaseRoute.get();
    const bool inspected = base.is<BrowserRoute::Library>() || base.is<BrowserRoute::Editor>();
    return inspected && browserRoute.get().empty() ? 270 : 0;
}

void Router::recordPageView(const BrowserRoute& route) const {
    if (!recordsAnalytics_)
        return;
    if (auto name = route.analyticsName())
        pelwarn::Analytics::trackPageView(*name);
}

void Router::showDisplaySettings(const std::optional<platform::foundation::UUID>& display) {
    // Both requests are set before navigating, so they are already there when the settings route
    // is published.
    displaySettingsSelection = display;
    requestedSettingsTab = SettingsTab::displays;
    navigate(BrowserRoute::settings());
}

void Router::navigate(const BrowserRoute& route) {
    // A line per base route change, so a running application's navigation shows in its log.
    pelwarn::AppLogger::info("Navigating to route " + route.id());
    browserRoute = std::vector<BrowserRoute>{};
    currentBaseRoute = route;
    recordPageView(route);
}

void Router::push(const BrowserRoute& route) {
    // And a line per pushed route: a running application's screens opened over a base route.
    pelwarn::AppLogger::info("Pushing route " + route.id());
    auto path = browserRoute.get();
    path.push_back(route);
    browserRoute = path;
    recordPageView(route);
}

void Router::openDetailRoute(std::string_view path) {
    auto route = BrowserRoute::fromDetailPath(path);
    if (!route) {
        std::string line = "Unsupported browser detail route: ";
        line += path;
        line += '\n';
        std::fputs(line.c_str(), stdout);
        std::fflush(stdout);
        return;
    }
    push(*route);
}

void Router::replaceTop(const BrowserRoute& route) {
    // The path is changed in a copy and assigned once, so the shorter path between the pop and the
    // push is never published.
    auto path = browserRoute.get();
    if (!path.empty())
        path.pop_back();
    path.push_back(route);
    browserRoute = path;
    recordPageView(route);
}

bool Router::goBack() {
    auto path = browserRoute.get();
    // Returning before the assignment means that a step back at the root publishes nothing.
    if (path.empty())
        return false;
    path.pop_back();
    browserRoute = path;
    return true;
}

} // namespace marivolt
