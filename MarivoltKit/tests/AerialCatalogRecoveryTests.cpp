// The catalog recovery's memory on the manual clock: the cache per URL, the 60-second cooldown of
// a failed URL, another URL at once, a success clearing a failure, a cancelled download leaving
// none, and the diagnostic step of each path.
#include "MarivoltKit/Aerials/AerialError.hpp"
#include "MarivoltKit/Aerials/ModernAerialCatalogRecovery.hpp"
#include "Platform/core/ThreadPool.hpp"

#include <gtest/gtest.h>

#include <atomic>

using namespace marivolt;
using platform::foundation::Data;
using platform::foundation::URL;
using Step = AerialRecoveryFailureDiagnostics::Step;

namespace {

// parse gives an optional that is dereferenced unchecked, so these literals must stay valid URLs.
// The two differ only in the last digit of the file name, which the fake catalog text repeats, so
// a result shows which URL it came from.
const URL u = *URL::parse("https://host.example/a/resources-1-1-1.tar");
const URL v = *URL::parse("https://host.example/a/resources-1-1-2.tar");

// GoogleTest builds a new fixture for each test, so the cache, the remembered failure, the clock
// and the request list start fresh.
class AerialCatalogRecoveryTest : public ::testing::Test {
protected:
    platform::core::ManualClock clock;
    ModernAerialCatalogRecovery recovery;
    Step step = Step::validation;
    // Filled by the fetch on a pool thread without a lock; the tests read it only after recover
    // has waited for the task.
    std::vector<std::string> requests;
    bool failNext = false;
    bool cancelNext = false;
    platform::core::TaskHandle<Data> running;
    std::atomic<bool> started{false};

    // The lambda is a coroutine because of its co_return, so both throws surface through the task
    // and not at the call. Each request is logged first, so failed and cancelled downloads count
    // too. Either flag is cleared on use and affects one download.
    ModernAerialCatalogRecovery::Fetch fetch() {
        return [this](URL url) -> platform::core::Task<Data> {
            requests.push_back(url.absoluteString());
            if (cancelNext) {
                cancelNext = false;
                // The pool may get here before spawn's result has been assigned to running;
                // cancelling earlier would touch a handle still being written.
                while (!started) {
                    std::this_thread::yield();
                }
                running.cancel();
                throw platform::core::CancellationError();
            }
            if (failNext) {
                failNext = false;
                throw std::runtime_error("transport failed");
            }
            co_return Data::fromString("catalog of " + url.lastPathComponent());
        };
    }

    // The catalog, or the failure's text.
    std::string recover(const URL& url) {
        // Must be reset before spawning: left true by an earlier call, it would let a cancelling
        // fetch through too soon.
        started = false;
        running = platform::core::spawn(platform::core::ThreadPool::shared(),
                                        recovery.recover(url, step, clock, fetch()));
        started = true;
        EXPECT_TRUE(running.wait(std::chrono::seconds(10)));
        // result rethrows the task's error. AerialError is caught ahead of std::exception because
        // reason gives the bare text, while what can put a prefix such as "Invalid manifest: "
        // before it.
        try {
            return running.result().toString();
        } catch (const AerialError& error) {
            return "error: " + error.reason();
        } catch (const platform::core::CancellationError&) {
            return "cancelled";
        } catch (const std::exception& error) {
            return std::string("error: ") + error.what();
        }
    }
};

const std::string cooling = "error: Apple's catalog download failed recently; waiting before retrying";

} // namespace

TEST_F(AerialCatalogRecoveryTest, ASecondRecoveryOfTheSameURLUsesTheCache) {
    EXPECT_EQ(recover(u), "catalog of resources-1-1-1.tar");
    EXPECT_EQ(step, Step::catalogResolution);
    // Reset so that the next check proves a cache hit sets the step as well.
    step = Step::validation;
    EXPECT_EQ(recover(u), "catalog of resources-1-1-1.tar");
    EXPECT_EQ(step, Step::catalogResolution);
    EXPECT_EQ(requests.size(), 1u);
    EXPECT_EQ(recovery.cachedData(u), Data::fromString("catalog of resources-1-1-1.tar"));
    EXPECT_EQ(recovery.cachedData(v), std::nullopt);

    // Another advertised URL is downloaded; after its success the cache holds only it.
    EXPECT_EQ(recover(v), "catalog of resources-1-1-2.tar");
    EXPECT_EQ(requests.size(), 2u);
    EXPECT_EQ(recovery.cachedData(u), std::nullopt);
    ASSERT_TRUE(recovery.cached);
    EXPECT_EQ(recovery.cached->url, v);
}

TEST_F(AerialCatalogRecoveryTest, AFailedURLCoolsDownForSixtySeconds) {
    failNext = true;
    EXPECT_EQ(recover(u), "error: transport failed");
    EXPECT_EQ(step, Step::catalogDownload);
    ASSERT_TRUE(recovery.failure);
    EXPECT_EQ(recovery.failure->date, clock.wallNow());

    clock.advance(std::chrono::seconds(59));
    EXPECT_EQ(recover(u), cooling);
    EXPECT_EQ(step, Step::downloadCooldown);
    EXPECT_EQ(requests.size(), 1u);

    // Another URL is never delayed by u's failure; its success clears the failure.
    failNext = false;
    EXPECT_EQ(recover(v), "catalog of resources-1-1-2.tar");
    EXPECT_FALSE(recovery.failure);
    // Still only 59 seconds after u failed, yet it is downloaded as request three, because v's
    // success removed the failure.
    EXPECT_EQ(recover(u), "catalog of resources-1-1-1.tar");
    EXPECT_EQ(requests.size(), 3u);
}

TEST_F(AerialCatalogRecoveryTest, TheCooldownEndsAtSixtySecondsAndAFailureKeepsTheCache) {
    EXPECT_EQ(recover(v), "catalog of resources-1-1-2.tar");
    failNext = true;
    EXPECT_EQ(recover(u), "error: transport failed");
    EXPECT_TRUE(recovery.cachedData(v)); // a failure leaves the cache as it was
    // Exactly 60 seconds is already enough, while 59 in the test above is not.
    clock.advance(std::chrono::seconds(60));
    EXPECT_EQ(recover(u), "catalog of resources-1-1-1.tar");
    EXPECT_EQ(requests.size(), 3u);
}

TEST_F(AerialCatalogRecoveryTest, ACancelledDownloadLeavesNoFailure) {
    cancelNext = true;
    EXPECT_EQ(recover(u), "cancelled");
    EXPECT_FALSE(recovery.failure);
    EXPECT_FALSE(recovery.cached);
    // The clock has not moved, so a recorded failure would have produced the cooldown text here.
    EXPECT_EQ(recover(u), "catalog of resources-1-1-1.tar");
    EXPECT_EQ(requests.size(), 2u);
}
