#pragma once

#include "PelwarnCore/Navigation/NavigationRouter.hpp"
#include "PelwarnCore/Navigation/Navigator.hpp"
#include "Platform/declarative/Declarative.hpp"
#include "Platform/reactive/Reactive.hpp"
#include "Platform/ui/SplitViewController.hpp"

#include <functional>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

namespace pelwarn {

// Keeps the panes of a split view (side by side) in line with a collection navigator's routes,
// one pane per distinct route, each built once by the router and kept while its route stays.
// Lists are applied on a later turn of the main executor, the first one too. Main thread only.
class SplitViewController : public platform::ui::SplitViewController {
public:
    static std::shared_ptr<SplitViewController> make(std::shared_ptr<CollectionNavigator> navigator,
                                                     std::shared_ptr<NavigationRouter> router);
    SplitViewController(std::shared_ptr<CollectionNavigator> navigator,
                        std::shared_ptr<NavigationRouter> router);

    // Applies a route list: stale panes go, known ones move to their index, new ones are made.
    // A later route equal to an earlier one of the list is left out (with a warning).
    void updateItems(const std::vector<Route>& routes);

    const std::shared_ptr<CollectionNavigator>& navigator() const { return navigator_; }
    const std::shared_ptr<NavigationRouter>& router() const { return router_; }
    const std::vector<Route>& currentRoutes() const { return currentRoutes_; }
    std::shared_ptr<platform::ui::SplitViewItem> item(const Route& route) const;
    bool isInLayout() const { return isInLayout_; }

    // The pane whose x origin the window's attached toolbar takes as its leading inset; absent
    // (the default) reports nothing.
    std::optional<long> trackedItemIndex;

protected:
    void viewWillLayout() override;
    void viewDidLayout() override;
    void viewDidAppear() override;
    void splitViewDidResizeSubviews() override;

private:
    void subscribe();
    void reportTrackedItem();

    std::shared_ptr<CollectionNavigator> navigator_;
    std::shared_ptr<NavigationRouter> router_;
    platform::reactive::Cancellables cancellables_;
    std::vector<Route> currentRoutes_;
    bool isInLayout_ = false;
    std::unordered_map<Route, std::shared_ptr<platform::ui::SplitViewItem>> routeToItem_;
};

// The navigator, router and controller of one split view: what client code keeps and edits.
class SplitViewCoordinator {
public:
    explicit SplitViewCoordinator(std::vector<Route> routes = {},
                                  const std::function<void(NavigationRouter&)>& registerRoutes = {});

    void setRoutes(std::vector<Route> routes) { navigator_->setRoutes(std::move(routes)); }
    void insert(Route route, long index) { navigator_->insert(std::move(route), index); }
    void replace(long index, Route route) { navigator_->replace(index, std::move(route)); }
    void append(Route route) { navigator_->append(std::move(route)); }
    void remove(long index) { navigator_->remove(index); }
    void remove(const Route& route) { navigator_->remove(route); }
    void move(long from, long to) { navigator_->move(from, to); }
    void removeAll() { navigator_->removeAll(); }

    const std::shared_ptr<CollectionNavigator>& navigator() const { return navigator_; }
    const std::shared_ptr<NavigationRouter>& router() const { return router_; }
    const std::shared_ptr<SplitViewController>& controller() const { return controller_; }

private:
    std::shared_ptr<CollectionNavigator> navigator_;
    std::shared_ptr<NavigationRouter> router_;
    std::shared_ptr<SplitViewController> controller_;
};

// Shows a coordinator's split view filling the space offered; each time it comes on screen it
// calls `registerRoutes` with the coordinator's router.
struct SplitNavigationView : platform::declarative::View<SplitNavigationView> {
    std::shared_ptr<SplitViewCoordinator> coordinator;
    std::function<void(NavigationRouter&)> registerRoutes;

    bool operator==(const SplitNavigationView& other) const { return coordinator == other.coordinator; }
    platform::declarative::AnyView body() const;
};

// The environment value carrying a split coordinator to the views that ask for it (absent by
// default); the toolkit neither sets nor reads it.
struct SplitViewCoordinatorKey {
    using Value = std::shared_ptr<SplitViewCoordinator>;
    static Value defaultValue() { return nullptr; }
};

} // namespace pelwarn
