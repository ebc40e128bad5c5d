/*
 * Exercises the process-wide main run loop and the descriptor callbacks with real pipes, threads
 * and time. Work goes in through the main executor or a pool, the loop or a runUntil wait carries
 * it out on the test's thread, and the handlers record what they saw for the checks that follow.
 * Loop and executor are shared between these tests, so each run needs a matching stop, and
 * leftover work is drained after each test.
 */
#include "Platform/core/FdSource.hpp"
#include "Platform/core/MainExecutor.hpp"
#include "Platform/core/RunLoop.hpp"
#include "Platform/core/ThreadPool.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

using namespace platform::core;
using namespace std::chrono_literals;

namespace {

// Owns both ends of a pipe, with -1 for an end that is not open. The ends are non-blocking so that
// a read with nothing to fetch returns at once instead of stalling the thread that runs the
// handlers.
struct Pipe {
    int read = -1, write = -1;
    Pipe() {
        int fds[2];
        EXPECT_EQ(pipe2(fds, O_NONBLOCK | O_CLOEXEC), 0);
        read = fds[0];
        write = fds[1];
    }
    ~Pipe() {
        closeWrite();
        if (read >= 0) {
            close(read);
        }
    }
    void send(const std::string& text) const {
        // The member named write hides the system call inside this struct, hence the leading ::.
        ASSERT_EQ(::write(write, text.data(), text.size()), ssize_t(text.size()));
    }
    // May be called twice: the -1 left behind keeps the destructor from closing a descriptor
    // number that could by then belong to something else.
    void closeWrite() {
        if (write >= 0) {
            close(write);
            write = -1;
        }
    }
    std::string receive(std::size_t max) const {
        std::string buffer(max, '\0');
        auto n = ::read(read, buffer.data(), max);
        // End of file (0) and nothing to read yet (-1) both come back as an empty string.
        return n > 0 ? buffer.substr(0, n) : std::string();
    }
};

class RunLoopTest : public ::testing::Test {
protected:
    void TearDown() override { main.runUntilIdle(); }
    MainExecutor& main = MainExecutor::shared();
    RunLoop& loop = RunLoop::main();
};

TEST_F(RunLoopTest, RunsMainWorkUntilStoppedAndReturnsTheExitCode) {
    std::vector<int> order;
    main.post([&] { order.push_back(1); });
    main.post([&] {
        order.push_back(2);
        // Posted from inside a running item, so the loop must also pick up work added during its
        // own turn before it can see the stop.
        main.post([&] {
            order.push_back(3);
            loop.stop(7);
        });
    });
    EXPECT_EQ(loop.run(), 7);
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
    EXPECT_FALSE(loop.isRunning());
}

TEST_F(RunLoopTest, StopBeforeRunEndsTheNextRunAfterItsPendingWork) {
    bool ran = false;
    main.post([&] { ran = true; });
    loop.stop(3); // a termination signal during start-up
    EXPECT_EQ(loop.run(), 3);
    EXPECT_TRUE(ran);
    main.post([&] { loop.stop(4); }); // the stop was used up: the loop runs normally again
    EXPECT_EQ(loop.run(), 4);
}

TEST_F(RunLoopTest, WorkPostedFromAnotherThreadWakesTheSleepingLoop) {
    auto pool = ThreadPool::make(1, "poster");
    std::atomic<bool> ranOnMain{false};
    main.post([&] {
        // The loop is about to block in epoll; the pool posts a little later.
        pool->post([&] {
            MainExecutor::shared().post([&] {
                ranOnMain = MainExecutor::isMainThread();
                RunLoop::main().stop();
            });
        });
    });
    // The stop above gives no code, and run then returns 0.
    EXPECT_EQ(loop.run(), 0);
    EXPECT_TRUE(ranOnMain);
}

TEST_F(RunLoopTest, WatchesCallTheirHandlerOnTheMainThreadWhileTheLoopRuns) {
    Pipe pipe;
    std::string received;
    auto watch = loop.watch(pipe.read, FdEvents::readable, [&](FdEvents events) {
        EXPECT_TRUE(has(events, FdEvents::readable));
        EXPECT_TRUE(MainExecutor::isMainThread());
        received += pipe.receive(64);
        if (received == "hello") {
            loop.stop(1);
        }
    });
    std::thread writer([&] { pipe.send("hello"); });
    EXPECT_EQ(loop.run(), 1);
    writer.join();
    EXPECT_EQ(received, "hello");
    watch.reset();
    // Without the watch, readable data no longer calls anything.
    pipe.send("more");
    main.post([&] { loop.stop(2); });
    EXPECT_EQ(loop.run(), 2);
}

TEST_F(RunLoopTest, FdSourceDeliversOnItsExecutorAndCallsAgainUntilDrained) {
    Pipe pipe;
    std::vector<std::string> chunks;
    FdSource source(pipe.read, FdEvents::readable, main, [&](FdEvents) {
        EXPECT_TRUE(MainExecutor::isMainThread());
        chunks.push_back(pipe.receive(2)); // read less than is there: the source fires again
    });
    pipe.send("abcdef");
    // Six bytes at two per call need three calls, yet the pipe is written only once: the second
    // and third come from the bytes still unread.
    ASSERT_TRUE(main.runUntil([&] { return chunks.size() >= 3; }, 5s));
    EXPECT_EQ(chunks, (std::vector<std::string>{"ab", "cd", "ef"}));
}

TEST_F(RunLoopTest, FdSourceReportsHangUpAndStopsWhenCancelled) {
    Pipe pipe;
    std::atomic<int> calls{0};
    std::atomic<bool> hangUp{false};
    auto pool = ThreadPool::make(2, "io-handlers");
    FdSource source(pipe.read, FdEvents::readable, *pool, [&](FdEvents events) {
        ++calls;
        if (has(events, FdEvents::hangUp)) {
            hangUp = true;
        }
        pipe.receive(64);
    });
    pipe.send("x");
    pipe.closeWrite();
    ASSERT_TRUE(main.runUntil([&] { return hangUp.load(); }, 5s));
    source.cancel();
    // Counted after cancel has returned: from here on no further call may begin, although the
    // handler runs on other threads.
    int seen = calls.load();
    EXPECT_TRUE(source.isCancelled());
    // A hung-up pipe stays readable for ever: a live source would keep firing.
    main.runUntil([] { return false; }, 20ms);
    EXPECT_EQ(calls.load(), seen);
}

TEST_F(RunLoopTest, FdSourceHandlerMayCancelItsOwnSource) {
    Pipe pipe;
    int calls = 0;
    // Declared empty and assigned afterwards, so that the handler can capture the very variable it
    // cancels.
    FdSource source;
    source = FdSource(pipe.read, FdEvents::readable, main, [&](FdEvents) {
        ++calls;
        // The handler never reads the pipe, so the descriptor stays readable and only this cancel
        // keeps the count at 1.
        source.cancel();
    });
    pipe.send("ping");
    ASSERT_TRUE(main.runUntil([&] { return calls > 0; }, 5s));
    // A condition that never holds turns runUntil into a fixed wait, long enough here for a second
    // call to show up.
    main.runUntil([] { return false; }, 20ms);
    EXPECT_EQ(calls, 1);
}

TEST_F(RunLoopTest, WatchingAnInvalidDescriptorThrows) {
    EXPECT_THROW(FdSource(-1, FdEvents::readable, main, [](FdEvents) {}), std::system_error);
}

} // namespace
