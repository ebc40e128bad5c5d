#include "Platform/ui/Window.hpp"

#include "Platform/core/MainExecutor.hpp"
#include "Platform/foundation/NotificationCenter.hpp"
#include "Platform/ui/DisplayLink.hpp"
#include "Platform/ui/Layer.hpp"
#include "Platform/ui/Screen.hpp"
#include "Platform/ui/Titlebar.hpp"
#include "Platform/ui/ToolTip.hpp"
#include "Platform/ui/Toolbar.hpp"
#include "Platform/ui/View.hpp"
#include "Platform/ui/WindowSupport.hpp"
#include "Platform/ui/WindowSurface.hpp"
#include "Platform/ui/X11Pictures.hpp"

#include <QWindow>

#include <algorithm>
#include <chrono>
#include <cmath>

// The window's life, geometry, content, level and ordering. Drawing, the title bar, events,
// sheets and the window system's hints have files of their own (Window*.cpp).

namespace platform::ui {

using windowsupport::liveWindows;
using windowsupport::platformStacks;

namespace {

std::uint64_t nextWindowSerial() {
    static std::uint64_t serial = 0;
    return ++serial;
}

} // namespace

std::shared_ptr<Window> Window::make(graphics::Rect contentRect, std::uint32_t styleMask) {
    return std::shared_ptr<Window>(new Window(contentRect, styleMask));
}

Window::Window(graphics::Rect contentRect, std::uint32_t styleMask)
    : surface_(std::make_unique<Surface>(*this)), styleMask_(styleMask), damage_(std::make_unique<Damage>()),
      notificationObject_("window-" + std::to_string(nextWindowSerial())) {
    alphaLayer_ = Layer::make();
    liveWindows().push_back(this);
    applyFlags();
    setFrame(contentRect, false);
    setContentView(std::make_shared<View>());
    // Made before any video plays, so that pipelines make their pictures where the server reads.
    X11Pictures::shared();
    displayTarget_ = DisplayLink::shared().addTarget([this] { redraw(); });
}

Window::~Window() {
    buttonsObservers_.clear(); // nobody hears of the buttons of a window going away
    liveResizeEnd_.cancel();
    // Sheets still waiting go with their parent (nobody is left to hear their end).
    for (auto& pending : sheets_) {
        pending.window->sheetParent_.reset();
        pending.window->surface_->hide();
    }
    auto& live = liveWindows();
    live.erase(std::remove(live.begin(), live.end(), this), live.end());
    ToolTips::shared().windowClosing(*this);
    DisplayLink::shared().removeTarget(displayTarget_);
    if (presentedWindow_ != 0) {
        X11Pictures::shared()->forgetWindow(presentedWindow_);
    }
    if (rootView()) {
        rootView()->setWindow(nullptr);
    }
    if (toolbar_) {
        toolbar_->window_.reset();
    }
    onClose = nullptr;
}

void Window::setStyleMask(std::uint32_t mask) {
    styleMask_ = mask;
    applyFlags();
}

void Window::setTitle(const std::string& title) {
    title_ = title;
    surface_->setWindowTitle(QString::fromStdString(title));
    updateTitlebar();
}

View* Window::rootView() const {
    return frameView_ ? static_cast<View*>(frameView_.get()) : contentView_.get();
}

void Window::setAssociatedObject(const void* key, std::any value) {
    auto it =
        std::find_if(associated_.begin(), associated_.end(), [&](const auto& e) { return e.first == key; });
    if (!value.has_value()) {
        if (it != associated_.end()) {
            auto released = std::move(it->second); // released after the table no longer lists it
            associated_.erase(it);
        }
        return;
    }
    if (it != associated_.end()) {
        std::swap(it->second, value); // the old value goes when `value` does, after the store
        return;
    }
    associated_.emplace_back(key, std::move(value));
}

const std::any* Window::associatedObject(const void* key) const {
    auto it =
        std::find_if(associated_.begin(), associated_.end(), [&](const auto& e) { return e.first == key; });
    return it == associated_.end() ? nullptr : &it->second;
}

graphics::Rect Window::frame() const {
    auto g = surface_->geometry();
    return {double(g.x()), double(g.y()), double(g.width()), double(g.height())};
}

void Window::setFrame(graphics::Rect frame, bool display) {
    frame = frame.standardized();
    frame.size.width = std::max(frame.size.width, minSize_.width);
    frame.size.height = std::max(frame.size.height, minSize_.height);
    settingFrame_ = true;
    surface_->setGeometry(int(std::lround(frame.origin.x)), int(std::lround(frame.origin.y)),
                          int(std::lround(frame.size.width)), int(std::lround(frame.size.height)));
    settingFrame_ = false;
    layoutContent();
    if (display) {
        surface_->update();
    }
}

void Window::setMinSize(graphics::Size size) {
    minSize_ = size;
    applyMinimumSize();
}

void Window::setContentMinSize(graphics::Size size) {
    contentMinSize_ = size;
    applyMinimumSize();
}

void Window::applyMinimumSize() {
    // Frames and content are one rectangle here: the larger of the two minimums holds.
    surface_->setMinimumSize(int(std::lround(std::max(minSize_.width, contentMinSize_.width))),
                             int(std::lround(std::max(minSize_.height, contentMinSize_.height))));
}

void Window::noteLiveResize() {
    liveResize_ = true;
    liveResizeEnd_.cancel();
    std::weak_ptr<Window> weak = weak_from_this();
    liveResizeEnd_ = core::defaultClock().callAfter(std::chrono::milliseconds(300), [weak] {
        core::MainExecutor::shared().post([weak] {
            if (auto self = weak.lock()) {
                self->liveResize_ = false;
            }
        });
    });
}

void Window::userResized() {
    if (settingFrame_ || !delegate_) {
        return;
    }
    const auto proposed = frame().size;
    const auto wanted = delegate_->windowWillResize(*this, proposed);
    if (wanted != proposed) {
        settingFrame_ = true;
        surface_->resize(int(std::lround(wanted.width)), int(std::lround(wanted.height)));
        settingFrame_ = false;
        layoutContent();
    }
}

void Window::center() {
    auto s = screen();
    if (!s) {
        return;
    }
    const auto area = s->visibleFrame();
    auto f = frame();
    // A window larger than the screen keeps its top-left corner on it, so its title bar and
    // leading edge stay within reach; it overflows to the right and the bottom only.
    f.origin.x = area.origin.x + std::max(0.0, (area.size.width - f.size.width) / 2);
    f.origin.y = area.origin.y + std::max(0.0, (area.size.height - f.size.height) / 2);
    setFrame(f, false);
}

std::shared_ptr<Screen> Window::screen() const {
    auto f = frame();
    std::shared_ptr<Screen> best;
    double bestArea = 0;
    for (auto& s : Screen::screens()) {
        double area = s->frame().intersection(f).area();
        if (area > bestArea) {
            bestArea = area;
            best = s;
        }
    }
    return best ? best : Screen::main();
}

void Window::setScreen(const std::shared_ptr<Screen>& screen, bool fillScreen) {
    if (!screen || !screen->qscreen()) {
        return;
    }
    surface_->winId(); // the native window must exist to carry its screen
    if (auto* handle = surface_->windowHandle()) {
        handle->setScreen(screen->qscreen());
    }
    if (fillScreen) {
        setFrame(screen->frame());
    }
}

void Window::setContentView(std::shared_ptr<View> view) {
    if (contentView_ == view) {
        return;
    }
    if (contentView_ && contentView_->superview()) {
        contentView_->removeFromSuperview(); // out of the frame view
    } else if (contentView_) {
        if (firstResponder_ && firstResponder_->isDescendant(contentView_.get())) {
            firstResponder_ = nullptr;
        }
        contentView_->viewWillMoveToWindow(nullptr);
        contentView_->setWindow(nullptr);
    }
    contentView_ = std::move(view);
    if (contentView_ && frameView_) {
        // Beneath the title bar the window draws itself, reaching the top edge.
        contentView_->setAutoresizingMask(View::widthSizable | View::heightSizable);
        frameView_->setContent(contentView_);
        layoutContent();
    } else if (contentView_) {
        contentView_->removeFromSuperview();
        contentView_->viewWillMoveToWindow(this);
        contentView_->setAutoresizingMask(View::widthSizable | View::heightSizable);
        layoutContent();
        contentView_->setWindow(this);
    }
    surface_->update();
}

void Window::layoutContent() {
    if (auto* root = rootView()) {
        auto g = surface_->geometry();
        root->setFrame({0, 0, double(g.width()), double(g.height())});
        root->layoutSubtreeIfNeeded();
    }
}

void Window::setBackgroundColor(graphics::Color color) {
    backgroundColor_ = color;
    surface_->update();
}

void Window::setOpaque(bool opaque) {
    if (opaque_ != opaque) {
        opaque_ = opaque;
        surface_->setAttribute(Qt::WA_TranslucentBackground, !opaque_);
        surface_->setAttribute(Qt::WA_OpaquePaintEvent, opaque_);
        surface_->update();
    }
}

void Window::setLevel(int level) {
    if (level_ != level) {
        level_ = level;
        applyFlags();
    }
}

void Window::setCollectionBehavior(std::uint32_t behavior) {
    collectionBehavior_ = behavior;
    if (surface_->testAttribute(Qt::WA_WState_Created)) {
        applyNativeHints();
    }
}

void Window::setIgnoresMouseEvents(bool ignores) {
    if (ignoresMouse_ != ignores) {
        ignoresMouse_ = ignores;
        applyFlags();
    }
}

bool Window::canBecomeKey() const {
    return (styleMask_ & StyleMask::titled) != 0;
}

bool Window::canBecomeMain() const {
    return canBecomeKey();
}

bool Window::isKeyWindow() const {
    // The offscreen platform focuses every window it shows, whatever its hints say.
    return canBecomeKey() && surface_->isActiveWindow();
}

namespace {

// Subviews before their superview, as a change of window reaches them; a view that leaves its
// superview meanwhile is skipped.
void tellOpen(View& view, bool open) {
    const auto children = view.subviews();
    for (const auto& child : children) {
        if (child->superview() == &view) {
            tellOpen(*child, open);
        }
    }
    view.viewWindowDidChangeOpen(open);
}

} // namespace

void Window::setClosed(bool closed) {
    if (closed_ == closed) {
        return;
    }
    closed_ = closed;
    auto keep = weak_from_this().lock(); // a view's handler may release the window
    if (View* root = rootView()) {
        auto held = root->weak_from_this().lock(); // nor the tree while it hears of the change
        tellOpen(*root, !closed);
    }
}

void Window::orderFront() {
    setClosed(false);
    const bool wasVisible = surface_->isVisible();
    const auto wanted = frame();
    if (!wasVisible) {
        applyFlags(); // a subclass's canBecomeKey() is known only now
    }
    surface_->winId();
    applyNativeHints();
    surface_->show();
    // A frame set while hidden is the frame shown: some platforms move a window by its frame
    // margins as it first appears.
    if (!wasVisible && frame() != wanted) {
        setFrame(wanted, false);
    }
    if (!platformStacks()) {
        return;
    }
    if (level_ > WindowLevel::desktopIcon) {
        surface_->raise();
    } else {
        surface_->lower();
    }
    flushNativeRequests();
}

void Window::orderBack() {
    setClosed(false);
    if (!surface_->isVisible()) {
        applyFlags();
    }
    surface_->winId();
    applyNativeHints();
    surface_->show();
    if (platformStacks()) {
        surface_->lower();
        flushNativeRequests();
    }
}

void Window::orderOut() {
    surface_->hide();
}

void Window::makeKeyAndOrderFront() {
    orderFront();
    if (canBecomeKey()) {
        surface_->activateWindow();
    }
}

void Window::close() {
    ToolTips::shared().windowClosing(*this);
    bool wasVisible = surface_->isVisible();
    // A sheet that closes ends; a window that closes ends its sheets first.
    if (auto parent = sheetParent()) {
        parent->endSheet(*this);
    }
    while (!sheets_.empty()) {
        endSheet(*sheets_.back().window);
    }
    if (wasVisible) {
        foundation::NotificationCenter::defaultCenter().post(willCloseNotification, notificationObject_);
    }
    if (wasVisible && delegate_) {
        delegate_->windowWillClose(*this);
    }
    surface_->hide();
    auto keep = weak_from_this().lock(); // a view's disappear handler may release the window
    setClosed(true);
    if (wasVisible && onClose) {
        onClose();
    }
}

bool Window::isVisible() const {
    return surface_->isVisible();
}

std::uint64_t Window::windowNumber() const {
    return std::uint64_t(surface_->winId());
}

QWidget* Window::surface() const {
    return surface_.get();
}

void Window::moved(graphics::Point from, graphics::Point to) {
    const double dx = to.x - from.x, dy = to.y - from.y;
    if (dx == 0 && dy == 0) {
        return;
    }
    for (auto& child : childWindows()) {
        auto f = child->frame();
        f.origin.x += dx;
        f.origin.y += dy;
        child->setFrame(f, false);
    }
    if (auto sheet = attachedSheet()) {
        placeSheet(*sheet);
    }
}

void Window::didResize() {
    if (auto sheet = attachedSheet()) {
        placeSheet(*sheet);
    }
    if (delegate_) {
        delegate_->windowDidResize(*this);
    }
}

void Window::resignedKey() {
    auto keep = weak_from_this().lock(); // an observer may close the window
    if (delegate_) {
        delegate_->windowDidResignKey(*this);
    }
    foundation::NotificationCenter::defaultCenter().post(didResignKeyNotification, notificationObject_);
}

void Window::becameKey() {
    auto keep = weak_from_this().lock();
    if (delegate_) {
        delegate_->windowDidBecomeKey(*this);
    }
    foundation::NotificationCenter::defaultCenter().post(didBecomeKeyNotification, notificationObject_);
}

Window* Window::windowForQWindow(const QWindow* window) {
    if (!window) {
        return nullptr;
    }
    for (auto* w : liveWindows()) {
        if (w->surface_->windowHandle() == window) {
            return w;
        }
    }
    return nullptr;
}

std::shared_ptr<Window> Window::windowForNotificationObject(const std::string& object) {
    for (auto* w : liveWindows()) {
        if (w->notificationObject_ == object) {
            return w->weak_from_this().lock();
        }
    }
    return nullptr;
}

} // namespace platform::ui
