// One frame of the main window's aurora (the shell's values over the base colour, in a borderless
// 2560 x 1440 window at 1 pixel per point) while its leading inset glides between 0 and 260
// points: the manual clock moves 1/60 s, the hosting view updates (the mask's canvas is drawn
// again for the new inset; the material and its saturation are kept) and the renderer draws the
// window's picture. Beside it, in the same run, plain QPainter doing the same work: the base
// colour filled, the same radial smooth fade filled into a mask through the same stretch, and the
// window-background material's saturated picture (made once beforehand) drawn through it.
//
//     build/MarivoltUI/MarivoltUIBench --benchmark_filter=Aurora

#include "MarivoltUI/Effects/Aurora.hpp"
#include "MarivoltUI/Effects/FadeGradients.hpp"

#include "Platform/core/Clock.hpp"
#include "Platform/core/MainExecutor.hpp"
#include "Platform/core/bench/RatioCounter.hpp"
#include "Platform/ui/Application.hpp"
#include "Platform/ui/Renderer.hpp"
#include "Platform/ui/Window.hpp"

#include <QImage>
#include <QPainter>
#include <QRadialGradient>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>

namespace {

namespace core = platform::core;
namespace declarative = platform::declarative;
namespace ui = platform::ui;

constexpr double width = 2560, height = 1440, travel = 260;

declarative::AnyView page(double inset) {
    return marivolt::shellAuroraBackground(
        declarative::AnyView(declarative::Color::clear())
            .frame(declarative::FlexibleFrame{.maxWidth = declarative::infinity,
                                              .maxHeight = declarative::infinity}),
        inset);
}

// The inset the 0.2 s ease-in-out shows `seconds` into a glide that restarts every 0.25 s.
double insetAt(double seconds) {
    const int leg = int(seconds / 0.25);
    const double t = std::min(1.0, std::fmod(seconds, 0.25) / 0.2);
    const double eased = declarative::UnitCurve::easeInOut().value(t);
    return leg % 2 == 0 ? travel * eased : travel * (1 - eased);
}

void BM_AuroraFrame(benchmark::State& state) {
    if (!ui::Application::exists()) {
        static int argc = 1;
        static char name[] = "MarivoltUIBench";
        static char* argv[] = {name, nullptr};
        ui::Application::make(argc, argv);
    }
    core::ManualClock clock;
    core::ScopedDefaultClock scoped{clock};
    auto window = ui::Window::make({0, 0, width, height}, ui::StyleMask::borderless);
    auto hosting = std::make_shared<declarative::HostingView>(page(0));
    declarative::EnvironmentValues dark;
    dark.set<declarative::ColorSchemeKey>(declarative::ColorScheme::dark);
    hosting->setEnvironment(dark);
    hosting->setFrame({0, 0, width, height});
    window->setContentView(hosting);
    hosting->updateNow();
    QImage target(int(width), int(height), QImage::Format_ARGB32_Premultiplied);
    {
        QPainter painter(&target);
        ui::Renderer::renderView(painter, *hosting, {});
    }

    // Plain QPainter. The material's look over the base colour: grey 0.16 at 0.96 over (10, 10,
    // 10), saturated (a grey stays grey); made once, as the renderer keeps its backdrop.
    QImage material(int(width), int(height), QImage::Format_ARGB32_Premultiplied);
    material.fill(QColor(40, 40, 40));
    QImage mask(int(width), int(height), QImage::Format_ARGB32_Premultiplied);
    const auto fade = marivolt::smoothFadeGradient(declarative::Color::white(), declarative::Color::clear());
    const int plainFrames = 60;
    auto started = std::chrono::steady_clock::now();
    for (int i = 0; i < plainFrames; ++i) {
        const double inset = insetAt(i / 60.0);
        const double span = width - inset, cx = inset + span * 0.5, cy = height * 0.06;
        mask.fill(Qt::transparent);
        {
            QPainter m(&mask);
            m.translate(cx, cy);
            m.scale(2.9, 1);
            m.translate(-cx, -cy);
            QRadialGradient radial(QPointF(cx, cy), span * 0.5);
            for (const auto& stop : fade.stops) {
                const auto c = stop.color.resolve(declarative::ColorScheme::dark);
                radial.setColorAt(stop.location, QColor::fromRgbF(float(c.red), float(c.green), float(c.blue),
                                                                  float(c.alpha)));
            }
            m.setRenderHint(QPainter::Antialiasing);
            m.fillRect(QRectF(0, -10, width, height + 20), radial);
            m.setCompositionMode(QPainter::CompositionMode_SourceIn);
            m.drawImage(0, 0, material);
        }
        QPainter painter(&target);
        painter.fillRect(target.rect(), QColor(10, 10, 10));
        painter.drawImage(0, 0, mask);
        benchmark::DoNotOptimize(target.constBits());
    }
    const double plain =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count() / plainFrames;

    double seconds = 0;
    marivolt::bench::LoopClock loopClock;
    for (auto _ : state) {
        seconds += 1 / 60.0;
        clock.advance(std::chrono::microseconds(16667));
        const int leg = int(seconds / 0.25);
        static int lastLeg = -1;
        if (leg != lastLeg) { // a new glide: the inset's target swaps
            lastLeg = leg;
            hosting->setRootView(page(leg % 2 == 0 ? travel : 0));
        }
        hosting->updateNow();
        QPainter painter(&target);
        ui::Renderer::renderView(painter, *hosting, {});
        benchmark::DoNotOptimize(target.constBits());
    }
    const double oursSeconds = loopClock.stop(state);
    state.counters["qpainter_ms"] = plain * 1000;
    marivolt::bench::setRatio(state, oursSeconds, plain);
    window->close();
}
BENCHMARK(BM_AuroraFrame)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
