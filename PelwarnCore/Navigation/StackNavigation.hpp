#pragma once

#include "PelwarnCore/Navigation/NavigationItem.hpp"
#include "PelwarnCore/Navigation/NavigationRouter.hpp"
#include "PelwarnCore/Navigation/Navigator.hpp"
#include "PelwarnCore/Navigation/StackWrapperViewController.hpp"
#include "Platform/reactive/Reactive.hpp"
#include "Platform/ui/View.hpp"
#include "Platform/ui/ViewController.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <unordered_map>
#include <vector>

namespace pelwarn {

// A view that announces each change of its window (null when it left one).
class ObservableWindowView : public platform::ui::View {
public:
    platform::reactive::PassthroughSubject<platform::ui::Window*> windowDidChange;
    void viewDidMoveToWindow() override;
};

// Shows a root stack navigator's routes as a stack of pages in one view: the last route is the
// page on screen, and each new list slides in (forwards when it grew, backwards otherwise) with
// the page going back darkening. Keeps a navigation item of the top page and hands its view to
// the attached toolbar of each window its view enters. Main thread only.
class StackNavigationController : public platform::ui::ViewController {
public:
    static constexpr double slideDuration = 0.35;
    static constexpr double backFraction = 0.25; // how far the page going back moves

    // Shows the navigator's current list before it returns.
    static std::shared_ptr<StackNavigationController> make(std::shared_ptr<RootStackNavigator> navigator,
                                                           std::shared_ptr<NavigationRouter> router);
    StackNavigationController(std::shared_ptr<RootStackNavigator> navigator,
                              std::shared_ptr<NavigationRouter> router);

    virtual void attachNavigationItemToToolbar();
    virtual void updateNavigationItem(const std::shared_ptr<StackWrapperViewController>& wrapper,
                                      std::optional<std::int64_t> index);
    virtual void updateStack(const std::vector<Route>& routes);
    virtual std::vector<std::shared_ptr<StackWrapperViewController>>
    makeWrappers(const std::vector<Route>& routes);
    virtual void animateTransition(const std::shared_ptr<StackWrapperViewController>& from,
                                   const std::shared_ptr<StackWrapperViewController>& to, bool isPush,
                                   std::int64_t animationID);
    virtual void prepareTransition(const std::shared_ptr<StackWrapperViewController>& from,
                                   const std::shared_ptr<StackWrapperViewController>& to, bool isPush);

    const std::shared_ptr<RootStackNavigator>& navigator() const { return navigator_; }
    const std::shared_ptr<NavigationRouter>& router() const { return router_; }
    const std::shared_ptr<NavigationItem>& navigationItem() const { return navigationItem_; }
    const std::vector<std::shared_ptr<StackWrapperViewController>>& wrappers() const { return wrappers_; }
    std::int64_t animationID() const { return animationID_; }

protected:
    void loadView() override;

private:
    void start();
    void finishTransition(const std::shared_ptr<StackWrapperViewController>& from,
                          const std::shared_ptr<StackWrapperViewController>& to, std::int64_t animationID);
    // Takes every installed wrapper but `keep` out of the view tree and the children.
    void detachWrappers(const StackWrapperViewController* keep);

    std::shared_ptr<RootStackNavigator> navigator_;
    std::shared_ptr<NavigationRouter> router_;
    std::shared_ptr<NavigationItem> navigationItem_;
    platform::reactive::Cancellables cancellables_;
    std::vector<std::shared_ptr<StackWrapperViewController>> wrappers_;
    std::unordered_map<const platform::ui::ViewController*, Route> vcToRouteHashMap_;
    std::int64_t animationID_ = 0;
};

// The router, navigator and controller of one page stack: what client code keeps.
class StackNavigationCoordinator {
public:
    StackNavigationCoordinator(std::vector<Route> routes,
                               const std::function<void(NavigationRouter&)>& registerRoutes);

    void push(Route route) { navigator_->push(std::move(route)); }
    void pop() { navigator_->pop(); }
    void popToRoot() { navigator_->popToRoot(); }

    const std::shared_ptr<RootStackNavigator>& navigator() const { return navigator_; }
    const std::shared_ptr<NavigationRouter>& router() const { return router_; }
    const std::shared_ptr<StackNavigationController>& controller() const { return controller_; }

private:
    std::shared_ptr<NavigationRouter> router_;
    std::shared_ptr<RootStackNavigator> navigator_;
    std::shared_ptr<StackNavigationController> controller_;
};

// The navigator of the stack showing `controller`: through its parent, a page wrapper whose
// stack controller still exists. Absent when a link is missing.
std::shared_ptr<RootStackNavigator> stackNavigator(const platform::ui::ViewController& controller);

} // namespace pelwarn
