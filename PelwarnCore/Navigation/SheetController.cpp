/*
 * Keeps the sheet on a host window in step with the front of a route queue. A change of the front
 * is posted to the main executor and reaches `handleRouteChange`, which presents the new route or
 * dismisses the sheet when the queue is empty. When a sheet ends, `handleSheetDismissal` dequeues,
 * and the new front comes back along the same path. A route that finds no window waits in
 * `pendingRoute_` until the window observer retries it.
 */
#include "PelwarnCore/Navigation/SheetController.hpp"

#include "PelwarnFoundation/Logging/AppLogger.hpp"
#include "Platform/core/MainExecutor.hpp"
#include "Platform/foundation/NotificationCenter.hpp"
#include "Platform/ui/View.hpp"
#include "Platform/ui/Window.hpp"

#include <charconv>

namespace pelwarn {

using platform::reactive::AnyCancellable;
using platform::ui::ViewController;
using platform::ui::Window;

namespace {

// A length with its decimal part, as "400.0" or "320.5".
std::string decimal(double value) {
    char buffer[64];
    auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value);
    std::string text(buffer, error == std::errc() ? end : buffer);
    // Whole numbers print without a point, so 400 becomes "400.0". The "e" and "n" leave exponent
    // forms such as "1e+05", and "inf" and "nan", as they are.
    if (text.find_first_of(".en") == std::string::npos) {
        text += ".0";
    }
    return text;
}

std::string describe(const std::optional<Route>& route) {
    return route ? "Optional(" + route->description() + ")" : "nil";
}

} // namespace

std::shared_ptr<SheetController> SheetController::make(const std::shared_ptr<ViewController>& host,
                                                       std::shared_ptr<QueueNavigator> navigator,
                                                       std::shared_ptr<NavigationRouter> router) {
    auto controller = std::make_shared<SheetController>(host, std::move(navigator), std::move(router));
    // Subscribing is a separate step because `weak_from_this()` is still empty inside the
    // constructor; it works only once a shared pointer owns the object. A controller made without
    // `make` receives no events.
    controller->subscribe();
    return controller;
}

SheetController::SheetController(std::weak_ptr<ViewController> host,
                                 std::shared_ptr<QueueNavigator> navigator,
                                 std::shared_ptr<NavigationRouter> router)
    : host_(std::move(host)), navigator_(std::move(navigator)), router_(std::move(router)) {
    AppLogger::registerEmoji("\U0001F4C3", PELWARN_FILE_ID);
    AppLogger::debug("Initialized");
}

SheetController::~SheetController() = default;

void SheetController::subscribe() {
    std::weak_ptr<SheetController> weak = weak_from_this();
    // 1. The host view's window, starting with the current one (this loads the host's view).
    if (auto host = host_.lock()) {
        observeHostWindowChanges(*host);
    }
    // 2. The queue's front, each change handled on a later turn of the main executor.
    navigator_->routesPublisher()
        .map([](const std::vector<Route>& routes) -> std::optional<Route> {
            if (routes.empty()) {
                return std::nullopt;
            }
            return routes.front();
        })
        .removeDuplicates()
        .sink([weak](const std::optional<Route>& front) {
            // The sink runs inside the navigator's write, before the new list is stored. Posting
            // lets that write finish first, and the weak pointer is locked only when the task
            // runs. The front present at subscription takes this path too, so initial routes are
            // shown after `make` returns.
            platform::core::MainExecutor::shared().post([weak, front] {
                if (auto self = weak.lock()) {
                    self->handleRouteChange(front);
                }
            });
        })
        .store(cancellables_);
    // 3. The end of a sheet of the host window.
    auto& center = platform::foundation::NotificationCenter::defaultCenter();
    auto token =
        center.addObserver(std::string(Window::didEndSheetNotification), std::nullopt, nullptr,
                           [weak](const platform::foundation::Notification& notification) {
                               auto self = weak.lock();
                               auto host = self ? self->host_.lock() : nullptr;
                               if (!host) {
                                   return;
                               }
                               auto ended = notification.object
                                                ? Window::windowForNotificationObject(*notification.object)
                                                : nullptr;
                               // Looks up the window at delivery time, as the host may have
                               // changed windows, and avoids loading a view just to compare. Two
                               // nulls count as equal here, but `handleSheetDismissal` then finds
                               // no window and dequeues nothing.
                               Window* hostWindow = host->isViewLoaded() ? host->view()->window() : nullptr;
                               if (ended.get() == hostWindow) {
                                   AppLogger::debug("Received didEndSheetNotification");
                                   self->handleSheetDismissal();
                               }
                           });
    AnyCancellable([token] {
        platform::foundation::NotificationCenter::defaultCenter().removeObserver(token);
    }).store(cancellables_);
}

