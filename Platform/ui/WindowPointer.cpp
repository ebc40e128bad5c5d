// The pointer's place asked outside the event stream.

#include "Platform/ui/Window.hpp"
#include "Platform/foundation/EnvironmentSwitch.hpp"
#include "Platform/ui/WindowSurface.hpp"

#include <QApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QRectF>
#include <QWidget>

namespace platform::ui {

void Window::notePointer(const Event& event) {
    using T = Event::Type;
    switch (event.type) {
    case T::leftMouseDown:
    case T::leftMouseUp:
    case T::leftMouseDragged:
    case T::rightMouseDown:
    case T::rightMouseUp:
    case T::rightMouseDragged:
    case T::otherMouseDragged:
    case T::mouseMoved:
    case T::mouseEntered:
    case T::mouseExited:
    case T::scrollWheel:
    case T::magnify:
        lastPointerLocation_ = event.locationInWindow;
        break;
    default:
        break;
    }
}

void Window::notePointerOnScreen(const QPointF& global) {
    pointerOnScreen_ = graphics::Point{global.x(), global.y()};
}

graphics::Point Window::mouseLocationOutsideOfEventStream() const {
    // X11 answers where its pointer is; the offscreen platform and Wayland keep it to themselves,
    // so the last pointer event the window had stands in for it there.
    if (surface_ && QGuiApplication::platformName() == QLatin1String("xcb")) {
        // Asking the server is a round trip on the main thread, as long as the server takes to
        // come to it (behind another client's pictures, a playlist's next video). While the
        // pointer is inside the window and nothing else of the application has it (a child
        // widget, a popup, a grab), the server sends every move to the window: the last one's
        // place on the screen is where it is, and it stays right when the window moves under it.
        // MARIVOLT_POINTER_FROM_SERVER=1 asks the server every time, as before.
        static const bool alwaysAsk = foundation::environmentSwitch("MARIVOLT_POINTER_FROM_SERVER");
        if (!alwaysAsk && pointerOnScreen_ && pointerIsTheSurfaces()) {
            const QPointF local = surface_->mapFromGlobal(QPointF(pointerOnScreen_->x, pointerOnScreen_->y));
            // A drag's last move may lie outside (the window had the pointer grabbed): once the
            // button is up, the moves out there are no longer the window's.
            if (QRectF(surface_->rect()).contains(local)) {
                return {local.x(), local.y()};
            }
        }
        const QPointF local = surface_->mapFromGlobal(QPointF(QCursor::pos()));
        return {local.x(), local.y()};
    }
    return lastPointerLocation_;
}

bool Window::pointerIsTheSurfaces() const {
    if (!surface_->isVisible() || !surface_->underMouse() || QApplication::activePopupWidget()) {
        return false;
    }
    if (QWidget* grabber = QWidget::mouseGrabber(); grabber && grabber != surface_.get()) {
        return false;
    }
    // A hosted widget under the pointer takes its moves: the surface's last one is old.
    for (QObject* child : surface_->children()) {
        if (auto* widget = qobject_cast<QWidget*>(child); widget && widget->isVisible() && widget->underMouse()) {
            return false;
        }
    }
    return true;
}

} // namespace platform::ui
