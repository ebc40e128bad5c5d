// The operation bridge under a three-way race; also built with ThreadSanitizer (MarivoltKitTsanTests).

#include "MarivoltKit/Cloud/CloudKitError.hpp"
#include "MarivoltKit/Cloud/CloudKitOperationBridge.hpp"

#include "Platform/core/Task.hpp"
#include "Platform/core/ThreadPool.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace marivolt;
using namespace std::chrono_literals;
namespace cloud = platform::cloud;
namespace core = platform::core;
using Bridge = CloudKitOperationBridge<void>;

namespace {

// The values index the wins array, so their order and number must match it.
enum class Winner { none, completion, failure, cancellation };

TEST(CloudKitBridgeConcurrencyTests, CompletionFailureAndCancellationRacingDeliverExactlyOneResult) {
    // One round meets only one interleaving, so the race is repeated many times.
    constexpr int kRounds = 300;
    int wins[4] = {0, 0, 0, 0};
    for (int round = 0; round < kRounds; ++round) {
        auto bridge = std::make_shared<Bridge>();
        auto operation = std::make_shared<cloud::FetchRecordsOperation>(std::vector<cloud::RecordID>{});
        std::atomic<int> decided{0};
        std::atomic<Winner> winner{Winner::none};
        // Counts claims apart from storing the winner: with two successful calls the winner would
        // merely be overwritten, but the count would show 2.
        auto claim = [&](bool won, Winner who) {
            if (won) {
                decided.fetch_add(1);
                winner.store(who);
            }
        };
        // Holds the racers back until begin has returned, so they contend as closely together as
        // possible.
        std::atomic<bool> go{false};
        std::vector<std::thread> racers;
        core::TaskHandle<void> handle;
        std::atomic<bool> handleReady{false};

        // The three racers start once the operation is running (inside addOperation).
        auto start = [&](Bridge::Operation) {
            racers.emplace_back([&] {
                while (!go.load())
                    std::this_thread::yield();
                claim(bridge->finish(Bridge::Result::success(), false), Winner::completion);
            });
            racers.emplace_back([&] {
                while (!go.load())
                    std::this_thread::yield();
                auto error = std::make_exception_ptr(CloudKitError(CloudKitError::Kind::recordNotFound));
                claim(bridge->finish(Bridge::Result::failure(error), true), Winner::failure);
            });
            racers.emplace_back([&] {
                // The handle is assigned on the test's thread while the body may already run on a
                // pool thread. Waiting for the second flag keeps this racer from using it too
                // early.
                while (!go.load() || !handleReady.load())
                    std::this_thread::yield();
                handle.cancel();
            });
        };
        auto body = [&](core::Continuation<void> continuation) {
            // Registered before begin, so a cancellation of the task can reach the bridge from
            // then on.
            continuation.onCancel([&] { claim(bridge->cancel(), Winner::cancellation); });
            bridge->begin(operation, continuation, start);
            // By now the three threads have been created, and the vector is not changed again
            // until they are joined.
            go.store(true);
        };
        auto task = [&]() -> core::Task<void> { co_await core::withContinuation<void>(body); };
        handle = core::spawn(core::ThreadPool::shared(), task);
        handleReady.store(true);
        ASSERT_TRUE(handle.wait(10s));
        // Losing racers may still be in their calls after the task has ended, and they use this
        // round's locals. They must be joined before the counters are read.
        for (auto& racer : racers)
            racer.join();

        ASSERT_EQ(decided.load(), 1) << "round " << round;
        auto who = winner.load();
        ++wins[static_cast<int>(who)];
        // The flag passed to finish matters here: the failure asks for the operation to be
        // cancelled, the completion does not.
        EXPECT_EQ(operation->isCancelled(), who != Winner::completion) << "round " << round;
        try {
            handle.result();
            // Reached only when result() did not throw, which only a completion allows.
            EXPECT_EQ(who, Winner::completion);
        } catch (const CloudKitError& error) {
            EXPECT_EQ(error.kind(), who == Winner::failure ? CloudKitError::Kind::recordNotFound
                                                           : CloudKitError::Kind::cancelled)
                << "round " << round;
        }
    }
    // Slot 0 stands for a round without a winner. How the other wins are shared out depends on
    // scheduling and is not tested.
    EXPECT_EQ(wins[0], 0);
}

} // namespace
