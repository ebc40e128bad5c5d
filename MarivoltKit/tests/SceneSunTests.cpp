/*
 * Checks the sun's elevation, the phase of day derived from it, and the lookup that turns a time
 * zone name into coordinates. A zone name is resolved through the alias and zone tables to a
 * latitude and longitude, and these with a date give a rounded altitude and a phase. Most tests
 * use a small zone table from the fixtures, so their results do not depend on the installed time
 * zone data; the last one reads the system's table and is skipped where there is none.
 */
#include "MarivoltKit/Scenes/SceneSun.hpp"

#include "Platform/foundation/FileIO.hpp"

#include <gtest/gtest.h>

#include <filesystem>

using namespace marivolt;
namespace fd = platform::foundation;
using SceneSun::Phase;

namespace {

const SceneSun::ZoneTable& fixtureTable() {
    // Parsed on first use and then shared by the tests, which only read it. The path is built from
    // the source directory, so the working directory of the test run does not matter.
    static const SceneSun::ZoneTable table =
        SceneSun::parseZoneTab(fd::readFile(std::filesystem::path(MARIVOLT_SOURCE_DIR) /
                                            "MarivoltKit/tests/fixtures/scenes/zone.tab")
                                   .view());
    return table;
}

} // namespace

// Elevations uncorrected for refraction from NOAA's solar calculation spreadsheet, evaluated for
// these places and times by fixtures/scenes/noaa_reference.py (its Julian day, true solar time and
// hour angle are worked out from local time and the time zone, unlike the code under test).
TEST(SceneSun, ElevationMatchesNoaaForPlacesAndSeasons) {
    struct Case {
        const char* zone;
        double unixTime;
        double elevation;
        Phase phase;
        const char* what;
    };
    // The phases follow from the elevations: 6 degrees and more is day, below -6 is night, and in
    // between the direction decides. New York at 3.3877 is sinking and gives dusk; Tokyo at 2.5688
    // is rising and gives dawn. The polar rows make sure that the hour of the day alone does not
    // decide.
    const Case cases[] = {
        {"Europe/London", 1718971200, 61.9250, Phase::day, "2024-06-21T12:00Z, summer noon"},
        {"Asia/Kolkata", 1710916200, 67.1838, Phase::day, "2024-03-20T06:30Z, equinox noon"},
        {"Australia/Sydney", 1734746400, 79.4675, Phase::day, "2024-12-21T02:00Z, southern summer noon"},
        {"America/New_York", 1727044200, 3.3877, Phase::dusk, "2024-09-22T22:30Z, before sunset"},
        {"Arctic/Longyearbyen", 1719010800, 11.4349, Phase::day, "2024-06-21T23:00Z, polar day at midnight"},
        {"Arctic/Longyearbyen", 1734778800, -11.4420, Phase::night, "2024-12-21T11:00Z, polar night at noon"},
        {"Antarctica/McMurdo", 1734782400, 11.5607, Phase::day, "2024-12-21T12:00Z, polar day at midnight"},
        {"Antarctica/McMurdo", 1718928000, -11.6007, Phase::night, "2024-06-21T00:00Z, polar night at noon"},
        {"Asia/Tokyo", 1710968400, 2.5688, Phase::dawn, "2024-03-20T21:00Z, after sunrise"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.zone << " " << c.what);
        fd::Date date = fd::Date::fromUnixTime(c.unixTime);
        std::optional<SceneSun::Coordinates> place = SceneSun::coordinates(c.zone, fixtureTable());
        ASSERT_TRUE(place);
        EXPECT_NEAR(SceneSun::elevation(date, place->first, place->second), c.elevation, 1e-3);
        std::optional<SceneSun::Position> position = SceneSun::position(c.zone, date, fixtureTable());
        ASSERT_TRUE(position);
        // The altitude is compared with the rounded reference, 61.9250 giving 61.9 for London.
        // This works because no reference lies within the 1e-3 tolerance of a rounding edge such
        // as 61.95; a new row must keep that distance.
        EXPECT_DOUBLE_EQ(position->altitude, SceneSun::roundedAltitude(c.elevation));
        EXPECT_EQ(position->phase, c.phase);
    }
}

