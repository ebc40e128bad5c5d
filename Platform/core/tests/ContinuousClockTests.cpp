#include "Platform/core/Clock.hpp"
#include "Platform/core/Task.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <ctime>
#include <mutex>
#include <thread>
#include <vector>

using namespace platform::core;
using namespace std::chrono_literals;

namespace {

std::chrono::nanoseconds bootTime() {
    timespec ts{};
    ::clock_gettime(CLOCK_BOOTTIME, &ts);
    return std::chrono::seconds(ts.tv_sec) + std::chrono::nanoseconds(ts.tv_nsec);
}

// The continuous clock reads the boot-time clock (which counts suspended time), so its time
// stands between two readings of that clock, and its timers fire in deadline order, a cancelled one
// never, including a timer added after a later one was already waiting.
TEST(ContinuousClockTest, ReadsBootTimeAndFiresTimersInDeadlineOrder) {
    auto& clock = ContinuousClock::shared();
    const auto before = bootTime();
    const auto now = clock.now().time_since_epoch();
    const auto after = bootTime();
    EXPECT_LE(before, now);
    EXPECT_LE(now, after);

    std::mutex mutex;
    std::vector<int> order;
    std::atomic<int> fired{0};
    const auto start = clock.now();
    auto record = [&](int n) {
        return [&, n] {
            std::lock_guard lock(mutex);
            order.push_back(n);
            ++fired;
        };
    };
    // The later timer first: the thread is then waiting for it when the earlier one arrives.
    auto late = clock.callAt(start + 60ms, record(3));
    std::this_thread::sleep_for(5ms);
    auto early = clock.callAt(start + 20ms, record(1));
    auto middle = clock.callAt(start + 40ms, record(2));
    auto cancelled = clock.callAt(start + 30ms, [&] { ADD_FAILURE() << "a cancelled timer fired"; });
    cancelled.cancel();

    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (fired < 3 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(2ms);
    }
    ASSERT_EQ(fired.load(), 3);
    EXPECT_GE(clock.now(), start + 60ms);
    std::lock_guard lock(mutex);
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
}

Task<int> sleepOnTheContinuousClock(std::atomic<bool>& woke) {
    co_await sleepFor(750ms, continuousClock());
    woke = true;
    co_return 1;
}

// The manual twin: a ManualClock put in place as the continuous clock drives sleeps taken on it,
// and the default clock is not involved.
TEST(ContinuousClockTest, AManualClockStandsInForIt) {
    ManualClock manual;
    ScopedContinuousClock scoped(manual);
    EXPECT_EQ(&continuousClock(), &manual);

    std::atomic<bool> woke{false};
    auto handle = spawn(MainExecutor::shared(), sleepOnTheContinuousClock(woke));
    manual.advance(0ms);
    EXPECT_FALSE(woke);
    manual.advance(749ms);
    EXPECT_FALSE(woke);
    manual.advance(1ms);
    EXPECT_TRUE(woke);
    (void)handle;
}

TEST(ContinuousClockTest, TheScopeRestoresTheRealClock) {
    {
        ManualClock manual;
        ScopedContinuousClock scoped(manual);
    }
    EXPECT_EQ(&continuousClock(), &ContinuousClock::shared());
}

} // namespace
