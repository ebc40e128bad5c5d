// One scroll frame of the unified grid page: a borderless 2560 x 1440 window on the offscreen
// platform showing UnifiedGridView over 5000 CardItemViews (the default catalog's thumbnails
// repeated), its navigation scroll view moved by two wheel notches (80 points) a frame on a
// manual clock stepped 1/60 s, so the lazy grid builds the lines that come in and drops those
// that leave; the event, the update and the window's paint. Beside it, in the same run, Qt
// Widgets doing the same job: a QScrollArea over a QGridLayout of the same 5000 finished cards
// (each a label with the card's picture, all made beforehand), moved by the same 80 points and
// painted (`qt_scroll_area_ms`, `ratio`).
//
//     build/MarivoltUI/MarivoltUIBench --benchmark_filter=ScrollLazyGrid

#include "MarivoltUI/Cards/CardItemView.hpp"
#include "MarivoltUI/Grids/UnifiedGridView.hpp"
#include "MarivoltUI/bench/SeedThumbnailFiles.hpp"

#include "Platform/core/Clock.hpp"
#include "Platform/core/MainExecutor.hpp"
#include "Platform/ui/Application.hpp"
#include "Platform/ui/QtConversions.hpp"
#include "Platform/ui/Renderer.hpp"
#include "Platform/ui/Window.hpp"

#include <QCoreApplication>
#include <QGridLayout>
#include <QImage>
#include <QLabel>
#include <QPixmap>
#include <QScrollArea>
#include <QScrollBar>
#include <QWidget>
#include <QWindow>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

// Outside the anonymous namespace: the grid's coroutine frames hold closures over it.
namespace unified_grid_bench {
struct Card {
    std::string id;
    std::string title;
    std::filesystem::path thumbnail;
};
} // namespace unified_grid_bench