TEST(SceneSun, PhasesAndRoundingAtTheirBoundaries) {
    struct PhaseCase {
        double now, later;
        Phase phase;
    };
    // Both twilight limits are tested from each side. At exactly 6 it is day even if the sun is
    // sinking, and at exactly -6 it is still twilight. Between them a higher later elevation means
    // dawn and a lower one dusk; an unchanged one, 0.5 then 0.5, counts as dawn.
    const PhaseCase phases[] = {
        {6.0, 7.0, Phase::day},    {6.0, 5.0, Phase::day},    {5.99, 5.0, Phase::dusk},
        {-6.0, -5.9, Phase::dawn}, {-6.0, -6.1, Phase::dusk}, {-6.0000001, -5.0, Phase::night},
        {0.5, 0.5, Phase::dawn},   {-1.0, -1.2, Phase::dusk}, {-90.0, -80.0, Phase::night},
    };
    for (const PhaseCase& c : phases) {
        EXPECT_EQ(SceneSun::phase(c.now, c.later), c.phase) << c.now << " then " << c.later;
    }
    struct RoundCase {
        double elevation, altitude;
    };
    // Altitudes have one decimal, and halves go away from zero: 12.35 becomes 12.4 and -0.05
    // becomes -0.1. For -0.04 the comparison accepts a negative zero as well.
    for (const RoundCase& c : {RoundCase{12.349999, 12.3}, RoundCase{12.35, 12.4}, RoundCase{-0.05, -0.1},
                               RoundCase{-0.04, 0.0}, RoundCase{89.96, 90.0}}) {
        EXPECT_DOUBLE_EQ(SceneSun::roundedAltitude(c.elevation), c.altitude) << c.elevation;
    }

    // Near the horizon the phase follows where the sun goes in the next ten minutes.
    fd::Date evening = fd::Date::fromUnixTime(1727044200); // New York, 22:30Z; the morning case is 10:50Z
    // This overload takes latitude and longitude directly, so no zone table is involved.
    EXPECT_EQ(SceneSun::position(evening, 40.714, -74.006).phase, Phase::dusk);
    EXPECT_EQ(SceneSun::position(fd::Date::fromUnixTime(1727002200), 40.714, -74.006).phase, Phase::dawn);

    for (const char* text : {"night", "dawn", "day", "dusk"}) {
        ASSERT_TRUE(SceneSun::phaseFromString(text));
        EXPECT_EQ(SceneSun::toString(*SceneSun::phaseFromString(text)), text);
    }
    // Names must match exactly: case, surrounding spaces and the empty string are not forgiven.
    for (const char* text : {"Day", "noon", "", " day"}) {
        EXPECT_EQ(SceneSun::phaseFromString(text), std::nullopt) << text;
    }
}

