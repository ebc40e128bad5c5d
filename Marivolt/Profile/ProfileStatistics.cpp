/*
 * Sums a profile's totals for one period, weighs them into points and writes out the points range
 * of a tier.
 */
#include "Marivolt/Profile/ProfileStatistics.hpp"

#include "Platform/foundation/NumberFormatter.hpp"

namespace marivolt {

namespace fd = platform::foundation;

std::int64_t ProfileStatistics::points() const {
    // With 2 submissions, 10 downloads, 3 likes, 4 library and 1 favourites entries this gives 100
    // + 50 + 30 + 4 + 1 = 185, still bronze.
    return 50 * submissionCount + 5 * totalDownloads + 10 * totalLikes + libraryCount + favoritesCount;
}

void ProfileStatistics::addPeriodTotals(const std::vector<std::string>& wallpaperNames,
                                        const PeriodStatsRecord::StatsTable& stats) {
    for (const auto& name : wallpaperNames) {
        auto found = stats.find(name);
        if (found == stats.end())
            continue;
        // Adds to what is already there, so a second call with the same table, or a name listed
        // twice, counts twice.
        totalDownloads += found->second.libraryCount;
        totalLikes += found->second.favoritesCount;
    }
}

std::string pointsRangeText(ProfileTier tier, const fd::Locale& locale) {
    fd::NumberFormatter::Settings settings;
    settings.style = fd::NumberFormatter::Style::decimal;
    settings.maximumFractionDigits = 0;
    const fd::NumberFormatter formatter(settings, locale);
    auto format = [&](std::int64_t value) {
        // Falls back to plain ungrouped digits when the formatter gives no text.
        return formatter.string(static_cast<double>(value)).value_or(std::to_string(value));
    };
    const auto lower = format(profile_tier::lowerBound(tier));
    const auto upper = profile_tier::upperBound(tier);
    if (!upper)
        return lower + "+";
    return lower + " \u2013 " + format(*upper);
}

} // namespace marivolt
