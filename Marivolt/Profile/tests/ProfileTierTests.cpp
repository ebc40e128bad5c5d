/*
 * Checks how points map to tiers, the colours and range texts a tier gives, and the points that
 * ProfileStatistics earns. Several tests walk pt::allCases and use pt::rawValue as an index into a
 * table of expected values, so those tables must run from bronze to diamond. The last test joins
 * the two halves: counts and period totals become points, and the points become a tier.
 */
#include "Marivolt/Profile/ProfileStatistics.hpp"
#include "Marivolt/Profile/ProfileTier.hpp"

#include <gtest/gtest.h>

namespace marivolt {
namespace {

namespace pt = profile_tier;
using platform::graphics::Color;

// Bounds are tested in pairs, the last value of one tier beside the first of the next: 199 is
// still bronze and 200 is already silver.
TEST(ProfileTierTests, PointsMapToTiersWithEachLowerBoundInTheHigherTier) {
    const struct {
        std::int64_t points;
        ProfileTier tier;
    } cases[] = {
        {0, ProfileTier::bronze},        {199, ProfileTier::bronze},    {200, ProfileTier::silver},
        {599, ProfileTier::silver},      {600, ProfileTier::gold},      {1199, ProfileTier::gold},
        {1200, ProfileTier::platinum},   {2999, ProfileTier::platinum}, {3000, ProfileTier::diamond},
        {1000000, ProfileTier::diamond},
    };
    for (const auto& c : cases)
        EXPECT_EQ(pt::fromPoints(c.points), c.tier) << c.points;
    // The bounds a tier reports agree with the mapping on both sides of them.
    for (auto tier : pt::allCases) {
        EXPECT_EQ(pt::fromPoints(pt::lowerBound(tier)), tier);
        // A tier without an upper bound skips this block. Diamond depends on that: its raw value
        // plus one is 5, for which fromRawValue gives an empty optional that must not be
        // dereferenced.
        if (auto upper = pt::upperBound(tier)) {
            EXPECT_EQ(pt::fromPoints(*upper), tier);
            EXPECT_EQ(pt::fromPoints(*upper + 1), *pt::fromRawValue(pt::rawValue(tier) + 1));
        }
    }
}

TEST(ProfileTierTests, RawValuesAreTheCaseOrderAndNothingOutside) {
    for (int raw = 0; raw < 5; ++raw) {
        // ASSERT ends the test here, before the next line would dereference an empty optional.
        ASSERT_TRUE(pt::fromRawValue(raw));
        EXPECT_EQ(*pt::fromRawValue(raw), pt::allCases[static_cast<std::size_t>(raw)]);
        EXPECT_EQ(pt::rawValue(pt::allCases[static_cast<std::size_t>(raw)]), raw);
    }
    EXPECT_FALSE(pt::fromRawValue(5));
    EXPECT_FALSE(pt::fromRawValue(-1));
    const char* titles[] = {"Bronze", "Silver", "Gold", "Platinum", "Diamond"};
    for (auto tier : pt::allCases)
        EXPECT_STREQ(pt::titleKey(tier), titles[pt::rawValue(tier)]);
}

TEST(ProfileTierTests, ColourListsKeepTheirRelations) {
    const struct {
        ProfileTier tier;
        std::size_t gradientCount;
    } cases[] = {{ProfileTier::bronze, 2},
                 {ProfileTier::silver, 2},
                 {ProfileTier::gold, 3},
                 {ProfileTier::platinum, 3},
                 {ProfileTier::diamond, 5}};
    for (const auto& c : cases) {
        SCOPED_TRACE(pt::titleKey(c.tier));
        const auto gradient = pt::gradientColors(c.tier);
        const auto three = pt::threeStopColors(c.tier);
        EXPECT_EQ(gradient.size(), c.gradientCount);
        ASSERT_GE(three.size(), 3u);
        // Diamond has an accent list of its own. Its three stops equal that list and differ from
        // the first three of its five gradient colours.
        if (c.tier == ProfileTier::diamond) {
            EXPECT_EQ(pt::accentColors(c.tier).size(), 3u);
            EXPECT_EQ(three, pt::accentColors(c.tier));
            EXPECT_NE(three, std::vector<Color>(gradient.begin(), gradient.begin() + 3));
        } else {
            EXPECT_EQ(pt::accentColors(c.tier), gradient);
            EXPECT_EQ(three.size(), 3u);
            EXPECT_EQ(three[0], gradient[0]);
            EXPECT_EQ(three[1], gradient[1]);
            // With two colours, 2 % 2 is 0 and the first colour comes back as the third stop; with
            // three, 2 % 3 is 2, the last colour.
            EXPECT_EQ(three[2], gradient[2 % gradient.size()]);
        }
    }
    EXPECT_EQ(pt::gradientColors(ProfileTier::bronze)[0], Color::sRGB(0.72, 0.45, 0.20));
    EXPECT_EQ(pt::gradientColors(ProfileTier::diamond)[4], Color::sRGB(0.50, 0.90, 0.70));
    EXPECT_EQ(pt::accentColors(ProfileTier::diamond)[1], Color::sRGB(0.70, 0.55, 0.90));
}

// Separators appear from four digits on, and the top tier, having no end, is written with a plus
// sign.
TEST(ProfileTierTests, RangeTextsGroupDigitsAsTheLocaleDoes) {
    const struct {
        const char* locale;
        const char* texts[5];
    } cases[] = {
        {"en_US", {"0 \u2013 199", "200 \u2013 599", "600 \u2013 1,199", "1,200 \u2013 2,999", "3,000+"}},
        {"de_DE", {"0 \u2013 199", "200 \u2013 599", "600 \u2013 1.199", "1.200 \u2013 2.999", "3.000+"}},
    };
    for (const auto& c : cases)
        for (auto tier : pt::allCases)
            EXPECT_EQ(pointsRangeText(tier, platform::foundation::Locale(c.locale)),
                      c.texts[pt::rawValue(tier)])
                << c.locale;
}

TEST(ProfileTierTests, PointsWeighEachTermAndSumOnlyPublishedEntries) {
    // Two submissions, three library entries, four favourites; two published wallpapers with
    // period entries, one without, and an entry of somebody else's wallpaper.
    PeriodStatsRecord::StatsTable stats{{"w1", {10, 1}}, {"w2", {0, 5}}, {"other", {1000, 1000}}};
    ProfileStatistics statistics;
    statistics.submissionCount = 2;
    statistics.libraryCount = 3;
    statistics.favoritesCount = 4;
    // w1 brings 10 downloads and 1 like, w2 brings 5 likes. "unlisted" has no entry and adds
    // nothing, and "other" is not among the ids, so its thousands stay out.
    statistics.addPeriodTotals({"w1", "w2", "unlisted"}, stats);
    EXPECT_EQ(statistics.totalDownloads, 10);
    EXPECT_EQ(statistics.totalLikes, 6);
    // A download weighs 5 and a like 10: 107 for the three counts, plus 50, plus 60, is 217,
    // inside silver's 200 to 599.
    EXPECT_EQ(statistics.points(), 217);
    EXPECT_EQ(statistics.tier(), ProfileTier::silver);

    ProfileStatistics none = statistics;
    none.totalDownloads = 0;
    none.totalLikes = 0;
    none.addPeriodTotals({}, stats);
    EXPECT_EQ(none.points(), 107);
}

} // namespace
} // namespace marivolt
