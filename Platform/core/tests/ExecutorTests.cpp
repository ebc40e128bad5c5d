/*
 * Checks the order, timing and cancellation of work across the main executor, serial executors,
 * thread pools and clocks. Most tests post to the shared main executor and then drain it, or
 * advance a ManualClock, which by default also drains it, so nothing depends on real time. Tests
 * that involve real threads wait through runUntil with a bound, or join the pool. The last test
 * starts a helper process, because what happens to the shared pool at exit can be seen only from
 * outside.
 */
#include "Platform/core/Executor.hpp"
#include "Platform/core/MainExecutor.hpp"
#include "Platform/core/SerialExecutor.hpp"
#include "Platform/core/ThreadPool.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include <sys/wait.h>

using namespace platform::core;
using namespace std::chrono_literals;

namespace {

class ExecutorTest : public ::testing::Test {
protected:
    // The main executor is shared by the whole process, so work left queued here would run inside
    // a later test and spoil its counts.
    void TearDown() override { main.runUntilIdle(); }
    MainExecutor& main = MainExecutor::shared();
    ManualClock clock;
};

TEST_F(ExecutorTest, MainExecutorRunsInPostOrderOnTheMainThread) {
    std::vector<int> order;
    bool onMain = true;
    for (int i = 0; i < 5; ++i) {
        // The index is copied because the jobs run after the loop has ended; the other captures
        // are read or changed in place.
        main.post([&, i] {
            order.push_back(i);
            onMain = onMain && main.isCurrent();
        });
    }
    EXPECT_TRUE(main.hasPending());
    EXPECT_EQ(main.runUntilIdle(), 5u);
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4}));
    EXPECT_TRUE(onMain);
    EXPECT_FALSE(main.hasPending());
}

TEST_F(ExecutorTest, RunPendingLeavesWorkPostedMeanwhileForTheNextTurn) {
    std::vector<std::string> log;
    main.post([&] {
        log.push_back("first");
        main.post([&] { log.push_back("posted by first"); });
    });
    main.post([&] { log.push_back("second"); });
    // The turn covers just the two jobs queued when it began. The one posted by the first waits,
    // so the second call returns 1.
    EXPECT_EQ(main.runPending(), 2u);
    EXPECT_EQ(log, (std::vector<std::string>{"first", "second"}));
    EXPECT_EQ(main.runPending(), 1u);
    EXPECT_EQ(log.back(), "posted by first");
}

TEST_F(ExecutorTest, PostFromAnotherThreadWakesTheInstalledHandler) {
    std::atomic<int> wakeUps{0};
    main.setWakeUpHandler([&] { ++wakeUps; });
    std::atomic<bool> ran{false};
    auto pool = ThreadPool::make(1, "test");
    pool->post([&] { main.post([&] { ran = true; }); });
    EXPECT_TRUE(main.runUntil([&] { return ran.load(); }, 5s));
    // Seeing ran become true does not show that the worker has left post(), which may still be
    // calling the handler.
    pool->shutdown(); // the post has returned, wake-up call included
    // The handler refers to the local wakeUps, so it must be uninstalled before this test returns.
    main.setWakeUpHandler(nullptr);
    EXPECT_GE(wakeUps.load(), 1);
}

TEST_F(ExecutorTest, CancelledWorkItemNeverRuns) {
    int runs = 0;
    auto kept = postCancellable(main, [&] { ++runs; });
    // Adding 100 tells the two jobs apart: 1 means only the kept one ran, while 101 would mean
    // that the cancelled one ran too.
    auto dropped = postCancellable(main, [&] { runs += 100; });
    dropped.cancel();
    dropped.cancel(); // twice is harmless
    main.runUntilIdle();
    EXPECT_EQ(runs, 1);
    EXPECT_TRUE(dropped.isCancelled());
    EXPECT_FALSE(kept.isCancelled());
    WorkHandle{}.cancel(); // an empty handle does nothing
}

