#include "PelwarnCore/Navigation/NavigationRouter.hpp"

#include "PelwarnCore/Navigation/HostingController.hpp"
#include "PelwarnFoundation/Logging/AppLogger.hpp"

#include <cstdlib>
#include <iostream>

namespace pelwarn {

using platform::declarative::AnyView;
using platform::declarative::EmptyView;

void routerTypeMismatch(const std::string& expected, const Route& route) {
    // A programming error: lookups go by the value's exact type, so the router never does this.
    const auto message = "Router expected route of type " + expected + ", got " + route.typeName();
    AppLogger::critical(message);
    std::cerr << message << std::endl;
    std::abort();
}

NavigationRouter::NavigationRouter() {
    AppLogger::registerEmoji("\U0001F9ED", PELWARN_FILE_ID);
    AppLogger::debug("Initialized NavigationRouter");
}

void NavigationRouter::store(std::type_index type, const std::string& typeName, Destination destination) {
    const bool controller = destination.kind == Kind::viewController;
    factories_.insert_or_assign(type, std::move(destination));
    AppLogger::debug(std::string(controller ? "Registered ViewController destination for "
                                            : "Registered View destination for ") +
                     typeName);
}

AnyView NavigationRouter::view(const Route& route) {
    auto it = factories_.find(route.type());
    if (it == factories_.end()) {
        AppLogger::warning("Attempting to present unregistered route: " + route.description());
        return AnyView(EmptyView{});
    }
    if (it->second.kind == Kind::view) {
        AppLogger::debug("Resolved view for route " + route.description());
        return it->second.view(route);
    }
    AppLogger::debug("Resolved ViewController for route " + route.description() + ", wrapping in AnyView");
    auto controller = it->second.controller(route);
    return AnyView(ViewControllerWrapper{{}, std::move(controller)})
        .id(platform::declarative::IdentityValue(route));
}

NavigationRouter::ViewControllerPtr NavigationRouter::viewController(const Route& route) {
    auto it = factories_.find(route.type());
    if (it == factories_.end()) {
        AppLogger::warning("Attempting to present unregistered route: " + route.description());
        return platform::ui::ViewController::make();
    }
    if (it->second.kind == Kind::viewController) {
        AppLogger::debug("Resolved ViewController for route " + route.description());
        return it->second.controller(route);
    }
    AppLogger::debug("Resolved View for route " + route.description() + ", wrapping in NSHostingController");
    return std::make_shared<HostingController>(it->second.view(route));
}

std::shared_ptr<NavigationRouter>
navigationRouter(const platform::declarative::EnvironmentValues& environment) {
    return environment.get<NavigationRouterKey>();
}

void setNavigationRouter(platform::declarative::EnvironmentValues& environment,
                         std::shared_ptr<NavigationRouter> router) {
    environment.set<NavigationRouterKey>(std::move(router));
}

} // namespace pelwarn
