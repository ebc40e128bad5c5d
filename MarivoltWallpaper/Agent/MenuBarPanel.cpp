/*
 * Builds a panel window around a fresh model and view, keeps it sized and placed while it is open,
 * and dismantles it on close. show() measures the content, records the panel and lets place()
 * compute the origin; later model changes lead to fitToContent(), whose resize comes back through
 * windowDidResize() to place(). The ways to dismiss it converge on close(), for which a null
 * panel_ means there is nothing to do. Closures reach the controller through a weak pointer to
 * self_, so those that run late find out that it has gone.
 */
#include "MarivoltWallpaper/Agent/MenuBarPanel.hpp"

#include "MarivoltWallpaper/MenuBar/MenuBarArtwork.hpp"
#include "MarivoltWallpaper/MenuBar/MenuBarPanelModel.hpp"
#include "MarivoltWallpaper/MenuBar/MenuBarPanelServices.hpp"
#include "MarivoltWallpaper/MenuBar/MenuBarPanelView.hpp"
#include "MarivoltWallpaper/MenuBar/MenuBarPanelWindow.hpp"
#include "Platform/core/MainExecutor.hpp"
#include "Platform/declarative/Declarative.hpp"
#include "Platform/ui/Application.hpp"
#include "Platform/ui/Screen.hpp"

#include <algorithm>

