/*
 * Checks calendar arithmetic against instants worked out by hand as Unix seconds. The tests set a
 * date on a calendar, then read its week, shift it by weeks or count whole days to another
 * instant; building a date from components needs no date set first. The ISO calendar is expected
 * to work in UTC, while calendars made from a locale and a zone take week rules from the one and
 * day lengths from the other.
 */
#include "Platform/foundation/Calendar.hpp"

#include <gtest/gtest.h>

namespace platform::foundation {
namespace {

// 2025-01-01 00:00:00 UTC.
constexpr double kNewYear2025 = 1735689600;
constexpr double kDay = 86400;

// An ISO week belongs to the year that holds its Thursday, so the week's year can differ from the
// date's: 30 December 2024 is in week 1 of 2025, and 1 January 2021 is still in week 53 of 2020.
TEST(Calendar, IsoWeeksAcrossYearEnds) {
    struct Case {
        double unixTime;
        Calendar::WeekOfYear week;
    };
    for (const Case& c : {
             // Week 27 follows from week 1 starting two days before New Year: 180 + 2 days are 26
             // full weeks.
             Case{kNewYear2025 - 2 * kDay, {2025, 1}},      // Monday 2024-12-30
             Case{kNewYear2025 - 2 * kDay - 1, {2024, 52}}, // Sunday 2024-12-29, 23:59:59
             Case{1609459200, {2020, 53}},                  // Friday 2021-01-01
             Case{1609459200 + 3 * kDay, {2021, 1}},        // Monday 2021-01-04
             Case{kNewYear2025 + 180 * kDay, {2025, 27}},   // Monday 2025-06-30
         }) {
        Calendar calendar = Calendar::iso8601();
        calendar.setDate(Date::fromUnixTime(c.unixTime));
        EXPECT_EQ(calendar.weekOfYear(), c.week) << c.unixTime;
    }
}

TEST(Calendar, AddWeeksKeepsWeekdayAndTime) {
    Calendar calendar = Calendar::iso8601();
    calendar.setDate(Date::fromUnixTime(kNewYear2025 + 3600));
    // From Wednesday 1 January 2025, 01:00, to Wednesday 25 December 2024, 01:00, which also moves
    // the week's year back.
    ASSERT_TRUE(calendar.addWeeks(-1));
    EXPECT_EQ(calendar.date(), Date::fromUnixTime(kNewYear2025 + 3600 - 7 * kDay));
    EXPECT_EQ(calendar.weekOfYear(), (Calendar::WeekOfYear{2024, 52}));
    Calendar copy = calendar;
    ASSERT_TRUE(copy.addWeeks(2));
    EXPECT_EQ(copy.date(), Date::fromUnixTime(kNewYear2025 + 3600 + 7 * kDay));
    EXPECT_EQ(calendar.date(), Date::fromUnixTime(kNewYear2025 + 3600 - 7 * kDay)); // the copy is apart
}

TEST(Calendar, DaysAndWeeksFromComponents) {
    const Calendar iso = Calendar::iso8601();
    EXPECT_EQ(iso.dateOfDay(2025, 1, 1), Date::fromUnixTime(kNewYear2025));
    EXPECT_EQ(iso.dateOfDay(2024, 13, 1), Date::fromUnixTime(kNewYear2025)); // month 13 rolls over
    EXPECT_EQ(iso.dateOfDay(2024, 12, 32), Date::fromUnixTime(kNewYear2025));
    // A week's date is its Monday at midnight, so week 1 of 2025 starts in December 2024 and week
    // 53 of 2020 on 28 December.
    EXPECT_EQ(iso.dateOfWeek(2025, 1), Date::fromUnixTime(kNewYear2025 - 2 * kDay));
    EXPECT_EQ(iso.dateOfWeek(2020, 53), Date::fromUnixTime(1609459200 - 4 * kDay));
}

// Whole days are the calendar's days: noon to noon across Berlin's change to summer time (on
// 30 March 2025) is 23 hours, one day there and none in UTC.
TEST(Calendar, WholeDaysInTheCalendarsZone) {
    struct Case {
        const char* zone;
        double from;
        double to;
        std::int64_t days;
    };
    for (const Case& c : {
             // Only completed days count, not midnights crossed: 23:00 to 01:00 gives 0, and one
             // second short of two days gives 1.
             Case{"UTC", kNewYear2025 - 3600, kNewYear2025 + 3600, 0},
             Case{"UTC", kNewYear2025, kNewYear2025 + 10 * kDay, 10},
             Case{"UTC", kNewYear2025 + 10 * kDay, kNewYear2025, -10},
             Case{"UTC", kNewYear2025, kNewYear2025 + 2 * kDay - 1, 1},
             Case{"Europe/Berlin", kNewYear2025 + 87 * kDay + 11 * 3600, kNewYear2025 + 88 * kDay + 10 * 3600,
                  1},
             Case{"UTC", kNewYear2025 + 87 * kDay + 11 * 3600, kNewYear2025 + 88 * kDay + 10 * 3600, 0},
         }) {
        auto calendar = Calendar::make(Locale("en_US"), c.zone);
        ASSERT_TRUE(calendar) << c.zone;
        calendar->setDate(Date::fromUnixTime(c.from));
        EXPECT_EQ(calendar->wholeDaysUntil(Date::fromUnixTime(c.to)), c.days) << c.zone << " " << c.from;
    }
}

// A locale's week rules: in the United States weeks start on Sunday and week 1 holds 1 January.
TEST(Calendar, LocaleWeekRules) {
    auto us = Calendar::make(Locale("en_US"), "UTC");
    auto de = Calendar::make(Locale("de_DE"), "UTC");
    ASSERT_TRUE(us && de);
    // This Sunday opens the American week that holds 1 January, but closes the German week that
    // began on Monday 23 December.
    us->setDate(Date::fromUnixTime(kNewYear2025 - 3 * kDay)); // Sunday 2024-12-29
    de->setDate(Date::fromUnixTime(kNewYear2025 - 3 * kDay));
    EXPECT_EQ(us->weekOfYear(), (Calendar::WeekOfYear{2025, 1}));
    EXPECT_EQ(de->weekOfYear(), (Calendar::WeekOfYear{2024, 52}));
}

} // namespace
} // namespace platform::foundation
