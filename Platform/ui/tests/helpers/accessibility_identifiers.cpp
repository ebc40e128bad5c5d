// Shows a window with two accessibility elements for an assistive technology to read over
// AT-SPI: a button "Probe button" (identifier "probe-button") and a label "Plain label" without
// an identifier. Pressing the button through the bus closes the window and lets it go (its
// elements removed first, as their owners do), then prints "closed". Prints "shown" once the
// window is on screen; ends by itself after 30 seconds.
// Run with a session bus that starts the accessibility bus:
//   QT_QPA_PLATFORM=xcb DISPLAY=:N DBUS_SESSION_BUS_ADDRESS=... QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1
//   accessibility_identifiers
#include "Platform/core/Clock.hpp"
#include "Platform/core/MainExecutor.hpp"
#include "Platform/ui/Accessibility.hpp"
#include "Platform/ui/Application.hpp"
#include "Platform/ui/View.hpp"
#include "Platform/ui/Window.hpp"

#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>

using namespace platform;

int main(int argc, char** argv) {
    auto& app = ui::Application::make(argc, argv);
    const ui::Application::Ending ending; // ends the application when this scope ends

    auto window = ui::Window::make(graphics::Rect{40, 40, 320, 200});
    window->setTitle("Identifiers");
    auto button = std::make_shared<ui::View>(graphics::Rect{20, 20, 120, 30});
    auto label = std::make_shared<ui::View>(graphics::Rect{20, 80, 120, 20});
    auto closeWindow = [&] {
        ui::setAccessibilityElement(*button, std::nullopt);
        ui::setAccessibilityElement(*label, std::nullopt);
        window->close();
        window.reset();
        button.reset();
        label.reset();
        std::printf("closed\n");
        std::fflush(stdout);
    };

    ui::AccessibilityElement pressable;
    pressable.label = "Probe button";
    pressable.identifier = "probe-button";
    pressable.traits = ui::accessibility::button;
    // Called inside the bus call that presses it: the window goes after the call has returned.
    pressable.activate = [&] { core::MainExecutor::shared().post(closeWindow); };
    ui::setAccessibilityElement(*button, pressable);
    ui::AccessibilityElement text;
    text.label = "Plain label";
    text.traits = ui::accessibility::staticText;
    ui::setAccessibilityElement(*label, text);
    window->contentView()->addSubview(button);
    window->contentView()->addSubview(label);
    window->orderFront();

    core::MainExecutor::shared().post([] {
        std::printf("shown\n");
        std::fflush(stdout);
    });
    core::defaultClock().callAfter(std::chrono::seconds(30),
                                   [&] { core::MainExecutor::shared().post([&] { app.terminate(5); }); });
    int code = app.run();
    if (window) {
        closeWindow();
    }
    return code;
}
