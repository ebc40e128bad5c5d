// Opens a window that draws its own title bar on an X server and reports what screenshots of it
// show: the bar's height (plain, then unified), the close button, toolbar content in the title
// area, the content beneath, the content through a transparent bar; then clicks the close button
// with the X test extension and reports whether the window closed.
// Run on an X server: QT_QPA_PLATFORM=xcb DISPLAY=:N titlebar_window [--out DIR]
#include "Platform/core/Clock.hpp"
#include "Platform/core/MainExecutor.hpp"
#include "Platform/ui/Application.hpp"
#include "Platform/ui/Layer.hpp"
#include "Platform/ui/View.hpp"
#include "Platform/ui/Window.hpp"

#include <QImage>

#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <string>

using namespace platform;

namespace {

// The alpha byte is left out. Six hex digits and the terminating zero need 7 of the 8 chars, so
// magenta (255, 0, 255) gives "ff00ff".
std::string hex(graphics::Rgba8 p) {
    char text[8];
    std::snprintf(text, sizeof text, "%02x%02x%02x", p.r, p.g, p.b);
    return text;
}

// Thresholds rather than an exact match leave room for rounding. The content's sRGB(0.1, 0.1, 0.9)
// is about (26, 26, 230) and passes, while the toolbar item's magenta fails on red = 255.
bool isContent(graphics::Rgba8 p) {
    return p.r < 70 && p.g < 70 && p.b > 180;
}

/// Rows from the top at column x until the content's colour shows: the bar's height.
int barHeight(const graphics::Image& shot, int x) {
    // The first content row's index equals the number of bar rows above it: if rows 0 to 27 are
    // bar and row 28 is content, the result is 28.
    for (int y = 0; y < shot.height(); ++y) {
        if (isContent(shot.pixel(x, y))) {
            return y;
        }
    }
    // No content colour in the whole column. This differs from 0, which means that the content
    // already shows in the top row.
    return -1;
}

// Does nothing without --out. Pixels are copied one by one into a Qt image so that Qt can encode
// it, with the format following from the file name's suffix. The result of saving is not checked,
// so a failed write does not change the printed report.
void save(const graphics::Image& shot, const std::string& dir, const char* name) {
    if (dir.empty()) {
        return;
    }
    QImage out(shot.width(), shot.height(), QImage::Format_RGB32);
    for (int y = 0; y < shot.height(); ++y) {
        for (int x = 0; x < shot.width(); ++x) {
            auto p = shot.pixel(x, y);
            out.setPixel(x, y, qRgb(p.r, p.g, p.b));
        }
    }
    out.save(QString::fromStdString(dir + "/" + name));
}

// The clock's callback only posts `work` to the main executor, so the window and view code in it
// runs there and not wherever the clock calls back. It returns at once; a later step must
// therefore be scheduled from inside the earlier one to keep the order.
void after(int ms, std::function<void()> work) {
    core::defaultClock().callAfter(std::chrono::milliseconds(ms),
                                   [work = std::move(work)] { core::MainExecutor::shared().post(work); });
}

} // namespace

int main(int argc, char** argv) {
    std::string out;
    // Stopping at i + 1 < argc means a trailing "--out" without a value is ignored instead of
    // reading past the arguments.
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::string(argv[i]) == "--out") {
            out = argv[i + 1];
        }
    }
    auto& app = ui::Application::make(argc, argv);
    const ui::Application::Ending ending; // ends the application when this scope ends
    // A second connection, separate from Qt's, that carries the simulated click. xcb_connect
    // reports failure through the connection's error state, not through a null pointer.
    xcb_connection_t* x = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(x)) {
        return 4;
    }
    xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(x)).data->root;

    namespace Style = ui::StyleMask;
    auto window = ui::Window::make(graphics::Rect{40, 40, 400, 300},
                                   Style::titled | Style::closable | Style::miniaturizable |
                                       Style::resizable | Style::fullSizeContentView);
    window->setTitle("Marivolt");
    window->contentView()->layer()->setBackgroundColor(graphics::Color::sRGB(0.1, 0.1, 0.9));
    auto item = std::make_shared<ui::View>();
    item->layer()->setBackgroundColor(graphics::Color::sRGB(1, 0, 1));
    // The item covers x 100 to 160 and y 0 to 28. The probe at (130, 14) is its centre, and the
    // height probe at column 300 lies well clear of it.
    item->setFrame({100, 0, 60, 28});
    window->titlebarView()->addSubview(item);
    bool closed = false;
    window->onClose = [&] { closed = true; };
    window->makeKeyAndOrderFront();

    // Computed anew at each use, because the button may move when the bar's style changes. The
    // result is in window coordinates and also serves as a pixel index into the screenshot, which
    // holds when one point is one pixel.
    auto closeCentre = [&] {
        auto* button = window->standardWindowButton(ui::WindowButton::close);
        auto r = button->convertRectToWindow(button->bounds());
        return graphics::Point{r.midX(), r.midY()};
    };

    // The steps are nested so that each change has time to reach the screen before the next grab:
    // 500, 300, 300 and 400 ms, at least 1.5 s in all. They capture main's locals by reference,
    // which works because main stays in app.run() meanwhile.
    after(500, [&] {
        auto shot = window->grabScreenImage();
        save(shot, out, "plain.png");
        auto c = closeCentre();
        std::printf("plain height=%d close=%s toolbar=%s content=%s\n", barHeight(shot, 300),
                    hex(shot.pixel(int(c.x), int(c.y))).c_str(), hex(shot.pixel(130, 14)).c_str(),
                    hex(shot.pixel(200, 150)).c_str());
        window->toolbarStyle = ui::ToolbarStyle::unified;
        after(300, [&] {
            auto shot = window->grabScreenImage();
            save(shot, out, "unified.png");
            std::printf("unified height=%d\n", barHeight(shot, 300));
            item->removeFromSuperview();
            window->setTitlebarAppearsTransparent(true);
            after(300, [&] {
                auto shot = window->grabScreenImage();
                save(shot, out, "transparent.png");
                std::printf("transparent top=%s\n", hex(shot.pixel(300, 10)).c_str());
                std::fflush(stdout);
                auto c = closeCentre();
                auto f = window->frame();
                // Window coordinates plus the frame's origin give root coordinates: with the frame
                // at (40, 40), a button centre of (20, 14) is clicked at (60, 54).
                auto px = std::int16_t(f.origin.x + c.x), py = std::int16_t(f.origin.y + c.y);
                xcb_test_fake_input(x, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, root, px, py, 0);
                // Button events happen where the pointer is and their coordinates are ignored, so
                // the motion has to be sent first. Detail 1 is the left button.
                xcb_test_fake_input(x, XCB_BUTTON_PRESS, 1, XCB_CURRENT_TIME, root, 0, 0, 0);
                xcb_test_fake_input(x, XCB_BUTTON_RELEASE, 1, XCB_CURRENT_TIME, root, 0, 0, 0);
                // xcb only buffers requests; without the flush the click might not reach the
                // server before the check below.
                xcb_flush(x);
                after(400, [&] {
                    std::printf("closed=%d visible=%d\n", closed ? 1 : 0, window->isVisible() ? 1 : 0);
                    std::fflush(stdout);
                    app.terminate(0);
                });
            });
        });
    });
    // Ends a run whose chain of steps got stuck, with a code of its own, distinct from 0 for a
    // finished run and 4 for no X server.
    after(10000, [&] { app.terminate(5); });
    int code = app.run();
    xcb_disconnect(x);
    return code;
}
