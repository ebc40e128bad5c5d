/*
 * Checks where an exception goes when posted work or a spawned task lets it out. The fixture
 * installs a process-wide handler that turns each escaped error into its message, and the tests
 * compare that list with the work that still ran. Posted jobs report as they throw, whereas a
 * task's error counts as escaped only when its last handle goes unread. Manual time and explicit
 * drains of the main executor fix the order of the reports.
 */
#include "Platform/core/EscapedExceptions.hpp"
#include "Platform/core/SerialExecutor.hpp"
#include "Platform/core/Task.hpp"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

using namespace platform::core;
using namespace std::chrono_literals;

namespace {

// An exception_ptr gives no direct access to its exception, so it is thrown again and caught by
// type. The pointer must not be null; anything not derived from std::exception yields "?".
std::string reasonOf(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "?";
    }
}

// A handler that collects the reasons of what escaped.
class EscapedExceptionsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The handler captures the fixture, so TearDown has to uninstall it before the fixture is
        // destroyed.
        setEscapedExceptionHandler(
            [this](const std::exception_ptr& error) { escaped.push_back(reasonOf(error)); });
    }
    void TearDown() override {
        setEscapedExceptionHandler(nullptr);
        main.runUntilIdle();
    }
    MainExecutor& main = MainExecutor::shared();
    ManualClock clock;
    std::vector<std::string> escaped;
};

TEST_F(EscapedExceptionsTest, MainExecutorWorkThatThrowsIsHandedOnAndTheQueueGoesOn) {
    std::vector<std::string> ran;
    auto serial = SerialExecutor::make("escaped", main);
    main.post([] { throw std::runtime_error("job"); });
    main.post([&] { ran.push_back("after job"); });
    postAfter(
        main, 1s, [] { throw std::runtime_error("timer"); }, clock);
    auto repeating = postRepeating(
        main, 1s, [&] { ran.push_back("tick"); }, clock);
    serial->post([] { throw std::runtime_error("serial"); });
    serial->post([&] { ran.push_back("after serial"); });

    main.runUntilIdle();
    // The one-shot timer is due at 1 s and the repeating one at 1 s and 2 s, so this step adds one
    // "timer" error and two ticks, the first of them despite the throw.
    clock.advance(2s);
    repeating.cancel();

    EXPECT_EQ(escaped, (std::vector<std::string>{"job", "serial", "timer"}));
    EXPECT_EQ(ran, (std::vector<std::string>{"after job", "after serial", "tick", "tick"}));
}

TEST_F(EscapedExceptionsTest, WithoutAHandlerTheExceptionStillReachesTheDrain) {
    setEscapedExceptionHandler(nullptr);
    bool later = false;
    main.post([] { throw std::runtime_error("job"); });
    main.post([&] { later = true; });
    // The throw leaves the drain at once with the second job still queued; the next drain picks it
    // up.
    EXPECT_THROW(main.runUntilIdle(), std::runtime_error);
    EXPECT_FALSE(later) << "the rest stays queued";
    main.runUntilIdle();
    EXPECT_TRUE(later);
}

TEST_F(EscapedExceptionsTest, OnlyTaskErrorsThatNobodyReadsEscape) {
    auto fails = [](std::string reason) {
        return [reason]() -> Task<void> {
            co_await resumeOnMain();
            throw std::runtime_error(reason);
        };
    };
    // The returned handle is discarded here, so nobody can read the error once the task fails.
    spawnOnMain(fails("dropped handle"));
    auto read = spawnOnMain(fails("read by result"));
    auto awaited = spawnOnMain(fails("awaited"));
    auto waiter = spawnOnMain([awaited]() -> Task<void> {
        try {
            co_await awaited.value();
        } catch (const std::runtime_error&) {
        }
    });
    auto kept = spawnOnMain(fails("handle still held"));
    auto cancelled = spawnOnMain([this]() -> Task<void> { co_await sleepFor(10s, clock); });
    cancelled.cancel();
    auto succeeded = spawnOnMain([]() -> Task<int> { co_return 1; });
    main.runUntilIdle();

    EXPECT_THROW(read.result(), std::runtime_error);
    // Each handle goes for a different reason that must not count as an escape: result() threw the
    // error to the caller, another task awaited it, the waiter caught it, the task was cancelled,
    // or there was no error. Only the dropped one is listed so far, since kept still has its
    // handle.
    read = {};
    awaited = {};
    waiter = {};
    cancelled = {};
    succeeded = {};
    EXPECT_EQ(escaped, (std::vector<std::string>{"dropped handle"}));

    kept = {};
    EXPECT_EQ(escaped, (std::vector<std::string>{"dropped handle", "handle still held"}))
        << "an unread error escapes when its last handle goes";
}

} // namespace