TEST_F(ExecutorTest, DelayedWorkRunsWhenItsDeadlineComes) {
    struct Case {
        Clock::Duration delay;
        std::vector<Clock::Duration> steps;
        std::vector<bool> ranAfterStep;
    };
    // Each step has one expected state after it. In the last row 500 + 499 = 999 ms is still too
    // early, 1 ms more reaches the deadline, and the further 10 s must leave the flag set.
    const std::vector<Case> cases = {
        {100ms, {99ms, 1ms}, {false, true}},
        {100ms, {250ms}, {true}},
        {0ms, {0ms}, {true}},
        {1s, {500ms, 499ms, 1ms, 10s}, {false, false, true, true}},
    };
    for (const auto& c : cases) {
        bool ran = false;
        postAfter(
            main, c.delay, [&] { ran = true; }, clock);
        main.runUntilIdle();
        for (std::size_t i = 0; i < c.steps.size(); ++i) {
            clock.advance(c.steps[i]);
            EXPECT_EQ(ran, c.ranAfterStep[i]) << "delay " << c.delay.count() << " step " << i;
        }
    }
}

TEST_F(ExecutorTest, DelayedWorkKeepsDeadlineOrderAndCancelledOnesAreDropped) {
    std::vector<std::string> log;
    // The timers are added out of deadline order on purpose. Two of them share 100 ms, and those
    // must fire in the order they were added, giving a, a2, c.
    postAfter(
        main, 300ms, [&] { log.push_back("c"); }, clock);
    postAfter(
        main, 100ms, [&] { log.push_back("a"); }, clock);
    auto cancelled = postAfter(
        main, 200ms, [&] { log.push_back("never"); }, clock);
    postAfter(
        main, 100ms, [&] { log.push_back("a2"); }, clock);
    EXPECT_EQ(clock.pendingTimerCount(), 4u);
    cancelled.cancel();
    // Cancelling removes the clock's entry right away, without waiting for the deadline to pass.
    EXPECT_EQ(clock.pendingTimerCount(), 3u);
    clock.advance(1s);
    EXPECT_EQ(log, (std::vector<std::string>{"a", "a2", "c"}));
}

TEST_F(ExecutorTest, WorkThatSetsATimerWithinTheAdvancedSpanRunsInTheSameAdvance) {
    std::vector<Clock::TimePoint> firedAt;
    auto start = clock.now();
    postAfter(
        main, 100ms,
        [&] {
            firedAt.push_back(clock.now());
            postAfter(
                main, 100ms, [&] { firedAt.push_back(clock.now()); }, clock);
        },
        clock);
    // The clock stops at each deadline on its way: the first job reads 100 ms and sets a timer for
    // 200 ms, which still lies within the 250 ms span. Jumping straight to the end would make both
    // jobs read 250 ms.
    clock.advance(250ms);
    ASSERT_EQ(firedAt.size(), 2u);
    EXPECT_EQ(firedAt[0] - start, 100ms);
    EXPECT_EQ(firedAt[1] - start, 200ms);
    EXPECT_EQ(clock.now() - start, 250ms);
}

TEST_F(ExecutorTest, RepeatingWorkFiresEveryIntervalUntilCancelled) {
    int fires = 0;
    auto timer = postRepeating(
        main, 1s, [&] { ++fires; }, clock);
    clock.advance(999ms);
    EXPECT_EQ(fires, 0);
    clock.advance(1ms);
    EXPECT_EQ(fires, 1);
    // This moves from 1000 to 3500 ms and passes the deadlines at 2000 and 3000, so the count goes
    // from 1 to 3.
    clock.advance(2500ms);
    EXPECT_EQ(fires, 3);
    timer.cancel();
    clock.advance(10s);
    EXPECT_EQ(fires, 3);
    EXPECT_EQ(clock.pendingTimerCount(), 0u);
}

