#pragma once

#include "PelwarnCore/Navigation/Route.hpp"
#include "Platform/declarative/Declarative.hpp"
#include "Platform/ui/ViewController.hpp"

#include <functional>
#include <memory>
#include <type_traits>
#include <typeindex>
#include <unordered_map>

namespace pelwarn {

[[noreturn]] void routerTypeMismatch(const std::string& expected, const Route& route);

// The registry that turns a route into what a navigation container shows: a declarative view or
// a view controller, chosen by the exact dynamic type of the route's value (one destination per
// type; a new registration replaces the old one of either kind). Main thread only.
class NavigationRouter : public std::enable_shared_from_this<NavigationRouter> {
public:
    using AnyView = platform::declarative::AnyView;
    using ViewControllerPtr = std::shared_ptr<platform::ui::ViewController>;

    static std::shared_ptr<NavigationRouter> make() { return std::make_shared<NavigationRouter>(); }
    NavigationRouter();
    NavigationRouter(const NavigationRouter&) = delete;
    NavigationRouter& operator=(const NavigationRouter&) = delete;

    // Registers the destination of routes of type R. A builder returning a view controller (a
    // shared pointer to one) registers the controller form, any other the view form. Returns the
    // router, so registrations chain.
    template <class R, class F> NavigationRouter& navigationDestination(F builder);

    // The view for a route: the registered view (identified by the route, so another route of
    // the type gets a fresh identity), the registered controller wrapped in a view, or an empty
    // view with a warning.
    AnyView view(const Route& route);
    // The controller for a route: the registered controller, a hosting controller of the
    // registered view, or a plain controller with an empty view with a warning.
    ViewControllerPtr viewController(const Route& route);

    // The declarative view the router wraps a controller in: its platform view is the
    // controller's view; updates do nothing.
    struct ViewControllerWrapper : platform::declarative::ViewRepresentable<ViewControllerWrapper> {
        ViewControllerPtr controller;
        std::shared_ptr<platform::ui::View> makeView(auto&) const { return controller->view(); }
        void updateView(platform::ui::View&, auto&) const {}
    };

private:
    enum class Kind { view, viewController };
    struct Destination {
        Kind kind = Kind::view;
        std::function<AnyView(const Route&)> view;
        std::function<ViewControllerPtr(const Route&)> controller;
    };
    void store(std::type_index type, const std::string& typeName, Destination destination);
    std::unordered_map<std::type_index, Destination> factories_;
};

template <class R, class F> NavigationRouter& NavigationRouter::navigationDestination(F builder) {
    using Result = std::invoke_result_t<F&, const R&>;
    const auto typeName = unqualifiedTypeName(typeid(R));
    Destination destination;
    if constexpr (std::is_convertible_v<Result, ViewControllerPtr>) {
        destination.kind = Kind::viewController;
        destination.controller = [builder, typeName](const Route& route) -> ViewControllerPtr {
            const R* value = route.as<R>();
            if (!value) {
                routerTypeMismatch(typeName, route);
            }
            return builder(*value);
        };
    } else {
        destination.kind = Kind::view;
        destination.view = [builder, typeName](const Route& route) -> AnyView {
            const R* value = route.as<R>();
            if (!value) {
                routerTypeMismatch(typeName, route);
            }
            return AnyView(builder(*value)).id(platform::declarative::IdentityValue(route));
        };
    }
    store(typeid(R), typeName, std::move(destination));
    return *this;
}

// The environment value through which declarative views reach the router (absent by default).
struct NavigationRouterKey {
    using Value = std::shared_ptr<NavigationRouter>;
    static Value defaultValue() { return nullptr; }
};
std::shared_ptr<NavigationRouter>
navigationRouter(const platform::declarative::EnvironmentValues& environment);
void setNavigationRouter(platform::declarative::EnvironmentValues& environment,
                         std::shared_ptr<NavigationRouter> router);

// Registers a view destination with the environment's router each time the content comes on
// screen (replacing the earlier factory); nothing without a router.
template <class R> struct NavigationDestinationModifier {
    platform::declarative::Environment<NavigationRouterKey> router;
    std::function<platform::declarative::AnyView(const R&)> builder;

    platform::declarative::AnyView body(platform::declarative::AnyView content) const {
        auto found = router.get();
        auto build = builder;
        return content.onAppear([found, build] {
            if (found) {
                found->template navigationDestination<R>(build);
            }
        });
    }
};

// `view.routeDestination(for: R.self, destination:)`.
template <class R, class V, class F>
platform::declarative::AnyView routeDestination(const V& view, F destination) {
    std::function<platform::declarative::AnyView(const R&)> builder = [destination](const R& route) {
        return platform::declarative::AnyView(destination(route));
    };
    return platform::declarative::AnyView(view).modifier(NavigationDestinationModifier<R>{{}, builder});
}

} // namespace pelwarn
