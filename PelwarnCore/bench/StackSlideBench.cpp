// One frame of a page stack's push: two pages of 1280 x 800 points at 2 pixels per point (each
// a finished page picture), the new page sliding in from the right while the old one moves a
// quarter to the left under its shade, drawn by the renderer at a new instant of the slide each
// frame; beside plain QPainter drawing the same two page pictures at the same offsets with the
// same shade into the same target, timed in the same run.
//
//     build/PelwarnCore/PelwarnCoreBench --benchmark_filter=StackSlide

#include "PelwarnCore/Navigation/StackNavigation.hpp"

#include "Platform/core/Clock.hpp"
#include "Platform/core/MainExecutor.hpp"
#include "Platform/core/bench/RatioCounter.hpp"
#include "Platform/ui/Application.hpp"
#include "Platform/ui/Layer.hpp"
#include "Platform/ui/QtConversions.hpp"
#include "Platform/ui/Renderer.hpp"

#include <QImage>
#include <QLinearGradient>
#include <QPainter>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>

namespace {

namespace core = platform::core;
namespace ui = platform::ui;

constexpr double pageWidth = 1280;
constexpr double pageHeight = 800;
constexpr double scale = 2;

QImage pagePicture(QColor a, QColor b) {
    QImage image(int(pageWidth * scale), int(pageHeight * scale), QImage::Format_ARGB32_Premultiplied);
    QPainter p(&image);
    QLinearGradient gradient(0, 0, image.width(), image.height());
    gradient.setColorAt(0, a);
    gradient.setColorAt(1, b);
    p.fillRect(image.rect(), gradient);
    return image;
}

void BM_StackSlideFrame(benchmark::State& state) {
    if (!ui::Application::exists()) {
        static int argc = 1;
        static char name[] = "PelwarnCoreBench";
        static char* argv[] = {name, nullptr};
        ui::Application::make(argc, argv);
        // The benchmark library's main returns with the application alive: it ends at exit,
        // before the static objects made before it, so that Qt gives back what it holds.
        std::atexit([] { ui::Application::end(); });
    }
    core::ManualClock clock;
    core::ScopedDefaultClock scoped{clock};
    const QImage pictures[] = {pagePicture(QColor(30, 60, 140), QColor(200, 120, 40)),
                               pagePicture(QColor(20, 140, 90), QColor(240, 240, 250))};
    pelwarn::StackNavigationCoordinator coordinator(
        {pelwarn::Route(0)}, [&](pelwarn::NavigationRouter& router) {
            router.navigationDestination<int>([&](const int& n) {
                auto page = ui::ViewController::make();
                page->view()->setWantsLayer(true);
                page->view()->layer()->setContents(
                    std::make_shared<const platform::graphics::Image>(ui::qt::toImage(pictures[n % 2])));
                return page;
            });
        });
    auto& root = *coordinator.controller()->view();
    root.setFrame({0, 0, pageWidth, pageHeight});
    root.layoutSubtreeIfNeeded();
    coordinator.push(1);
    core::MainExecutor::shared().runUntilIdle();
    root.layoutSubtreeIfNeeded();
    // The clock stays at the slide's start: each frame samples another instant of the slide,
    // which holds on to its layers until the clock moves.
    const auto begin = clock.now();
    auto& fromLayer = *coordinator.controller()->wrappers()[0]->view()->layer();
    auto& toLayer = *coordinator.controller()->wrappers()[1]->view()->layer();
    auto& shadeLayer = *coordinator.controller()->wrappers()[0]->shadeView()->layer();

    QImage target(int(pageWidth * scale), int(pageHeight * scale), QImage::Format_ARGB32_Premultiplied);
    auto instant = [&](std::int64_t frame) { return begin + std::chrono::milliseconds(1 + frame % 340); };

    // Plain QPainter: the same pictures at the same offsets with the same shade.
    const int plainFrames = 60;
    auto started = std::chrono::steady_clock::now();
    for (int i = 0; i < plainFrames; ++i) {
        const auto now = instant(i);
        const double fromX = fromLayer.presentation(now).transform.tx;
        const double toX = toLayer.presentation(now).transform.tx;
        const double shade =
            shadeLayer.presentation(now).opacity * pelwarn::StackWrapperViewController::shadeAlpha;
        QPainter p(&target);
        p.fillRect(target.rect(), Qt::black);
        p.drawImage(QPointF(fromX * scale, 0), pictures[0]);
        p.fillRect(QRectF(fromX * scale, 0, pageWidth * scale, pageHeight * scale),
                   QColor(0, 0, 0, int(shade * 255)));
        p.drawImage(QPointF(toX * scale, 0), pictures[1]);
        benchmark::DoNotOptimize(target.constBits());
    }
    const double plain =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count() / plainFrames;

    std::int64_t frame = 0;
    marivolt::bench::LoopClock loopClock;
    for (auto _ : state) {
        ui::Renderer::Options options;
        options.now = instant(frame++);
        QPainter p(&target);
        p.scale(scale, scale);
        p.fillRect(QRectF(0, 0, pageWidth, pageHeight), Qt::black);
        ui::Renderer::renderView(p, root, options);
        benchmark::DoNotOptimize(target.constBits());
    }
    const double oursSeconds = loopClock.stop(state);
    state.counters["qpainter_ms"] = plain * 1000;
    marivolt::bench::setRatio(state, oursSeconds, plain);
}
BENCHMARK(BM_StackSlideFrame)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
