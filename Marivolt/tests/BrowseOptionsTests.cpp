// The browse screen's sort options and colour filters.
#include "Marivolt/Browse/BrowseSortOption.hpp"
#include "Marivolt/Browse/FilterColor.hpp"
#include "Platform/foundation/Json.hpp"

#include <gtest/gtest.h>

using marivolt::BrowseSortOption;
using marivolt::FilterColor;
using platform::foundation::Json;

TEST(BrowseSortOptionTest, TheFiveOptions) {
    // One row holds everything expected of an option. The raw value and the title are separate on
    // purpose: popularThisWeek has the raw value "Most Popular (This Week)" but the title
    // "Trending".
    struct Case {
        BrowseSortOption option;
        const char* raw;
        const char* title;
        const char* analytics;
        const char* sortKey;
        bool trending;
        bool identifierList;
    };
    // Row order counts, because row i is compared with allCases()[i].
    const std::vector<Case> cases{
        {BrowseSortOption::mostRecent, "Most Recent", "Most Recent", "most_recent", "creationDate", false,
         false},
        {BrowseSortOption::mostPopular, "Most Popular (All Time)", "Most Popular", "popular_all_time",
         "popularityScore", false, false},
        {BrowseSortOption::popularThisWeek, "Most Popular (This Week)", "Trending", "popular_week",
         "popularityScore", true, true},
        {BrowseSortOption::popularThisMonth, "Most Popular (This Month)", "Popular This Month",
         "popular_month", "popularityScore", true, true},
        {BrowseSortOption::shuffle, "Shuffle", "Shuffle", "shuffle", "popularityScore", false, true},
    };
    // Has to stop the test on a mismatch, since the loop indexes allCases() by row number and
    // would run past the end of a shorter list.
    ASSERT_EQ(BrowseSortOption::allCases().size(), cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const auto& c = cases[i];
        SCOPED_TRACE(c.raw);
        EXPECT_EQ(BrowseSortOption::allCases()[i], c.option);
        EXPECT_EQ(c.option.rawValue(), c.raw);
        EXPECT_EQ(c.option.title(), c.title);
        EXPECT_EQ(c.option.analyticsValue(), c.analytics);
        // The key is creationDate for mostRecent and popularityScore for the other four; the
        // second field is false throughout.
        EXPECT_EQ(c.option.sortDescriptor(), (platform::cloud::SortDescriptor{c.sortKey, false}));
        EXPECT_EQ(c.option.isTrending(), c.trending);
        EXPECT_EQ(c.option.usesIdentifierList(), c.identifierList);
        // Both ways back are checked, from the raw string and from the JSON form, so an option
        // that is saved reads as itself.
        EXPECT_EQ(BrowseSortOption::fromRawValue(c.raw), c.option);
        EXPECT_EQ(BrowseSortOption::fromJSON(c.option.toJSON()), c.option);
    }
}

TEST(BrowseSortOptionTest, OnlyExactRawValuesRead) {
    // A title, a different case, a space at either end and the empty string are all refused, so
    // neither trimming nor case folding may be added to the lookup.
    for (const char* text : {"Most Popular", "Trending", "most recent", " Most Recent", "Most Recent ", ""}) {
        EXPECT_EQ(BrowseSortOption::fromRawValue(text), std::nullopt) << text;
    }
    // The two readers report failure differently: fromRawValue returns nullopt, while fromJSON
    // throws, both for an unknown string and for a value that is no string.
    EXPECT_THROW(BrowseSortOption::fromJSON(Json("Trending")), platform::foundation::JsonError);
    EXPECT_THROW(BrowseSortOption::fromJSON(Json(3)), platform::foundation::JsonError);
    EXPECT_EQ(BrowseSortOption::fromJSON(Json("Shuffle")), BrowseSortOption::shuffle);
    // The hash is that of the raw string, so changing a raw value changes the hash too.
    EXPECT_EQ(std::hash<BrowseSortOption>()(BrowseSortOption::shuffle), std::hash<std::string>()("Shuffle"));
}

TEST(FilterColorTest, ElevenLowerCaseColours) {
    ASSERT_EQ(FilterColor::allCases().size(), 11u);
    EXPECT_EQ(FilterColor::fromRawValue("red"), FilterColor::red);
    // Raw values are matched with their case, although the display name is capitalised, as "Teal"
    // is for teal.
    EXPECT_EQ(FilterColor::fromRawValue("Red"), std::nullopt);
    EXPECT_EQ(FilterColor(FilterColor::teal).displayName(), "Teal");
    // Black's swatch is a dark grey of 0.15 per channel, not 0.
    EXPECT_EQ(FilterColor(FilterColor::black).swatchColor(),
              platform::graphics::Color::sRGB(0.15, 0.15, 0.15, 1.0));
    EXPECT_EQ(FilterColor(FilterColor::orange).swatchColor(),
              platform::graphics::Color::sRGB(1.0, 0.6, 0.0, 1.0));
    // Every colour must be found again by its own raw value, which also fails if two colours share
    // one.
    for (const auto color : FilterColor::allCases())
        EXPECT_EQ(FilterColor::fromRawValue(color.rawValue()), color);
}

TEST(BrowseFilterReportTest, SortedCommaJoinedOrNone) {
    struct Case {
        std::vector<std::string> values;
        const char* report;
    };
    // Sorting goes by byte value, so "B" (0x42) comes before "a" (0x61) and the last row gives
    // "B,a,b". A single value gets no comma, and an empty list is reported as "none" rather than
    // as an empty string.
    const std::vector<Case> cases{
        {{"red", "blue"}, "blue,red"},
        {{"sci-fi", "anime"}, "anime,sci-fi"},
        {{}, "none"},
        {{"popular_month"}, "popular_month"},
        {{"b", "B", "a"}, "B,a,b"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(marivolt::browseFilterReportValue(c.values), c.report);
}
