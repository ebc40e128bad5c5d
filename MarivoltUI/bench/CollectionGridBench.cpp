// The collection grids' hot paths.
//
// BM_UnifiedItemFrames: the frames of 100,000 cards (masonry, then grid) in a 2560-point width;
// beside it, in the same run, the Python reading of the same rules (tests/scripts/
// unified_frames.py --time) over the same input (`python_ms`, `ratio` = ours / Python's).
//
// BM_CollectionGridScrollFrame: one scroll frame of a 5000-card CollectionGrid of CardViews over
// the default catalog's thumbnail files (masonry, cards of at least 240 points, 10 apart, chunks
// of 60) in a borderless 2560 x 1440 window: a touchpad's 9-point delta on a manual clock stepped
// 1/60 s, the update (chunks built and dropped as they come and go) and the window's paint, down
// the grid and back. Beside it the floor: plain QPainter copying the same finished card images
// (each thumbnail's card drawn once at each of the two heights) to the same places for the same
// offsets (`qpainter_ms`, `ratio`).
//
//     build/MarivoltUI/MarivoltUIBench --benchmark_filter='UnifiedItemFrames|CollectionGridScroll'

#include "MarivoltUI/Cards/CardView.hpp"
#include "MarivoltUI/Grids/CollectionGrid.hpp"
#include "MarivoltUI/Grids/CollectionGridRules.hpp"
#include "MarivoltUI/Grids/UnifiedLayout.hpp"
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
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <thread>
#include <unistd.h>

namespace {

namespace core = platform::core;
namespace declarative = platform::declarative;
namespace ui = platform::ui;
using declarative::AnyView;
using marivolt::CollectionGridLayout;
using Clock = std::chrono::steady_clock;

// ---------------------------------------------------------------------------------------------
// The frames

double pythonSeconds(const std::string& layout, int count) {
    const auto cases =
        std::filesystem::temp_directory_path() / ("unified-bench-" + std::to_string(::getpid()));
    std::ofstream(cases) << count << ' ' << layout << " none 2560 240 10\n";
    const std::string command = "/usr/bin/python3 " MARIVOLT_SOURCE_DIR
                                "/MarivoltUI/tests/scripts/unified_frames.py --time " +
                                cases.string();
    double seconds = -1;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        if (std::fscanf(pipe, "%lf", &seconds) != 1)
            seconds = -1;
        ::pclose(pipe);
    }
    std::filesystem::remove(cases);
    return seconds;
}

void BM_UnifiedItemFrames(benchmark::State& state) {
    const auto layout = state.range(0) == 0 ? CollectionGridLayout::masonry : CollectionGridLayout::grid;
    constexpr int count = 100'000;
    marivolt::bench::LoopClock loopClock;
    for (auto _ : state) {
        auto frames = marivolt::unifiedItemFrames(count, layout, std::nullopt, 2560, 240, 10);
        benchmark::DoNotOptimize(frames.data());
    }
    const double oursSeconds = loopClock.stop(state);
    const double python = pythonSeconds(layout == CollectionGridLayout::grid ? "grid" : "masonry", count);
    if (python > 0) {
        state.counters["python_ms"] = python * 1000;
        marivolt::bench::setRatio(state, oursSeconds, python);
    }
    state.SetLabel(layout == CollectionGridLayout::grid ? "grid" : "masonry");
}
BENCHMARK(BM_UnifiedItemFrames)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// ---------------------------------------------------------------------------------------------
// The scroll frame

constexpr double kWidth = 2560, kHeight = 1440, kSpacing = 10, kMinimum = 240, kStep = 9;
constexpr int kCards = 5000, kChunk = 60;
const auto kFrame =
    std::chrono::duration_cast<core::Clock::Duration>(std::chrono::duration<double>(1.0 / 60));

// The default catalog's small thumbnail files, in the records' order.
std::vector<std::filesystem::path> catalogThumbnails() { return marivolt::bench::seedThumbnailFiles(); }

struct BenchCard {
    std::string id;
    std::size_t picture;
};

using Pictures = std::vector<std::shared_ptr<platform::graphics::FileImage>>;

AnyView card(const Pictures& pictures, std::size_t i) {
    return AnyView(marivolt::CardView("Wallpaper " + std::to_string(i),
                                      marivolt::CardImage(pictures[i % pictures.size()]), false, 14, false,
                                      marivolt::CardParallax::standard(), std::nullopt, true, false, {}, {},
                                      {}, {}, marivolt::SceneCapabilities{}));
}

AnyView grid(const Pictures& pictures, std::shared_ptr<double> offset) {
    std::vector<BenchCard> cards;
    for (int i = 0; i < kCards; ++i)
        cards.push_back({"card-" + std::to_string(i), std::size_t(i)});
    return AnyView(marivolt::CollectionGrid<BenchCard>(
        std::move(cards), kMinimum, std::nullopt, kSpacing, kChunk,
        declarative::Binding<CollectionGridLayout>::constant(CollectionGridLayout::masonry), {}, false,
        std::nullopt, [offset](double y) { *offset = y; }, 0, 0,
        [pictures](const BenchCard& c) { return card(pictures, c.picture); }));
}

