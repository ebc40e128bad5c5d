/*
 * Shows a content view in a borderless panel with an arrow pointing at an anchor rectangle, and
 * closes it on a press in another window, on cancel or when the application resigns active. show
 * works out the frame and arrow tip in screen coordinates, clips the background to the outline and
 * installs an event monitor and an observer. Each way of closing ends in finishClosing, which
 * undoes all of that, may return the keyboard to the owner window and calls onClose last.
 */
#include "Platform/ui/Popover.hpp"

#include "Platform/foundation/NotificationCenter.hpp"
#include "Platform/ui/Application.hpp"
#include "Platform/ui/Layer.hpp"
#include "Platform/ui/Path.hpp"
#include "Platform/ui/View.hpp"
#include "Platform/ui/VisualEffectView.hpp"
#include "Platform/ui/Window.hpp"

#include <QWidget>

namespace platform::ui {

namespace {

using graphics::Point;
using graphics::Rect;

/// The body and the arrow as one outline, in the popover window's coordinates.
Path outline(graphics::Size window, Popover::Edge edge, Point tip) {
    const double a = Popover::arrowLength, half = Popover::arrowWidth / 2;
    // The window holds body and arrow together; the switch takes the arrow's length off the side
    // that faces the anchor.
    Rect body{0, 0, window.width, window.height};
    switch (edge) {
    case Popover::Edge::bottom: // arrow on the top side
        body.origin.y += a;
        body.size.height -= a;
        break;
    case Popover::Edge::top:
        body.size.height -= a;
        break;
    case Popover::Edge::trailing:
        body.origin.x += a;
        body.size.width -= a;
        break;
    case Popover::Edge::leading:
        body.size.width -= a;
        break;
    }
    Path path;
    path.addRoundedRect(body, CornerRadii::all(Popover::cornerRadius));
    Path arrow;
    const bool vertical = edge == Popover::Edge::bottom || edge == Popover::Edge::top;
    // Direction from the tip towards the body: positive when the body lies below or to the right
    // of the anchor.
    const double sign = (edge == Popover::Edge::bottom || edge == Popover::Edge::trailing) ? 1 : -1;
    arrow.moveTo(tip);
    if (vertical) {
        // The base reaches one unit into the body so that no gap shows between them. For the
        // bottom edge the tip is at y 0, the body starts at a and the base lies at a + 1.
        arrow.lineTo({tip.x - half, tip.y + sign * (a + 1)});
        arrow.lineTo({tip.x + half, tip.y + sign * (a + 1)});
    } else {
        arrow.lineTo({tip.x + sign * (a + 1), tip.y - half});
        arrow.lineTo({tip.x + sign * (a + 1), tip.y + half});
    }
    arrow.closeSubpath();
    path.addPath(arrow);
    return path;
}

} // namespace

Popover::Popover() = default;

Popover::~Popover() {
    // Cleared first so that destruction does not call back into the owner. close then removes the
    // monitor and the observer, whose handlers hold this.
    onClose = nullptr;
    close();
}

bool Popover::isShown() const {
    return window_ && window_->isVisible();
}

void Popover::show(const Rect& anchor, View& view, Edge edge) {
    auto* owner = view.window();
    if (!owner) {
        return;
    }
    const auto inWindow = view.convertRectToWindow(anchor);
    const auto origin = owner->frame().origin;
    const Rect a{origin.x + inWindow.origin.x, origin.y + inWindow.origin.y, inWindow.size.width,
                 inWindow.size.height};
    const double w = contentSize.width, h = contentSize.height, len = arrowLength;
    Rect frame;
    Point tipInWindow;
    switch (edge) {
    case Edge::bottom:
        // contentSize leaves out the arrow, so its length is added on the anchor's side. A 200
        // wide popover below an anchor at {100, 50, 40, 20} starts at x 20, y 70, with its tip at
        // (120, 70).
        frame = {a.midX() - w / 2, a.maxY(), w, h + len};
        tip_ = {a.midX(), a.maxY()};
        break;
    case Edge::top:
        frame = {a.midX() - w / 2, a.origin.y - h - len, w, h + len};
        tip_ = {a.midX(), a.origin.y};
        break;
    case Edge::trailing:
        frame = {a.maxX(), a.midY() - h / 2, w + len, h};
        tip_ = {a.maxX(), a.midY()};
        break;
    case Edge::leading:
        frame = {a.origin.x - w - len, a.midY() - h / 2, w + len, h};
        tip_ = {a.origin.x, a.midY()};
        break;
    }
    edge_ = edge;
    // Weak, so an open popover does not keep its owner window alive.
    owner_ = owner->weak_from_this();
    // The clip path needs the tip relative to the popover's own window; in the example above that
    // is (100, 0).
    tipInWindow = {tip_.x - frame.origin.x, tip_.y - frame.origin.y};

    if (!window_) {
        window_ = Panel::make(frame, StyleMask::borderless);
        window_->setLevel(WindowLevel::popUpMenu);
        window_->onCancel = [this] { close(); };
    } else {
        // Shown again while open: the panel is moved and keeps its cancel handler, but the
        // background is rebuilt below because its outline depends on the new size and edge.
        window_->setFrame(frame, false);
    }
    auto background = std::make_shared<VisualEffectView>(Rect{0, 0, frame.size.width, frame.size.height});
    background->setMaterial(VisualEffectView::Material::popover);
    background->setAutoresizingMask(View::widthSizable | View::heightSizable);
    background->layer()->setClipPath(outline(frame.size, edge, tipInWindow));
    if (contentView) {
        // Only an arrow on the left or top pushes the content in; on the other sides it starts at
        // 0.
        const double x = edge == Edge::trailing ? len : 0, y = edge == Edge::bottom ? len : 0;
        contentView->removeFromSuperview();
        contentView->setFrame(Rect{x, y, w, h});
        background->addSubview(contentView);
    }
    auto root = std::make_shared<View>();
    root->addSubview(background);
    window_->setContentView(root);
    // Set again because root starts without a frame, and the autoresizing mask can change the
    // background's size when root gets its own.
    background->setFrame(Rect{0, 0, frame.size.width, frame.size.height});

    // 0 means no monitor, so showing an open popover again does not add a second one.
    if (monitor_ == 0 && Application::exists()) {
        const auto mask = Application::eventMask(Event::Type::leftMouseDown) |
                          Application::eventMask(Event::Type::rightMouseDown);
        monitor_ = Application::shared().addLocalMonitorForEvents(mask, [this](const Event& e) {
            // A press in another window closes the popover and goes on where it was going.
            if (isShown() && Window::currentEventWindow() != window_.get()) {
                finishClosing(false);
            }
            return std::optional<Event>(e);
        });
    }
    if (!resign_) {
        resign_ = foundation::NotificationCenter::defaultCenter().addObserver(
            std::string(Application::willResignActiveNotification), std::nullopt, nullptr,
            [this](const foundation::Notification&) { finishClosing(false); });
    }
    window_->makeKeyAndOrderFront();
    // The keys typed in the popover reach its content (Return for its default button) without a
    // click into it first.
    if (contentView && contentView->acceptsFirstResponder()) {
        window_->makeFirstResponder(contentView.get());
    }
}

void Popover::close() {
    finishClosing(true);
}

void Popover::finishClosing(bool giveKeysBack) {
    if (monitor_ != 0 && Application::exists()) {
        Application::shared().removeMonitor(monitor_);
    }
    monitor_ = 0;
    if (resign_) {
        foundation::NotificationCenter::defaultCenter().removeObserver(resign_);
        resign_ = {};
    }
    // A popover that is not open ends here, so repeated closing does not call onClose again.
    if (!window_) {
        return;
    }
    // Moved out before closing, so a nested close finds no window and returns, while the local
    // pointer keeps the panel alive to the end.
    auto window = std::move(window_);
    window->onCancel = nullptr;
    // Closed while it holds the keys (a button in it, Return, Escape), it hands them back to the
    // window it came from: without a window manager nobody else does, and the keyboard would go
    // nowhere until the next click. A click elsewhere gives the keys to where it lands instead.
    const bool hadKeys = giveKeysBack && window->isKeyWindow();
    window->close();
    if (auto owner = owner_.lock(); hadKeys && owner && owner->isVisible() && owner->canBecomeKey()) {
        owner->makeKeyAndOrderFront();
    }
    if (contentView) {
        // Detached so that the old panel lets go of it and the next show can place it in a new
        // one.
        contentView->removeFromSuperview();
    }
    // Called through a copy with no member used afterwards, so the callback may replace onClose or
    // show the popover again.
    if (auto done = onClose) {
        done();
    }
}

} // namespace platform::ui
