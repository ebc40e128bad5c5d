/*
 * Keeps one record and its map with the time they were stored, and hands them out only while that
 * time is recent enough. Both members first move to the serial executor, so a reader never meets a
 * half-replaced entry.
 */
#include "Marivolt/Profile/StatsPeriodCache.hpp"

#include "Platform/core/Executor.hpp"

namespace marivolt {

namespace core = platform::core;

StatsPeriodCache::StatsPeriodCache(core::Clock& clock)
    : clock_(&clock), executor_(core::SerialExecutor::make("StatsPeriodCache")) {}

StatsPeriodCache& StatsPeriodCache::shared() {
    static StatsPeriodCache cache;
    return cache;
}

core::Task<std::optional<StatsPeriodCache::Entry>> StatsPeriodCache::get() {
    co_await core::resumeOn(*executor_);
    std::optional<Entry> answer;
    // The comparison is strict: an entry aged exactly 3600 s is already stale.
    if (cacheDate_ && clock_->now() - *cacheDate_ < kCacheDuration && cachedPeriod_ && cachedStatsMap_)
        answer = Entry{cachedPeriod_, cachedStatsMap_};
    co_return answer;
}

core::Task<void> StatsPeriodCache::set(platform::cloud::RecordPtr period,
                                       std::shared_ptr<const StatsMap> statsMap) {
    co_await core::resumeOn(*executor_);
    cachedPeriod_ = std::move(period);
    cachedStatsMap_ = std::move(statsMap);
    cacheDate_ = clock_->now();
}

} // namespace marivolt
