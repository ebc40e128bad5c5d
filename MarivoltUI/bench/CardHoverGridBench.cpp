// One hover frame of a grid of 60 card views: a borderless 2560 x 1440 window on the offscreen
// platform showing, inside the hover pause, a ScrollView over a LazyVGrid of 60 CardViews
// (200 x 125 points, 20 apart) over the default catalog's thumbnails (decoded before the run) with
// the standard parallax and 14-point corners. Each timed frame moves the pointer over one card
// (a synthesised mouse move), steps the manual clock 1/60 s (the springs move the tilt, lift,
// light spot and shadow) and updates and paints the window. Beside it, in the same run, the floor:
// plain QPainter copying the finished card images (each rendered once) to the same places
// (`qpainter_ms`, `ratio`).
//
//     build/MarivoltUI/MarivoltUIBench --benchmark_filter=CardHoverGrid

#include "MarivoltUI/Cards/CardScrollActivity.hpp"
#include "MarivoltUI/Cards/CardView.hpp"
#include "MarivoltUI/bench/SeedThumbnailFiles.hpp"

#include "Platform/core/Clock.hpp"
#include "Platform/core/MainExecutor.hpp"
#include "Platform/core/bench/RatioCounter.hpp"
#include "Platform/graphics/FileImage.hpp"
#include "Platform/ui/Application.hpp"
#include "Platform/ui/QtConversions.hpp"
#include "Platform/ui/Renderer.hpp"
#include "Platform/ui/Window.hpp"

#include <QCoreApplication>
#include <QImage>
#include <QPainter>
#include <QWidget>
#include <QWindow>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>

namespace {

namespace core = platform::core;
namespace declarative = platform::declarative;
namespace ui = platform::ui;
using declarative::AnyView;
using Clock = std::chrono::steady_clock;

constexpr double kWidth = 2560, kHeight = 1440, kCardWidth = 200, kCardHeight = 125, kSpacing = 20;
constexpr int kCards = 60;
const auto kFrame =
    std::chrono::duration_cast<core::Clock::Duration>(std::chrono::duration<double>(1.0 / 60));

// The default catalog's small thumbnails, decoded, in the records' order.
std::vector<marivolt::CardImage> catalogPictures() {
    std::vector<marivolt::CardImage> pictures;
    for (const auto& path : marivolt::bench::seedThumbnailFiles())
        if (auto pixels = platform::graphics::FileImage::byReferencing(path)->image())
            pictures.emplace_back(pixels);
    return pictures;
}

AnyView card(const std::vector<marivolt::CardImage>& pictures, int i) {
    return AnyView(marivolt::CardView("Wallpaper " + std::to_string(i + 1),
                                      pictures[std::size_t(i) % pictures.size()], false, 14, false,
                                      marivolt::CardParallax::standard(), std::nullopt, true, false, {}, {},
                                      {}, {}, marivolt::SceneCapabilities{}))
        .frame(kCardWidth, kCardHeight);
}

AnyView grid(const std::vector<marivolt::CardImage>& pictures) {
    std::vector<int> indices(kCards);
    for (int i = 0; i < kCards; ++i)
        indices[std::size_t(i)] = i;
    using declarative::GridItem;
    return marivolt::cardScrollHoverPause(AnyView(declarative::ScrollView(AnyView(declarative::LazyVGrid(
        {GridItem{GridItem::Size::adaptive(kCardWidth, kCardWidth), kSpacing, {}}},
        declarative::HorizontalAlignment::leading, kSpacing,
        {declarative::ForEach(
            indices, [](int i) { return i; }, [pictures](int i) { return card(pictures, i); })})))));
}

void present(ui::Window& window) {
    const auto before = window.repaintStatistics().paints;
    for (int i = 0; i < 50 && window.repaintStatistics().paints == before; ++i) {
        core::MainExecutor::shared().runUntilIdle();
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
    core::MainExecutor::shared().runUntilIdle();
}

void BM_CardHoverGridFrame(benchmark::State& state) {
    if (!ui::Application::exists()) {
        static int argc = 1;
        static char name[] = "MarivoltUIBench";
        static char* argv[] = {name, nullptr};
        ui::Application::make(argc, argv);
        // The benchmark library's main returns with the application alive: it ends at exit,
        // before the static objects made before it, so that Qt gives back what it holds.
        std::atexit([] { ui::Application::end(); });
    }
    const auto pictures = catalogPictures();
    if (pictures.empty()) {
        state.SkipWithError("the default catalog is not built");
        return;
    }
    core::ManualClock clock;
    core::ScopedDefaultClock scoped{clock};
    auto window = ui::Window::make({0, 0, kWidth, kHeight}, ui::StyleMask::borderless);
    auto hosting = std::make_shared<declarative::HostingView>(grid(pictures));
    hosting->setFrame({0, 0, kWidth, kHeight});
    window->contentView()->addSubview(hosting);
    window->orderFront();
    for (int i = 0; i < 50 && !window->surface()->windowHandle()->isExposed(); ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    hosting->updateNow();
    window->setNeedsDisplay();
    present(*window);

    // The pointer enters the second card of the first row and moves round inside it.
    const double left = kCardWidth + kSpacing, top = 0;
    ui::Event enter;
    enter.type = ui::Event::Type::mouseMoved;
    enter.locationInWindow = {left + 100, top + 60};
    window->sendEvent(enter);
    int step = 0;
    marivolt::bench::LoopClock loopClock;
    for (auto _ : state) {
        const double angle = step++ * 0.2;
        ui::Event move;
        move.type = ui::Event::Type::mouseMoved;
        move.locationInWindow = {left + 100 + 80 * std::cos(angle), top + 62 + 50 * std::sin(angle)};
        window->sendEvent(move);
        clock.advance(kFrame);
        hosting->updateNow();
        present(*window);
    }
    const double oursSeconds = loopClock.stop(state);

    // The floor: the finished cards (each rendered once at rest) copied to their places.
    const int columns = std::max(1, int((kWidth + kSpacing) / (kCardWidth + kSpacing)));
    std::vector<QImage> finished;
    for (int i = 0; i < kCards; ++i) {
        auto view = std::make_shared<declarative::HostingView>(card(pictures, i));
        view->setFrame({0, 0, kCardWidth, kCardHeight});
        view->updateNow();
        finished.push_back(ui::qt::wrap(ui::Renderer::renderToImage(*view, 1)).copy());
    }
    QImage target(int(kWidth), int(kHeight), QImage::Format_ARGB32_Premultiplied);
    const int floorFrames = 120;
    const auto started = Clock::now();
    for (int frame = 0; frame < floorFrames; ++frame) {
        QPainter p(&target);
        p.fillRect(target.rect(), QColor(236, 236, 236));
        for (int i = 0; i < kCards; ++i)
            p.drawImage(
                QPointF((i % columns) * (kCardWidth + kSpacing), (i / columns) * (kCardHeight + kSpacing)),
                finished[std::size_t(i)]);
        p.end();
        benchmark::DoNotOptimize(target.constBits());
    }
    const double floor = std::chrono::duration<double>(Clock::now() - started).count() / floorFrames;
    state.counters["qpainter_ms"] = floor * 1000;
    marivolt::bench::setRatio(state, oursSeconds, floor);
    window->close();
}
BENCHMARK(BM_CardHoverGridFrame)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(300);

} // namespace
