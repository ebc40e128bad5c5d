// Opens a toolbar window holding a page stack on an X server, pushes two pages (each push waited
// out), and once the server shows what the window's tree draws, writes a screenshot of the root
// window ("root.png") and the window's own rendering ("render.png") into the given folder and
// prints where the window, its title area and its buttons are.
// Run on an X server: QT_QPA_PLATFORM=xcb DISPLAY=:N toolbar_window --out DIR
#include "PelwarnCore/Navigation/StackNavigation.hpp"
#include "PelwarnCore/Navigation/ToolbarWindow.hpp"
#include "Platform/core/Clock.hpp"
#include "Platform/core/MainExecutor.hpp"
#include "Platform/declarative/Animation.hpp"
#include "Platform/ui/Application.hpp"
#include "Platform/ui/Layer.hpp"
#include "Platform/ui/View.hpp"
#include "Platform/ui/ViewController.hpp"
#include "Platform/ui/Window.hpp"

#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QWidget>
#include <QWindow>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

using namespace platform;
using graphics::Color;
using graphics::Rect;

namespace {

constexpr Rect windowRect{40, 40, 480, 320};

// The pages: the root, a middle one with a long title, the top one with a short title.
const std::string rootPage = "Home";
const std::string middlePage = "The middle page, titled at length";
const std::string topPage = "Top";

Color colourOf(const std::string& name) {
    if (name == rootPage) {
        return Color::sRGB(1, 0, 0);
    }
    if (name == middlePage) {
        return Color::sRGB(0, 0, 1);
    }
    return Color::sRGB(0, 0.8, 0);
}

QImage toQImage(const graphics::Image& image) {
    QImage out(image.width(), image.height(), QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            auto p = image.pixel(x, y);
            out.setPixel(x, y, qRgb(p.r, p.g, p.b));
        }
    }
    return out;
}

/// Whether the window's part of the screenshot is the rendering, give or take a little.
bool showsRendering(const QImage& root, const QImage& render, int left, int top) {
    if (root.width() < left + render.width() || root.height() < top + render.height()) {
        return false;
    }
    int off = 0;
    for (int y = 0; y < render.height(); ++y) {
        for (int x = 0; x < render.width(); ++x) {
            QRgb a = root.pixel(left + x, top + y), b = render.pixel(x, y);
            if (std::abs(qRed(a) - qRed(b)) > 6 || std::abs(qGreen(a) - qGreen(b)) > 6 ||
                std::abs(qBlue(a) - qBlue(b)) > 6) {
                ++off;
            }
        }
    }
    return off * 200 < render.width() * render.height(); // under half a percent
}

/// Calls `done` on the main executor once `ready` holds, checking every 20 ms.
void when(std::function<bool()> ready, std::function<void()> done) {
    if (ready()) {
        done();
        return;
    }
    core::defaultClock().callAfter(
        std::chrono::milliseconds(20), [ready = std::move(ready), done = std::move(done)] {
            core::MainExecutor::shared().post([ready, done] { when(ready, done); });
        });
}

} // namespace

int main(int argc, char** argv) {
    std::string out = ".";
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::string(argv[i]) == "--out") {
            out = argv[i + 1];
        }
    }
    auto& app = ui::Application::make(argc, argv);
    const ui::Application::Ending ending; // ends the application when this scope ends

    pelwarn::StackNavigationCoordinator stack({rootPage}, [](pelwarn::NavigationRouter& router) {
        router.navigationDestination<std::string>([](const std::string& name) {
            auto page = ui::ViewController::make();
            page->title = name;
            page->view()->setWantsLayer(true);
            page->view()->layer()->setBackgroundColor(colourOf(name));
            return page;
        });
    });
    namespace Style = ui::StyleMask;
    auto window = pelwarn::ToolbarWindow::make(windowRect, Style::titled | Style::closable |
                                                               Style::miniaturizable | Style::resizable);
    window->setContentView(stack.controller()->view());
    window->makeKeyAndOrderFront();

    auto& controller = *stack.controller();
    // The stack has settled on the page at `index`: it alone is installed and its slide is over.
    auto settledAt = [&](std::int64_t index) {
        const auto& wrappers = controller.wrappers();
        if (controller.navigationItem()->index.get() != std::optional<std::int64_t>(index) ||
            wrappers.size() != std::size_t(index + 1)) {
            return false;
        }
        for (std::size_t i = 0; i < wrappers.size(); ++i) {
            auto& view = *wrappers[i]->view();
            const bool installed = view.superview() == controller.view().get();
            if (installed != (i == std::size_t(index)) || view.layer()->hasAnimations()) {
                return false;
            }
        }
        return true;
    };
    auto mapped = [&] {
        auto* handle = window->surface()->windowHandle();
        return window->isVisible() && handle && handle->isExposed() && window->repaintStatistics().paints > 0;
    };

    QImage root, render;
    QImage lastRender;
    // The server shows the tree's picture, and that picture has stopped changing: no declarative
    // animation runs (the title's transition is over) and two renderings in a row agree.
    auto shown = [&] {
        if (declarative::runningAnimationCount() != 0) {
            lastRender = QImage();
            return false;
        }
        render = toQImage(window->renderImage(1));
        const bool still = render == lastRender;
        lastRender = render;
        if (!still) {
            return false;
        }
        root =
            QGuiApplication::primaryScreen()->grabWindow(0).toImage().convertToFormat(QImage::Format_RGB32);
        auto f = window->frame();
        return showsRendering(root, render, int(f.origin.x), int(f.origin.y));
    };

    when(mapped, [&] {
        stack.push(middlePage);
        when([&] { return settledAt(1); },
             [&] {
                 stack.push(topPage);
                 when([&] { return settledAt(2); },
                      [&] {
                          when(shown, [&] {
                              root.save(QString::fromStdString(out + "/root.png"));
                              render.save(QString::fromStdString(out + "/render.png"));
                              auto f = window->frame();
                              std::printf("window x=%g y=%g width=%g height=%g dpr=%g bar=%g\n", f.origin.x,
                                          f.origin.y, f.size.width, f.size.height,
                                          window->surface()->devicePixelRatioF(),
                                          window->titlebarView()->bounds().height());
                              const std::pair<const char*, ui::WindowButton> buttons[] = {
                                  {"close", ui::WindowButton::close},
                                  {"minimize", ui::WindowButton::miniaturize},
                                  {"zoom", ui::WindowButton::zoom}};
                              for (auto [name, which] : buttons) {
                                  auto* button = window->standardWindowButton(which);
                                  auto r = button->convertRectToWindow(button->bounds());
                                  std::printf("%s x=%g y=%g width=%g height=%g\n", name, r.origin.x,
                                              r.origin.y, r.size.width, r.size.height);
                              }
                              auto title = controller.navigationItem()->title.get();
                              std::printf("stack index=2 title=%s\n", title ? title->c_str() : "none");
                              std::fflush(stdout);
                              app.terminate(0);
                          });
                      });
             });
    });
    core::defaultClock().callAfter(std::chrono::seconds(20), [&app] { app.terminate(5); });
    return app.run();
}
