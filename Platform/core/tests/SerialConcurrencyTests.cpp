// Stress tests of the executors and of task resumption. They are also built into
// PlatformCoreTsanTests, so a data race fails them under ThreadSanitizer.
#include "Platform/core/SerialExecutor.hpp"
#include "Platform/core/Task.hpp"
#include "Platform/core/ThreadPool.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <vector>

using namespace platform::core;
using namespace std::chrono_literals;

namespace {

// Eight producers post 2000 items each, 16,000 in all, to one serial executor. The items
// themselves check that they never overlap and that those of one producer run in the order it
// posted them; items of different producers may mix freely.
TEST(SerialConcurrency, SerialExecutorNeverRunsTwoItemsAtOnceUnderLoadFromThePool) {
    constexpr int kProducers = 8;
    constexpr int kItemsEach = 2000;
    auto serial = SerialExecutor::make("actor");
    std::atomic<bool> inside{false};
    std::atomic<int> overlaps{0};
    std::atomic<int> done{0};
    // Touched only by the serial executor's items, without a lock: ThreadSanitizer reports a race
    // if two items ever overlap or one misses what the previous wrote.
    long long total = 0;
    // Starts at -1 so that a producer's first item, 0, already satisfies the test for last + 1.
    std::vector<int> lastSeen(kProducers, -1);
    int outOfOrder = 0;

    auto pool = ThreadPool::make(kProducers, "producers");
    for (int p = 0; p < kProducers; ++p) {
        pool->post([&, p] {
            for (int i = 0; i < kItemsEach; ++i) {
                serial->post([&, p, i] {
                    // The exchange returns the old value: true means that another item is still
                    // between this line and the reset at its end.
                    if (inside.exchange(true)) {
                        ++overlaps;
                    }
                    total += i;
                    if (i != lastSeen[p] + 1) {
                        ++outOfOrder;
                    }
                    lastSeen[p] = i;
                    if (!serial->isCurrent()) {
                        ++overlaps;
                    }
                    inside = false;
                    // Comes last, so that once the count reaches 16,000 every item has finished
                    // its other writes.
                    ++done;
                });
            }
        });
    }
    ASSERT_TRUE(MainExecutor::shared().runUntil([&] { return done.load() == kProducers * kItemsEach; }, 30s));
    pool->shutdown();
    EXPECT_EQ(overlaps.load(), 0);
    // The plain totals are read on the serial executor, like every write to them, and so need no
    // lock.
    serial->post([&] {
        // The numbers 0 to 1999 add up to 1,999,000, which for eight producers makes 15,992,000.
        EXPECT_EQ(total, static_cast<long long>(kProducers) * kItemsEach * (kItemsEach - 1) / 2);
        EXPECT_EQ(outOfOrder, 0);
        // A value the count cannot reach by itself, so the wait below ends only when these checks
        // have run.
        done = -1;
    });
    ASSERT_TRUE(MainExecutor::shared().runUntil([&] { return done.load() == -1; }, 10s));
}

TEST(SerialConcurrency, TasksHoppingBetweenPoolAndActorKeepTheActorsStateConsistent) {
    auto actor = SerialExecutor::make("cache");
    std::vector<int> entries; // the actor's state
    std::vector<TaskHandle<void>> handles;
    for (int i = 0; i < 64; ++i) {
        handles.push_back(spawn(ThreadPool::shared(), [&, i]() -> Task<void> {
            for (int round = 0; round < 10; ++round) {
                // Between the two hops the task is on the actor, the only place where entries may
                // be touched. Hopping back to the pool makes the next round a real change of
                // executor again.
                co_await resumeOn(*actor);
                entries.push_back(i);
                co_await resumeOn(ThreadPool::shared());
            }
        }));
    }
    for (auto& handle : handles) {
        ASSERT_TRUE(handle.wait(30s));
    }
    // The size is read by a task on the actor too, not straight from the test thread: 64 tasks
    // times 10 rounds give 640.
    auto size = spawn(*actor, [&]() -> Task<std::size_t> { co_return entries.size(); });
    ASSERT_TRUE(size.wait(10s));
    EXPECT_EQ(size.result(), 640u);
}

TEST(SerialConcurrency, CancellingSleepersFromManyThreadsResumesEachExactlyOnce) {
    ManualClock clock;
    constexpr int kTasks = 200;
    std::atomic<int> cancelled{0};
    std::atomic<int> woke{0};
    std::vector<TaskHandle<void>> handles;
    for (int i = 0; i < kTasks; ++i) {
        handles.push_back(spawn(ThreadPool::shared(), [&, i]() -> Task<void> {
            try {
                // Deadlines are spread over 1 to 7 ms, so the ten steps of 1 ms below go past all
                // of them and each task that is not cancelled wakes.
                co_await sleepFor(std::chrono::milliseconds(1 + i % 7), clock);
                ++woke;
            } catch (const CancellationError&) {
                ++cancelled;
            }
        }));
    }
    // Let every task reach its sleep before the race starts.
    ASSERT_TRUE(MainExecutor::shared().runUntil(
        [&] { return clock.pendingTimerCount() == static_cast<std::size_t>(kTasks); }, 10s));
    auto cancellers = ThreadPool::make(4, "cancellers");
    for (int i = 0; i < kTasks; i += 2) {
        // The vector no longer grows at this point, so the pool threads can index it without a
        // lock.
        cancellers->post([&, i] { handles[i].cancel(); });
    }
    for (int step = 0; step < 10; ++step) {
        clock.advance(1ms); // fires timers on this thread while others cancel
    }
    cancellers->shutdown();
    for (auto& handle : handles) {
        ASSERT_TRUE(handle.wait(10s));
    }
    // Each task adds to one counter or the other, so a sleeper resumed by both its timer and its
    // cancellation would spoil the sum.
    EXPECT_EQ(cancelled.load() + woke.load(), kTasks);
    EXPECT_GE(cancelled.load(), 0);
    // The 100 odd-numbered tasks are never cancelled and must wake; the even ones may go either
    // way.
    EXPECT_GE(woke.load(), kTasks / 2);
}

TEST(SerialConcurrency, ContinuationsResumedFromRacingThreadsResumeOnce) {
    constexpr int kTasks = 200;
    auto pool = ThreadPool::make(4, "racers");
    std::atomic<int> resumes{0};
    std::vector<TaskHandle<int>> handles;
    for (int i = 0; i < kTasks; ++i) {
        handles.push_back(spawn(ThreadPool::shared(), [&, i]() -> Task<int> {
            int value = co_await withContinuation<int>([&](Continuation<int> c) {
                for (int r = 0; r < 3; ++r) {
                    // Each continuation is resumed three times, with 0, 1 and 2, from up to four
                    // threads. Whichever comes first decides the value, so the check below accepts
                    // all three.
                    pool->post([c, r] { c.resume(r); });
                }
            });
            // Sits after the await, so a coroutine resumed twice would push the count above 200.
            ++resumes;
            co_return value + i * 0;
        }));
    }
    for (auto& handle : handles) {
        ASSERT_TRUE(handle.wait(10s));
        auto value = handle.result();
        EXPECT_TRUE(value >= 0 && value < 3);
    }
    pool->shutdown();
    EXPECT_EQ(resumes.load(), kTasks);
}

} // namespace
