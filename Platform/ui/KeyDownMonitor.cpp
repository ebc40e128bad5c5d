/*
 * Ties one key-down monitor of the application to an id: an id is held from a start that installed
 * one until stop, which makes repeated calls of either harmless. The free function tells a handler
 * whether a hosted control has the keyboard.
 */
#include "Platform/ui/KeyDownMonitor.hpp"

#include "Platform/ui/Application.hpp"
#include "Platform/ui/HostedWidgetFocus.hpp"
#include "Platform/ui/Window.hpp"

namespace platform::ui {

void KeyDownMonitor::start(Handler handler) {
    if (id_ || !Application::exists()) {
        return;
    }
    id_ = Application::shared().addLocalMonitorForEvents(Application::eventMask(Event::Type::keyDown),
                                                         std::move(handler));
}

void KeyDownMonitor::stop() {
    if (!id_) {
        return;
    }
    // The application may already be gone when a screen is torn down; the id is dropped either
    // way, so a later start can install again.
    if (Application::exists()) {
        Application::shared().removeMonitor(*id_);
    }
    id_.reset();
}

bool keyboardFocusIsInHostedControl() {
    Window* window = Window::currentEventWindow();
    if (!window && Application::exists()) {
        window = Application::shared().keyWindow();
    }
    // Text fields and the other controls are hosted widgets, which hold the focus themselves.
    return window && hostedWidgetHasKeyboardFocus(*window);
}

} // namespace platform::ui
