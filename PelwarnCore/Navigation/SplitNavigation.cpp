/*
 * Turns a navigator's route list into side-by-side panes and keeps each pane, by route, from one
 * list to the next. A list travels from the navigator's publisher through a main-executor post
 * into `updateItems`, which drops, moves or creates split items and asks the router only for
 * routes that have no pane yet. Separately, the appear and resize callbacks pass the x origin of
 * one tracked pane to the window's toolbar. The coordinator ties navigator, router and controller
 * together, and the declarative view wraps that controller.
 */
#include "PelwarnCore/Navigation/SplitNavigation.hpp"

#include "PelwarnCore/Navigation/Toolbar.hpp"
#include "PelwarnCore/Views/BridgeViews.hpp"
#include "PelwarnFoundation/Logging/AppLogger.hpp"
#include "Platform/core/MainExecutor.hpp"
#include "Platform/ui/LayoutConstraint.hpp"
#include "Platform/ui/Window.hpp"

#include <algorithm>
#include <limits>
#include <unordered_set>

namespace pelwarn {

namespace ui = platform::ui;

namespace {
constexpr double paneMinimumThickness = 200;
constexpr float lowPriority = 250;
constexpr float highPriority = 750;
} // namespace

std::shared_ptr<SplitViewController> SplitViewController::make(std::shared_ptr<CollectionNavigator> navigator,
                                                               std::shared_ptr<NavigationRouter> router) {
    auto controller = std::make_shared<SplitViewController>(std::move(navigator), std::move(router));
    // Subscribing has to wait until a shared pointer owns the controller: inside the constructor
    // `weak_from_this` is still empty, so each posted update would find no controller.
    controller->subscribe();
    return controller;
}

SplitViewController::SplitViewController(std::shared_ptr<CollectionNavigator> navigator,
                                         std::shared_ptr<NavigationRouter> router)
    : navigator_(std::move(navigator)), router_(std::move(router)) {
    AppLogger::registerEmoji("\U0001F500", PELWARN_FILE_ID);
}

void SplitViewController::subscribe() {
    std::weak_ptr<ui::ViewController> weak = weak_from_this();
    // The subscription is stored in a member, so the sink holds the controller weakly; a strong
    // capture would let the controller keep itself alive. The posted task takes its own copy of
    // the list, as it runs after the sink has returned.
    navigator_->routesPublisher()
        .sink([weak](const std::vector<Route>& routes) {
            platform::core::MainExecutor::shared().post([weak, routes] {
                if (auto self = std::static_pointer_cast<SplitViewController>(weak.lock())) {
                    self->updateItems(routes);
                }
            });
        })
        .store(cancellables_);
}

std::shared_ptr<ui::SplitViewItem> SplitViewController::item(const Route& route) const {
    auto it = routeToItem_.find(route);
    return it == routeToItem_.end() ? nullptr : it->second;
}

void SplitViewController::updateItems(const std::vector<Route>& routes) {
    // `currentRoutes_` starts out empty, so an empty first list ends here too.
    if (routes == currentRoutes_) {
        return;
    }
    currentRoutes_ = routes;
    // Stale panes.
    std::unordered_set<Route> wanted(routes.begin(), routes.end());
    for (auto it = routeToItem_.begin(); it != routeToItem_.end();) {
        if (!wanted.contains(it->first)) {
            // Taken out of the split view before the erase, which invalidates `it` and the item
            // reference reached through it.
            removeSplitViewItem(it->second);
            it = routeToItem_.erase(it);
        } else {
            ++it;
        }
    }
    if (routes.empty()) {
        return;
    }
    // One pane per distinct route, in the order of their first occurrence: the pane index
    // counts panes, never the positions of left-out duplicates, so no insertion passes the
    // panes present.
    std::unordered_set<Route> placed;
    std::size_t index = 0;
    for (const auto& route : routes) {
        // Skipped before `++index`, so for [A, A, B] the pane of A gets index 0 and that of B
        // index 1.
        if (!placed.insert(route).second) {
            AppLogger::warning("Split view routes hold " + route.description() +
                               " more than once; showing one pane for it");
            continue;
        }
        if (auto known = item(route)) {
            const auto& items = splitViewItems();
            // Going from [A, B, C] to [C, A, B], C is found at 2, taken out and put back at 0; A
            // and B then already sit at 1 and 2 and stay untouched. `known` is a shared pointer of
            // its own, so the item outlives its removal.
            if (index >= items.size() || items[index] != known) {
                removeSplitViewItem(known);
                insertSplitViewItem(known, std::min(index, splitViewItems().size()));
            }
        } else {
            auto controller = router_->viewController(route);
            // (A hosting controller's view never sizes its pane here: the split view sets
            // each pane's frame.)
            auto& view = *controller->view();
            view.setTranslatesAutoresizingMaskIntoConstraints(false);
            for (auto orientation : {ui::LayoutOrientation::horizontal, ui::LayoutOrientation::vertical}) {
                // Hugging at 249 against compression resistance at 750: the page readily stretches
                // with its pane but resists being squeezed below its content size.
                view.setContentHuggingPriority(lowPriority - 1, orientation);
                view.setContentCompressionResistancePriority(highPriority, orientation);
            }
            auto splitItem = ui::SplitViewItem::make(controller);
            splitItem->canCollapse = false;
            splitItem->isCollapsed = false;
            splitItem->minimumThickness = paneMinimumThickness;
            // Equal minimum and maximum hold a pane created at index 0 to a thickness of 200; one
            // created at another index gets only the lower bound.
            if (index == 0) {
                splitItem->maximumThickness = paneMinimumThickness;
            }
            insertSplitViewItem(splitItem, std::min(index, splitViewItems().size()));
            routeToItem_[route] = splitItem;
        }
        ++index;
    }
}

void SplitViewController::viewWillLayout() {
    isInLayout_ = true;
}

void SplitViewController::viewDidLayout() {
    isInLayout_ = false;
}

void SplitViewController::viewDidAppear() {
    reportTrackedItem();
}

void SplitViewController::splitViewDidResizeSubviews() {
    auto& split = splitView();
    const ui::Window* window = split.window();
    // The flag set by `viewWillLayout` marks resizes that layout itself causes; these must not ask
    // for layout again, or each pass would request the next. During a live window resize the
    // request is made even so.
    if (!isInLayout_ || (window && window->inLiveResize())) {
        split.setNeedsLayout();
    }
    reportTrackedItem();
}

void SplitViewController::reportTrackedItem() {
    if (!trackedItemIndex || !isViewLoaded()) {
        return;
    }
    auto& split = splitView();
    auto* window = split.window();
    // The index counts subviews from 0 and can go stale when panes leave, so it is checked on each
    // report. Out of range, the toolbar keeps the inset it had.
    if (!window || *trackedItemIndex < 0 || std::size_t(*trackedItemIndex) >= split.subviews().size()) {
        return;
    }
    if (auto toolbar = attachedToolbar(*window)) {
        toolbar->setLeading(split.subviews()[std::size_t(*trackedItemIndex)]->frame().minX());
    }
}

SplitViewCoordinator::SplitViewCoordinator(std::vector<Route> routes,
                                           const std::function<void(NavigationRouter&)>& registerRoutes)
    : navigator_(std::make_shared<CollectionNavigator>(std::move(routes))),
      router_(NavigationRouter::make()) {
    // Registration comes before the controller exists, hence before it can ask the router for a
    // page. An empty function is skipped because calling it would throw.
    if (registerRoutes) {
        registerRoutes(*router_);
    }
    controller_ = SplitViewController::make(navigator_, router_);
}

platform::declarative::AnyView SplitNavigationView::body() const {
    namespace dv = platform::declarative;
    // Copies for the closure below, which runs after this call has returned; its shared pointer
    // keeps the coordinator alive until then.
    auto shown = coordinator;
    auto registration = registerRoutes;
    dv::FlexibleFrame frame;
    frame.maxWidth = std::numeric_limits<double>::infinity();
    frame.maxHeight = std::numeric_limits<double>::infinity();
    return dv::AnyView(ViewControllerWrapper<SplitViewController>{{}, shown->controller(), true})
        .frame(frame)
        .onAppear([shown, registration] {
            if (registration) {
                registration(*shown->router());
            }
        });
}

} // namespace pelwarn