TEST_F(ExecutorTest, ManualClockMovesWallTimeAlongAndAllowsSettingIt) {
    auto wall = clock.wallNow();
    // A manual clock starts from a fixed wall time, so tests that depend on the date see the same
    // one on each run.
    EXPECT_EQ(wall.time_since_epoch(), std::chrono::seconds(1767225600));
    clock.advance(90s);
    EXPECT_EQ(clock.wallNow() - wall, 90s);
    bool fired = false;
    postAfter(
        main, 10s, [&] { fired = true; }, clock);
    // Timers follow the monotonic time, so setting the date back a day must not delay the one due
    // in 10 s.
    clock.setWallTime(wall - std::chrono::hours(24)); // the user set the date back
    EXPECT_EQ(clock.wallNow(), wall - std::chrono::hours(24));
    clock.advance(10s);
    EXPECT_TRUE(fired);
    // A negative step is ignored, so the wall time keeps the 10 s gained above.
    clock.advance(-5s); // time never runs backwards
    EXPECT_EQ(clock.wallNow(), wall - std::chrono::hours(24) + 10s);
}

TEST_F(ExecutorTest, ManualClockCanLeavePostedWorkForTheTestToInspect) {
    clock.setDrainsMainExecutor(false);
    bool ran = false;
    postAfter(
        main, 1s, [&] { ran = true; }, clock);
    // With draining switched off, the timer still posts its job when due, but the job stays in the
    // main queue until the test runs it.
    clock.advance(1s);
    EXPECT_FALSE(ran);
    EXPECT_TRUE(main.hasPending());
    main.runUntilIdle();
    EXPECT_TRUE(ran);
}

TEST_F(ExecutorTest, CancellingAfterTheClockIsGoneIsHarmless) {
    WorkHandle handle;
    {
        ManualClock shortLived;
        handle = postAfter(
            main, 1s, [] {}, shortLived);
    }
    // The handle shares ownership of the work's state, so it can still be marked cancelled after
    // the clock that held the timer is gone.
    handle.cancel();
    EXPECT_TRUE(handle.isCancelled());
}

TEST_F(ExecutorTest, DefaultClockCanBeReplacedForTheScope) {
    EXPECT_EQ(&defaultClock(), &RealClock::shared());
    {
        ScopedDefaultClock scoped(clock);
        EXPECT_EQ(&defaultClock(), &clock);
        bool fired = false;
        // No clock is passed, so the scoped replacement is used; advancing it is what makes the
        // job fire.
        postAfter(main, 5s, [&] { fired = true; });
        clock.advance(5s);
        EXPECT_TRUE(fired);
    }
    EXPECT_EQ(&defaultClock(), &RealClock::shared());
}

TEST_F(ExecutorTest, RealClockFiresDelayedWorkOnThePool) {
    std::atomic<bool> ran{false};
    std::atomic<bool> onPool{false};
    auto start = RealClock::shared().now();
    postAfter(
        ThreadPool::shared(), 3ms,
        [&] {
            // onPool is set before ran, so the waiting thread, once it sees ran, also sees the
            // final value of onPool.
            onPool = ThreadPool::shared().isCurrent();
            ran = true;
        },
        RealClock::shared());
    ASSERT_TRUE(main.runUntil([&] { return ran.load(); }, 5s));
    EXPECT_TRUE(onPool);
    EXPECT_GE(RealClock::shared().now() - start, 3ms);
}

TEST_F(ExecutorTest, SerialExecutorOnTheMainExecutorRunsInOrderAndKnowsItIsCurrent) {
    auto serial = SerialExecutor::make("serial", main);
    std::vector<int> order;
    bool current = true;
    for (int i = 0; i < 200; ++i) { // more than one batch
        serial->post([&, i] {
            order.push_back(i);
            current = current && serial->isCurrent();
        });
    }
    // Being on the main thread is not enough: the serial executor is current only while one of its
    // own jobs runs.
    EXPECT_FALSE(serial->isCurrent());
    main.runUntilIdle();
    ASSERT_EQ(order.size(), 200u);
    for (int i = 0; i < 200; ++i) {
        EXPECT_EQ(order[i], i);
    }
    EXPECT_TRUE(current);
}

