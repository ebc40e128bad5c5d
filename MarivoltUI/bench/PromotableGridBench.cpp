// BM_PromotableGridScrollFrame: one scroll frame of the browse grid's promotable paginated grid
// (5000 CardViews over the default catalog's thumbnail files, cards of at least 240 points, 10
// apart, pages of 60, "BrowseGrid") in a borderless 2560 x 1440 window with the pointer resting
// over it: a touchpad's 9-point delta on a manual clock stepped 1/60 s, the update (chunks built
// and dropped as they come and go, the promotion host resolving the published sources each
// pass) and the window's paint, down the grid and back. Beside it, in the same run and over the
// same frames, the plain PaginatedCollectionGrid with the same values and cards (`plain_ms`;
// `ratio` = promotable / plain: what promotion adds).
//
//     build/MarivoltUI/MarivoltUIBench --benchmark_filter=PromotableGridScroll

#include "MarivoltUI/Cards/CardView.hpp"
#include "MarivoltUI/Promotion/PromotablePaginatedCollectionGrid.hpp"
#include "MarivoltUI/bench/SeedThumbnailFiles.hpp"

#include "Platform/core/Clock.hpp"
#include "Platform/core/MainExecutor.hpp"
#include "Platform/core/bench/RatioCounter.hpp"
#include "Platform/graphics/FileImage.hpp"
#include "Platform/ui/Application.hpp"
#include "Platform/ui/Window.hpp"

#include <QCoreApplication>
#include <QWidget>
#include <QWindow>

#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <thread>

// The item type has linkage: the promotion coordinator's tasks are instantiated over it.
namespace promotable_bench {

struct BenchItem {
    std::string id;
    std::string title;
    marivolt::CardImage thumbnail;
};

// Every item at once; nothing more to load.
class AllItems final : public marivolt::PaginatedDataSource<BenchItem> {
public:
    explicit AllItems(std::vector<BenchItem> items) : items_(std::move(items)) {}
    std::vector<BenchItem> items() const override { return items_; }
    bool isLoading() const override { return false; }
    bool hasMoreData() const override { return false; }
    platform::core::Task<void> loadInitialData() override { co_return; }
    platform::core::Task<void> loadMore() override { co_return; }
    platform::core::Task<void> refresh() override { co_return; }

private:
    std::vector<BenchItem> items_;
};

} // namespace promotable_bench

