// One scrolling frame of the browse screen's grid holding 5,000 wallpaper records, in a
// borderless 2560 x 1440 window on the offscreen platform: the records are appended page by page
// (60 a page) from a catalog of the benchmark's own that answers at once, through the screen's
// real data source; each timed frame scrolls the grid by 40 points with a wheel event, updates and
// paints the window. `append_ms` is the mean time of appending one 60-record page below the
// first screen (the page published, the grid updated and what changed painted), `append_max_ms`
// the slowest. Beside it, in the same
// run, plain QPainter drawing the visible tiles (the decoded thumbnails scaled into rounded
// tiles) and their titles into a QImage (`qpainter_ms`, `ratio`).
//
// `BM_BrowseGridAppendPage/N` times the append as a user meets it: the grid holding N pages
// (N = 2, 20, 80) is scrolled to its end, where it asks for the next page; once the cards in view
// have settled, the page comes in and lands in view (timed: published, evaluated, laid out,
// painted), ten times. An append should cost the same whatever N is. `bodies` and `nodes_made`
// are the graph's body evaluations and nodes made per append, `painted_points` the points drawn;
// `after_max_ms` is the slowest of the eight display frames after each append (the clock 16 ms
// on, updated and painted), in which work the append left for later (cards out of view) is done.
// `append_cpu_ms` is the main thread's own CPU time in an append, on average: what the wall time
// has beyond it is waiting (on the render workers, or for a core on a loaded machine).
// `appends_over_16_7ms` counts the timed appends that took longer than a 60 Hz frame.
//
//     build/Marivolt/BrowseScreen/MarivoltBrowseScreenBench --benchmark_filter=BrowseGrid

#include "Marivolt/BrowseScreen/BrowseView.hpp"
#include "Marivolt/BrowseScreen/MarivoltCardSurface.hpp"
#include "MarivoltUI/bench/SeedThumbnailFiles.hpp"
#include "Marivolt/Shell/AppAnalytics.hpp"
#include "Marivolt/Shell/Router.hpp"

#include "Platform/cloud/Record.hpp"
#include "Platform/core/Clock.hpp"
#include "Platform/core/MainExecutor.hpp"
#include "Platform/core/bench/RatioCounter.hpp"
#include "Platform/foundation/TemporaryDirectory.hpp"
#include "Platform/ui/Application.hpp"
#include "Platform/ui/QtConversions.hpp"
#include "Platform/ui/RasterPool.hpp"
#include "Platform/ui/Renderer.hpp"
#include "Platform/ui/Window.hpp"

#include <QCoreApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QWidget>
#include <QWindow>

#include <benchmark/benchmark.h>

#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