namespace {

namespace core = platform::core;
namespace declarative = platform::declarative;
namespace ui = platform::ui;
using declarative::AnyView;
using unified_grid_bench::Card;
using Clock = std::chrono::steady_clock;

constexpr double kWidth = 2560, kHeight = 1440, kStep = 80;
constexpr int kItems = 5000;
const auto kFrame =
    std::chrono::duration_cast<core::Clock::Duration>(std::chrono::duration<double>(1.0 / 60));

// The default catalog's small thumbnail files, in the records' order.
std::vector<std::filesystem::path> catalogThumbnails() { return marivolt::bench::seedThumbnailFiles(); }

AnyView cell(const Card& card) {
    return AnyView(marivolt::CardItemView(platform::foundation::URL::fileURL(card.thumbnail), card.title, 10,
                                          marivolt::SceneCapabilities{},
                                          [](bool) { return AnyView(declarative::EmptyView()); }));
}

using Grid = marivolt::UnifiedGridView<Card>;
const marivolt::SortOption<Card> byOrder{"Order", [](const Card& a, const Card& b) { return a.id < b.id; }};

AnyView page(const std::vector<Card>& cards) {
    return Grid(
        cards, "Catalog", {byOrder}, declarative::Binding<marivolt::SortOption<Card>>::constant(byOrder),
        cell, [](const Card&) {}, {}, false, "photo.stack");
}

void present(ui::Window& window) {
    const auto before = window.repaintStatistics().paints;
    for (int i = 0; i < 50 && window.repaintStatistics().paints == before; ++i) {
        core::MainExecutor::shared().runUntilIdle();
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
    core::MainExecutor::shared().runUntilIdle();
}

void BM_ScrollLazyGrid(benchmark::State& state) {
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
    std::vector<Card> cards;
    for (int i = 0; i < kItems; ++i) {
        char id[16];
        std::snprintf(id, sizeof id, "card-%05d", i);
        cards.push_back({id, "Wallpaper " + std::to_string(i), files[std::size_t(i) % files.size()]});
    }
    core::ManualClock clock;
    core::ScopedDefaultClock scoped{clock};
    auto window = ui::Window::make({0, 0, kWidth, kHeight}, ui::StyleMask::borderless);
    auto hosting = std::make_shared<declarative::HostingView>(page(cards));
    hosting->setFrame({0, 0, kWidth, kHeight});
    window->setContentView(hosting);
    window->orderFront();
    for (int i = 0; i < 50 && !window->surface()->windowHandle()->isExposed(); ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    hosting->updateNow();
    for (int i = 0; i < 30; ++i) {
        window->setNeedsDisplay();
        present(*window);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }

    double direction = -1;
    int frames = 0;
    ui::Renderer::resetStatistics();
    const auto bodiesBefore = hosting->graph().statistics().bodyEvaluations;
    const auto scrollStarted = Clock::now();
    for (auto _ : state) {
        clock.advance(kFrame);
        ui::Event e;
        e.type = ui::Event::Type::scrollWheel;
        e.locationInWindow = {kWidth / 2, kHeight / 2};
        e.scrollingDeltaY = direction * kStep / 40; // two notches
        window->sendEvent(e);
        hosting->updateNow();
        present(*window);
        if (++frames % 120 == 0)
            direction = -direction; // down 9600 points, then back up
    }
    const double frameSeconds =
        frames ? std::chrono::duration<double>(Clock::now() - scrollStarted).count() / double(frames) : 0;
    // What the renderer made a frame: rasters and their pixels, shadows blurred, and shadows
    // drawn only around their card's opaque part.
    const auto stats = ui::Renderer::statistics();
    const double perFrame = frames ? 1.0 / frames : 0;
    state.counters["rasters_made"] = double(stats.rastersMade) * perFrame;
    state.counters["raster_mpx"] = double(stats.rasterPixels) * perFrame / 1e6;
    state.counters["shadows_made"] = double(stats.shadowsMade) * perFrame;
    state.counters["shadow_rings"] = double(stats.shadowRingsDrawn) * perFrame;
    // The views' bodies run a frame: the cards coming in, and any evaluated again.
    state.counters["bodies_per_frame"] =
        double(hosting->graph().statistics().bodyEvaluations - bodiesBefore) * perFrame;

    // Qt Widgets: the same finished cards (each drawn once as the grid draws it) as labels in a
    // grid layout inside a scroll area of the same size, moved by the same distance a frame.
    const int columns = marivolt::UnifiedGridViewRules::columnCount(kWidth - 40);
    const double spacing = marivolt::UnifiedGridViewRules::spacing;
    const double columnWidth = (kWidth - 40 - spacing * (columns - 1)) / columns;
    const double itemHeight =
        columnWidth / marivolt::CardItemView::tileAspectRatio + 5 + marivolt::CardItemView::titleLineHeight;
    std::vector<QPixmap> finished;
    for (std::size_t i = 0; i < files.size(); ++i) {
        auto view = std::make_shared<declarative::HostingView>(cell(cards[i]).frame(columnWidth, itemHeight));
        view->setFrame({0, 0, columnWidth, itemHeight});
        auto shown = ui::Window::make({0, 0, columnWidth, itemHeight}, ui::StyleMask::borderless);
        shown->setContentView(view);
        view->updateNow();
        core::MainExecutor::shared().runUntilIdle();
        view->updateNow();
        auto picture = ui::Renderer::renderToImage(*view, 1);
        for (int k = 0; k < 200 && picture.pixel(int(columnWidth / 2), int(itemHeight / 3)).a < 255; ++k) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            core::MainExecutor::shared().runUntilIdle();
            view->updateNow();
            picture = ui::Renderer::renderToImage(*view, 1);
        }
        finished.push_back(QPixmap::fromImage(ui::qt::wrap(picture).copy()));
        shown->close();
    }
    QScrollArea area;
    area.resize(int(kWidth), int(kHeight));
    auto* content = new QWidget;
    auto* layout = new QGridLayout(content);
    layout->setSpacing(int(spacing));
    layout->setContentsMargins(20, 86, 20, 36);
    for (int i = 0; i < kItems; ++i) {
        auto* label = new QLabel;
        label->setPixmap(finished[std::size_t(i) % finished.size()]);
        label->setFixedSize(int(columnWidth), int(itemHeight));
        layout->addWidget(label, i / columns, i % columns);
    }
    area.setWidget(content);
    area.show();
    QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    auto* bar = area.verticalScrollBar();
    int qtDirection = 1;
    const auto started = Clock::now();
    for (int i = 0; i < frames; ++i) {
        bar->setValue(bar->value() + qtDirection * int(kStep));
        area.viewport()->repaint();
        if ((i + 1) % 120 == 0)
            qtDirection = -qtDirection;
    }
    const double qtFrame =
        frames ? std::chrono::duration<double>(Clock::now() - started).count() / double(frames) : 0;
    state.counters["qt_scroll_area_ms"] = qtFrame * 1000;
    // The grid's frame over the scroll area's, a plain number.
    state.counters["ratio"] = qtFrame > 0 ? frameSeconds / qtFrame : 0;
    window->close();
}
BENCHMARK(BM_ScrollLazyGrid)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(240);

} // namespace
