// A window's paint draws its large composites in bands, as a picture drawn into an image does: the
// paint engine clips it to the region the window repaints (its system clip), which each band's
// painter applies itself. The window's pixels are the same as the same paints on one thread.

#include "Platform/core/MainExecutor.hpp"
#include "Platform/ui/Layer.hpp"
#include "Platform/ui/RenderBands.hpp"
#include "Platform/ui/Renderer.hpp"
#include "Platform/ui/RendererCounters.hpp"
#include "Platform/ui/View.hpp"
#include "Platform/ui/Window.hpp"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QWidget>
#include <QWindow>

#include <memory>
#include <vector>

namespace platform::ui {
namespace {

using graphics::Color;
using graphics::Rect;

constexpr double kWidth = 720, kHeight = 480;

std::shared_ptr<View> colored(Rect frame, Color color) {
    auto view = std::make_shared<View>(frame);
    view->layer()->setBackgroundColor(color);
    return view;
}

void settle() {
    for (int i = 0; i < 4; ++i) {
        core::MainExecutor::shared().runUntilIdle();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
}

/// A window of stripes under a translucent group as large as the window (drawn as one raster
/// composited at its opacity) and two panels inside it that change.
struct StripedWindow {
    std::shared_ptr<Window> window = Window::make({0, 0, kWidth, kHeight}, StyleMask::borderless);
    std::shared_ptr<View> root = std::make_shared<View>(Rect(0, 0, kWidth, kHeight));
    std::shared_ptr<View> group = std::make_shared<View>(Rect(0, 0, kWidth, kHeight));
    std::shared_ptr<View> upper = colored(Rect(20, 20, 500, 260), Color::sRGB(0.9, 0.4, 0.2, 0.7));
    std::shared_ptr<View> lower = colored(Rect(200, 300, 500, 160), Color::sRGB(0.2, 0.5, 0.9, 0.6));

    StripedWindow() {
        root->layer()->setBackgroundColor(Color::white());
        for (int i = 0; i < 24; ++i) {
            root->addSubview(colored(Rect(0, 20.0 * i, kWidth, 12), Color::sRGB(0.03 * i, 0.6, 0.9 - 0.03 * i)));
        }
        group->layer()->setOpacity(0.8);
        group->addSubview(colored(Rect(0, 0, kWidth, kHeight), Color::sRGB(0.1, 0.1, 0.3, 0.4)));
        group->addSubview(upper);
        group->addSubview(lower);
        root->addSubview(group);
        window->contentView()->addSubview(root);
        window->orderFront();
        for (int i = 0; i < 50 && !window->surface()->windowHandle()->isExposed(); ++i) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        }
        settle();
    }
    ~StripedWindow() { window->close(); }

    void shade(double red) {
        upper->layer()->setBackgroundColor(Color::sRGB(red, 0.4, 0.2, 0.7));
        lower->layer()->setBackgroundColor(Color::sRGB(0.2, red, 0.9, 0.6));
    }
};

struct Threads {
    explicit Threads(int n) { detail::setRenderThreads(n); }
    ~Threads() { detail::setRenderThreads(0); }
};

bool samePixels(const graphics::Image& a, const graphics::Image& b) {
    if (a.width() != b.width() || a.height() != b.height() || a.width() == 0) {
        ADD_FAILURE() << "sizes " << a.width() << "x" << a.height() << " and " << b.width() << "x" << b.height();
        return false;
    }
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            const auto p = a.pixel(x, y), q = b.pixel(x, y);
            if (p.r != q.r || p.g != q.g || p.b != q.b || p.a != q.a) {
                ADD_FAILURE() << "pixel " << x << "," << y << " differs";
                return false;
            }
        }
    }
    return true;
}

// A whole repaint (the system clip is the window) and a repaint of what two panels changed (two
// rectangles, cutting into the group's raster) each composite the window-wide raster in bands,
// and leave the pixels a paint on one thread leaves.
TEST(WindowPaintBands, AWindowsPaintDrawsItsLargeCompositesInBandsToTheSamePixels) {
    struct Case {
        const char* name;
        bool whole; // the whole window repainted, else what the panels changed
    };
    for (const Case c : {Case{"whole window", true}, Case{"two changed panels", false}}) {
        SCOPED_TRACE(c.name);
        auto paint = [&](int threads, double red) {
            Threads use(threads);
            StripedWindow w;
            w.shade(red);
            settle();
            w.shade(red + 0.3);
            if (c.whole) {
                w.window->setNeedsDisplay();
            }
            detail::rendererCounters() = {};
            settle();
            const auto counters = detail::rendererCounters();
            if (!c.whole) {
                EXPECT_LT(w.window->repaintStatistics().lastArea, 0.7 * kWidth * kHeight);
            }
            return std::pair{w.window->grabScreenImage(), counters};
        };
        const auto [banded, counters] = paint(4, 0.3);
        const auto [single, _] = paint(1, 0.3);
        EXPECT_GE(counters.drawingsInBandsUnderSystemClip, 1u);
        EXPECT_TRUE(samePixels(banded, single));
    }
}

} // namespace
} // namespace platform::ui
