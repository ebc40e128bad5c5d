#include "Platform/core/Clock.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>
#include <vector>

using namespace platform::core;

namespace {

std::size_t threadCount() {
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/task"))
        ++count;
    return count;
}

// Every timer of the process is served by one thread: a thread per timer would wake all of them
// at every deadline, which an agent that should sleep while paused cannot afford.
TEST(RealClockTest, ManyTimersShareOneThreadAndAllFireInOrder) {
    auto& clock = RealClock::shared();
    const std::size_t before = threadCount();
    constexpr int timers = 40;
    std::atomic<int> fired{0};
    std::vector<int> order;
    std::mutex orderMutex;
    std::vector<WorkHandle> handles;
    const auto start = clock.now();
    for (int i = timers - 1; i >= 0; --i) {
        handles.push_back(clock.callAt(start + std::chrono::milliseconds(5 + i), [&, i] {
            {
                std::lock_guard lock(orderMutex);
                order.push_back(i);
            }
            ++fired;
        }));
    }
    handles.push_back(
        clock.callAt(start + std::chrono::milliseconds(20), [&] { ADD_FAILURE() << "cancelled"; }));
    handles.back().cancel();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (fired < timers && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_EQ(fired.load(), timers);
    EXPECT_LE(threadCount(), before + 1);
    std::lock_guard lock(orderMutex);
    for (int i = 0; i < timers; ++i)
        EXPECT_EQ(order[i], i);
}

} // namespace