void present(ui::Window& window) {
    const auto before = window.repaintStatistics().paints;
    for (int i = 0; i < 50 && window.repaintStatistics().paints == before; ++i) {
        core::MainExecutor::shared().runUntilIdle();
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
    core::MainExecutor::shared().runUntilIdle();
}

// Where every card of the grid sits in its scroll content, as the chunks stack them.
std::vector<platform::graphics::Rect> allFrames() {
    const auto columns = marivolt::chunkColumnCount(kWidth, kSpacing, kMinimum, std::nullopt);
    const auto chunks = marivolt::chunkRanges(kCards, marivolt::effectiveChunkSize(kChunk, columns));
    std::vector<platform::graphics::Rect> out;
    double top = 0;
    for (const auto& chunk : chunks) {
        const auto frames =
            marivolt::unifiedItemFrames(std::int64_t(chunk.end - chunk.first), CollectionGridLayout::masonry,
                                        std::nullopt, kWidth, kMinimum, kSpacing);
        for (auto frame : frames)
            out.push_back(frame.offsetBy(0, top));
        top += marivolt::unifiedContentHeight(frames) + kSpacing;
    }
    return out;
}

void BM_CollectionGridScrollFrame(benchmark::State& state) {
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
    Pictures pictures;
    for (const auto& file : files)
        pictures.push_back(platform::graphics::FileImage::byReferencing(file));
    core::ManualClock clock;
    core::ScopedDefaultClock scoped{clock};
    auto offset = std::make_shared<double>(0);
    auto window = ui::Window::make({0, 0, kWidth, kHeight}, ui::StyleMask::borderless);
    auto hosting = std::make_shared<declarative::HostingView>(grid(pictures, offset));
    hosting->setFrame({0, 0, kWidth, kHeight});
    window->contentView()->addSubview(hosting);
    window->orderFront();
    for (int i = 0; i < 50 && !window->surface()->windowHandle()->isExposed(); ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    hosting->updateNow();
    for (int i = 0; i < 30; ++i) { // the first draw asks for the decodes; their redraws
        window->setNeedsDisplay();
        present(*window);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }

    const auto repaintsBefore = window->repaintStatistics();
    const auto rastersBefore = ui::Renderer::statistics();
    double direction = -1;
    std::vector<double> offsets;
    marivolt::bench::LoopClock loopClock;
    for (auto _ : state) {
        clock.advance(kFrame);
        const double before = *offset;
        ui::Event e;
        e.type = ui::Event::Type::scrollWheel;
        e.locationInWindow = {kWidth / 2, kHeight / 2};
        e.hasPreciseScrollingDeltas = true;
        e.scrollingDeltaY = direction * kStep;
        e.phase = ui::Event::Phase::changed;
        window->sendEvent(e);
        hosting->updateNow();
        present(*window);
        offsets.push_back(*offset);
        if (*offset == before && offsets.size() > 1)
            direction = -direction;
    }
    const double oursSeconds = loopClock.stop(state);
    {
        // The share of paints that shifted the grid's pixels, and the points drawn a paint.
        const auto& repaints = window->repaintStatistics();
        const double paints = double(repaints.paints - repaintsBefore.paints);
        state.counters["shifted_paints"] = paints > 0 ? double(repaints.shifts - repaintsBefore.shifts) / paints : 0;
        state.counters["drawn_points"] = paints > 0 ? (repaints.area - repaintsBefore.area) / paints : 0;
        // The raster pixels made anew a paint, and of them those drawn again inside rasters
        // brought up to date in place.
        const auto& rasters = ui::Renderer::statistics();
        state.counters["raster_pixels"] = paints > 0 ? double(rasters.rasterPixels - rastersBefore.rasterPixels) / paints : 0;
        state.counters["updated_pixels"] =
            paints > 0 ? double(rasters.updatedPixels - rastersBefore.updatedPixels) / paints : 0;
    }

    // The floor: each picture's card drawn once at each height, copied to every card's place.
    const auto frames = allFrames();
    std::map<std::pair<std::size_t, int>, QImage> finished;
    for (std::size_t i = 0; i < frames.size() && finished.size() < 2 * pictures.size(); ++i) {
        const auto key = std::pair{i % pictures.size(), int(frames[i].size.height)};
        if (finished.count(key))
            continue;
        const auto size = frames[i].size;
        auto view =
            std::make_shared<declarative::HostingView>(card(pictures, i).frame(size.width, size.height));
        view->setFrame({0, 0, size.width, size.height});
        auto shown = ui::Window::make({0, 0, size.width, size.height}, ui::StyleMask::borderless);
        shown->setContentView(view);
        view->updateNow();
        auto picture = ui::Renderer::renderToImage(*view, 1);
        for (int k = 0; k < 200 && picture.pixel(int(size.width / 2), int(size.height / 3)).a < 255; ++k) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            core::MainExecutor::shared().runUntilIdle();
            view->updateNow();
            picture = ui::Renderer::renderToImage(*view, 1);
        }
        finished[key] = ui::qt::wrap(picture).copy();
        shown->close();
    }
    QImage target(int(kWidth), int(kHeight), QImage::Format_ARGB32_Premultiplied);
    const auto started = Clock::now();
    for (double at : offsets) {
        QPainter p(&target);
        p.fillRect(target.rect(), QColor(236, 236, 236));
        for (std::size_t i = 0; i < frames.size(); ++i) {
            const auto& frame = frames[i];
            if (frame.maxY() - at < 0 || frame.minY() - at > kHeight)
                continue;
            const auto found = finished.find({i % pictures.size(), int(frame.size.height)});
            if (found != finished.end())
                p.drawImage(QPointF(frame.origin.x, frame.origin.y - at), found->second);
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
BENCHMARK(BM_CollectionGridScrollFrame)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(300);

} // namespace
