// Costs of sending through subjects and operator chains, so later changes can be compared.
#include "Platform/core/MainExecutor.hpp"
#include "Platform/reactive/Reactive.hpp"

#include <benchmark/benchmark.h>

using namespace platform::reactive;
namespace core = platform::core;

namespace {

// Measures one send against the number of sinks given as the argument. An item is a send, not a
// delivery, so with 10 sinks the time per item covers ten handler calls.
void BM_SubjectToSink(benchmark::State& state) {
    PassthroughSubject<int> subject;
    std::vector<AnyCancellable> sinks;
    long long total = 0;
    for (int64_t i = 0; i < state.range(0); ++i) {
        sinks.push_back(subject.sink([&total](const int& v) { total += v; }));
    }
    int value = 0;
    for (auto _ : state) {
        subject.send(++value);
    }
    benchmark::DoNotOptimize(total);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SubjectToSink)->Arg(1)->Arg(10);

// Only every second send runs the whole chain: 1 becomes 3 and is stopped by the filter, 2 becomes
// 6 and makes the sum 6, 3 becomes 9 and is stopped, 4 becomes 12 and makes the sum 18.
void BM_OperatorChain(benchmark::State& state) {
    PassthroughSubject<int> subject;
    long long total = 0;
    auto subscription =
        subject.eraseToAnyPublisher()
            .map([](int v) { return v * 3; })
            .filter([](int v) { return v % 2 == 0; })
            .removeDuplicates()
            .scan(0LL, [](long long sum, int v) { return sum + v; })
            .compactMap([](long long v) { return v > 0 ? std::optional<long long>(v) : std::nullopt; })
            .sink([&total](const long long& v) { total = v; });
    int value = 0;
    for (auto _ : state) {
        subject.send(++value);
    }
    // Marks the result as used, so the compiler can't drop the work that produced it.
    benchmark::DoNotOptimize(total);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_OperatorChain);

void BM_CombineLatestOfPublished(benchmark::State& state) {
    Published<int> a{0};
    Published<int> b{0};
    long long total = 0;
    auto subscription =
        combineLatest(a.publisher(), b.publisher())
            .map([](const std::tuple<int, int>& t) { return std::get<0>(t) + std::get<1>(t); })
            .sink([&total](const int& v) { total += v; });
    int value = 0;
    for (auto _ : state) {
        a = ++value;
        b = value;
    }
    benchmark::DoNotOptimize(total);
    // Each iteration assigns both inputs, so it counts as two items.
    state.SetItemsProcessed(state.iterations() * 2);
}
BENCHMARK(BM_CombineLatestOfPublished);

// Measures mostly the re-arming of the timer, since each send in a burst cancels the timer of the
// one before it. Items are the sends, 100 per iteration.
void BM_DebounceBurstOnManualClock(benchmark::State& state) {
    core::ManualClock clock;
    auto& main = core::MainExecutor::shared();
    PassthroughSubject<int> subject;
    int last = 0;
    auto subscription = subject.eraseToAnyPublisher()
                            .debounce(std::chrono::milliseconds(100), main, clock)
                            .sink([&last](const int& v) { last = v; });
    constexpr int kBurst = 100;
    for (auto _ : state) {
        for (int i = 0; i < kBurst; ++i) {
            subject.send(i);
        }
        // Moves the clock by exactly the due time, so the timer of the last send falls due without
        // any real waiting.
        clock.advance(std::chrono::milliseconds(100));
    }
    benchmark::DoNotOptimize(last);
    state.SetItemsProcessed(state.iterations() * kBurst);
}
BENCHMARK(BM_DebounceBurstOnManualClock);

} // namespace