namespace {

using promotable_bench::AllItems;
using promotable_bench::BenchItem;
namespace core = platform::core;
namespace declarative = platform::declarative;
namespace ui = platform::ui;
using declarative::AnyView;
using marivolt::CollectionGridLayout;
using Clock = std::chrono::steady_clock;

constexpr double kWidth = 2560, kHeight = 1440, kStep = 9;
constexpr int kCards = 5000, kFrames = 300;
const auto kFrame =
    std::chrono::duration_cast<core::Clock::Duration>(std::chrono::duration<double>(1.0 / 60));

// The default catalog's small thumbnail files, in the records' order.
std::vector<std::filesystem::path> catalogThumbnails() { return marivolt::bench::seedThumbnailFiles(); }

AnyView face(const BenchItem& item, std::optional<marivolt::CardHoverState> hover) {
    return AnyView(marivolt::CardView(item.title, item.thumbnail, false, 14, false,
                                      marivolt::CardParallax::standard(), hover, false, false, {}, {}, {}, {},
                                      marivolt::SceneCapabilities{}));
}

AnyView resting(const BenchItem& item) {
    return face(item, marivolt::CardHoverState{false, std::nullopt});
}

AnyView makeGrid(const std::shared_ptr<AllItems>& source, bool promotable) {
    const auto layout = declarative::Binding<CollectionGridLayout>::constant(CollectionGridLayout::masonry);
    if (!promotable)
        return AnyView(marivolt::PaginatedCollectionGrid<AllItems>(source, 240, std::nullopt, 10, 60, layout,
                                                                   true, {}, {}, {}, {}, {}, std::nullopt, {},
                                                                   10, 0, resting));
    return AnyView(marivolt::PromotablePaginatedCollectionGrid<AllItems, std::string, BenchItem>(
        source, 240, std::nullopt, 10, 60, layout, true, {}, {}, {}, {}, {}, std::nullopt, {}, 10, 0, true,
        "BrowseGrid", false, [](const BenchItem& item) { return item.id; },
        [](const BenchItem& item) { return item; }, [](const BenchItem&) {}, {}, resting,
        [](const BenchItem& item, const platform::graphics::Rect&,
           const std::optional<platform::graphics::Point>& at, bool lifted) {
            return face(item, marivolt::CardHoverState{lifted, at});
        }));
}

void present(ui::Window& window) {
    const auto before = window.repaintStatistics().paints;
    for (int i = 0; i < 50 && window.repaintStatistics().paints == before; ++i) {
        core::MainExecutor::shared().runUntilIdle();
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
    core::MainExecutor::shared().runUntilIdle();
}

// A grid in its window, scrolled frame by frame down and back.
struct Scroller {
    std::shared_ptr<ui::Window> window;
    std::shared_ptr<declarative::HostingView> hosting;
    double direction = -1;
    int still = 0;

    explicit Scroller(AnyView root) {
        window = ui::Window::make({0, 0, kWidth, kHeight}, ui::StyleMask::borderless);
        hosting = std::make_shared<declarative::HostingView>(std::move(root));
        hosting->setFrame({0, 0, kWidth, kHeight});
        window->contentView()->addSubview(hosting);
        window->orderFront();
        for (int i = 0; i < 50 && !window->surface()->windowHandle()->isExposed(); ++i)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        hosting->updateNow();
        // The pointer comes to rest over the grid: a card is promoted before the scrolling.
        ui::Event moved;
        moved.type = ui::Event::Type::mouseMoved;
        moved.locationInWindow = {kWidth / 2, kHeight / 2};
        window->sendEvent(moved);
        for (int i = 0; i < 30; ++i) { // the first draw asks for the decodes; their redraws
            window->setNeedsDisplay();
            present(*window);
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    ~Scroller() {
        window->close();
        core::MainExecutor::shared().runUntilIdle();
    }
    void frame(core::ManualClock& clock) {
        clock.advance(kFrame);
        ui::Event e;
        e.type = ui::Event::Type::scrollWheel;
        e.locationInWindow = {kWidth / 2, kHeight / 2};
        e.hasPreciseScrollingDeltas = true;
        e.scrollingDeltaY = direction * kStep;
        e.phase = ui::Event::Phase::changed;
        window->sendEvent(e);
        hosting->updateNow();
        present(*window);
        // Turn at the ends: 2500 points each way keeps the chunks coming and going.
        if (++still % 280 == 0)
            direction = -direction;
    }
};

void BM_PromotableGridScrollFrame(benchmark::State& state) {
    if (!ui::Application::exists()) {
        static int argc = 1;
        static char name[] = "MarivoltUIBench";
        static char* argv[] = {name, nullptr};
        ui::Application::make(argc, argv);
    }
    const auto files = catalogThumbnails();
    if (files.empty()) {
        state.SkipWithError("the default catalog is not built");
        return;
    }
    std::vector<BenchItem> items;
    for (int i = 0; i < kCards; ++i)
        items.push_back({"card-" + std::to_string(i), "Wallpaper " + std::to_string(i),
                         marivolt::CardImage(platform::graphics::FileImage::byReferencing(
                             files[std::size_t(i) % files.size()]))});
    core::ManualClock clock;
    core::ScopedDefaultClock scoped{clock};

    double plain = 0;
    {
        Scroller scroller(makeGrid(std::make_shared<AllItems>(items), false));
        const auto started = Clock::now();
        for (int i = 0; i < kFrames; ++i)
            scroller.frame(clock);
        plain = std::chrono::duration<double>(Clock::now() - started).count() / kFrames;
    }
    Scroller scroller(makeGrid(std::make_shared<AllItems>(items), true));
    const auto repaintsBefore = scroller.window->repaintStatistics();
    marivolt::bench::LoopClock loopClock;
    for (auto _ : state)
        scroller.frame(clock);
    const double oursSeconds = loopClock.stop(state);
    {
        // The share of paints that shifted the grid's pixels, and the points drawn a paint.
        const auto& repaints = scroller.window->repaintStatistics();
        const double paints = double(repaints.paints - repaintsBefore.paints);
        state.counters["shifted_paints"] = paints > 0 ? double(repaints.shifts - repaintsBefore.shifts) / paints : 0;
        state.counters["drawn_points"] = paints > 0 ? (repaints.area - repaintsBefore.area) / paints : 0;
    }
    state.counters["plain_ms"] = plain * 1000;
    marivolt::bench::setRatio(state, oursSeconds, plain);
}
BENCHMARK(BM_PromotableGridScrollFrame)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(kFrames);

} // namespace
