/*
 * Raises SIGUSR2 in the test process to check that several sources of one signal each run their
 * handler on the executor, and that the earlier signal action returns once the sources are gone.
 * Signals that cannot be handled must be refused at construction.
 */
#include "Platform/core/MainExecutor.hpp"
#include "Platform/core/SignalSource.hpp"

#include <gtest/gtest.h>

#include <csignal>

using namespace platform::core;
using namespace std::chrono_literals;

namespace {

TEST(SignalSource, EverySourceOfTheSignalRunsOnItsExecutorAndTheOldActionComesBack) {
    auto& main = MainExecutor::shared();
    struct sigaction before {};
    sigaction(SIGUSR2, nullptr, &before);
    int first = 0, second = 0;
    bool onMain = false;
    {
        SignalSource a(SIGUSR2, main, [&] {
            ++first;
            onMain = MainExecutor::isMainThread();
        });
        SignalSource b(SIGUSR2, main, [&] { ++second; });
        raise(SIGUSR2); // to this test process only
        ASSERT_TRUE(main.runUntil([&] { return first == 1 && second == 1; }, 5s));
        EXPECT_TRUE(onMain);
        b.cancel();
        raise(SIGUSR2);
        ASSERT_TRUE(main.runUntil([&] { return first == 2; }, 5s));
        // Gives the cancelled source a little time to show a late call.
        main.runUntil([] { return false; }, 10ms);
        EXPECT_EQ(second, 1);
    }
    struct sigaction after {};
    sigaction(SIGUSR2, nullptr, &after);
    EXPECT_EQ(after.sa_handler, before.sa_handler);
}

TEST(SignalSource, SignalsThatCannotBeCaughtAreRefused) {
    // 0 and NSIG lie just outside the range of signal numbers.
    for (int signal : {SIGKILL, SIGSTOP, 0, NSIG}) {
        EXPECT_THROW(SignalSource(signal, MainExecutor::shared(), [] {}), std::invalid_argument) << signal;
    }
}

} // namespace
