/*
 * Checks that a stored period is served for just under an hour and that this hour follows elapsed
 * time, not the wall clock. The cache's methods are tasks, so the helpers run them on the shared
 * thread pool and wait for them, while a manual clock replaces real waiting.
 */
#include "Marivolt/Profile/StatsPeriodCache.hpp"

#include "Platform/core/ThreadPool.hpp"

#include <gtest/gtest.h>

namespace marivolt {
namespace {

namespace core = platform::core;
using namespace std::chrono_literals;

// A wait of over five seconds is recorded as a failure but does not end the test, as EXPECT does
// not return.
template <class T> T awaitResult(core::Task<T> task) {
    auto handle = core::spawn(core::ThreadPool::shared(), std::move(task));
    EXPECT_TRUE(handle.wait(5s));
    return handle.result();
}

void awaitDone(core::Task<void> task) {
    auto handle = core::spawn(core::ThreadPool::shared(), std::move(task));
    EXPECT_TRUE(handle.wait(5s));
    handle.result();
}

class StatsPeriodCacheTests : public ::testing::Test {
protected:
    void store() {
        auto record =
            platform::cloud::Record::make("PeriodStats", platform::cloud::RecordID("period-2026-W52"));
        auto map = std::make_shared<const StatsPeriodCache::StatsMap>(
            StatsPeriodCache::StatsMap{{"w1", MarivoltStats{10, 1}}});
        awaitDone(cache.set(record, map));
    }
    // Must stay above the cache, which is constructed from it and reads it afterwards.
    core::ManualClock clock;
    StatsPeriodCache cache{clock};
};

TEST_F(StatsPeriodCacheTests, AnEntryIsFreshForJustUnderAnHour) {
    EXPECT_FALSE(awaitResult(cache.get()));
    store();
    clock.advance(3599s);
    auto entry = awaitResult(cache.get());
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->period->recordID().recordName, "period-2026-W52");
    EXPECT_EQ(entry->statsMap->at("w1").libraryCount, 10);
    // This makes exactly 3600 seconds, and at that point the entry has already expired.
    clock.advance(1s);
    EXPECT_FALSE(awaitResult(cache.get()));
    // A new store replaces the stale entry and starts its hour again.
    store();
    EXPECT_TRUE(awaitResult(cache.get()));
}

TEST_F(StatsPeriodCacheTests, MovingTheWallClockChangesNothing) {
    store();
    // Set back by three days: the entry still expires an hour after it was stored.
    clock.setWallTime(clock.wallNow() - 72h);
    clock.advance(1800s);
    EXPECT_TRUE(awaitResult(cache.get()));
    clock.advance(1800s);
    EXPECT_FALSE(awaitResult(cache.get()));
    // Set forward: a fresh entry stays fresh.
    store();
    clock.setWallTime(clock.wallNow() + 72h);
    EXPECT_TRUE(awaitResult(cache.get()));
}

} // namespace
} // namespace marivolt
