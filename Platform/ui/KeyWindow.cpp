// The application's key window: the window that has the keyboard focus.
#include "Platform/ui/Application.hpp"
#include "Platform/ui/Window.hpp"

#include <QGuiApplication>

namespace platform::ui {

Window* Application::keyWindow() const {
    return Window::windowForQWindow(QGuiApplication::focusWindow());
}

} // namespace platform::ui