void SheetController::observeHostWindowChanges(ViewController& host) {
    std::weak_ptr<SheetController> weak = weak_from_this();
    auto view = host.view();
    std::weak_ptr<platform::ui::View> weakView = view;
    // Shared, so the registered observer and the direct call at the end of this method work on the
    // same last window.
    auto last = std::make_shared<Window*>(nullptr);
    auto changed = [weak, last](Window* window) {
        // Skips repeated reports of one window. Leaving a window stores null, so a return to that
        // same window counts as a change and retries the pending route.
        if (window == *last) {
            return;
        }
        *last = window;
        if (!window) {
            return;
        }
        AppLogger::debug("Host window became non-nil, trying to present pending route");
        if (auto self = weak.lock()) {
            self->tryPresentPendingRoute();
        }
    };
    auto id = view->addWindowObserver(changed);
    AnyCancellable([weakView, id] {
        if (auto v = weakView.lock()) {
            v->removeWindowObserver(id);
        }
    }).store(cancellables_);
    // Handles a host that is already in a window and records that window as the last one seen.
    // When called from `subscribe`, no route is pending yet, so this only logs.
    changed(view->window());
}

void SheetController::handleRouteChange(const std::optional<Route>& route) {
    AppLogger::debug("Route changed: " + describe(route));
    if (!route) {
        dismissCurrentSheet();
    } else {
        present(*route);
    }
}

void SheetController::present(const Route& route) {
    auto host = host_.lock();
    if (!host) {
        AppLogger::debug("No host controller");
        return;
    }
    Window* window = host->view()->window();
    if (!window) {
        AppLogger::debug("Host view has no window — deferring route " + route.description());
        // There is a single slot: a later route deferred in the same way replaces this one. A
        // sheet already presented is left as it is.
        pendingRoute_ = route;
        return;
    }
    AppLogger::debug("Presenting sheet for route: " + route.description());
    pendingRoute_.reset();
    // The previous sheet goes before the next is built, since `presentedVC_` can track only one
    // controller.
    dismissCurrentSheet();
    auto controller = router_->viewController(route);
    auto& view = controller->view();
    // Lays the view out first, so that the fitting size reflects its content.
    view->layoutSubtreeIfNeeded();
    auto fitting = view->fittingSize();
    // Both dimensions must be positive, or both are replaced: a fitting size of 0 by 250 gives 400
    // by 300, not 400 by 250.
    controller->preferredContentSize =
        fitting.width > 0 && fitting.height > 0 ? fitting : platform::graphics::Size{400, 300};
    AppLogger::debug("Preferred content size: (" + decimal(controller->preferredContentSize.width) + ", " +
                     decimal(controller->preferredContentSize.height) + ")");
    if (!window->isVisible() || !window->isKeyWindow()) {
        AppLogger::debug("host.window is not key or visible — calling makeKeyAndOrderFront");
        window->makeKeyAndOrderFront();
    }
    host->presentAsSheet(controller);
    AppLogger::debug("Sheet presentation triggered");
    presentedVC_ = std::move(controller);
}

// Takes down the sheet without touching the queue; it does nothing when no sheet is tracked or the
// host is gone.
void SheetController::dismissCurrentSheet() {
    auto host = host_.lock();
    if (!host || !presentedVC_) {
        return;
    }
    AppLogger::debug("Dismissing current sheet");
    host->dismiss(*presentedVC_);
    presentedVC_.reset();
}

void SheetController::handleSheetDismissal() {
    auto host = host_.lock();
    Window* window = host && host->isViewLoaded() ? host->view()->window() : nullptr;
    // Moves on only when no sheet is left on the window. With the queue [A, B], the end of A's
    // sheet dequeues A, and the posted change then presents B.
    if (window && window->sheets().empty()) {
        AppLogger::debug("Sheet dismissed — dequeueing next");
        // Cleared before the dequeue, so the route change that follows does not dismiss a
        // controller whose sheet has already ended.
        presentedVC_.reset();
        (void)navigator_->dequeue();
        return;
    }
    AppLogger::debug("Sheet dismissal skipped — sheets still active");
}

void SheetController::tryPresentPendingRoute() {
    if (pendingRoute_) {
        // A copy is needed: `present` takes a reference and resets `pendingRoute_` before its last
        // use of the route.
        auto route = *pendingRoute_;
        AppLogger::debug("Trying to present deferred route: " + route.description());
        present(route);
    } else {
        AppLogger::debug("No pending route to present");
    }
}

SheetCoordinator::SheetCoordinator(const std::shared_ptr<ViewController>& host, std::vector<Route> routes,
                                   const std::function<void(NavigationRouter&)>& registerRoutes)
    : router_(NavigationRouter::make()) {
    navigator_ = std::make_shared<QueueNavigator>(std::move(routes));
    // Calling an empty `std::function` would throw, so a missing callback is skipped.
    if (registerRoutes) {
        registerRoutes(*router_);
    }
    controller_ = SheetController::make(host, navigator_, router_);
}

} // namespace pelwarn
