/*
 * Forwards to Qt's alert sound once Application::exists() confirms an application.
 */
#include "Platform/ui/Beep.hpp"

#include "Platform/ui/Application.hpp"

#include <QApplication>

namespace platform::ui {

void beep() {
    if (Application::exists())
        QApplication::beep();
}

} // namespace platform::ui
