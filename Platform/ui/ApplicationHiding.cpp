// Hiding the application: on X11 its shown windows are miniaturized and brought back.

#include "Platform/foundation/NotificationCenter.hpp"
#include "Platform/ui/Application.hpp"
#include "Platform/ui/Window.hpp"

#include <QApplication>
#include <QWidget>

namespace platform::ui {

// Miniaturizes the windows on show and remembers just those, so unhide() leaves alone a window
// that was already miniaturized before.
void Application::hide() {
    if (hidden_) {
        return;
    }
    // Set before the windows are touched: a repeated hide() returns above and cannot clear the
    // list unhide() needs.
    hidden_ = true;
    windowsHidden_.clear();
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        Window* window = Window::windowForQWindow(widget->windowHandle());
        if (!window || !window->isVisible() || window->isMiniaturized()) {
            continue;
        }
        // Held weakly, so a window destroyed while the application is hidden is skipped by the
        // lock() in unhide().
        windowsHidden_.push_back(window->weak_from_this());
        window->miniaturize();
    }
    foundation::NotificationCenter::defaultCenter().post(didHideNotification);
}

void Application::unhide() {
    if (!hidden_) {
        return;
    }
    hidden_ = false;
    // Moved to a local first, so a change to windowsHidden_ while the windows come back cannot
    // disturb this loop.
    auto windows = std::move(windowsHidden_);
    windowsHidden_.clear();
    for (auto& weak : windows) {
        if (auto window = weak.lock()) {
            window->deminiaturize();
        }
    }
    foundation::NotificationCenter::defaultCenter().post(didUnhideNotification);
}

} // namespace platform::ui
