#pragma once

#include "MarivoltKit/Records/PeriodStatsRecord.hpp"
#include "Platform/cloud/Record.hpp"
#include "Platform/core/Clock.hpp"
#include "Platform/core/SerialExecutor.hpp"
#include "Platform/core/Task.hpp"

#include <chrono>
#include <memory>
#include <optional>

namespace marivolt {

// The newest period statistics record and its decoded per-wallpaper map, shared by every profile
// screen of the process for an hour. Its state is touched only on its own serial executor; the
// members hop there and back to the caller's executor.
//
// The age of an entry is measured on the monotonic clock, so an hour is an hour even when the
// wall clock is set back or forward meanwhile.
class StatsPeriodCache {
public:
    using StatsMap = PeriodStatsRecord::StatsTable;
    struct Entry {
        platform::cloud::RecordPtr period;
        std::shared_ptr<const StatsMap> statsMap;
    };

    static constexpr std::chrono::seconds kCacheDuration{3600};

    // The clock must outlive the cache.
    explicit StatsPeriodCache(platform::core::Clock& clock = platform::core::defaultClock());

    // The process's one cache, made on first use over the default clock.
    static StatsPeriodCache& shared();

    // The stored entry while it is younger than an hour; nothing otherwise (a stale entry stays
    // until the next set() replaces it).
    platform::core::Task<std::optional<Entry>> get();
    // Stores the record and the map, stamped with the current time, replacing the previous entry.
    platform::core::Task<void> set(platform::cloud::RecordPtr period,
                                   std::shared_ptr<const StatsMap> statsMap);

private:
    platform::core::Clock* clock_;
    std::shared_ptr<platform::core::SerialExecutor> executor_;
    // Touched only on executor_.
    platform::cloud::RecordPtr cachedPeriod_;
    std::shared_ptr<const StatsMap> cachedStatsMap_;
    std::optional<platform::core::Clock::TimePoint> cacheDate_;
};

} // namespace marivolt