namespace {

namespace core = platform::core;
namespace declarative = platform::declarative;
namespace ui = platform::ui;
using declarative::AnyView;
using Clock = std::chrono::steady_clock;

constexpr double kWidth = 2560, kHeight = 1440;
constexpr int kRecords = 5000;

using marivolt::bench::seedThumbnailFiles;

// With MARIVOLT_BENCH_PERF_CONTROL naming the control FIFO of a `perf record --control=fifo:...
// -D -1`, the profiler samples only the timed frames: "enable" before them, "disable" after.
void perfControl(const char* command) {
    if (const char* fifo = std::getenv("MARIVOLT_BENCH_PERF_CONTROL")) {
        std::ofstream(fifo) << command << std::endl;
    }
}

// The CPU time the calling thread has used, in seconds.
double threadCpuSeconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

std::string titleOf(int i) {
    return "Wallpaper " + std::to_string(i);
}

// The catalog's pages from an offset cursor, answered at once.
class PagedCatalog : public marivolt::BrowseCatalogServices {
public:
    explicit PagedCatalog(int count) {
        for (int i = 0; i < count; ++i) {
            marivolt::MarivoltRecord record(platform::cloud::Record::make(
                marivolt::MarivoltRecord::recordType, platform::cloud::RecordID("w" + std::to_string(i))));
            record.setTitle(titleOf(i));
            record.setThumbnail(
                platform::cloud::Reference(platform::cloud::RecordID("thumbnail-" + std::to_string(i))));
            records.push_back(record);
        }
    }
    core::Task<marivolt::BrowsePage> fetchPage(marivolt::BrowsePageRequest request,
                                               marivolt::CatalogService::SceneRuntimes) override {
        const std::size_t from = request.cursor ? std::stoul(request.cursor->query()->state().sealed) : 0;
        marivolt::BrowsePage page;
        for (std::size_t i = from; i < std::min(records.size(), from + std::size_t(request.limit)); ++i)
            page.records.push_back(records[i]);
        if (from + std::size_t(request.limit) < records.size()) {
            platform::cloud::QueryCursor::State state;
            state.sealed = std::to_string(from + std::size_t(request.limit));
            page.cursor = marivolt::MarivoltPaginationCursor(platform::cloud::QueryCursor(
                std::make_shared<const platform::cloud::QueryCursor::State>(state)));
        }
        if (hold) {
            auto body = [this](core::Continuation<void> continuation) { gate = continuation; };
            co_await core::withContinuation<void>(body);
        }
        co_return page;
    }
    std::vector<marivolt::MarivoltRecord> records;
    // While set, a page waits at `gate` until the bench lets it go.
    bool hold = false;
    std::optional<core::Continuation<void>> gate;
};

void present(ui::Window& window) {
    const auto before = window.repaintStatistics().paints;
    for (int i = 0; i < 50 && window.repaintStatistics().paints == before; ++i) {
        core::MainExecutor::shared().runUntilIdle();
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
    core::MainExecutor::shared().runUntilIdle();
}

// The browse screen in its window over the paged catalog, with the thumbnail store, clock and
// preferences it needs; `appendPage()` loads one more page and waits for it to be painted.
class BrowseScreenBench {
public:
    explicit BrowseScreenBench(int catalogRecords)
        : catalog(std::make_shared<PagedCatalog>(catalogRecords)), files(seedThumbnailFiles()),
          store(marivolt::MarivoltThumbnailStore::Source{
              [this](const std::string& id) -> std::optional<platform::foundation::URL> {
                  const int i = std::stoi(id.substr(id.find('-') + 1));
                  return platform::foundation::URL::fileURL(files[std::size_t(i) % files.size()]);
              },
              [](std::string) -> core::Task<std::optional<platform::foundation::URL>> {
                  return []() -> core::Task<std::optional<platform::foundation::URL>> { co_return std::nullopt; }();
              }}),
          scoped(clock),
          preferences(platform::foundation::UserDefaults("browse-bench", folder.path() / "defaults.plist")) {
        deps.source = {catalog, &preferences};
        deps.preferences = &preferences;
        deps.router = std::make_shared<marivolt::Router>(false);
        marivolt::BrowserSearchableModifier::Dependencies search;
        search.router = deps.router;
        search.suggestions = [](std::string, int) -> core::Task<std::vector<std::string>> {
            co_return std::vector<std::string>{};
        };
        search.clock = &clock;
        deps.search = search;
        deps.impressions = &impressions;
        deps.onSourceMade = [this](const std::shared_ptr<marivolt::BrowseDataSource>& made) { source = made; };

        window = ui::Window::make({0, 0, kWidth, kHeight}, ui::StyleMask::borderless);
        hosting = std::make_shared<declarative::HostingView>(
            AnyView(marivolt::BrowseView(std::nullopt, std::nullopt, std::nullopt,
                                         marivolt::BrowseSortOption::mostRecent, false, deps))
                .environment<marivolt::MarivoltThumbnailStoreKey>(&store));
        hosting->setFrame({0, 0, kWidth, kHeight});
        window->contentView()->addSubview(hosting);
        window->orderFront();
        for (int i = 0; i < 50 && !window->surface()->windowHandle()->isExposed(); ++i)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        for (int i = 0; i < 10 && !source; ++i) {
            hosting->updateNow();
            present(*window);
        }
    }
    ~BrowseScreenBench() {
        hosting.reset();
        window->close();
        core::MainExecutor::shared().runUntilIdle();
    }
    BrowseScreenBench(const BrowseScreenBench&) = delete;
    BrowseScreenBench& operator=(const BrowseScreenBench&) = delete;

    std::size_t records() const { return source->items().size(); }

    // One page appended: published, the grid updated and painted. Returns the seconds it took.
    double appendPage() {
        const auto begun = Clock::now();
        noteBefore();
        bool done = false;
        core::spawnOnMain([source = source, &done]() -> core::Task<void> {
            co_await source->loadMore();
            done = true;
        });
        core::MainExecutor::shared().runUntil([&] { return done; }, std::chrono::seconds(5));
        return finishAppend(begun);
    }

    // The cards of the opening screen decoded and faded in.
    void settle(int steps) {
        for (int i = 0; i < steps; ++i) {
            clock.advance(std::chrono::milliseconds(100));
            hosting->updateNow();
            present(*window);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }

    // Scrolls to the end of the grid (or three lines short of it), where the grid asks for the
    // next page itself; the catalog holds that page until the cards in view are settled. False
    // when no page was asked for. The grid's loader asks again only 50 points away from where its
    // previous load started, measured from the end, and an append brings the end's distance back
    // to the same value: so the pages are asked for alternately at the end and short of it.
    bool scrollToEndHoldingNextPage(bool shortOfTheEnd) {
        catalog->hold = true;
        ui::Event wheel;
        wheel.type = ui::Event::Type::scrollWheel;
        wheel.locationInWindow = {kWidth / 2, kHeight / 2};
        wheel.scrollingDeltaY = -1e6;
        window->sendEvent(wheel);
        if (shortOfTheEnd) {
            wheel.scrollingDeltaY = 3;
            window->sendEvent(wheel);
        }
        for (int i = 0; i < 100 && !catalog->gate; ++i) {
            clock.advance(std::chrono::milliseconds(100));
            hosting->updateNow();
            present(*window);
        }
        catalog->hold = false;
        // Settled: the thumbnails in view decoded and faded in, the scroller faded out; what
        // still paints is the loading indicator's spin (a few hundred points a frame).
        for (int quiet = 0, i = 0; quiet < 5 && i < 200; ++i) {
            const double before = window->repaintStatistics().area;
            settle(1);
            quiet = window->repaintStatistics().area - before < 20000 ? quiet + 1 : 0;
        }
        return bool(catalog->gate);
    }

    // The held page let go: the seconds until it is published and the window painted.
    double releaseHeldPage() {
        const auto begun = Clock::now();
        noteBefore();
        auto gate = *std::exchange(catalog->gate, std::nullopt);
        gate.resume();
        core::MainExecutor::shared().runUntil([&] { return !source->isLoading(); }, std::chrono::seconds(5));
        return finishAppend(begun);
    }

    // One display frame after an append: the clock a frame on, the window updated and painted.
    // Returns the seconds it took.
    double nextFrame() {
        const auto begun = Clock::now();
        clock.advance(std::chrono::milliseconds(16));
        core::MainExecutor::shared().runUntilIdle();
        hosting->updateNow();
        present(*window);
        return std::chrono::duration<double>(Clock::now() - begun).count();
    }

    // The body evaluations, nodes made and points painted by the appends so far.
    std::uint64_t appendBodies = 0, appendNodesMade = 0;
    double appendPoints = 0;
    // The main thread's CPU seconds in the appends so far.
    double appendCpuSeconds = 0;

    std::shared_ptr<PagedCatalog> catalog;
    const std::vector<std::filesystem::path> files;
    marivolt::MarivoltThumbnailStore store;
    core::ManualClock clock;
    core::ScopedDefaultClock scoped;
    platform::foundation::TemporaryDirectory folder;
    marivolt::AppPreferences preferences;
    marivolt::ImpressionLog impressions;
    std::shared_ptr<marivolt::BrowseDataSource> source;
    marivolt::BrowseViewDependencies deps;
    std::shared_ptr<ui::Window> window;
    std::shared_ptr<declarative::HostingView> hosting;

private:
    // The published page evaluated, laid out and painted (what changed in view: nothing is
    // marked for display here).
    void noteBefore() {
        graphBefore = hosting->graph().statistics();
        pointsBefore = window->repaintStatistics().area;
        cpuBefore = threadCpuSeconds();
    }
    double finishAppend(Clock::time_point begun) {
        hosting->updateNow();
        present(*window);
        const double took = std::chrono::duration<double>(Clock::now() - begun).count();
        appendCpuSeconds += threadCpuSeconds() - cpuBefore;
        appendBodies += hosting->graph().statistics().bodyEvaluations - graphBefore.bodyEvaluations;
        appendNodesMade += hosting->graph().statistics().nodesMade - graphBefore.nodesMade;
        appendPoints += window->repaintStatistics().area - pointsBefore;
        // Past the insertion's animation before the next page.
        clock.advance(std::chrono::milliseconds(400));
        return took;
    }
    platform::declarative::GraphStatistics graphBefore;
    double pointsBefore = 0;
    double cpuBefore = 0;
};

void makeApplication() {
    if (!ui::Application::exists()) {
        static int argc = 1;
        static char name[] = "MarivoltBrowseScreenBench";
        static char* argv[] = {name, nullptr};
        ui::Application::make(argc, argv);
    }
}

// Appending page N + 1 to a grid already holding N pages of 60 records: the cost of an append
// should follow the page, not the records already shown.
void BM_BrowseGridAppendPage(benchmark::State& state) {
    makeApplication();
    const auto pages = std::size_t(state.range(0));
    // Room for the timed pages after the first N.
    BrowseScreenBench bench(int(pages + std::size_t(state.max_iterations) + 1) * 60);
    if (!bench.source) {
        state.SkipWithError("the screen made no data source");
        return;
    }
    while (bench.records() < pages * 60 && bench.source->hasMoreData())
        bench.appendPage();
    bench.settle(30);
    bench.appendBodies = bench.appendNodesMade = 0;
    bench.appendPoints = 0;
    bench.appendCpuSeconds = 0;
    double slowest = 0, slowestAfter = 0;
    int appended = 0, slowestAt = 0, overAFrame = 0;
    // With MARIVOLT_BENCH_FRAME_TIMES=1 every timed append is printed with what it did.
    std::uint64_t lastBodies = 0, lastNodes = 0;
    auto lastRenderer = ui::Renderer::statistics();
    auto lastPool = ui::detail::rasterPoolStatistics();
    auto window = [&bench]() -> ui::Window& { return *bench.window; };
    for (auto _ : state) {
        if (!bench.scrollToEndHoldingNextPage(appended++ % 2 == 1)) {
            state.SkipWithError("the grid asked for no page at its end");
            return;
        }
        lastRenderer = ui::Renderer::statistics();
        lastPool = ui::detail::rasterPoolStatistics();
        // perf (MARIVOLT_BENCH_PERF_CONTROL) samples the timed landing of each page only.
        perfControl("enable");
        const double took = bench.releaseHeldPage();
        perfControl("disable");
        state.SetIterationTime(took);
        overAFrame += took > 1.0 / 60 ? 1 : 0;
        if (took > slowest) {
            slowest = took;
            slowestAt = appended - 1;
        }
        if (std::getenv("MARIVOLT_BENCH_FRAME_TIMES")) {
            const auto& r = ui::Renderer::statistics();
            const auto pool = ui::detail::rasterPoolStatistics();
            std::fprintf(stderr,
                         "append %d %.2f ms: bodies %llu, nodes made %llu, rasters %llu (%.2f Mpx), pool taken %llu "
                         "reused %llu, painted %.0f k points\n",
                         appended - 1, took * 1000,
                         (unsigned long long)(bench.appendBodies - lastBodies),
                         (unsigned long long)(bench.appendNodesMade - lastNodes),
                         (unsigned long long)(r.rastersMade - lastRenderer.rastersMade),
                         double(r.rasterPixels - lastRenderer.rasterPixels) / 1e6,
                         (unsigned long long)(pool.taken - lastPool.taken),
                         (unsigned long long)(pool.reused - lastPool.reused), window().repaintStatistics().lastArea / 1000);
            lastBodies = bench.appendBodies;
            lastNodes = bench.appendNodesMade;
        }
        // The frames after it, in which the page's cards out of view may still be built.
        for (int frame = 0; frame < 8; ++frame)
            slowestAfter = std::max(slowestAfter, bench.nextFrame());
    }
    const double appends = double(state.iterations());
    state.counters["records"] = double(bench.records());
    state.counters["append_max_ms"] = slowest * 1000;
    state.counters["append_max_at"] = slowestAt;
    state.counters["appends_over_16_7ms"] = overAFrame;
    state.counters["after_max_ms"] = slowestAfter * 1000;
    state.counters["bodies"] = double(bench.appendBodies) / appends;
    state.counters["nodes_made"] = double(bench.appendNodesMade) / appends;
    state.counters["painted_points"] = bench.appendPoints / appends;
    state.counters["append_cpu_ms"] = bench.appendCpuSeconds * 1000 / appends;
}
// The opening screen already holds two pages (one does not fill the window).
BENCHMARK(BM_BrowseGridAppendPage)->Arg(2)->Arg(20)->Arg(80)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(10);

void BM_BrowseGridScrollFrame(benchmark::State& state) {
    makeApplication();
    BrowseScreenBench bench(kRecords);
    if (!bench.source) {
        state.SkipWithError("the screen made no data source");
        return;
    }
    auto& window = bench.window;
    auto& hosting = bench.hosting;
    auto& clock = bench.clock;
    const auto& files = bench.files;

    // The opening screen settled, then page by page appended below it, each page published,
    // laid out and painted.
    bench.settle(30);
    double appending = 0, slowestAppend = 0;
    int appends = 0;
    while (bench.records() < std::size_t(kRecords) && appends < 200) {
        const double took = bench.appendPage();
        appending += took;
        slowestAppend = std::max(slowestAppend, took);
        ++appends;
    }
    state.counters["records"] = double(bench.records());
    state.counters["append_ms"] = appends ? appending * 1000 / appends : 0;
    state.counters["append_max_ms"] = slowestAppend * 1000;

    // The thumbnails of the first screens decoded and faded in.
    for (int i = 0; i < 30; ++i) {
        clock.advance(std::chrono::milliseconds(100));
        hosting->updateNow();
        window->setNeedsDisplay();
        present(*window);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }

    const auto repaintsBefore = window->repaintStatistics();
    const auto graphBefore = hosting->graph().statistics();
    const auto rendererBefore = ui::Renderer::statistics();
    double slowestFrame = 0;
    int slowestFrameAt = 0, overAFrame = 0;
    // What was dropped is freed after the paint (within present() here, as frames follow one
    // another without a pause): each frame also without that time, which is what it costs before
    // it shows.
    double slowestBeforeRelease = 0, releaseSeconds = hosting->graph().statistics().releaseSeconds;
    int overAFrameBeforeRelease = 0;
    // With MARIVOLT_BENCH_FRAME_TIMES=1 every timed frame is printed with what it did.
    auto lastGraph = graphBefore;
    auto lastRenderer = rendererBefore;
    int frame = 0;
    // With MARIVOLT_BENCH_PERF_FRAMES=N perf samples only the first N timed frames.
    const char* perfFramesText = std::getenv("MARIVOLT_BENCH_PERF_FRAMES");
    const int perfFrames = perfFramesText ? std::atoi(perfFramesText) : -1;
    perfControl("enable");
    marivolt::bench::LoopClock loopClock;
    for (auto _ : state) {
        const auto begun = Clock::now();
        ui::Event wheel;
        wheel.type = ui::Event::Type::scrollWheel;
        wheel.locationInWindow = {kWidth / 2, kHeight / 2};
        // 40 points a frame, back up again after 400 frames.
        wheel.scrollingDeltaY = (frame / 400) % 2 == 0 ? -1 : 1;
        ++frame;
        window->sendEvent(wheel);
        clock.advance(std::chrono::milliseconds(16));
        hosting->updateNow();
        const auto updated = Clock::now();
        present(*window);
        const double took = std::chrono::duration<double>(Clock::now() - begun).count();
        if (frame == perfFrames)
            perfControl("disable");
        if (took > slowestFrame) {
            slowestFrame = took;
            slowestFrameAt = frame - 1;
        }
        overAFrame += took > 1.0 / 60 ? 1 : 0;
        const double released = hosting->graph().statistics().releaseSeconds - releaseSeconds;
        releaseSeconds += released;
        slowestBeforeRelease = std::max(slowestBeforeRelease, took - released);
        overAFrameBeforeRelease += took - released > 1.0 / 60 ? 1 : 0;
        if (std::getenv("MARIVOLT_BENCH_FRAME_TIMES")) {
            const auto& g = hosting->graph().statistics();
            const auto& r = ui::Renderer::statistics();
            std::fprintf(stderr,
                         "frame %d %.2f ms (update %.2f, freeing after the paint %.2f): bodies %llu, nodes made %llu, dropped %llu, freed %llu, rasters %llu "
                         "(%.2f Mpx), prepared ahead %llu, updated in place %llu, painted %.0f k points\n",
                         frame - 1, took * 1000, std::chrono::duration<double>(updated - begun).count() * 1000,
                         released * 1000,
                         (unsigned long long)(g.bodyEvaluations - lastGraph.bodyEvaluations),
                         (unsigned long long)(g.nodesMade - lastGraph.nodesMade),
                         (unsigned long long)(g.nodesDropped - lastGraph.nodesDropped),
                         (unsigned long long)(g.nodesFreedLater - lastGraph.nodesFreedLater),
                         (unsigned long long)(r.rastersMade - lastRenderer.rastersMade),
                         double(r.rasterPixels - lastRenderer.rasterPixels) / 1e6,
                         (unsigned long long)(r.rastersPrepared - lastRenderer.rastersPrepared),
                         (unsigned long long)(r.rastersUpdated - lastRenderer.rastersUpdated),
                         window->repaintStatistics().lastArea / 1000);
            lastGraph = g;
            lastRenderer = r;
        }
    }
    const double oursSeconds = loopClock.stop(state);
    perfControl("disable");

    {
        // What a frame did on average: bodies evaluated, nodes made and placed, rasters drawn.
        const double frames = double(std::max<std::int64_t>(state.iterations(), 1));
        const auto& graph = hosting->graph().statistics();
        const auto& renderer = ui::Renderer::statistics();
        state.counters["frame_max_ms"] = slowestFrame * 1000;
        state.counters["frame_max_at"] = slowestFrameAt;
        state.counters["frames_over_16_7ms"] = overAFrame;
        state.counters["frame_max_before_release_ms"] = slowestBeforeRelease * 1000;
        state.counters["frames_over_16_7ms_before_release"] = overAFrameBeforeRelease;
        state.counters["frame_bodies"] = double(graph.bodyEvaluations - graphBefore.bodyEvaluations) / frames;
        state.counters["frame_nodes_made"] = double(graph.nodesMade - graphBefore.nodesMade) / frames;
        state.counters["frame_placements"] = double(graph.placements - graphBefore.placements) / frames;
        state.counters["frame_rasters_made"] = double(renderer.rastersMade - rendererBefore.rastersMade) / frames;
        state.counters["frame_raster_mpixels"] =
            double(renderer.rasterPixels - rendererBefore.rasterPixels) / frames / 1e6;
        state.counters["frame_nodes_drawn"] = double(renderer.nodesDrawn - rendererBefore.nodesDrawn) / frames;
    }

    {
        // The share of paints that shifted the grid's pixels, and the points drawn a paint.
        const auto& repaints = window->repaintStatistics();
        const double paints = double(repaints.paints - repaintsBefore.paints);
        state.counters["shifted_paints"] = paints > 0 ? double(repaints.shifts - repaintsBefore.shifts) / paints : 0;
        state.counters["drawn_points"] = paints > 0 ? (repaints.area - repaintsBefore.area) / paints : 0;
    }

    // The floor: the visible tiles (as many as the grid's columns of at least 240 points and the
    // rows of the window show) and their titles, by QPainter.
    const int columns = int((kWidth - 20 + 10) / (240 + 10));
    const double tileWidth = (kWidth - 20 - 10 * (columns - 1)) / columns, tileHeight = tileWidth * 9 / 16;
    const int rows = int(kHeight / (tileHeight + 10)) + 2;
    std::vector<QImage> pictures;
    for (std::size_t i = 0; i < files.size(); ++i) {
        auto image = platform::graphics::FileImage::byReferencing(files[i])->image();
        pictures.push_back(image ? ui::qt::wrap(*image).copy() : QImage());
    }
    QImage target(int(kWidth), int(kHeight), QImage::Format_ARGB32_Premultiplied);
    QFont font;
    font.setPixelSize(12);
    const int floorFrames = 120;
    const auto started = Clock::now();
    for (int f = 0; f < floorFrames; ++f) {
        QPainter p(&target);
        p.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform |
                         QPainter::TextAntialiasing);
        p.fillRect(target.rect(), QColor(236, 236, 236));
        p.setFont(font);
        const double scrolled = std::fmod(f * 40.0, tileHeight + 10);
        for (int i = 0; i < columns * rows; ++i) {
            const QRectF tile(10 + (i % columns) * (tileWidth + 10),
                              (i / columns) * (tileHeight + 10) - scrolled, tileWidth, tileHeight);
            QPainterPath rounded;
            rounded.addRoundedRect(tile, 14, 14);
            p.save();
            p.setClipPath(rounded);
            p.drawImage(tile, pictures[std::size_t(i) % pictures.size()]);
            p.restore();
            p.setPen(Qt::white);
            p.drawText(QRectF(tile.left() + 12, tile.bottom() - 26, tileWidth - 24, 18),
                       Qt::AlignLeft | Qt::AlignVCenter, QString::fromStdString(titleOf(i)));
        }
        p.end();
        benchmark::DoNotOptimize(target.constBits());
    }
    const double floor = std::chrono::duration<double>(Clock::now() - started).count() / floorFrames;
    state.counters["qpainter_ms"] = floor * 1000;
    marivolt::bench::setRatio(state, oursSeconds, floor);
}
BENCHMARK(BM_BrowseGridScrollFrame)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(240);

} // namespace
