#include "Platform/ui/HostedWidgetFocus.hpp"

#include "Platform/ui/HostedWidgetView.hpp"
#include "Platform/ui/Window.hpp"

#include <QWidget>

namespace platform::ui {

bool hostedWidgetHasKeyboardFocus(const Window& window) {
    if (dynamic_cast<HostedWidgetView*>(window.firstResponder()))
        return true;
    QWidget* surface = window.surface();
    if (!surface)
        return false;
    // The surface's focus child, whether or not the window is active just now.
    QWidget* focused = surface->focusWidget();
    return focused && focused != surface && surface->isAncestorOf(focused);
}

void giveKeyboardFocus(HostedWidgetView& view) {
    view.syncWidget();
    if (auto* widget = view.widget())
        widget->setFocus(Qt::OtherFocusReason);
}

} // namespace platform::ui
