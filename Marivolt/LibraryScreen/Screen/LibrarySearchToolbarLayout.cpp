/*
 * Router changes and window moves both lead to scheduleUpdate, whose queued block reads the route
 * again and lets updateAccessory attach the spacer or give it up. accessory_ and attachedWindow_
 * are set and cleared together, so they name the current spacer and its window. The queued update
 * holds the pane weakly and does nothing once it is gone; a queued removal does not need the pane.
 */
#include "Marivolt/LibraryScreen/Screen/LibrarySearchToolbarLayout.hpp"

#include "Platform/core/MainExecutor.hpp"
#include "Platform/ui/Accessibility.hpp"

#include <algorithm>

namespace marivolt {

namespace ui = platform::ui;

std::shared_ptr<LibrarySearchToolbarPane> LibrarySearchToolbarPane::make() {
    return std::make_shared<LibrarySearchToolbarPane>();
}

bool LibrarySearchToolbarPane::libraryIsShown(const Router& router) {
    return router.currentBaseRoute.get().is<BrowserRoute::Library>() && router.browserRoute.get().empty();
}

void LibrarySearchToolbarPane::setRouter(const std::shared_ptr<Router>& router) {
    // Setting the same router again keeps the running subscription, so repeated view updates cost
    // nothing here.
    if (router_.lock() == router)
        return;
    router_ = router;
    routerSubscription_ = {};
    if (!router)
        return;
    std::weak_ptr<LibrarySearchToolbarPane> weak =
        std::static_pointer_cast<LibrarySearchToolbarPane>(shared_from_this());
    // The router tells before it changes; the queued update reads it after.
    routerSubscription_ = router->objectWillChange.sink([weak](const platform::reactive::Void&) {
        if (auto self = weak.lock())
            self->scheduleUpdate();
    });
}

void LibrarySearchToolbarPane::scheduleUpdate() {
    if (scheduled_)
        return;
    scheduled_ = true;
    std::weak_ptr<LibrarySearchToolbarPane> weak =
        std::static_pointer_cast<LibrarySearchToolbarPane>(shared_from_this());
    platform::core::MainExecutor::shared().post([weak] {
        auto self = weak.lock();
        if (!self)
            return;
        // Cleared before the update runs, so that a request made during it queues another turn
        // instead of being dropped.
        self->scheduled_ = false;
        ++self->updates_;
        // Without a router, isActive_ keeps its last value.
        if (auto router = self->router_.lock())
            self->isActive_ = libraryIsShown(*router);
        self->updateAccessory();
    });
}

void LibrarySearchToolbarPane::updateAccessory() {
    ui::Window* shown = window();
    if (!isActive_ || !shown) {
        detachAccessory();
        return;
    }
    // Repeated updates in one window stop here and add no second spacer.
    if (attachedWindow_.lock().get() == shown && accessory_)
        return;
    detachAccessory();
    auto controller = ui::TitlebarAccessoryViewController::make();
    controller->layoutAttribute = ui::TitlebarAccessoryViewController::LayoutAttribute::right;
    auto spacer = std::make_shared<ui::View>();
    spacer->setFrame({0, 0, accessoryWidth, 1});
    ui::setAccessibilityElement(*spacer, std::nullopt);
    controller->setView(spacer);
    attachedWindow_ = shown->weak_from_this();
    accessory_ = controller;
    ui::addTitlebarAccessoryViewController(*shown, controller);
}

void LibrarySearchToolbarPane::detachAccessory() {
    auto window = attachedWindow_.lock();
    if (!window || !accessory_) {
        accessory_.reset();
        attachedWindow_.reset();
        return;
    }
    // The queued block keeps the controller alive until it is removed. The members are emptied at
    // once, so an update that runs before the removal can already attach a new spacer.
    auto controller = std::move(accessory_);
    accessory_.reset();
    attachedWindow_.reset();
    // Taken out on the next turn, never in the middle of a change of the view tree.
    std::weak_ptr<ui::Window> weakWindow = window;
    platform::core::MainExecutor::shared().post([weakWindow, controller] {
        auto owner = weakWindow.lock();
        if (!owner)
            return;
        const auto accessories = ui::titlebarAccessoryViewControllers(*owner);
        // The index is looked up at removal time, since other accessories may have come or gone
        // since the block was queued.
        auto found = std::find(accessories.begin(), accessories.end(), controller);
        if (found != accessories.end())
            ui::removeTitlebarAccessoryViewController(*owner,
                                                      static_cast<std::size_t>(found - accessories.begin()));
    });
}

ui::View* LibrarySearchToolbarPane::hitTest(platform::graphics::Point) {
    return nullptr;
}

void LibrarySearchToolbarPane::viewDidMoveToWindow() {
    ui::View::viewDidMoveToWindow();
    // window() is already the new window here, while attachedWindow_ still names the old one,
    // which must lose its spacer.
    detachAccessory();
    scheduleUpdate();
}

} // namespace marivolt
