// Where a window's pointer is, asked outside the event stream, while the X server answers no
// one: a connection of this helper's own grabs the server (as another client may keep it busy)
// and `mouseLocationOutsideOfEventStream` is asked with the pointer inside the window after a
// move, after the window moved under it, and after it left. A watchdog lets the server go after
// a second, so a question that waits for the server comes back, late. Prints "inside x=<x>
// y=<y> ms=<ms>", "moved x=<x> y=<y> ms=<ms>" and "left ms=<ms>".
// Run on an X server: QT_QPA_PLATFORM=xcb DISPLAY=:N pointer_outside_events
#include "Platform/ui/Application.hpp"
#include "Platform/ui/Window.hpp"

#include <QCoreApplication>
#include <QWidget>

#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

using namespace platform;

namespace {

void sync(xcb_connection_t* c) {
    std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
}

void settle(int rounds = 30) {
    for (int i = 0; i < rounds; ++i) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

void movePointer(xcb_connection_t* c, xcb_window_t root, int x, int y) {
    xcb_test_fake_input(c, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, root, std::int16_t(x), std::int16_t(y), 0);
    sync(c);
    settle();
}

// Asks with the server grabbed by `holder`; the time the answer took.
template <typename Ask>
double whileGrabbed(xcb_connection_t* holder, Ask ask) {
    xcb_grab_server(holder);
    sync(holder);
    std::atomic<bool> answered{false};
    std::thread watchdog([&] {
        for (int i = 0; i < 100 && !answered; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        xcb_ungrab_server(holder);
        xcb_flush(holder);
    });
    const auto start = std::chrono::steady_clock::now();
    ask();
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    answered = true;
    watchdog.join();
    sync(holder);
    return ms;
}

} // namespace

int main(int argc, char** argv) {
    auto& app = ui::Application::make(argc, argv);
    const ui::Application::Ending ending; // ends the application when this scope ends
    xcb_connection_t* driver = xcb_connect(nullptr, nullptr);
    if (!driver || xcb_connection_has_error(driver)) {
        std::fprintf(stderr, "pointer_outside_events: no X server\n");
        return 2;
    }
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(driver)).data->root;
    auto window = ui::Window::make(graphics::Rect(40, 30, 300, 200), ui::StyleMask::borderless);
    window->setBackgroundColor(graphics::Color::white());
    window->orderFront();
    settle();
    const QPoint origin = window->surface()->mapToGlobal(QPoint(0, 0));

    movePointer(driver, root, origin.x() + 100, origin.y() + 80);
    graphics::Point inside;
    double ms = whileGrabbed(driver, [&] { inside = window->mouseLocationOutsideOfEventStream(); });
    std::printf("inside x=%g y=%g ms=%.0f\n", inside.x, inside.y, ms);

    // The window moves 25 points right under the still pointer: no pointer event comes.
    window->surface()->move(window->surface()->pos() + QPoint(25, 0));
    settle();
    graphics::Point moved;
    ms = whileGrabbed(driver, [&] { moved = window->mouseLocationOutsideOfEventStream(); });
    std::printf("moved x=%g y=%g ms=%.0f\n", moved.x, moved.y, ms);

    // Outside the window only the server knows: the question waits for it.
    movePointer(driver, root, origin.x() + 500, origin.y() + 400);
    ms = whileGrabbed(driver, [&] { (void)window->mouseLocationOutsideOfEventStream(); });
    std::printf("left ms=%.0f\n", ms);
    std::fflush(stdout);
    xcb_disconnect(driver);
    app.terminate(0);
    return 0;
}
