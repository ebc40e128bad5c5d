/*
 * Runs a sleeping operation under withTimeout on a manual clock and checks the result or error,
 * the moment of the timeout and whether the operation was cancelled. Each test starts the work on
 * the main executor, lets it reach its sleep, then moves the clock or cancels the handle. The
 * final timer count shows that no sleep is left behind.
 */
#include "Platform/core/Timeout.hpp"

#include <gtest/gtest.h>

using namespace platform::core;
using namespace std::chrono_literals;

namespace {

class TimeoutTest : public ::testing::Test {
protected:
    void TearDown() override { main.runUntilIdle(); }

    Task<int> slow(Clock::Duration duration, bool* cancelled = nullptr) {
        try {
            co_await sleepFor(duration, clock);
        } catch (const CancellationError&) {
            if (cancelled) {
                *cancelled = true;
            }
            throw;
        }
        co_return 7;
    }

    MainExecutor& main = MainExecutor::shared();
    ManualClock clock;
};

TEST_F(TimeoutTest, GivesTheResultInTimeOrTimesOutAndCancelsTheOperation) {
    struct Case {
        Clock::Duration work, limit;
        bool timesOut;
    };
    // The third case is a tie: work and limit both end at 1 s, and the timeout wins.
    for (const auto& c : {Case{500ms, 1s, false}, Case{5s, 1s, true}, Case{1s, 1s, true}}) {
        bool cancelled = false;
        auto start = clock.now();
        Clock::Duration endedAfter{};
        auto handle = spawnOnMain([&]() -> Task<int> {
            try {
                co_return co_await withTimeout(c.limit, slow(c.work, &cancelled), clock);
            } catch (...) {
                endedAfter = clock.now() - start;
                throw;
            }
        });
        // The sleeps must be registered before the clock moves; one begun after the advance would
        // wait on a clock that stands still.
        main.runUntilIdle();
        clock.advance(10s);
        if (c.timesOut) {
            EXPECT_THROW(handle.result(), TimeoutError);
            // The clock moves 10 s in one call, yet the caller must see the error at 1 s.
            EXPECT_EQ(endedAfter, c.limit);
            EXPECT_TRUE(cancelled);
        } else {
            EXPECT_EQ(handle.result(), 7);
            EXPECT_FALSE(cancelled);
        }
        EXPECT_EQ(clock.pendingTimerCount(), 0u);
    }
}

TEST_F(TimeoutTest, CancellingTheCallerCancelsTheOperation) {
    bool cancelled = false;
    auto handle =
        spawnOnMain([&]() -> Task<int> { co_return co_await withTimeout(1h, slow(2h, &cancelled), clock); });
    main.runUntilIdle();
    handle.cancel();
    main.runUntilIdle();
    EXPECT_TRUE(cancelled);
    EXPECT_THROW(handle.result(), CancellationError);
    EXPECT_EQ(clock.pendingTimerCount(), 0u);
}

} // namespace