TEST(SceneSun, CoordinatesParseIso6709) {
    struct Case {
        const char* text;
        std::optional<SceneSun::Coordinates> coordinates;
    };
    // Latitude has two degree digits and longitude three, each followed by minutes and optionally
    // seconds: "+4230+00131" is 42 + 30/60 = 42.5 and 1 + 31/60. The sign covers the whole
    // component, so "-3352" is -(33 + 52/60). In "-0000731" the degrees are zero, and the sign
    // must still reach the minutes and seconds.
    const Case cases[] = {
        {"+4230+00131", SceneSun::Coordinates{42.5, 1 + 31.0 / 60}},
        {"-3352+15113", SceneSun::Coordinates{-(33 + 52.0 / 60), 151 + 13.0 / 60}},
        {"-334652-0581304",
         SceneSun::Coordinates{-(33 + 46.0 / 60 + 52.0 / 3600), -(58 + 13.0 / 60 + 4.0 / 3600)}},
        {"+513030-0000731", SceneSun::Coordinates{51 + 30.0 / 60 + 30.0 / 3600, -(7.0 / 60 + 31.0 / 3600)}},
        {"4230+00131", std::nullopt},   // no sign on the latitude
        {"+4230", std::nullopt},        // no longitude
        {"+423+00131", std::nullopt},   // three latitude digits
        {"+4230+0131", std::nullopt},   // four longitude digits
        {"+4230+001312", std::nullopt}, // five: neither minutes nor seconds
        {"+42a0+00131", std::nullopt},  // a letter among the digits
        {"+4230+00131 ", std::nullopt},
        {"+", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) {
        std::optional<SceneSun::Coordinates> parsed = SceneSun::parseCoordinates(c.text);
        // Stops at a mismatch, so the comparisons below do not read an empty expected value.
        ASSERT_EQ(parsed.has_value(), c.coordinates.has_value()) << c.text;
        if (parsed) {
            EXPECT_DOUBLE_EQ(parsed->first, c.coordinates->first) << c.text;
            EXPECT_DOUBLE_EQ(parsed->second, c.coordinates->second) << c.text;
        }
    }
    // The second argument is the number of degree digits: with 3, "-00131" splits into 001 degrees
    // and 31 minutes.
    EXPECT_EQ(SceneSun::parseCoordinateComponent("-00131", 3), -(1 + 31.0 / 60));
    EXPECT_EQ(SceneSun::parseCoordinateComponent("00131", 3), std::nullopt);
    EXPECT_EQ(SceneSun::parseCoordinateComponent("", 2), std::nullopt);
}

TEST(SceneSun, ZoneTableSkipsWhatItCannotUse) {
    SceneSun::ZoneTable table = SceneSun::parseZoneTab("# comment\tline\twith tabs\n"
                                                       "\n"
                                                       "AD\t+4230+00131\tEurope/Andorra\n"
                                                       "XX\t+4230+00131\n"
                                                       "YY\t42N\tBad/Coordinates\n"
                                                       "AU\t\t-3352+15113\t\tAustralia/Sydney\tNSW\n"
                                                       "ZZ\t+0100+00100\tEurope/Andorra\n"
                                                       "\n\n");
    // Two zones remain: the comment, the blank lines, the line without a name and the one with
    // unreadable coordinates are passed over without ending the parse. In the AU line the name is
    // found only because empty fields are dropped first.
    ASSERT_EQ(table.size(), 2u);
    // A later line replaces an earlier one; empty fields between tabs are dropped.
    EXPECT_EQ(table.at("Europe/Andorra"), (SceneSun::Coordinates{1, 1}));
    EXPECT_DOUBLE_EQ(table.at("Australia/Sydney").second, 151 + 13.0 / 60);

    // Adding a zone to the fixture file means changing this count.
    EXPECT_EQ(fixtureTable().size(), 8u);
    // Obsolete names resolve through the aliases; names neither table knows give nothing.
    EXPECT_EQ(SceneSun::coordinates("Asia/Calcutta", fixtureTable()), fixtureTable().at("Asia/Kolkata"));
    for (const char* zone : {"UTC", "GMT", "Europe/Kiev", "Mars/Olympus", ""}) {
        EXPECT_EQ(SceneSun::coordinates(zone, fixtureTable()), std::nullopt) << zone;
        EXPECT_EQ(SceneSun::position(zone, fd::Date(0), fixtureTable()), std::nullopt) << zone;
    }
    // An alias supplies only another name; the coordinates must still come from the table that was
    // passed in.
    EXPECT_EQ(SceneSun::coordinates("Asia/Calcutta", SceneSun::ZoneTable{}), std::nullopt);
}

TEST(SceneSun, EveryAliasResolvesInTheSystemTable) {
    if (!std::filesystem::exists(SceneSun::zoneTabPath)) {
        GTEST_SKIP() << SceneSun::zoneTabPath << " is missing (scripts/setup installs tzdata)";
    }
    for (const auto& [obsolete, current] : SceneSun::zoneAliases()) {
        // An alias pointing to a name absent from the table would make both lookups below empty
        // and therefore equal, so the target is checked first.
        EXPECT_TRUE(SceneSun::zoneTable().count(current)) << current;
        EXPECT_EQ(SceneSun::coordinates(obsolete), SceneSun::coordinates(current)) << obsolete;
    }
    // The fixture row must agree with the installed table, otherwise the tests above would work
    // with different coordinates from those used in practice.
    EXPECT_EQ(SceneSun::coordinates("Asia/Kolkata"), fixtureTable().at("Asia/Kolkata"));
    EXPECT_TRUE(SceneSun::position("Europe/London", fd::Date::fromUnixTime(1718971200)));
    EXPECT_EQ(SceneSun::position("UTC", fd::Date::fromUnixTime(1718971200)), std::nullopt);
}
