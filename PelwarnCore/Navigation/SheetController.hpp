#pragma once

#include "PelwarnCore/Navigation/NavigationRouter.hpp"
#include "PelwarnCore/Navigation/Navigator.hpp"
#include "Platform/reactive/Reactive.hpp"
#include "Platform/ui/ViewController.hpp"

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace pelwarn {

// Shows the routes of a queue one at a time as sheets of a host controller's window: the
// queue's front route is the sheet on screen. It defers the front route while the host view has
// no window and moves the queue on when the host window's last sheet ends. Queue changes are
// handled on a later main-executor turn, window and notification events at once. Main thread
// only; the host is held weakly.
class SheetController : public std::enable_shared_from_this<SheetController> {
public:
    static std::shared_ptr<SheetController> make(const std::shared_ptr<platform::ui::ViewController>& host,
                                                 std::shared_ptr<QueueNavigator> navigator,
                                                 std::shared_ptr<NavigationRouter> router);
    ~SheetController();

    void handleRouteChange(const std::optional<Route>& route);
    void present(const Route& route);
    void dismissCurrentSheet();
    void handleSheetDismissal();
    void tryPresentPendingRoute();

    const std::shared_ptr<platform::ui::ViewController>& presentedVC() const { return presentedVC_; }
    const std::optional<Route>& pendingRoute() const { return pendingRoute_; }
    const std::shared_ptr<QueueNavigator>& navigator() const { return navigator_; }
    const std::shared_ptr<NavigationRouter>& router() const { return router_; }

    SheetController(std::weak_ptr<platform::ui::ViewController> host,
                    std::shared_ptr<QueueNavigator> navigator, std::shared_ptr<NavigationRouter> router);

private:
    void subscribe();
    void observeHostWindowChanges(platform::ui::ViewController& host);

    std::weak_ptr<platform::ui::ViewController> host_;
    std::shared_ptr<QueueNavigator> navigator_;
    std::shared_ptr<NavigationRouter> router_;
    platform::reactive::Cancellables cancellables_;
    std::shared_ptr<platform::ui::ViewController> presentedVC_;
    std::optional<Route> pendingRoute_;
};

// A router, a queue and a sheet controller for one host: what client code keeps.
class SheetCoordinator {
public:
    // Makes the router, then the queue with the routes, calls `registerRoutes` with the router,
    // and only then makes the controller.
    SheetCoordinator(const std::shared_ptr<platform::ui::ViewController>& host,
                     std::vector<Route> routes = {},
                     const std::function<void(NavigationRouter&)>& registerRoutes = {});

    void enqueue(Route route) { navigator_->enqueue(std::move(route)); }
    // Drops the front route; the controller then shows the next one or dismisses the sheet.
    void dequeue() { (void)navigator_->dequeue(); }
    void remove(const Route& route) { navigator_->remove(route); }
    void removeAll() { navigator_->removeAll(); }

    const std::shared_ptr<QueueNavigator>& navigator() const { return navigator_; }
    const std::shared_ptr<NavigationRouter>& router() const { return router_; }
    const std::shared_ptr<SheetController>& controller() const { return controller_; }

private:
    std::shared_ptr<QueueNavigator> navigator_;
    std::shared_ptr<NavigationRouter> router_;
    std::shared_ptr<SheetController> controller_;
};

} // namespace pelwarn
