// The promotion tracking view's work for one pointer event over a grid of 60, 500 and 5000 card
// frames (240 x 150 points, 10 apart, six columns): the hover rule with the pointer moving
// between the first two cards, so that the active card's margin misses and the hit rule scans
// the frames from the last one down to the first (the worst case), then reports the new card.
// Beside it, in the same run, as many plain Rect::contains tests over a vector of the same
// rectangles (`reference_us`, `ratio` = tracking view / reference).
//
//     build/MarivoltUI/MarivoltUIBench --benchmark_filter=CardPromotionTracking

#include "MarivoltUI/Promotion/CardPromotionDiagnostics.hpp"
#include "MarivoltUI/Promotion/CardPromotionTrackingNSView.hpp"

#include "Platform/core/Clock.hpp"
#include "Platform/core/MainExecutor.hpp"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <vector>

namespace {

namespace core = platform::core;
using marivolt::CardPromotionID;
using marivolt::CardPromotionTrackingNSView;
using platform::graphics::Point;
using platform::graphics::Rect;

Rect frameOf(int i) {
    return Rect((i % 6) * 250.0, (i / 6) * 160.0, 240, 150);
}

// The same number of containment tests over the same rectangles, last to first.
double referenceSeconds(const std::vector<Rect>& rects, int events) {
    int hits = 0;
    auto started = std::chrono::steady_clock::now();
    for (int event = 0; event < events; ++event) {
        const Point p{event % 2 ? 260.0 : 10.0, 10.0};
        for (auto r = rects.rbegin(); r != rects.rend(); ++r) {
            if (r->contains(p)) {
                ++hits;
                break;
            }
        }
        benchmark::DoNotOptimize(hits);
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count() / events;
}

void BM_CardPromotionTrackingEvent(benchmark::State& state) {
    const int count = int(state.range(0));
    core::ManualClock clock;
    auto diagnostics = marivolt::CardPromotionDiagnostics::make(false, clock);
    auto view = std::make_shared<CardPromotionTrackingNSView>(clock, *diagnostics);
    view->setFrame(Rect(0, 0, 1500, 160.0 * (count / 6 + 1)));
    CardPromotionTrackingNSView::Inputs inputs;
    std::vector<Rect> rects;
    for (int i = 0; i < count; ++i) {
        inputs.frames.emplace_back(CardPromotionID(std::int64_t(i)), frameOf(i));
        rects.push_back(frameOf(i));
    }
    inputs.isEnabled = true;
    int reports = 0;
    inputs.onHoverChanged = [&](const std::optional<CardPromotionID>&, const std::optional<Point>&) {
        ++reports;
    };
    view->update(inputs);
    core::MainExecutor::shared().runUntilIdle();

    const double reference = referenceSeconds(rects, 2000);
    int event = 0;
    auto started = std::chrono::steady_clock::now();
    for (auto _ : state) {
        ++event;
        view->updateActiveCard(Point{event % 2 ? 260.0 : 10.0, 10.0}, true);
    }
    const double perEvent =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count() /
        double(std::max<benchmark::IterationCount>(state.iterations(), 1));
    benchmark::DoNotOptimize(reports);
    state.counters["reference_us"] = reference * 1e6;
    state.counters["ratio"] = perEvent / reference;
    core::MainExecutor::shared().runUntilIdle();
}
BENCHMARK(BM_CardPromotionTrackingEvent)
    ->Arg(60)
    ->Arg(500)
    ->Arg(5000)
    ->ArgName("frames")
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();

} // namespace
