/*
 * Covers the life of a task: starting, awaiting, sleeping, changing executors, being cancelled and
 * handing out its result. Most tests spawn on the main executor, call runUntilIdle to bring the
 * task to its first suspension, then move a manual clock, resume a continuation or cancel, and
 * look at the handle. Tests that involve other threads use real time and a bounded wait instead.
 * State shared by tasks on the main executor needs no lock; what crosses threads is atomic or kept
 * to one executor.
 */
#include "Platform/core/SerialExecutor.hpp"
#include "Platform/core/Task.hpp"
#include "Platform/core/ThreadPool.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

using namespace platform::core;
using namespace std::chrono_literals;

namespace {

class TaskTest : public ::testing::Test {
protected:
    void TearDown() override { main.runUntilIdle(); }
    MainExecutor& main = MainExecutor::shared();
    ManualClock clock;
};

Task<int> twice(int value) {
    co_return value * 2;
}

Task<int> failing(std::string message) {
    // An await before the throw, so the error comes from a coroutine that has already been through
    // a nested task.
    co_await twice(1);
    throw std::runtime_error(message);
}

// Awaits two tasks within one expression: 3 and 4 give 6 + 8 = 14.
Task<int> sumOfTwice(int a, int b) {
    co_return co_await twice(a) + co_await twice(b);
}

TEST_F(TaskTest, AwaitedTasksGiveTheirValuesAndErrors) {
    auto sum = spawnOnMain([]() -> Task<int> { co_return co_await sumOfTwice(3, 4); });
    auto error = spawnOnMain([]() -> Task<std::string> {
        try {
            co_await failing("disk full");
        } catch (const std::runtime_error& e) {
            co_return std::string("caught: ") + e.what();
        }
        co_return "not thrown";
    });
    // Nothing catches this error inside the task, so it has to wait in the handle until result is
    // called.
    auto uncaught = spawnOnMain([]() -> Task<int> { co_return co_await failing("lost"); });
    EXPECT_FALSE(sum.isDone()); // a spawned task starts on its executor, not inline
    main.runUntilIdle();
    EXPECT_EQ(sum.result(), 14);
    EXPECT_EQ(error.result(), "caught: disk full");
    EXPECT_THROW(uncaught.result(), std::runtime_error);
}

TEST_F(TaskTest, AwaitingAnEmptyOrFinishedTaskIsAnErrorNotACrash) {
    auto handle = spawnOnMain([]() -> Task<std::string> {
        std::string log;
        Task<int> task = twice(2);
        log += std::to_string(co_await task) + ";";
        try {
            co_await task; // a second time
        } catch (const std::logic_error&) {
            log += "finished;";
        }
        // The move takes the coroutine away and leaves task empty, a different state from
        // finished, but awaiting it must give the same kind of error.
        Task<int> moved = std::move(task);
        try {
            co_await task;
        } catch (const std::logic_error&) {
            log += "empty;";
        }
        co_return log;
    });
    main.runUntilIdle();
    EXPECT_EQ(handle.result(), "4;finished;empty;");
}

TEST_F(TaskTest, ResultOfARunningTaskIsAnError) {
    auto handle = spawnOnMain([&]() -> Task<void> { co_await sleepFor(1s, clock); });
    main.runUntilIdle();
    EXPECT_THROW(handle.result(), std::logic_error);
    // No runUntilIdle follows, here or in other tests: advancing the clock from the main thread is
    // expected to run the woken tasks as well.
    clock.advance(1s);
    EXPECT_NO_THROW(handle.result());
}

TEST_F(TaskTest, SpawnedLambdaKeepsItsCapturesAliveAcrossSuspension) {
    auto handle = [&] {
        std::string name = "wallpaper";
        // A lambda coroutine reads its captures through the lambda object, not from its own frame.
        // That object is a temporary here and name is gone once the outer lambda returns, so
        // spawning must keep the lambda itself until the task ends.
        return spawnOnMain([name, this]() -> Task<std::string> {
            co_await sleepFor(10ms, clock);
            co_return name + " ready";
        });
    }();
    main.runUntilIdle();
    clock.advance(10ms);
    EXPECT_EQ(handle.result(), "wallpaper ready");
}

TEST_F(TaskTest, HoppingToTheMainExecutorRunsThereAndTheAwaiterComesBackToThePool) {
    struct Seen {
        bool startOnPool = false, bodyOnMain = false, backOnPool = false, hopOnMain = false;
    };
    auto handle = spawn(ThreadPool::shared(), []() -> Task<Seen> {
        Seen seen;
        seen.startOnPool = ThreadPool::shared().isCurrent();
        // Only the callable moves to the main executor; the task waits and must then continue on
        // the pool.
        seen.bodyOnMain = co_await runOn(MainExecutor::shared(), [] { return MainExecutor::isMainThread(); });
        seen.backOnPool = ThreadPool::shared().isCurrent() && !MainExecutor::isMainThread();
        // In contrast to runOn, this moves the task itself, which stays on the main executor
        // afterwards.
        co_await resumeOnMain();
        seen.hopOnMain = MainExecutor::isMainThread();
        co_return seen;
    });
    // The task needs the main executor twice, so this wait on the main thread must run posted work
    // while it blocks; otherwise it would time out.
    ASSERT_TRUE(handle.wait(5s));
    auto seen = handle.result();
    EXPECT_TRUE(seen.startOnPool);
    EXPECT_TRUE(seen.bodyOnMain);
    EXPECT_TRUE(seen.backOnPool);
    EXPECT_TRUE(seen.hopOnMain);
}

// The main thread's wait is woken by the task's end (through the main executor, as drivers of
// the main loop are), not only by its re-check every few milliseconds. The task ends only once the
// main thread is inside its wait (the item posted before the wait has run): on a loaded machine
// it could otherwise end before the wait begins, which needs no wake-up. And the wait may see the
// task done by its re-check just before the wake-up is posted, so the wake-up is waited for.
TEST_F(TaskTest, FinishingATaskWakesTheMainThreadWaitingForIt) {
    std::atomic<int> wakeUps{0};
    // -1 stands for a main thread that is not waiting yet. The item posted below replaces it with
    // the number of wake-ups so far, so that only later ones count.
    std::atomic<int> wakeUpsOnceWaiting{-1};
    main.setWakeUpHandler([&] { ++wakeUps; });
    main.post([&] { wakeUpsOnceWaiting = wakeUps.load(); });
    auto handle = spawn(ThreadPool::shared(), [&]() -> Task<int> {
        while (wakeUpsOnceWaiting.load() < 0)
            co_await sleepFor(1ms);
        // Leaves the main thread time to run out of work and go to sleep in its wait.
        co_await sleepFor(20ms);
        co_return 7;
    });
    const bool finished = handle.wait(10s);
    main.runUntil([&] { return wakeUps.load() > wakeUpsOnceWaiting.load(); }, 2s);
    // Removed before the first ASSERT, which may leave the test early: the executor outlives this
    // test, and the handler refers to a local counter.
    main.setWakeUpHandler({});
    ASSERT_TRUE(finished);
    EXPECT_EQ(handle.result(), 7);
    EXPECT_GT(wakeUps.load(), wakeUpsOnceWaiting.load());
}

TEST_F(TaskTest, MainTaskStaysOnMainAcrossAwaitsResumedFromOtherThreads) {
    auto pool = ThreadPool::make(1, "callbacks");
    auto handle = spawnOnMain([&]() -> Task<std::vector<bool>> {
        std::vector<bool> onMain;
        // The value arrives from the pool's thread, but the task must go on where it was spawned.
        int value =
            co_await withContinuation<int>([&](Continuation<int> c) { pool->post([c] { c.resume(42); }); });
        onMain.push_back(MainExecutor::isMainThread() && value == 42);
        // The awaited task ends on the pool, a second way in which another thread causes the
        // resumption.
        co_await spawn(*pool, []() -> Task<void> { co_return; }).value();
        onMain.push_back(MainExecutor::isMainThread());
        co_return onMain;
    });
    ASSERT_TRUE(handle.wait(5s));
    EXPECT_EQ(handle.result(), (std::vector<bool>{true, true}));
}

TEST_F(TaskTest, SleepersWakeInDeadlineOrderAtTheirDeadlines) {
    std::vector<std::pair<int, Clock::Duration>> woke;
    auto start = clock.now();
    std::vector<TaskHandle<void>> handles;
    // The two equal deadlines check that sleepers due at the same moment all wake: after 150 ms
    // exactly two have.
    for (int ms : {300, 100, 200, 100}) {
        handles.push_back(spawnOnMain([&, ms]() -> Task<void> {
            co_await sleepFor(std::chrono::milliseconds(ms), clock);
            woke.emplace_back(ms, clock.now() - start);
        }));
    }
    main.runUntilIdle();
    clock.advance(150ms);
    ASSERT_EQ(woke.size(), 2u);
    clock.advance(1s);
    ASSERT_EQ(woke.size(), 4u);
    std::vector<int> order;
    for (auto& [ms, at] : woke) {
        order.push_back(ms);
        // The clock stands at each deadline while its sleepers run: those of 100 ms see 100, not
        // the 150 at which the first advance ends.
        EXPECT_EQ(at, std::chrono::milliseconds(ms));
    }
    EXPECT_EQ(order, (std::vector<int>{100, 100, 200, 300}));
}

TEST_F(TaskTest, CancelledWhileSleepingStopsAtOnceAndDropsItsTimer) {
    int steps = 0;
    auto handle = spawnOnMain([&]() -> Task<void> {
        for (;;) {
            co_await sleepFor(1s, clock);
            ++steps;
        }
    });
    main.runUntilIdle();
    // Wakes the task at 1000 and 2000 ms and leaves it in a third sleep due at 3000, with steps at
    // 2.
    clock.advance(2500ms);
    EXPECT_EQ(steps, 2);
    handle.cancel();
    main.runUntilIdle();
    EXPECT_TRUE(handle.isDone());
    EXPECT_THROW(handle.result(), CancellationError);
    EXPECT_EQ(clock.pendingTimerCount(), 0u);
    // Goes well past the deadline of the cancelled sleep; a timer left behind would have its
    // chance to fire here.
    clock.advance(10s);
    EXPECT_EQ(steps, 2);
}

TEST_F(TaskTest, CancelledMidAwaitFinishesTheAwaitThenStopsAtTheNextCheck) {
    // Keeps the continuation outside the task, so the test can cancel first and resume later.
    std::optional<Continuation<int>> pending;
    std::vector<std::string> log;
    auto handle = spawnOnMain([&]() -> Task<void> {
        int value = co_await withContinuation<int>([&](Continuation<int> c) { pending = c; });
        log.push_back("resumed with " + std::to_string(value));
        log.push_back((co_await taskIsCancelled()) ? "sees cancelled" : "not cancelled");
        co_await checkCancellation();
        log.push_back("past the check");
    });
    main.runUntilIdle();
    ASSERT_TRUE(pending);
    handle.cancel();
    main.runUntilIdle();
    EXPECT_TRUE(log.empty()); // a plain continuation is not cut short
    pending->resume(7);
    main.runUntilIdle();
    // The await still delivers its 7 and the task can see that it is cancelled, but the check
    // throws before the third entry is logged.
    EXPECT_EQ(log, (std::vector<std::string>{"resumed with 7", "sees cancelled"}));
    EXPECT_THROW(handle.result(), CancellationError);
}

TEST_F(TaskTest, CancellationReachesTheTasksItAwaits) {
    bool childSawIt = false;
    // A named lambda rather than a temporary: its coroutine reads the captures through it, so it
    // has to live until the task has ended.
    auto child = [&]() -> Task<void> {
        try {
            co_await sleepFor(1h, clock);
        } catch (const CancellationError&) {
            childSawIt = true;
            // Passed on so that the cancellation also ends the awaiting parent and shows in its
            // handle.
            throw;
        }
    };
    auto handle = spawnOnMain([&]() -> Task<void> { co_await child(); });
    main.runUntilIdle();
    handle.cancel();
    main.runUntilIdle();
    EXPECT_TRUE(childSawIt);
    EXPECT_THROW(handle.result(), CancellationError);
}

TEST_F(TaskTest, CancelledBeforeItStartsThrowsAtItsFirstCheck) {
    bool ran = false;
    auto handle = spawnOnMain([&]() -> Task<void> {
        ran = true;
        co_await checkCancellation();
        // Runs only if the check lets the task through, so a final true means that the body began
        // and stopped at the check.
        ran = false;
    });
    // Nothing has run yet, so the cancellation comes before the first step. The body still starts,
    // and stops only where it checks.
    handle.cancel();
    main.runUntilIdle();
    EXPECT_TRUE(ran);
    EXPECT_TRUE(handle.isCancelled());
    EXPECT_THROW(handle.result(), CancellationError);
}

TEST_F(TaskTest, ContinuationOutcomes) {
    // One way for a callback to treat its continuation, with the text it should lead to: the value
    // itself, or "error: " and the message.
    struct Case {
        std::string name;
        std::function<void(Continuation<int>)> body;
        std::string expected;
    };
    std::vector<Case> cases = {
        {"value", [](Continuation<int> c) { c.resume(5); }, "5"},
        {"second resume ignored",
         [](Continuation<int> c) {
             // The first call settles the outcome and returns true. Later ones return false and
             // change nothing, even when they bring an error.
             EXPECT_TRUE(c.resume(1));
             EXPECT_FALSE(c.resume(2));
             EXPECT_FALSE(c.resumeThrowing(std::runtime_error("late")));
         },
         "1"},
        {"error", [](Continuation<int> c) { c.resumeThrowing(std::runtime_error("no network")); },
         "error: no network"},
        {"body throws", [](Continuation<int>) { throw std::runtime_error("bad argument"); },
         "error: bad argument"},
        {"dropped", [](Continuation<int>) {},
         "error: The callback was dropped without resuming its continuation."},
    };
    for (auto& c : cases) {
        // Capturing the loop variable by reference works because the task is run to its end within
        // the same round.
        auto handle = spawnOnMain([&]() -> Task<std::string> {
            try {
                int value = co_await withContinuation<int>(c.body);
                co_return std::to_string(value);
            } catch (const std::exception& e) {
                co_return std::string("error: ") + e.what();
            }
        });
        main.runUntilIdle();
        EXPECT_EQ(handle.result(), c.expected) << c.name;
    }
}

TEST_F(TaskTest, ContinuationCancelHandlerLetsTheCallbackAnswerACancellation) {
    std::optional<Continuation<void>> pending;
    bool handlerRan = false;
    auto handle = spawnOnMain([&]() -> Task<void> {
        co_await withContinuation<void>([&](Continuation<void> c) {
            pending = c;
            // A cancellation alone does not end a plain continuation, so the callback registers
            // its own answer. The handler uses pending, which is therefore set first.
            c.onCancel([&] {
                handlerRan = true;
                pending->resumeThrowing(CancellationError());
            });
        });
    });
    main.runUntilIdle();
    // The task is suspended with nothing left to run; from here only the cancel handler can finish
    // it.
    EXPECT_FALSE(handle.isDone());
    handle.cancel();
    main.runUntilIdle();
    EXPECT_TRUE(handlerRan);
    EXPECT_TRUE(pending->isCancelled());
    EXPECT_THROW(handle.result(), CancellationError);
}

TEST_F(TaskTest, HandleValueIsAwaitableByManyAndRethrows) {
    auto producer = spawnOnMain([&]() -> Task<int> {
        co_await sleepFor(1s, clock);
        co_return 9;
    });
    auto failingProducer = spawnOnMain([]() -> Task<int> {
        throw std::runtime_error("gone");
        co_return 0;
    });
    std::vector<int> got;
    std::vector<TaskHandle<void>> consumers;
    for (int i = 0; i < 3; ++i) {
        // All three wait on the same handle before it has a value, and each must get its own 9
        // from the single result.
        consumers.push_back(spawnOnMain([&]() -> Task<void> { got.push_back(co_await producer.value()); }));
    }
    // The error travels through two handles: from the failing producer into this task, and from
    // there to the test.
    auto failed = spawnOnMain([&]() -> Task<int> { co_return co_await failingProducer.value(); });
    main.runUntilIdle();
    EXPECT_TRUE(got.empty());
    clock.advance(1s);
    EXPECT_EQ(got, (std::vector<int>{9, 9, 9}));
    EXPECT_THROW(failed.result(), std::runtime_error);
}

TEST_F(TaskTest, ZeroSleepYieldsToOtherWork) {
    std::vector<std::string> log;
    auto handle = spawnOnMain([&]() -> Task<void> {
        log.push_back("a1");
        // The clock is never advanced here, so a zero sleep must not wait for it. It only puts the
        // task behind the work already queued, which lets b run between a1 and a2.
        co_await sleepFor(0s, clock);
        log.push_back("a2");
    });
    main.post([&] { log.push_back("b"); });
    main.runUntilIdle();
    EXPECT_EQ(log, (std::vector<std::string>{"a1", "b", "a2"}));
}

TEST_F(TaskTest, TaskOnASerialExecutorKeepsItsStateUnshared) {
    // An actor: a counter touched only on its serial executor, by tasks from many threads.
    auto actor = SerialExecutor::make("counter");
    int counter = 0;
    std::vector<TaskHandle<void>> handles;
    for (int i = 0; i < 50; ++i) {
        handles.push_back(spawn(ThreadPool::shared(), [&]() -> Task<void> {
            co_await resumeOn(*actor);
            // Reading, yielding and writing back would lose updates if two tasks could be in here
            // together: both might see 7 and both write 8.
            int seen = counter;
            std::this_thread::yield(); // invite another thread in between, if the actor let it
            counter = seen + 1;
        }));
    }
    for (auto& h : handles) {
        ASSERT_TRUE(h.wait(10s));
    }
    // Read without a lock from the test thread, which is possible because every task has ended by
    // now.
    EXPECT_EQ(counter, 50);
}

} // namespace
