/*
 * Ties a classic view to a declarative graph in both directions. The graph's requests go to the
 * display link, whose turn runs `updateNow`: evaluation and layout for the current bounds, then
 * window chrome, then hover. Pointer, gesture and key events are passed down to the graph, and the
 * window's state and the system appearance reach it through `applyEnvironment`. The callbacks
 * registered here capture `this`, so the destructor takes them back before the graph goes.
 */
#include "Platform/declarative/Hosting.hpp"

#include "Platform/declarative/Appearance.hpp"
#include "Platform/declarative/Focus.hpp"
#include "Platform/declarative/Gestures.hpp"
#include "Platform/declarative/WindowChrome.hpp"
#include "Platform/ui/DisplayLink.hpp"
#include "Platform/ui/Window.hpp"

namespace platform::declarative {

HostingView::HostingView(AnyView root) : chrome_(std::make_unique<detail::WindowChromeWriter>()) {
    // Registered before the graph exists, because the graph's callback passes `displayTarget_` on:
    // a request made while the root is set would otherwise carry the initial 0.
    displayTarget_ = ui::DisplayLink::shared().addTarget([this] { updateNow(); });
    graph_ = std::make_unique<ViewGraph>(
        *this, [this] { ui::DisplayLink::shared().setNeedsDisplay(displayTarget_); });
    appearanceListener_ =
        SystemAppearance::addListener([this](const system::AppearanceSettings&) { applyEnvironment(); });
    // Comes before `setRoot`, so the root starts with the environment in place. There is no key
    // window yet, so the control-active state stays as the base has it.
    applyEnvironment();
    graph_->setRoot(std::move(root));
    addTrackingArea({{},
                     ui::TrackingArea::mouseEnteredAndExited | ui::TrackingArea::mouseMoved |
                         ui::TrackingArea::inVisibleRect});
}

HostingView::~HostingView() {
    for (auto& token : keyObservers_) {
        foundation::NotificationCenter::defaultCenter().removeObserver(token);
    }
    SystemAppearance::removeListener(appearanceListener_);
    // Kept only as a key for `forgetGestures`, which runs after the graph is destroyed; it must
    // not be dereferenced there.
    const ViewGraph* graphAddress = graph_.get();
    ui::DisplayLink::shared().removeTarget(displayTarget_);
    chrome_.reset();
    forgetPointer(*graph_);
    focus::forget(*graph_);
    graph_.reset();
    forgetGestures(graphAddress);
}

void HostingView::setRootView(AnyView root) {
    graph_->setRoot(std::move(root));
}

void HostingView::setEnvironment(EnvironmentValues environment) {
    baseEnvironment_ = std::move(environment);
    applyEnvironment();
}

// Starts from a fresh copy of `baseEnvironment_` each time, so overlaid values never stick: once
// the view has left its window, the base's own control-active state shows again.
void HostingView::applyEnvironment() {
    EnvironmentValues environment = baseEnvironment_;
    if (SystemAppearance::isFollowing()) {
        applyAppearance(environment, SystemAppearance::current());
    }
    if (keyWindow_) {
        environment.set<ControlActiveStateKey>(keyWindow_->isKeyWindow() ? ControlActiveState::key
                                                                          : ControlActiveState::inactive);
    }
    graph_->setEnvironment(std::move(environment));
}

// The order matters: chrome and hover are worked out from the graph as this update leaves it.
void HostingView::updateNow() {
    graph_->update(bounds().size);
    chrome_->apply(*this, *graph_);
    // Content that moved under a resting pointer hovers (or stops) without a pointer event.
    resolveHover(*graph_);
}

void HostingView::mouseMoved(const ui::Event& event) {
    setPointer(*graph_, convertPoint(event.locationInWindow, nullptr));
}

void HostingView::mouseEntered(const ui::Event& event) {
    setPointer(*graph_, convertPoint(event.locationInWindow, nullptr));
}

void HostingView::mouseDragged(const ui::Event& event) {
    resolveGestures(*graph_, false);
    ui::View::mouseDragged(event);
}

void HostingView::mouseUp(const ui::Event& event) {
    resolveGestures(*graph_, true);
    ui::View::mouseUp(event);
}

void HostingView::magnify(const ui::Event& event) {
    using P = ui::Event::Phase;
    // A cancelled pinch ends the gesture just as a finished one does; other phases pass false, as
    // a drag does.
    resolveGestures(*graph_, event.phase == P::ended || event.phase == P::cancelled);
    ui::View::magnify(event);
}

bool HostingView::acceptsFirstResponder() const {
    return focus::hasFocusable(*graph_);
}

void HostingView::mouseDown(const ui::Event& event) {
    if (auto* w = window(); w && w->firstResponder() != this && acceptsFirstResponder()) {
        w->makeFirstResponder(this);
    }
    ui::View::mouseDown(event);
}

void HostingView::keyDown(const ui::Event& event) {
    if (!focus::handleKey(*graph_, event)) {
        ui::View::keyDown(event);
    }
}

void HostingView::keyUp(const ui::Event& event) {
    if (!focus::handleKey(*graph_, event)) {
        ui::View::keyUp(event);
    }
}

void HostingView::mouseExited(const ui::Event&) {
    setPointer(*graph_, std::nullopt);
}

Size HostingView::sizeThatFits(ProposedSize proposal) {
    return graph_->sizeThatFits(proposal);
}

graphics::Size HostingView::fittingSize() const {
    return graph_->sizeThatFits(ProposedSize::unspecified());
}

void HostingView::layout() {
    updateNow();
}

// Moves the key-state observers to the current window. With no window, it drops them and applies
// the environment without a key state.
void HostingView::followKeyState() {
    ui::Window* now = window();
    if (now == keyWindow_) {
        return;
    }
    auto& center = foundation::NotificationCenter::defaultCenter();
    for (auto& token : keyObservers_) {
        center.removeObserver(token);
    }
    keyObservers_.clear();
    keyWindow_ = now;
    if (now) {
        // Both notifications share one handler, which reads `isKeyWindow` afresh instead of
        // relying on which one came.
        for (const char* name : {ui::Window::didBecomeKeyNotification, ui::Window::didResignKeyNotification}) {
            keyObservers_.push_back(center.addObserver(std::string(name), now->notificationObject(), nullptr,
                                                       [this](const foundation::Notification&) {
                                                           applyEnvironment();
                                                       }));
        }
    }
    applyEnvironment();
}

void HostingView::viewDidMoveToWindow() {
    // Runs first so that the environment holds the new window's key state before the graph is told
    // it is in a window.
    followKeyState();
    graph_->setInWindow(window() != nullptr && !window()->isClosed());
    chrome_->apply(*this, *graph_);
}

void HostingView::viewWindowDidChangeOpen(bool open) {
    graph_->setInWindow(open && window() != nullptr);
}

void HostingView::frameDidChange(const graphics::Rect& oldFrame) {
    // Only a size change affects layout: moving a 200 by 100 view from x 0 to x 50 marks nothing.
    if (!(oldFrame.size == frame().size)) {
        graph_->markLayoutDirty();
    }
}

} // namespace platform::declarative
