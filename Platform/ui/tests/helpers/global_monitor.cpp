// Prints the mouse events a global monitor sees while the X server's test extension presses
// buttons: the left, right and middle ones away from this program's window (over one that lets
// the pointer through), a wheel notch, and the left one over the window (which stays its own).
// Run on an X server: QT_QPA_PLATFORM=xcb DISPLAY=:N global_monitor
#include "Platform/core/Clock.hpp"
#include "Platform/core/MainExecutor.hpp"
#include "Platform/ui/Application.hpp"
#include "Platform/ui/Window.hpp"

#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <chrono>
#include <cstdio>
#include <functional>

using namespace platform;
using ui::Event;

namespace {

const char* nameOf(Event::Type type) {
    switch (type) {
    case Event::Type::leftMouseDown:
        return "leftMouseDown";
    case Event::Type::leftMouseUp:
        return "leftMouseUp";
    case Event::Type::rightMouseDown:
        return "rightMouseDown";
    case Event::Type::rightMouseUp:
        return "rightMouseUp";
    case Event::Type::otherMouseDown:
        return "otherMouseDown";
    default:
        return "other";
    }
}

} // namespace

int main(int argc, char** argv) {
    auto& app = ui::Application::make(argc, argv);
    const ui::Application::Ending ending; // ends the application when this scope ends
    if (!app.canMonitorGlobalEvents()) {
        std::printf("unavailable\n");
        return 3;
    }
    xcb_connection_t* x = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(x)) {
        return 4;
    }
    xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(x)).data->root;
    auto fake = [&](std::uint8_t type, std::uint8_t detail, std::int16_t px = 0, std::int16_t py = 0) {
        xcb_test_fake_input(x, type, detail, XCB_CURRENT_TIME, root, px, py, 0);
    };
    auto click = [&](std::int16_t px, std::int16_t py, std::uint8_t button, bool release) {
        fake(XCB_MOTION_NOTIFY, 0, px, py);
        fake(XCB_BUTTON_PRESS, button);
        if (release) {
            fake(XCB_BUTTON_RELEASE, button);
        }
        xcb_flush(x);
    };

    // This program's own window: presses over it are its own events, not another program's.
    auto window = ui::Window::make(graphics::Rect{300, 300, 100, 100}, ui::StyleMask::borderless);
    window->orderFront();
    // A window of this program that lets the pointer through (as the wallpaper does) under the
    // other presses: they go to whatever lies below it, so they are still another program's.
    auto passThrough = ui::Window::make(graphics::Rect{0, 0, 250, 250}, ui::StyleMask::borderless);
    passThrough->setIgnoresMouseEvents(true);
    passThrough->orderFront();

    // One step at a time, so each report is read while the pointer is where the step put it.
    int step = 0;
    std::function<void()> next = [&] {
        switch (step++) {
        case 0:
            click(100, 120, 1, false);
            break;
        case 1:
            fake(XCB_BUTTON_RELEASE, 1);
            xcb_flush(x);
            break;
        case 2:
            click(350, 350, 1, true); // over the window: nothing to report
            core::defaultClock().callAfter(std::chrono::milliseconds(300),
                                           [&] { core::MainExecutor::shared().post([&] { next(); }); });
            break;
        case 3:
            click(50, 60, 3, false);
            break;
        case 4:
            fake(XCB_BUTTON_RELEASE, 3);
            click(70, 80, 4, true); // a wheel notch: not a button press of its own
            click(70, 80, 2, false);
            break;
        default:
            fake(XCB_BUTTON_RELEASE, 2);
            xcb_flush(x);
            app.terminate(0);
        }
    };
    app.addGlobalMonitorForEvents(ui::Application::eventMask(Event::Type::leftMouseDown) |
                                      ui::Application::eventMask(Event::Type::leftMouseUp) |
                                      ui::Application::eventMask(Event::Type::rightMouseDown) |
                                      ui::Application::eventMask(Event::Type::otherMouseDown),
                                  [&](const Event& e) {
                                      std::printf("%s %g %g %d\n", nameOf(e.type), e.locationInWindow.x,
                                                  e.locationInWindow.y, e.buttonNumber);
                                      std::fflush(stdout);
                                      next();
                                  });
    // Give up after a while rather than hang a test.
    core::defaultClock().callAfter(std::chrono::seconds(10),
                                   [&] { core::MainExecutor::shared().post([&] { app.terminate(5); }); });
    // Start once the window is shown.
    core::defaultClock().callAfter(std::chrono::milliseconds(300),
                                   [&] { core::MainExecutor::shared().post([&] { next(); }); });
    int code = app.run();
    xcb_disconnect(x);
    return code;
}
