// Two desktop-level windows on an X server without a window manager, watched from a connection
// of this helper's own, as another program (a window-list observer) sees them: the stacking order
// right after each lowering, before Qt's event loop runs again, and the property changes that a
// repeated lowering of a shown window makes. Prints "lower first=<0|1>" after the first window
// is lowered below the second, "lower second=<0|1>" after the reverse, and "repeat
// properties=<n>" for three more lowerings of the window already at the bottom.
// Run on an X server: QT_QPA_PLATFORM=xcb DISPLAY=:N desktop_stacking
#include "Platform/ui/Application.hpp"
#include "Platform/ui/Window.hpp"

#include <QCoreApplication>
#include <QWidget>

#include <xcb/xcb.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

using namespace platform;

namespace {

// The root's children from the bottom up, as the server has them now.
std::vector<xcb_window_t> stack(xcb_connection_t* c, xcb_window_t root) {
    std::vector<xcb_window_t> out;
    if (auto* tree = xcb_query_tree_reply(c, xcb_query_tree(c, root), nullptr)) {
        const auto* children = xcb_query_tree_children(tree);
        out.assign(children, children + xcb_query_tree_children_length(tree));
        std::free(tree);
    }
    return out;
}

// True when `below` lies under `above` in the server's stacking order.
bool isBelow(xcb_connection_t* c, xcb_window_t root, xcb_window_t below, xcb_window_t above) {
    const auto order = stack(c, root);
    int b = -1, a = -1;
    for (int i = 0; i < int(order.size()); ++i) {
        b = order[std::size_t(i)] == below ? i : b;
        a = order[std::size_t(i)] == above ? i : a;
    }
    return b >= 0 && a >= 0 && b < a;
}

std::shared_ptr<ui::Window> desktopWindow() {
    auto window = ui::Window::make(graphics::Rect(0, 0, 200, 100), ui::StyleMask::borderless);
    window->setLevel(ui::WindowLevel::desktop);
    window->setIgnoresMouseEvents(true);
    window->setBackgroundColor(graphics::Color::black());
    return window;
}

} // namespace

int main(int argc, char** argv) {
    auto& app = ui::Application::make(argc, argv);
    const ui::Application::Ending ending; // ends the application when this scope ends
    xcb_connection_t* watcher = xcb_connect(nullptr, nullptr);
    if (!watcher || xcb_connection_has_error(watcher)) {
        std::fprintf(stderr, "desktop_stacking: no X server\n");
        return 2;
    }
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(watcher)).data->root;
    auto first = desktopWindow();
    auto second = desktopWindow();
    first->orderFront();
    second->orderFront();
    for (int i = 0; i < 20; ++i) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    const auto firstId = xcb_window_t(first->surface()->winId());
    const auto secondId = xcb_window_t(second->surface()->winId());

    // Each lowering reaches the server at once, not whenever Qt next writes to it: Qt's own
    // connection is left alone after it, and its event loop does not run.
    first->orderBack();
    ::usleep(100000);
    std::printf("lower first=%d\n", isBelow(watcher, root, firstId, secondId) ? 1 : 0);
    second->orderBack();
    ::usleep(100000);
    std::printf("lower second=%d\n", isBelow(watcher, root, secondId, firstId) ? 1 : 0);

    // Lowering a shown window again tells the window list nothing new.
    std::uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_change_window_attributes(watcher, secondId, XCB_CW_EVENT_MASK, &mask);
    std::free(xcb_get_input_focus_reply(watcher, xcb_get_input_focus(watcher), nullptr));
    for (int i = 0; i < 3; ++i) {
        second->orderBack();
    }
    // Whatever the lowerings changed has been announced by then.
    ::usleep(100000);
    std::free(xcb_get_input_focus_reply(watcher, xcb_get_input_focus(watcher), nullptr));
    int properties = 0;
    while (xcb_generic_event_t* event = xcb_poll_for_event(watcher)) {
        properties += (event->response_type & 0x7f) == XCB_PROPERTY_NOTIFY ? 1 : 0;
        std::free(event);
    }
    std::printf("repeat properties=%d\n", properties);
    std::fflush(stdout);
    xcb_disconnect(watcher);
    app.terminate(0);
    return 0;
}
