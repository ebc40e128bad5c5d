#pragma once

#include "Marivolt/Profile/ProfileTier.hpp"
#include "MarivoltKit/Records/PeriodStatsRecord.hpp"
#include "Platform/foundation/Locale.hpp"

#include <cstdint>
#include <string>
#include <vector>

namespace marivolt {

// A profile's totals and points: likes and downloads of its published wallpapers over one period,
// its library and favourites counts, and the points they earn.
struct ProfileStatistics {
    std::int64_t submissionCount = 0;
    std::int64_t totalDownloads = 0;
    std::int64_t totalLikes = 0;
    std::int64_t libraryCount = 0;
    std::int64_t favoritesCount = 0;

    bool operator==(const ProfileStatistics&) const = default;

    // 50 per submission, 5 per download, 10 per like, 1 per library and favourites entry.
    std::int64_t points() const;
    ProfileTier tier() const { return profile_tier::fromPoints(points()); }

    // Adds the period's library count (downloads) and favourites count (likes) of every wallpaper
    // record name in `wallpaperNames`; a name without an entry adds nothing.
    void addPeriodTotals(const std::vector<std::string>& wallpaperNames,
                         const PeriodStatsRecord::StatsTable& stats);
};

// The points range of a tier in the locale's grouped whole numbers: "1,200 – 2,999", "3,000+".
std::string
pointsRangeText(ProfileTier tier,
                const platform::foundation::Locale& locale = platform::foundation::Locale::current());

} // namespace marivolt
