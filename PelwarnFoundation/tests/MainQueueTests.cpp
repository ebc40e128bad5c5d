/*
 * Drives runOnMainQueue with a manual clock to show that a task runs once, on the main thread, and
 * not before its delay.
 */
#include "PelwarnFoundation/Coders/MainQueue.hpp"
#include "Platform/core/Clock.hpp"
#include "Platform/core/MainExecutor.hpp"

#include <gtest/gtest.h>

namespace pelwarn {
namespace {

using namespace std::chrono_literals;

TEST(RunOnMainQueue, RunsOnceOnTheMainExecutorAfterTheDelay) {
    platform::core::ManualClock clock;
    platform::core::ScopedDefaultClock scoped(clock);
    auto& main = platform::core::MainExecutor::shared();
    // Clears work already queued on the shared executor.
    main.runUntilIdle();

    int runs = 0;
    bool onMain = false;
    runOnMainQueue(1.5, [&] {
        ++runs;
        onMain = platform::core::MainExecutor::isMainThread();
    });
    main.runUntilIdle();
    // 1400 ms fall short of the 1.5 s delay; the next 100 ms reach it exactly.
    clock.advance(1400ms);
    main.runUntilIdle();
    EXPECT_EQ(runs, 0);
    clock.advance(100ms);
    main.runUntilIdle();
    EXPECT_EQ(runs, 1);
    EXPECT_TRUE(onMain);
    clock.advance(10s);
    main.runUntilIdle();
    EXPECT_EQ(runs, 1);
}

} // namespace
} // namespace pelwarn
