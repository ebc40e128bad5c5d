/*
 * Runs groups of child tasks on the main executor with a hand-driven clock, so that the test
 * decides when each child finishes. A parent task adds children and collects them with next, while
 * the test body first lets them reach their sleeps, then moves the clock or cancels, and reads the
 * parent's result. Parents and children share plain variables without locks because they all run
 * on the main executor.
 */
#include "Platform/core/TaskGroup.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace platform::core;
using namespace std::chrono_literals;

namespace {

class TaskGroupTest : public ::testing::Test {
protected:
    void TearDown() override { main.runUntilIdle(); }
    MainExecutor& main = MainExecutor::shared();
    ManualClock clock;

    // The coroutine reaches the clock through the fixture, so it must end before the fixture does.
    Task<int> after(Clock::Duration delay, int value) {
        co_await sleepFor(delay, clock);
        co_return value;
    }
};

TEST_F(TaskGroupTest, ResultsComeInTheOrderTheChildrenFinish) {
    auto handle = spawnOnMain([&]() -> Task<std::vector<int>> {
        TaskGroup<int> group(main);
        group.addTask(after(300ms, 3));
        group.addTask(after(100ms, 1));
        group.addTask(after(200ms, 2));
        std::vector<int> order;
        // An empty optional means that no child is left. Presence is tested, not the value, so a
        // child returning 0 would not end the loop.
        while (auto value = co_await group.next()) {
            order.push_back(*value);
        }
        EXPECT_TRUE(group.isEmpty());
        co_return order;
    });
    // The children must be asleep before the clock moves: one that started later would count its
    // delay from the new time.
    main.runUntilIdle();
    clock.advance(1s);
    EXPECT_EQ(handle.result(), (std::vector<int>{1, 2, 3}));
}

TEST_F(TaskGroupTest, AChildsErrorIsThrownByNextAndTheOthersCarryOn) {
    auto handle = spawnOnMain([&]() -> Task<std::string> {
        TaskGroup<int> group(main);
        group.addTask(after(200ms, 2));
        group.addTask([]() -> Task<int> {
            throw std::runtime_error("page 1 failed");
            // Never reached, but it makes the lambda a coroutine, so the error comes out through
            // the task and not from the call that creates it.
            co_return 0;
        });
        std::string log;
        for (;;) {
            try {
                auto value = co_await group.next();
                if (!value) {
                    break;
                }
                log += std::to_string(*value) + ";";
            } catch (const std::runtime_error& e) {
                // The loop goes on after an error: the next round waits for the other child, and
                // the one after that finds the group empty.
                log += std::string(e.what()) + ";";
            }
        }
        co_return log;
    });
    main.runUntilIdle();
    clock.advance(1s);
    EXPECT_EQ(handle.result(), "page 1 failed;2;");
}

TEST_F(TaskGroupTest, RaceKeepsTheWinnerAndCancelsTheLoser) {
    bool loserCancelled = false;
    auto handle = spawnOnMain([&]() -> Task<int> {
        TaskGroup<int> group(main);
        group.addTask(after(50ms, 1));
        group.addTask([&]() -> Task<int> {
            try {
                co_await sleepFor(10s, clock);
            } catch (const CancellationError&) {
                loserCancelled = true;
                // Rethrown so that this child ends as cancelled, which is what the second next
                // expects.
                throw;
            }
            co_return 2;
        });
        auto winner = co_await group.next();
        group.cancelAll();
        EXPECT_THROW(co_await group.next(), CancellationError);
        co_return *winner;
    });
    main.runUntilIdle();
    // Goes past the winner's 50 ms but far from the loser's 10 s, so the loser can end only
    // through cancelAll.
    clock.advance(100ms);
    EXPECT_EQ(handle.result(), 1);
    EXPECT_TRUE(loserCancelled);
}

TEST_F(TaskGroupTest, CancellingTheParentTaskCancelsEveryChild) {
    int cancelledChildren = 0;
    auto handle = spawnOnMain([&]() -> Task<void> {
        // Handing the parent's own cancellation to the group is what links handle.cancel to the
        // children. The clock never moves in this test, so they have no other way out.
        TaskGroup<void> group(main, co_await currentCancellation());
        for (int i = 0; i < 3; ++i) {
            group.addTask([&]() -> Task<void> {
                try {
                    co_await sleepFor(1h, clock);
                } catch (const CancellationError&) {
                    ++cancelledChildren;
                    throw;
                }
            });
        }
        co_await group.waitForAll();
    });
    main.runUntilIdle();
    handle.cancel();
    main.runUntilIdle();
    EXPECT_EQ(cancelledChildren, 3);
    EXPECT_THROW(handle.result(), CancellationError);
    EXPECT_EQ(clock.pendingTimerCount(), 0u);
}

TEST_F(TaskGroupTest, LimitedConcurrencyByAddingAsChildrenFinish) {
    int running = 0;
    int mostAtOnce = 0;
    auto handle = spawnOnMain([&]() -> Task<int> {
        TaskGroup<int> group(main);
        int nextSection = 0;
        auto add = [&] {
            int section = nextSection++;
            group.addTask([&, section]() -> Task<int> {
                ++running;
                mostAtOnce = std::max(mostAtOnce, running);
                // Sleeps of 10, 20 or 30 ms make the sections finish out of order.
                co_await sleepFor(std::chrono::milliseconds(10 * (section % 3 + 1)), clock);
                --running;
                co_return section;
            });
        };
        for (int i = 0; i < 4; ++i) {
            add();
        }
        int sum = 0;
        while (auto section = co_await group.next()) {
            sum += *section;
            // Each finished child makes room for one more, so the four started above remain the
            // limit. Sections 0 to 9 add up to 45.
            if (nextSection < 10) {
                add();
            }
        }
        co_return sum;
    });
    main.runUntilIdle();
    // This one advance must also carry the children added while it is under way.
    clock.advance(1s);
    EXPECT_EQ(handle.result(), 45);
    EXPECT_EQ(mostAtOnce, 4);
}

} // namespace