TEST_F(ExecutorTest, WorkThatThrowsReachesTheRunnerAndTheSerialExecutorCarriesOn) {
    auto serial = SerialExecutor::make("throwing", main);
    std::vector<int> ran;
    serial->post([&] { ran.push_back(1); });
    serial->post([] { throw std::runtime_error("bad item"); });
    serial->post([&] { ran.push_back(3); });
    // The first drain runs item 1 and ends with the exception from item 2. The second drain must
    // find item 3 still scheduled, and item 4, posted later, shows that the executor still accepts
    // work.
    EXPECT_THROW(main.runUntilIdle(), std::runtime_error);
    main.runUntilIdle();
    serial->post([&] { ran.push_back(4); });
    main.runUntilIdle();
    EXPECT_EQ(ran, (std::vector<int>{1, 3, 4}));
}

TEST_F(ExecutorTest, ThreadPoolShutdownFinishesQueuedWork) {
    auto pool = ThreadPool::make(2, "short");
    std::atomic<int> done{0};
    for (int i = 0; i < 100; ++i) {
        pool->post([&] { ++done; });
    }
    // Shutdown joins the workers after the queue is empty, so the count can be checked without any
    // other wait.
    pool->shutdown();
    EXPECT_EQ(done.load(), 100);
    EXPECT_EQ(pool->threadCount(), 2u);
}

// A process leaving while the shared pool is busy: its exit lets the pool finish what it has,
// queued work too, before the first static is destroyed; a job that does not end holds the exit
// up for a bounded time only.
std::string runPoolAtExit(const std::string& mode, int& status) {
    const std::string helper = std::string(MARIVOLT_TEST_HELPER_DIR) + "/PoolAtExit " + mode;
    FILE* out = ::popen(helper.c_str(), "r");
    if (!out)
        return "popen failed";
    std::string text;
    char buffer[256];
    // Reading goes on until the helper closes its output, so a full pipe cannot block it. Only
    // then does pclose collect the exit status.
    while (std::size_t n = std::fread(buffer, 1, sizeof buffer, out))
        text.append(buffer, n);
    status = ::pclose(out);
    return text;
}

TEST(ThreadPoolAtExit, TheExitLetsThePoolFinishBeforeTheStaticsGo) {
    // On Linux -1 does not decode as a normal exit, so the check below also fails if the helper
    // was never started.
    int status = -1;
    const auto text = runPoolAtExit("busy", status);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << text;
    std::size_t ended = 0;
    for (std::size_t at = text.find("ended"); at != std::string::npos; at = text.find("ended", at + 1))
        ++ended;
    // One busy job per pool thread is expected. The maximum with 2 matches the pool's smallest
    // size and also covers hardware_concurrency() returning 0.
    EXPECT_EQ(ended, std::max<std::size_t>(2, std::thread::hardware_concurrency())) << text;
    EXPECT_LT(text.find("returning"), text.find("ended")) << "main returned while the jobs ran";
    // Searching from the back finds the last job to end, so this holds for all of them and not
    // just the first.
    EXPECT_LT(text.rfind("ended"), text.find("statics destroyed")) << text;
    EXPECT_LT(text.find("queued ran"), text.find("statics destroyed")) << text;

    const auto start = std::chrono::steady_clock::now();
    const auto stuck = runPoolAtExit("stuck", status);
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << stuck;
    EXPECT_NE(stuck.find("statics destroyed"), std::string::npos) << stuck;
    EXPECT_EQ(stuck.find("stuck job ended"), std::string::npos) << stuck;
    // The two bounds belong together: the lower one shows that the exit did wait for the job, the
    // upper one that it gave up on it.
    EXPECT_GE(took, 1500ms) << "the exit waited for the job a while";
    EXPECT_LT(took, 10s) << "and then went on";
}

} // namespace
