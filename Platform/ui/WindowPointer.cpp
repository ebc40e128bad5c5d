// The pointer's place asked outside the event stream.

#include "Platform/ui/Window.hpp"
#include "Platform/ui/WindowSurface.hpp"

#include <QCursor>
#include <QGuiApplication>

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

graphics::Point Window::mouseLocationOutsideOfEventStream() const {
    // X11 answers where its pointer is; the offscreen platform and Wayland keep it to themselves,
    // so the last pointer event the window had stands in for it there.
    if (surface_ && QGuiApplication::platformName() == QLatin1String("xcb")) {
        const QPointF local = surface_->mapFromGlobal(QCursor::pos());
        return {local.x(), local.y()};
    }
    return lastPointerLocation_;
}

} // namespace platform::ui
