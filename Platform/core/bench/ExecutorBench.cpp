// Costs of the executors and tasks, so later changes can be compared.
#include "Platform/core/SerialExecutor.hpp"
#include "Platform/core/Task.hpp"

#include <benchmark/benchmark.h>

using namespace platform::core;

namespace {

void BM_PostToMainAndDrain(benchmark::State& state) {
    auto& main = MainExecutor::shared();
    const auto batch = state.range(0);
    int counter = 0;
    for (auto _ : state) {
        for (int64_t i = 0; i < batch; ++i) {
            // Capturing the plain int by reference is enough: the drain below runs the jobs on
            // this same thread, before the counter goes out of scope.
            main.post([&counter] { ++counter; });
        }
        // Draining inside the timed loop makes an item's cost one post plus one run, and hands the
        // next iteration an empty queue.
        main.runUntilIdle();
    }
    benchmark::DoNotOptimize(counter);
    state.SetItemsProcessed(state.iterations() * batch);
}
BENCHMARK(BM_PostToMainAndDrain)->Arg(1)->Arg(1000);

void BM_PostToMainFromAnotherThread(benchmark::State& state) {
    auto& main = MainExecutor::shared();
    auto pool = ThreadPool::make(1, "poster");
    constexpr int kBatch = 1000;
    std::atomic<int> counter{0};
    for (auto _ : state) {
        counter = 0;
        // The job borrows this function's locals. The pool is declared after main and its
        // destructor joins the worker, so a job still returning as the wait below ends does not
        // outlive the function.
        pool->post([&] {
            for (int i = 0; i < kBatch; ++i) {
                main.post([&counter] { ++counter; });
            }
        });
        main.runUntil([&] { return counter.load() == kBatch; }, std::chrono::seconds(10));
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(BM_PostToMainFromAnotherThread);

void BM_SerialExecutorThroughput(benchmark::State& state) {
    auto serial = SerialExecutor::make("bench");
    constexpr int kBatch = 10000;
    std::atomic<int> counter{0};
    for (auto _ : state) {
        counter = 0;
        for (int i = 0; i < kBatch; ++i) {
            // Relaxed order suffices because the counter publishes no other data; the waiting side
            // needs only the number itself.
            serial->post([&counter] { counter.fetch_add(1, std::memory_order_relaxed); });
        }
        MainExecutor::shared().runUntil([&] { return counter.load() == kBatch; }, std::chrono::seconds(10));
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(BM_SerialExecutorThroughput);

Task<int> leaf(int value) {
    co_return value + 1;
}

// Sums i + 1 for each i below depth, awaiting one child after another: depth 3 gives 1 + 2 + 3 =
// 6.
Task<int> chain(int depth) {
    int total = 0;
    for (int i = 0; i < depth; ++i) {
        total += co_await leaf(i);
    }
    co_return total;
}

void BM_SpawnAndAwaitTasksOnMain(benchmark::State& state) {
    auto& main = MainExecutor::shared();
    const auto depth = static_cast<int>(state.range(0));
    for (auto _ : state) {
        auto handle = spawnOnMain([depth]() -> Task<int> { co_return co_await chain(depth); });
        main.runUntilIdle();
        benchmark::DoNotOptimize(handle.result());
    }
    // An item is one awaited leaf, so with depth 1 it bears the whole spawn cost, while with depth
    // 100 that cost is spread over a hundred.
    state.SetItemsProcessed(state.iterations() * depth);
}
BENCHMARK(BM_SpawnAndAwaitTasksOnMain)->Arg(1)->Arg(100);

void BM_ManualClockTimers(benchmark::State& state) {
    auto& main = MainExecutor::shared();
    ManualClock clock;
    constexpr int kTimers = 1000;
    int fired = 0;
    for (auto _ : state) {
        for (int i = 0; i < kTimers; ++i) {
            // The delays cycle through 0 to 49 ms, twenty timers on each, so the 50 ms advance
            // below reaches all 1000 and leaves none for the next iteration.
            postAfter(
                main, std::chrono::milliseconds(i % 50), [&fired] { ++fired; }, clock);
        }
        clock.advance(std::chrono::milliseconds(50));
    }
    benchmark::DoNotOptimize(fired);
    state.SetItemsProcessed(state.iterations() * kTimers);
}
BENCHMARK(BM_ManualClockTimers);

} // namespace
