// A preview's window visibility on a real X server without a window manager: a window of this
// helper holds a tracked view inside a container, and a second X client (a connection of the
// helper's own, as another program) maps windows over it. Each step prints
// "<step> visible=<0|1> calls=<n>": the tracker's answer after the step and how many times it
// called back during it. The last line is "released left=<n> calls=<n>", the tracker's
// observations left after the tracker went and the calls a notification made then.
// Run on an X server: QT_QPA_PLATFORM=xcb DISPLAY=:N preview-visibility-helper
#include "Marivolt/WallpaperDetail/PreviewWindowVisibility.hpp"
#include "Platform/core/MainExecutor.hpp"
#include "Platform/foundation/NotificationCenter.hpp"
#include "Platform/ui/Application.hpp"
#include "Platform/ui/View.hpp"
#include "Platform/ui/Window.hpp"

#include <QCoreApplication>

#include <xcb/xcb.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

using namespace platform;

namespace {

void pump(int milliseconds = 300) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    while (std::chrono::steady_clock::now() < end) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        core::MainExecutor::shared().runUntilIdle();
    }
}

// A window of another client over the preview's window.
class Cover {
public:
    Cover(xcb_connection_t* c, xcb_window_t root, int x, int y, int w, int h, double opacity = 1)
        : c_(c), id_(xcb_generate_id(c)) {
        const std::uint32_t values[] = {0x202020, 1};
        xcb_create_window(c, XCB_COPY_FROM_PARENT, id_, root, std::int16_t(x), std::int16_t(y),
                          std::uint16_t(w), std::uint16_t(h), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                          XCB_COPY_FROM_PARENT, XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
        if (opacity < 1) {
            const char* name = "_NET_WM_WINDOW_OPACITY";
            auto* reply = xcb_intern_atom_reply(
                c, xcb_intern_atom(c, 0, std::uint16_t(std::strlen(name)), name), nullptr);
            if (reply) {
                const std::uint32_t value = std::uint32_t(opacity * 0xFFFFFFFFu);
                xcb_change_property(c, XCB_PROP_MODE_REPLACE, id_, reply->atom, XCB_ATOM_CARDINAL, 32, 1,
                                    &value);
                std::free(reply);
            }
        }
        xcb_map_window(c, id_);
        xcb_flush(c);
    }
    ~Cover() {
        xcb_destroy_window(c_, id_);
        xcb_flush(c_);
    }

private:
    xcb_connection_t* c_;
    xcb_window_t id_;
};

// The tracked view: as a preview's view does, it looks again whenever it or an ancestor is
// hidden or shown.
class TrackedView : public ui::View {
public:
    using ui::View::View;
    std::shared_ptr<marivolt::PreviewWindowVisibility> tracker;
    void viewDidHide() override {
        if (tracker) {
            tracker->update();
        }
    }
    void viewDidUnhide() override {
        if (tracker) {
            tracker->update();
        }
    }
};

} // namespace

int main(int argc, char** argv) {
    ui::Application::make(argc, argv);
    const ui::Application::Ending ending; // ends the application when this scope ends
    xcb_connection_t* other = xcb_connect(nullptr, nullptr);
    if (!other || xcb_connection_has_error(other)) {
        std::fprintf(stderr, "preview-visibility-helper: no X server\n");
        return 2;
    }
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(other)).data->root;

    int calls = 0;
    auto tracker = marivolt::PreviewWindowVisibility::make([&](bool) { ++calls; });
    auto report = [&](const char* step) {
        std::printf("%s visible=%d calls=%d\n", step, tracker ? int(tracker->isVisible()) : -1, calls);
        std::fflush(stdout);
        calls = 0;
    };

    auto window = ui::Window::make(graphics::Rect(100, 100, 200, 150), ui::StyleMask::titled);
    auto content = std::make_shared<ui::View>(graphics::Rect(0, 0, 200, 150));
    auto container = std::make_shared<ui::View>(graphics::Rect(0, 0, 200, 150));
    auto view = std::make_shared<TrackedView>(graphics::Rect(10, 10, 100, 80));
    view->tracker = tracker;
    container->addSubview(view);
    content->addSubview(container);

    // Not in a window yet: the application's two observations only, and no call.
    tracker->attach(view);
    std::printf("detached observations=%zu\n", tracker->observationCount());
    report("detached");

    window->setContentView(content);
    window->orderFront();
    pump();
    tracker->attach(view); // the owner's move to the window
    std::printf("attached observations=%zu\n", tracker->observationCount());
    pump();
    report("shown");

    const auto frame = window->frame();
    const int x = int(frame.origin.x), y = int(frame.origin.y);
    const int w = int(frame.size.width), h = int(frame.size.height);
    {
        Cover full(other, root, x - 10, y - 10, w + 20, h + 20);
        pump();
        report("covered");
    }
    pump();
    report("uncovered");
    {
        Cover part(other, root, x, y, w / 2, h);
        pump();
        report("partly");
    }
    {
        Cover left(other, root, x - 5, y - 5, w / 2 + 5, h + 10);
        Cover right(other, root, x + w / 2, y - 5, w / 2 + 5, h + 10);
        pump();
        report("two-covers");
    }
    pump();
    report("two-uncovered");
    {
        Cover glass(other, root, x - 10, y - 10, w + 20, h + 20, 0.5);
        pump();
        report("translucent");
    }
    pump();

    window->miniaturize();
    pump();
    report("miniaturized");
    window->deminiaturize();
    pump();
    report("restored");

    view->setHidden(true);
    report("view-hidden");
    view->setHidden(false);
    report("view-shown");
    container->setHidden(true);
    report("ancestor-hidden");
    container->setHidden(false);
    report("ancestor-shown");

    ui::Application::shared().hide();
    pump();
    report("app-hidden");
    ui::Application::shared().unhide();
    pump();
    report("app-unhidden");

    // Notifications that change nothing make no call.
    auto& center = foundation::NotificationCenter::defaultCenter();
    center.post(ui::Window::didChangeOcclusionStateNotification, window->notificationObject());
    center.post(ui::Window::didDeminiaturizeNotification, window->notificationObject());
    pump(100);
    report("unchanged");

    window->close();
    pump();
    report("closed");
    window->orderFront(); // drawn again, but it announced its closing
    pump();
    report("reopened");

    const std::size_t before = center.observerCount();
    const std::size_t own = tracker->observationCount();
    view->tracker.reset();
    tracker.reset();
    center.post(ui::Application::didUnhideNotification);
    pump(100);
    // The observations of the tracker still registered after it went.
    std::printf("released left=%ld calls=%d\n", long(center.observerCount()) - long(before - own), calls);
    xcb_disconnect(other);
    return 0;
}
