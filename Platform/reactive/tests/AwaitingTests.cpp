/*
 * Checks how a coroutine on the main executor waits for a publisher's first value, and how that
 * wait ends without one. The tests spawn a task, drain the executor with runUntilIdle and only
 * then look at the handle, so each step has taken effect before it is checked.
 */
#include "Platform/reactive/Reactive.hpp"

#include <gtest/gtest.h>

using namespace platform::reactive;
using namespace std::chrono_literals;
namespace core = platform::core;

namespace {

TEST(Awaiting, FirstValueWaitsForAMatchingValueAndThenUnsubscribes) {
    auto& main = core::MainExecutor::shared();
    Published<int> progress{0};
    auto handle = core::spawnOnMain([&]() -> core::Task<int> {
        co_return co_await firstValue(progress.publisher(), [](int v) { return v >= 100; });
    });
    main.runUntilIdle();
    progress = 50;
    main.runUntilIdle();
    // Neither the initial 0 nor 50 satisfies the predicate, so the task is still suspended.
    EXPECT_FALSE(handle.isDone());
    progress = 100;
    main.runUntilIdle();
    EXPECT_EQ(handle.result(), 100);
    progress = 120; // no one listens any more
    // Without a predicate the current value is enough, so this wait ends with 120 and no further
    // assignment.
    auto current =
        core::spawnOnMain([&]() -> core::Task<int> { co_return co_await firstValue(progress.publisher()); });
    main.runUntilIdle();
    EXPECT_EQ(current.result(), 120);
}

TEST(Awaiting, FirstValueThrowsForFailureEmptyAndCancellation) {
    auto& main = core::MainExecutor::shared();
    auto failed = core::spawnOnMain([]() -> core::Task<int> {
        co_return co_await firstValue(Fail<int>(std::make_exception_ptr(std::runtime_error("offline"))));
    });
    auto empty = core::spawnOnMain([]() -> core::Task<int> { co_return co_await firstValue(Empty<int>()); });
    PassthroughSubject<int> never;
    auto waiting = core::spawnOnMain(
        [&]() -> core::Task<int> { co_return co_await firstValue(never.eraseToAnyPublisher()); });
    main.runUntilIdle();
    EXPECT_THROW(failed.result(), std::runtime_error);
    EXPECT_THROW(empty.result(), NoValueError);
    // The count falling from 1 to 0 shows that cancelling the task also gives up its subscription.
    EXPECT_EQ(never.subscriberCount(), 1u);
    waiting.cancel();
    main.runUntilIdle();
    EXPECT_THROW(waiting.result(), core::CancellationError);
    EXPECT_EQ(never.subscriberCount(), 0u);
}

} // namespace
