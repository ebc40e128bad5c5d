// One frame of six shimmering loading placeholders (240 x 150 points each, in a 3 x 2 grid, at 2
// pixels per point, the default gradient and a band size of 0.75; argument 0 the library's mask
// mode over a white fill, as the cards used it, 1 `shimmeringFill` of white, as they use it now):
// the manual clock moves 1/60 s, the hosting view updates (the band's animation writes its new
// points) and the renderer draws the window's picture. Beside it, in the same run, plain QPainter
// drawing the same six cards as a white fill through the same moving linear gradient of alpha,
// computed from the same instant.
//
//     build/MarivoltUI/MarivoltUIBench --benchmark_filter=Shimmer

#include "MarivoltUI/Effects/Shimmer.hpp"

#include "Platform/core/Clock.hpp"
#include "Platform/core/MainExecutor.hpp"
#include "Platform/core/bench/RatioCounter.hpp"
#include "Platform/ui/Application.hpp"
#include "Platform/ui/Renderer.hpp"
#include "Platform/ui/Window.hpp"

#include <QImage>
#include <QLinearGradient>
#include <QPainter>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdlib>

namespace {

namespace core = platform::core;
namespace declarative = platform::declarative;
namespace ui = platform::ui;

constexpr double cardWidth = 240, cardHeight = 150, spacing = 10, scale = 2, bandSize = 0.75;
constexpr double width = 3 * cardWidth + 2 * spacing, height = 2 * cardHeight + spacing;

// The cards as the mask over a white fill (`fill` false) or as `shimmeringFill` of white.
declarative::AnyView placeholders(bool fill) {
    std::vector<declarative::AnyView> rows;
    for (int r = 0; r < 2; ++r) {
        std::vector<declarative::AnyView> cards;
        for (int c = 0; c < 3; ++c)
            cards.push_back(
                fill ? marivolt::shimmeringFill(declarative::Color::white(),
                                                marivolt::Shimmer::defaultAnimation(),
                                                marivolt::Shimmer::defaultGradient(), bandSize)
                           .frame(cardWidth, cardHeight)
                     : marivolt::shimmering(
                           declarative::AnyView(declarative::Color::white().frame(cardWidth, cardHeight)),
                           true, marivolt::Shimmer::defaultAnimation(), marivolt::Shimmer::defaultGradient(),
                           bandSize, marivolt::Shimmer::Mode::mask()));
        rows.push_back(declarative::AnyView(
            declarative::HStack(declarative::VerticalAlignment::center, spacing, cards)));
    }
    return declarative::AnyView(declarative::VStack(declarative::HorizontalAlignment::center, spacing, rows));
}

// The band's progress `seconds` after the sweep began (0.25 s delay, 1.5 s a sweep, repeated).
double progressAt(double seconds) {
    const double t = seconds - 0.25;
    return t <= 0 ? 0 : std::fmod(t, 1.5) / 1.5;
}

void BM_ShimmerFrame(benchmark::State& state) {
    if (!ui::Application::exists()) {
        static int argc = 1;
        static char name[] = "MarivoltUIBench";
        static char* argv[] = {name, nullptr};
        ui::Application::make(argc, argv);
        // The benchmark library's main returns with the application alive: it ends at exit,
        // before the static objects made before it, so that Qt gives back what it holds.
        std::atexit([] { ui::Application::end(); });
    }
    core::ManualClock clock;
    core::ScopedDefaultClock scoped{clock};
    auto window = ui::Window::make({0, 0, width, height}, ui::StyleMask::borderless);
    auto hosting = std::make_shared<declarative::HostingView>(placeholders(state.range(0) == 1));
    hosting->setFrame({0, 0, width, height});
    window->setContentView(hosting);
    hosting->updateNow();
    core::MainExecutor::shared().runPending(); // the sweeps begin
    hosting->updateNow();
    QImage target(int(width * scale), int(height * scale), QImage::Format_ARGB32_Premultiplied);

    // Plain QPainter: each card a white fill whose alpha is the moving band's.
    const int plainFrames = 120;
    auto started = std::chrono::steady_clock::now();
    for (int i = 0; i < plainFrames; ++i) {
        const double p = progressAt(i / 60.0);
        const double sx = -bandSize + (1 + bandSize) * p, ex = (1 + bandSize) * p; // along the diagonal
        QPainter painter(&target);
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.fillRect(target.rect(), Qt::transparent);
        painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
        for (int r = 0; r < 2; ++r) {
            for (int c = 0; c < 3; ++c) {
                const QRectF card((c * (cardWidth + spacing)) * scale, (r * (cardHeight + spacing)) * scale,
                                  cardWidth * scale, cardHeight * scale);
                QLinearGradient band(card.left() + sx * card.width(), card.top() + sx * card.height(),
                                     card.left() + ex * card.width(), card.top() + ex * card.height());
                band.setColorAt(0, QColor(255, 255, 255, 77));
                band.setColorAt(0.5, QColor(255, 255, 255, 255));
                band.setColorAt(1, QColor(255, 255, 255, 77));
                painter.fillRect(card, band);
            }
        }
        benchmark::DoNotOptimize(target.constBits());
    }
    const double plain =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count() / plainFrames;

    marivolt::bench::LoopClock loopClock;
    for (auto _ : state) {
        clock.advance(std::chrono::microseconds(16667));
        hosting->updateNow();
        target.fill(Qt::transparent);
        QPainter painter(&target);
        painter.scale(scale, scale);
        ui::Renderer::renderView(painter, *hosting, {});
        benchmark::DoNotOptimize(target.constBits());
    }
    const double oursSeconds = loopClock.stop(state);
    state.counters["qpainter_ms"] = plain * 1000;
    marivolt::bench::setRatio(state, oursSeconds, plain);
    window->close();
}
// 0: the mask over a white fill; 1: the same cards as `shimmeringFill` (the card placeholders).
BENCHMARK(BM_ShimmerFrame)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
