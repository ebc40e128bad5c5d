// One pointer move's coordinator work over a grid of 60, 500 and 5000 cards: a hover report for
// the active card, moved a point, with its source stored, the location compared, the rendered
// list's half-point signatures built and compared, and the snapshot published; with the
// diagnostics off (no context) and on (a context and an enabled recorder, whose lines are built
// and throttled). Beside it, in the same run, the bookkeeping without the coordinator's rules:
// the source map's frames copied into a vector and compared with the last copy (`reference_us`,
// `ratio` = coordinator / reference).
//
//     build/MarivoltUI/MarivoltUIBench --benchmark_filter=CardPromotion

#include "MarivoltUI/Promotion/CardPromotionCoordinator.hpp"

#include "Platform/core/Clock.hpp"
#include "Platform/core/MainExecutor.hpp"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

namespace {

namespace core = platform::core;
using platform::graphics::Point;
using platform::graphics::Rect;
using Coordinator = marivolt::CardPromotionCoordinator<std::string>;

Coordinator::Sources gridSources(int count) {
    Coordinator::Sources sources;
    for (int i = 0; i < count; ++i)
        sources.emplace(marivolt::CardPromotionID(std::int64_t(i)),
                        Coordinator::Source{Rect((i % 6) * 250.0, (i / 6) * 160.0, 240, 150),
                                            "card " + std::to_string(i)});
    return sources;
}

// The same work without the rules: every frame of the map copied and compared with the last copy.
double referenceSeconds(const Coordinator::Sources& sources, int moves) {
    std::vector<Rect> last;
    std::vector<Rect> frames;
    int changes = 0;
    auto started = std::chrono::steady_clock::now();
    for (int move = 0; move < moves; ++move) {
        frames.clear();
        frames.reserve(sources.size());
        for (const auto& [id, source] : sources)
            frames.push_back(source.frame);
        frames[move % frames.size()].origin.x += (move & 1) ? 1 : -1; // the moved card
        changes += frames != last;
        last.swap(frames);
        benchmark::DoNotOptimize(last.data());
    }
    benchmark::DoNotOptimize(changes);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count() / moves;
}

void BM_CardPromotionPointerMove(benchmark::State& state) {
    const int count = int(state.range(0));
    const bool diagnosticsOn = state.range(1) != 0;
    core::ManualClock clock; // the throttle's time stands still: each key prints once
    auto diagnostics = marivolt::CardPromotionDiagnostics::make(diagnosticsOn, clock);
    auto coordinator = std::make_shared<Coordinator>(clock, *diagnostics);
    std::optional<std::string> context;
    if (diagnosticsOn)
        context = "BrowseGrid";
    auto sources = gridSources(count);
    coordinator->updateSources(sources, context, "appear");
    const auto active = marivolt::CardPromotionID(std::int64_t(count / 2));
    const auto source = sources.at(active);
    coordinator->hoverChanged(active, source, Point{10, 10}, true, false, context);
    core::MainExecutor::shared().runUntilIdle(); // the transform switches on

    const double reference = referenceSeconds(sources, 2000);
    double x = 10;
    auto started = std::chrono::steady_clock::now();
    for (auto _ : state) {
        x = x == 10 ? 11 : 10;
        coordinator->hoverChanged(active, source, Point{x, 10}, true, false, context);
    }
    const double perMove = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count() /
                           double(std::max<benchmark::IterationCount>(state.iterations(), 1));
    benchmark::DoNotOptimize(coordinator->snapshot.get().rendered.size());
    state.counters["reference_us"] = reference * 1e6;
    state.counters["ratio"] = perMove / reference;
    coordinator->cancel();
    core::MainExecutor::shared().runUntilIdle();
}
BENCHMARK(BM_CardPromotionPointerMove)
    ->ArgsProduct({{60, 500, 5000}, {0, 1}})
    ->ArgNames({"sources", "diagnostics"})
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();

} // namespace
