// One scroll frame of the library's card item grid: a borderless 2560 x 1440 window on the
// offscreen platform showing a ScrollView over a LazyVGrid (adaptive columns of at least 200
// points, 20 apart) of 400 CardItemViews over the default catalog's thumbnail files, titled. The
// thumbnails on screen are decoded before the timed frames (the first screen is drawn and its
// decodes waited for). Each timed frame scrolls 9 points (a touchpad's precise delta) on a manual
// clock stepped 1/60 s, updates and paints the window, down the grid and back up. Beside it, in
// the same run, the floor: plain QPainter drawing the same finished items (each rendered once
// as the grid draws it) at the same places for the same offsets (`qpainter_ms`, `ratio`).
//
//     build/MarivoltUI/MarivoltUIBench --benchmark_filter=CardItemGrid

#include "MarivoltUI/Cards/CardItemView.hpp"
#include "MarivoltUI/bench/SeedThumbnailFiles.hpp"

#include "Platform/core/Clock.hpp"
#include "Platform/core/MainExecutor.hpp"
#include "Platform/core/bench/RatioCounter.hpp"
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
#include <thread>

namespace {

namespace core = platform::core;
namespace declarative = platform::declarative;
namespace ui = platform::ui;
using declarative::AnyView;
using Clock = std::chrono::steady_clock;

constexpr double kWidth = 2560, kHeight = 1440, kSpacing = 20, kMinimumColumn = 200, kStep = 9;
constexpr int kItems = 400;
const auto kFrame =
    std::chrono::duration_cast<core::Clock::Duration>(std::chrono::duration<double>(1.0 / 60));

// The default catalog's small thumbnail files, in the records' order.
std::vector<std::filesystem::path> catalogThumbnails() { return marivolt::bench::seedThumbnailFiles(); }

AnyView item(const std::vector<std::filesystem::path>& files, int i) {
    const auto& file = files[std::size_t(i) % files.size()];
    return AnyView(marivolt::CardItemView(platform::foundation::URL::fileURL(file),
                                          "Wallpaper " + std::to_string(i), 10, marivolt::SceneCapabilities{},
                                          [](bool) { return AnyView(declarative::EmptyView()); }));
}

AnyView grid(const std::vector<std::filesystem::path>& files, std::shared_ptr<double> offset) {
    std::vector<int> indices(kItems);
    for (int i = 0; i < kItems; ++i)
        indices[std::size_t(i)] = i;
    using declarative::GridItem;
    return declarative::ScrollView(
               declarative::LazyVGrid(
                   {GridItem{GridItem::Size::adaptive(kMinimumColumn), kSpacing, {}}},
                   declarative::HorizontalAlignment::center, kSpacing,
                   {declarative::ForEach(
                       indices, [](int i) { return i; }, [files](int i) { return item(files, i); })}))
        .onScrollGeometryChange(
            [offset](const declarative::ScrollGeometry&, const declarative::ScrollGeometry& now) {
                *offset = now.contentOffset.y;
            });
}

// Runs the main executor and Qt's events until the window has painted.
void present(ui::Window& window) {
    const auto before = window.repaintStatistics().paints;
    for (int i = 0; i < 50 && window.repaintStatistics().paints == before; ++i) {
        core::MainExecutor::shared().runUntilIdle();
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
    core::MainExecutor::shared().runUntilIdle();
}

void BM_CardItemGridScrollFrame(benchmark::State& state) {
    if (!ui::Application::exists()) {
        static int argc = 1;
        static char name[] = "MarivoltUIBench";
        static char* argv[] = {name, nullptr};
        ui::Application::make(argc, argv);
        // The benchmark library's main returns with the application alive: it ends at exit,
        // before the static objects made before it, so that Qt gives back what it holds.
        std::atexit([] { ui::Application::end(); });
    }
    const auto files = catalogThumbnails();
    if (files.empty()) {
        state.SkipWithError("the default catalog is not built");
        return;
    }
    core::ManualClock clock;
    core::ScopedDefaultClock scoped{clock};
    auto offset = std::make_shared<double>(0);
    auto window = ui::Window::make({0, 0, kWidth, kHeight}, ui::StyleMask::borderless);
    auto hosting = std::make_shared<declarative::HostingView>(grid(files, offset));
    hosting->setFrame({0, 0, kWidth, kHeight});
    window->contentView()->addSubview(hosting);
    window->orderFront();
    for (int i = 0; i < 50 && !window->surface()->windowHandle()->isExposed(); ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    hosting->updateNow();
    // The loads, the first draw asking for the decodes, and the decodes' redraws.
    for (int i = 0; i < 30; ++i) {
        window->setNeedsDisplay();
        present(*window);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }

    auto& clip = *hosting->subviews().at(0);
    double direction = -1;
    std::vector<double> offsets;
    marivolt::bench::LoopClock loopClock;
    for (auto _ : state) {
        clock.advance(kFrame);
        const double before = *offset;
        ui::Event e;
        e.type = ui::Event::Type::scrollWheel;
        e.hasPreciseScrollingDeltas = true;
        e.scrollingDeltaY = direction * kStep;
        e.phase = ui::Event::Phase::changed;
        clip.scrollWheel(e);
        hosting->updateNow();
        present(*window);
        offsets.push_back(*offset);
        if (*offset == before)
            direction = -direction; // an end of the grid: back the other way
    }
    const double oursSeconds = loopClock.stop(state);

    // The floor: each item drawn once as the grid draws it, then every frame the window's
    // pixels from those images at the offsets the real frames showed.
    const int columns = std::max(1, int((kWidth + kSpacing) / (kMinimumColumn + kSpacing)));
    const double columnWidth = (kWidth - kSpacing * (columns - 1)) / columns;
    const double itemHeight =
        columnWidth / marivolt::CardItemView::tileAspectRatio + 5 + marivolt::CardItemView::titleLineHeight;
    std::vector<QImage> finished;
    for (std::size_t i = 0; i < files.size(); ++i) {
        auto view =
            std::make_shared<declarative::HostingView>(item(files, int(i)).frame(columnWidth, itemHeight));
        view->setFrame({0, 0, columnWidth, itemHeight});
        auto shown = ui::Window::make({0, 0, columnWidth, itemHeight}, ui::StyleMask::borderless);
        shown->setContentView(view);
        view->updateNow();
        core::MainExecutor::shared().runUntilIdle(); // the load
        view->updateNow();
        auto picture = ui::Renderer::renderToImage(*view, 1); // asks for the decode
        for (int k = 0; k < 200 && picture.pixel(int(columnWidth / 2), int(itemHeight / 3)).a < 255; ++k) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            core::MainExecutor::shared().runUntilIdle();
            view->updateNow();
            picture = ui::Renderer::renderToImage(*view, 1);
        }
        finished.push_back(ui::qt::wrap(picture).copy());
        shown->close();
    }
    QImage target(int(kWidth), int(kHeight), QImage::Format_ARGB32_Premultiplied);
    const auto started = Clock::now();
    for (double at : offsets) {
        QPainter p(&target);
        p.fillRect(target.rect(), QColor(236, 236, 236));
        for (int i = 0; i < kItems; ++i) {
            const QPointF place((i % columns) * (columnWidth + kSpacing),
                                (i / columns) * (itemHeight + kSpacing) - at);
            if (place.y() + itemHeight > 0 && place.y() < kHeight)
                p.drawImage(place, finished[std::size_t(i) % finished.size()]);
        }
        p.end();
        benchmark::DoNotOptimize(target.constBits());
    }
    const double floor = offsets.empty() ? 0
                                         : std::chrono::duration<double>(Clock::now() - started).count() /
                                               double(offsets.size());
    state.counters["qpainter_ms"] = floor * 1000;
    marivolt::bench::setRatio(state, oursSeconds, floor);
    window->close();
}
BENCHMARK(BM_CardItemGridScrollFrame)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(300);

} // namespace