namespace marivolt::wallpaper {

using platform::graphics::Point;
using platform::graphics::Rect;
using platform::graphics::Size;
namespace declarative = platform::declarative;
namespace ui = platform::ui;

namespace {

// The button's middle decides, so a button straddling two screens belongs to the one holding its
// centre. An empty frame, or a centre on no screen, falls back to the main screen; callers still
// check the result for null.
std::shared_ptr<ui::Screen> screenOf(Rect button) {
    if (!button.isEmpty()) {
        const Point middle{button.midX(), button.midY()};
        for (const auto& screen : ui::Screen::screens())
            if (screen->frame().contains(middle))
                return screen;
    }
    return ui::Screen::main();
}

} // namespace

MenuBarPanelController::MenuBarPanelController(ModelFactory factory, Environment environment)
    : factory_(std::move(factory)), env_(std::move(environment)),
      self_(std::make_shared<MenuBarPanelController*>(this)) {}

// Clearing the pointer first turns closures that are still queued or stored elsewhere into no-ops.
// The delegate is detached before the window is ordered out, so that losing the keyboard cannot
// call close() on a controller being destroyed.
MenuBarPanelController::~MenuBarPanelController() {
    *self_ = nullptr;
    if (outsideClickMonitor_ && ui::Application::exists())
        ui::Application::shared().removeMonitor(outsideClickMonitor_);
    if (panel_) {
        panel_->setDelegate(nullptr);
        panel_->onCancel = nullptr;
        panel_->orderOut();
    }
}

platform::core::Clock& MenuBarPanelController::clock() const {
    return env_.clock ? *env_.clock : platform::core::defaultClock();
}

double MenuBarPanelController::now() const {
    return std::chrono::duration<double>(clock().now().time_since_epoch()).count();
}

bool MenuBarPanelController::reducesMotion() const {
    return env_.reduceMotion ? env_.reduceMotion() : systemReducesMotion();
}

// show() fills hosting_ before panel_, so testing the panel keeps a half-built view from being
// handed out.
declarative::HostingView* MenuBarPanelController::hostingView() const {
    return panel_ ? hosting_.get() : nullptr;
}

// For a 300 by 400 panel, a button centred at x 1400 and an area 1440 wide from 0, x starts at
// 1250 and is cut to 1440 - 300 - 8 = 1132.
Point MenuBarPanelController::placement(Rect button, Size size, std::optional<Rect> visible) {
    const Rect area = visible ? *visible : button;
    double x = button.midX() - 0.5 * size.width;
    if (x <= area.minX() + edgeMargin)
        x = area.minX() + edgeMargin;
    // Applied after the left margin, so in an area too narrow for both margins the right one holds
    // and x may fall left of the area.
    x = std::min(x, area.maxX() - size.width - edgeMargin);
    // A status area in the lower half of its screen is a bottom panel: open upwards.
    const bool opensUpwards = visible && button.midY() > area.midY();
    // Y grows downwards: with a button from y 876 to 900 at the bottom and a height of 400, the
    // panel's top is 876 - 6 - 400 = 470.
    const double y = opensUpwards ? button.minY() - buttonGap - size.height : button.maxY() + buttonGap;
    return {x, y};
}

void MenuBarPanelController::show(Rect buttonFrame) {
    if (panel_)
        return;
    auto screen = screenOf(buttonFrame);
    std::optional<platform::foundation::UUID> display;
    if (screen)
        display = screen->uuid();
    auto model = factory_ ? factory_(display) : nullptr;

    auto panel = MenuBarPanelWindow::make();
    std::weak_ptr<MenuBarPanelController*> weak = self_;
    auto closeAction = [weak] {
        if (auto self = weak.lock(); self && *self)
            (*self)->close();
    };
    // Without a model the panel still opens, with a clear placeholder of the view's usual size, so
    // the sizing below has something to measure.
    declarative::AnyView root = model ? declarative::AnyView(MenuBarPanelView(
                                            model, closeAction, env_.quitAgent, env_.artwork, env_.clock))
                                      : declarative::AnyView(declarative::Color::clear())
                                            .frame(MenuBarPanelView::width, MenuBarPanelView::pageHeight);
    hosting_ = std::make_shared<declarative::HostingView>(root);
    panel->setContentView(hosting_);
    panel->setDelegate(this);
    panel->onCancel = closeAction;
    // Command-L (the favourite), Command-O (the application) and Command-Q (quit) while the panel
    // is key; the command key is Ctrl here, as everywhere in Platform/ui.
    std::weak_ptr<MenuBarPanelModel> weakModel = model;
    auto quit = env_.quitAgent;
    // The closure is stored in the panel itself, so a strong capture would be a cycle that keeps
    // the window alive.
    std::weak_ptr<MenuBarPanelWindow> weakPanel = panel;
    panel->onKeyEquivalent = [weak, weakModel, weakPanel, quit](const ui::Event& event) {
        constexpr auto others =
            ui::ModifierFlags::shift | ui::ModifierFlags::option | ui::ModifierFlags::control;
        auto self = weak.lock();
        if ((event.modifierFlags & others) || !self || !*self || (*self)->panel() != weakPanel.lock())
            return false; // a panel fading out after it closed takes no keys
        auto model = weakModel.lock();
        switch (event.keyCode) {
        case ui::KeyCode::l:
            if (!model || !model->canFavorite())
                return false; // the heart is absent
            model->toggleFavorite();
            return true;
        case ui::KeyCode::o:
            if (!model)
                return false;
            (*self)->close();
            // The local strong reference keeps the model valid here although close() has already
            // begun to release the view.
            model->openApp();
            return true;
        case ui::KeyCode::q:
            if (quit)
                quit("menu_bar_panel");
            // The key counts as handled even when no quit action was supplied.
            return true;
        default:
            return false;
        }
    };
    // The view must be brought up to date before it is measured, and sized before the panel is
    // placed, since placement depends on the panel's width and height.
    hosting_->updateNow();
    const Size size = hosting_->fittingSize();
    hosting_->setFrame({0, 0, size.width, size.height});
    panel->setFrame({0, 0, size.width, size.height});

    // Set only after the sizing above: a resize notice sent by that setFrame finds no panel and
    // place() returns. From here on both place() and close() act on this panel.
    panel_ = panel;
    buttonFrame_ = buttonFrame;
    place();
    if (reducesMotion())
        panel->setAnimationBehavior(MenuBarPanelWindow::AnimationBehavior::none);
    auto artwork = env_.artwork ? env_.artwork : MenuBarArtwork::shared();
    // Thumbnails are retained only while a panel is open; close() turns this off again on the same
    // store.
    artwork->setRetainsThumbnails(true);
    panel->present();
    // The status area here draws no pressed look for its button, so nothing is highlighted.

    // A click that goes to another application closes the panel (where the window system shows
    // us other applications' input; elsewhere resigning key and Escape still do).
    outsideClickMonitor_ = ui::Application::shared().addGlobalMonitorForEvents(
        ui::Application::eventMask(ui::Event::Type::leftMouseDown) |
            ui::Application::eventMask(ui::Event::Type::rightMouseDown) |
            ui::Application::eventMask(ui::Event::Type::otherMouseDown),
        [weak](const ui::Event&) {
            // Posted because close() removes this very monitor, which should not happen while its
            // handler is still running.
            platform::core::MainExecutor::shared().post([weak] {
                if (auto self = weak.lock(); self && *self)
                    (*self)->close();
            });
        });
    if (model) {
        // The content may change size (the queue opening): fit and place again after the update.
        modelChanges_ = model->objectWillChange.sink([weak](const auto&) {
            auto self = weak.lock();
            // A burst of changes posts a single fit. The flag is cleared just before fitting, so a
            // change made during the fit can post another one.
            if (!self || !*self || (*self)->fitPosted_)
                return;
            (*self)->fitPosted_ = true;
            platform::core::MainExecutor::shared().post([weak] {
                if (auto self = weak.lock(); self && *self) {
                    (*self)->fitPosted_ = false;
                    (*self)->fitToContent();
                }
            });
        });
    }
}

void MenuBarPanelController::fitToContent() {
    if (!panel_ || !hosting_)
        return;
    hosting_->updateNow();
    const Size size = hosting_->fittingSize();
    const Rect frame = panel_->frame();
    // An unchanged size ends here, so model changes that do not affect the layout never touch the
    // window.
    if (size.width == frame.width() && size.height == frame.height())
        return;
    hosting_->setFrame({0, 0, size.width, size.height});
    panel_->setFrame({frame.minX(), frame.minY(), size.width, size.height}); // places it again
}

void MenuBarPanelController::place() {
    if (!panel_)
        return;
    // Takes the size from the window, not the view, so the origin matches the frame in force
    // during a resize notice.
    const Size size{panel_->frame().width(), panel_->frame().height()};
    Rect button = buttonFrame_;
    std::optional<Rect> area;
    if (auto screen = screenOf(button))
        area = screen->visibleFrame();
    if (button.isEmpty()) {
        // No status button known: hang from the top right of the main screen's visible frame.
        const Rect visible = area ? *area : Rect{0, 0, size.width, size.height};
        button = {visible.maxX() - edgeMargin - size.width / 2, visible.minY() - buttonGap, 0, 0};
        area = visible;
    }
    const Point origin = placement(button, size, area);
    // Moving only on a real difference stops place() and the window's notices from calling each
    // other endlessly.
    if (origin.x != panel_->frame().minX() || origin.y != panel_->frame().minY())
        panel_->setFrame({origin.x, origin.y, size.width, size.height});
}

void MenuBarPanelController::close() {
    if (!panel_)
        return;
    // Emptying the members first makes a nested call, such as one caused by the window losing the
    // keyboard, return at once.
    auto panel = std::move(panel_);
    auto hosting = std::move(hosting_);
    closedAt_ = now();
    if (outsideClickMonitor_) {
        ui::Application::shared().removeMonitor(outsideClickMonitor_);
        outsideClickMonitor_ = 0;
    }
    // Ends the subscription to the old model; a fit already posted still runs, and returns early
    // if no panel is open by then.
    modelChanges_.reset();
    panel->setDelegate(nullptr);
    panel->onCancel = nullptr;
    panel->dismiss();
    // The view and its model go after the event in progress has finished with them.
    platform::core::MainExecutor::shared().post([panel, hosting]() mutable {
        panel->setContentView(nullptr);
        hosting.reset();
    });
    auto artwork = env_.artwork ? env_.artwork : MenuBarArtwork::shared();
    artwork->setRetainsThumbnails(false);
}

void MenuBarPanelController::windowDidResignKey(ui::Window&) {
    close();
}

// Keeps the panel attached to the button as its size changes: one that opens upwards and grows
// from 400 to 500 points moves its top up by 100, leaving its bottom edge where it was.
void MenuBarPanelController::windowDidResize(ui::Window&) {
    place();
}

} // namespace marivolt::wallpaper
