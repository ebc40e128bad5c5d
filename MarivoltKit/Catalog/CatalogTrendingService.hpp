#pragma once

// Trending statistics of the public catalog: which wallpapers grew fastest between statistics
// periods (damped when they trended in the previous weeks), and the latest period's activity
// ranking. Reads "PeriodStats" and "TrendingHistory" records, writes nothing, keeps no state.

#include "MarivoltKit/Records/PeriodStatsRecord.hpp"

#include "Platform/cloud/Database.hpp"
#include "Platform/core/Task.hpp"
#include "Platform/foundation/Date.hpp"

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace marivolt {

// The rules of the trending history: how far back trending lists count and by how much.
namespace TrendingHistoryPolicy {

inline constexpr int lookbackWeeks = 4;

// Each wallpaper's smallest weeks-ago value among the lists holding it (pairs below 1 ignored).
std::map<std::string, int>
mostRecentAppearance(const std::vector<std::pair<int, std::set<std::string>>>& weeks);
// 0.1 one week ago, 0.3 two, 0.65 three or four, 1.0 otherwise (and without an entry).
double multiplier(std::optional<int> weeksAgo);

} // namespace TrendingHistoryPolicy

class CatalogTrendingService {
public:
    using StatsTable = PeriodStatsRecord::StatsTable;

    // Where "now" and the user's calendar come from; empty fields take the process's own (the
    // current time, ICU's default locale and time zone).
    struct Environment {
        std::function<platform::foundation::Date()> now;
        std::string localeID;   // e.g. "en_US", "de_DE"
        std::string timeZoneID; // e.g. "America/New_York"
    };

    struct PeriodDescriptor {
        std::string identifier;
        platform::foundation::Date date;
        bool operator==(const PeriodDescriptor&) const = default;
    };
    struct Signal {
        std::string marivoltID;
        std::int64_t rawDelta = 0;
        double absolute = 0;
        double acceleration = 0;
        double freshness = 0;
    };
    struct Candidate {
        std::string marivoltID;
        std::int64_t rawDelta = 0;
        double effectiveScore = 0;
    };
    struct PeriodSelection {
        std::string current;
        std::string previous;
        std::optional<std::string> beforePrevious;
        bool operator==(const PeriodSelection&) const = default;
    };

    const double rollingWindow = 604800;
    const double absoluteGrowthWeight = 0.15;
    const double accelerationWeight = 0.45;
    const double freshnessWeight = 0.4;
    const double freshnessBaselineStabilizer = 25;
    const double freshnessBaselineExponent = 0.55;

    // The shared manager's public database.
    CatalogTrendingService();
    explicit CatalogTrendingService(platform::cloud::Database& database, Environment environment = {});

    // The database the statistics are read from.
    platform::cloud::Database& database() const { return *database_; }

    // Trending wallpaper record names, best first. No current period: the periods are chosen
    // from the statistics records; no comparison period: the week before now.
    platform::core::Task<std::vector<std::string>>
    trendingMarivoltIDs(std::optional<std::string> currentPeriod,
                        std::optional<std::string> comparisonPeriod);
    // The latest period's wallpapers by activity (activity 0 included).
    platform::core::Task<std::vector<std::string>> latestPeriodRanking();

    // "%04d-W%02d" of the week `weeksAgo` weeks before now in the user's calendar.
    std::string periodIdentifier(int weeksAgo = 0) const;

    // ---- the pure steps, public so that they can be checked on their own ---------------------

    // The record "trending-history-%04d-W%02d" of the ISO 8601 (UTC) week `weeksAgo` weeks before
    // `date`.
    static platform::cloud::RecordID trendingHistoryRecordID(int weeksAgo,
                                                             platform::foundation::Date relativeTo);
    // An identifier read as a day ("2025-02-12") or an ISO week ("2025-W07"), at 00:00 UTC.
    static std::optional<platform::foundation::Date> periodDate(std::string_view fromDay);
    static std::optional<platform::foundation::Date> periodDateFromWeek(std::string_view identifier);
    // A statistics record's descriptor: the name without "period-", dated by the identifier, the
    // creation date or the distant past.
    static PeriodDescriptor descriptor(const std::string& recordName,
                                       std::optional<platform::foundation::Date> creationDate);
    // Latest first; equal dates by the greater identifier first.
    static void sortDescriptors(std::vector<PeriodDescriptor>& descriptors);
    // The automatic choice of periods over sorted descriptors; `fallbackPrevious` stands in when
    // no earlier period qualifies.
    std::optional<PeriodSelection> choosePeriods(const std::vector<PeriodDescriptor>& descriptors,
                                                 const std::string& fallbackPrevious) const;
    std::vector<Candidate> rankCandidates(const StatsTable& current, const StatsTable& previous,
                                          const StatsTable* beforePrevious,
                                          const std::map<std::string, int>& history) const;
    static std::vector<std::string> orderByActivity(const StatsTable& stats);
    // libraryCount + 2 × favoritesCount (saturating).
    static std::int64_t activity(const MarivoltStats& stats);

private:
    platform::core::Task<std::optional<PeriodSelection>>
    resolvePeriods(const std::optional<std::string>& currentPeriod,
                   const std::optional<std::string>& comparisonPeriod);
    platform::core::Task<std::vector<PeriodDescriptor>> fetchPeriodDescriptors();
    platform::core::Task<std::optional<std::string>> latestPeriodIdentifier();
    platform::core::Task<StatsTable> fetchPeriodStats(const std::string& identifier);
    platform::core::Task<std::map<std::string, int>>
    fetchTrendingHistory(platform::foundation::Date relativeTo);
    platform::foundation::Date now() const;

    platform::cloud::Database* database_;
    Environment environment_;
};

} // namespace marivolt
