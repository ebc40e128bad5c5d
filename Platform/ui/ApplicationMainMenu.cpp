// The application's main menu and the standard actions its items send along the responder chain.

#include "Platform/ui/Application.hpp"
#include "Platform/ui/Menu.hpp"
#include "Platform/ui/Window.hpp"

#include <QApplication>
#include <QPointer>
#include <QLineEdit>
#include <QMetaObject>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QWidget>

#include <algorithm>
#include <array>
#include <string_view>
#include <utility>

namespace platform::ui {

namespace {

// The editing actions and the slots of Qt's text widgets that carry them out.
constexpr std::array<std::pair<std::string_view, const char*>, 6> editingActions{{
    {"undo:", "undo"},
    {"redo:", "redo"},
    {"cut:", "cut"},
    {"copy:", "copy"},
    {"paste:", "paste"},
    {"selectAll:", "selectAll"},
}};

bool isTextWidget(QWidget* widget) {
    return qobject_cast<QLineEdit*>(widget) || qobject_cast<QTextEdit*>(widget) ||
           qobject_cast<QPlainTextEdit*>(widget);
}

} // namespace

void Application::setMainMenu(std::shared_ptr<Menu> menu) {
    // The old menu's pop-ups are top-level widgets too, and a window that drops its menu bar may
    // drop the last hold on that menu: keep it until every window has heard, and skip a widget
    // that went meanwhile.
    const auto previous = std::exchange(mainMenu_, std::move(menu));
    QList<QPointer<QWidget>> widgets;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        widgets.push_back(widget);
    }
    for (const QPointer<QWidget>& widget : widgets) {
        if (!widget) {
            continue;
        }
        if (Window* window = Window::windowForQWindow(widget->windowHandle());
            window && window->showsMainMenu()) {
            window->mainMenuDidChange();
        }
    }
}

void Application::setActionHandler(const std::string& action, std::function<void()> handler) {
    std::erase_if(actionHandlers_, [&](const auto& entry) { return entry.first == action; });
    if (handler) {
        actionHandlers_.emplace_back(action, std::move(handler));
    }
}

bool Application::sendAction(const std::string& action) {
    for (const auto& [name, slot] : editingActions) {
        if (name != action) {
            continue;
        }
        QWidget* focus = QApplication::focusWidget();
        if (focus && isTextWidget(focus)) {
            return QMetaObject::invokeMethod(focus, slot);
        }
        break; // no text has the focus: the handlers may take it
    }
    Window* window = Window::currentEventWindow();
    if (!window) {
        window = keyWindow();
    }
    if (action == "performClose:" || action == "performMiniaturize:" || action == "performZoom:" ||
        action == "toggleFullScreen:") {
        if (!window) {
            return false;
        }
        auto keep = window->shared_from_this(); // closing may let the window go
        if (action == "performClose:") {
            window->close();
        } else if (action == "performMiniaturize:") {
            window->miniaturize();
        } else if (action == "performZoom:") {
            window->zoom();
        } else {
            window->toggleFullScreen();
        }
        return true;
    }
    auto it = std::find_if(actionHandlers_.begin(), actionHandlers_.end(),
                           [&](const auto& entry) { return entry.first == action; });
    if (it == actionHandlers_.end()) {
        return false;
    }
    auto run = it->second; // a copy: the handler may replace the handlers
    run();
    return true;
}

} // namespace platform::ui
