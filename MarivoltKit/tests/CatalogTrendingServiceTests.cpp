// Trending statistics: scores and orders, the two week calendars, period identifiers and the
// choice of periods, and whole requests against the local cloud engine.
#include "MarivoltKit/Catalog/CatalogTrendingService.hpp"

#include "MarivoltKit/Cloud/CloudKitManager.hpp"
#include "MarivoltKit/Records/PayloadCompression.hpp"
#include "MarivoltKit/Records/TrendingHistoryRecord.hpp"

#include "Platform/cloud/Container.hpp"
#include "Platform/core/MainExecutor.hpp"
#include "Platform/core/TaskHandle.hpp"
#include "Platform/foundation/Json.hpp"
#include "Platform/foundation/TemporaryDirectory.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <sstream>

using namespace marivolt;
namespace cloud = platform::cloud;
namespace core = platform::core;
namespace fd = platform::foundation;
using Service = CatalogTrendingService;
using StatsTable = Service::StatsTable;

namespace {

// EXPECT rather than ASSERT because gtest's fatal assertions need a function returning void. An
// unparsable literal marks the test failed, and the fallback date lets it carry on.
fd::Date at(const char* iso) {
    auto date = fd::Date::fromISO8601(iso);
    EXPECT_TRUE(date) << iso;
    return date.value_or(fd::Date(0));
}

// Returns the command's whole standard output, trailing newline included, so callers that compare
// a single line have to strip it. The read loop ends when fread returns 0, and a nonzero exit
// status fails the test with the command as message.
std::string run(const std::string& command) {
    std::array<char, 4096> buffer{};
    std::string output;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return output;
    while (auto read = fread(buffer.data(), 1, buffer.size(), pipe))
        output.append(buffer.data(), read);
    EXPECT_EQ(pclose(pipe), 0) << command;
    return output;
}

std::vector<std::string> names(const std::vector<Service::Candidate>& candidates) {
    std::vector<std::string> out;
    for (const auto& c : candidates)
        out.push_back(c.marivoltID);
    return out;
}

// The NAN returned for a missing name also fails whatever EXPECT_NEAR or EXPECT_DOUBLE_EQ the
// caller applies, since no comparison with NaN holds.
double scoreOf(const std::vector<Service::Candidate>& candidates, const std::string& name) {
    for (const auto& c : candidates)
        if (c.marivoltID == name)
            return c.effectiveScore;
    ADD_FAILURE() << name << " is not a candidate";
    return NAN;
}

// A service whose database is never reached (only the pure steps are used).
struct Offline {
    // Members are destroyed in reverse order: first the service, which was built on the
    // container's database, then the container, and last the folder it was given. Keep this
    // declaration order.
    fd::TemporaryDirectory folder{"trending-offline"};
    std::shared_ptr<cloud::Container> container;
    std::unique_ptr<Service> service;
    Offline() {
        cloud::ContainerSettings settings;
        settings.folder = folder.path();
        settings.sleep = [](double) {};
        container = cloud::Container::make(CloudKitManager::containerIdentifier, settings);
        service = std::make_unique<Service>(container->publicCloudDatabase());
    }
};

// The expected numbers follow one formula. A total is the first count plus twice the second, and
// growth is the current total minus the previous one. The score adds 0.4 × growth / (previous
// total + 25)^0.55, 0.45 × acceleration and 0.15 × log1p(growth), each divided by the largest such
// value among the candidates. The history multiplier is applied last.
TEST(CatalogTrendingScores, WorkedExampleAndEdgeCases) {
    Offline offline;
    const Service& s = *offline.service;
    // B grows by 3 from 0 and A by 8 from 12, hence the bases 25 and 37. The three terms come to
    // about 0.0946 + 0.1688 + 0.1861 = 0.4495. Without a before-previous table, acceleration is
    // the growth itself, which gives the 3/8.
    const double bScore = 0.15 * std::log(4.0) / std::log(9.0) + 0.45 * 3.0 / 8.0 +
                          0.4 * (3.0 / std::pow(25.0, 0.55)) / (8.0 / std::pow(37.0, 0.55));
    const StatsTable current{{"A", {10, 5}}, {"B", {3, 0}}};
    const StatsTable previous{{"A", {12, 0}}};

    auto plain = s.rankCandidates(current, previous, nullptr, {});
    EXPECT_EQ(names(plain), (std::vector<std::string>{"A", "B"}));
    EXPECT_DOUBLE_EQ(scoreOf(plain, "A"), 1.0);
    EXPECT_NEAR(scoreOf(plain, "B"), 0.4495, 5e-5);
    EXPECT_NEAR(scoreOf(plain, "B"), bScore, 1e-12);
    // A: (10 + 2·5) − 12 = 8. B is missing from the previous table, which counts as a total of 0,
    // so its whole 3 is growth.
    EXPECT_EQ(plain[0].rawDelta, 8);
    EXPECT_EQ(plain[1].rawDelta, 3);

    // One week since the last appearance multiplies the finished score by 0.1. The shares of the
    // largest values are taken before that, so B's undamped score can be reused here.
    auto damped = s.rankCandidates(current, previous, nullptr, {{"B", 1}});
    EXPECT_NEAR(scoreOf(damped, "B"), bScore * 0.1, 1e-12);

    struct Case {
        const char* name;
        StatsTable current, previous;
        // An absent table and an empty one mean different things. Absent is passed as a null
        // pointer and makes acceleration equal to growth; an empty one sets every earlier total to
        // 0, so the previous total is subtracted from the growth.
        std::optional<StatsTable> beforePrevious;
        std::map<std::string, int> history;
        std::vector<std::pair<std::string, double>> expected; // in order; NAN: any score
    };
    // With a single candidate each nonzero term is its own maximum, so the score is the plain sum
    // of weights: 1.0 with acceleration, 0.4 + 0.15 = 0.55 without. In the no-growth case "flat"
    // has 4 + 2·1 = 6 against 6 and "down" has 1 against 27, so both are left out instead of being
    // listed with a low score.
    const std::vector<Case> cases{
        {"single candidate with growth", {{"X", {5, 0}}}, {}, std::nullopt, {}, {{"X", 1.0}}},
        {"single candidate without acceleration",
         {{"X", {10, 0}}},
         {{"X", {5, 0}}},
         StatsTable{{"X", {0, 0}}},
         {},
         {{"X", 0.55}}},
        {"no growth is never trending",
         {{"flat", {4, 1}}, {"down", {1, 0}}, {"up", {3, 0}}},
         {{"flat", {6, 0}}, {"down", {9, 9}}},
         std::nullopt,
         {},
         {{"up", 1.0}}},
        {"nothing grew", {{"flat", {4, 0}}}, {{"flat", {4, 0}}}, std::nullopt, {}, {}},
        // Every growth equals the earlier growth: the acceleration term is 0 for all.
        {"all accelerations zero",
         {{"P", {20, 0}}, {"Q", {12, 0}}},
         {{"P", {10, 0}}, {"Q", {6, 0}}},
         StatsTable{{"P", {0, 0}}, {"Q", {0, 0}}},
         {},
         {{"P", 0.55}, {"Q", NAN}}},
        // An empty (present) earlier map: earlier growth is the previous total itself.
        {"empty before-previous map",
         {{"P", {30, 0}}, {"Q", {11, 0}}},
         {{"P", {10, 0}}, {"Q", {10, 0}}},
         StatsTable{},
         {},
         {{"P", 1.0}, {"Q", NAN}}},
        {"equal scores by name",
         {{"b", {5, 0}}, {"a", {5, 0}}, {"c", {5, 0}}},
         {},
         std::nullopt,
         {},
         {{"a", 1.0}, {"b", 1.0}, {"c", 1.0}}},
        {"trending 1 and 3 weeks ago counts the most recent",
         {{"H", {5, 0}}},
         {},
         std::nullopt,
         {{"H", 1}},
         {{"H", 0.1}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The pointer refers to the table inside the case, which outlives the call.
        auto ranked = s.rankCandidates(c.current, c.previous, c.beforePrevious ? &*c.beforePrevious : nullptr,
                                       c.history);
        // Fatal on purpose: the loop below indexes the expected list by position in the ranking,
        // so the sizes must agree first.
        ASSERT_EQ(ranked.size(), c.expected.size());
        for (std::size_t i = 0; i < ranked.size(); ++i) {
            EXPECT_EQ(ranked[i].marivoltID, c.expected[i].first);
            if (!std::isnan(c.expected[i].second)) {
                EXPECT_NEAR(ranked[i].effectiveScore, c.expected[i].second, 1e-12);
            }
        }
    }
    // Acceleration 0 for both means Q's score has no acceleration term either.
    auto zero =
        s.rankCandidates({{"P", {20, 0}}, {"Q", {12, 0}}}, {{"P", {10, 0}}, {"Q", {6, 0}}},
                         std::make_unique<StatsTable>(StatsTable{{"P", {0, 0}}, {"Q", {0, 0}}}).get(), {});
    // Q grows by 6 from 6 and P by 10 from 10, so the bases are 6 + 25 = 31 and 10 + 25 = 35. P
    // has the larger value in both remaining terms and serves as the divisor.
    const double qFreshness = (6.0 / std::pow(31.0, 0.55)) / (10.0 / std::pow(35.0, 0.55));
    EXPECT_NEAR(scoreOf(zero, "Q"), 0.4 * qFreshness + 0.15 * std::log1p(6.0) / std::log1p(10.0), 1e-12);
    // With an empty earlier map P's acceleration is 20 - 10 = 10 and Q's 1 - 10 -> 0.
    auto emptyEarlier = s.rankCandidates({{"P", {30, 0}}, {"Q", {11, 0}}}, {{"P", {10, 0}}, {"Q", {10, 0}}},
                                         std::make_unique<StatsTable>().get(), {});
    // Both start from 10, so the powers cancel and the first term is 0.4 × 1/20 = 0.02. The
    // logarithms add about 0.034, for a score near 0.054.
    const double qOnly = 0.4 * (1.0 / std::pow(35.0, 0.55)) / (20.0 / std::pow(35.0, 0.55)) +
                         0.15 * std::log1p(1.0) / std::log1p(20.0);
    EXPECT_NEAR(scoreOf(emptyEarlier, "Q"), qOnly, 1e-12);
}

TEST(CatalogTrendingScores, HistoryOutsideTheLookbackDoesNotDamp) {
    Offline offline;
    // z's entry of 5 weeks and y's of 0 weeks keep the full score, so the two tie and go by name.
    auto ranked = offline.service->rankCandidates({{"z", {9, 0}}, {"y", {9, 0}}, {"x", {4, 0}}}, {}, nullptr,
                                                  {{"z", 5}, {"y", 0}});
    // Both leaders score 1.0 and x about 0.48. If the one-week factor of 0.1 were applied to
    // either, that one would drop behind x, so the order shows that neither is damped.
    EXPECT_EQ(names(ranked), (std::vector<std::string>{"y", "z", "x"}));
}

TEST(CatalogTrendingPolicy, MultipliersAndMostRecentAppearance) {
    // Damping applies from 1 to 4 weeks and weakens with distance. No appearance, the current
    // week, a negative distance and anything past 4 weeks leave the score unchanged.
    const std::vector<std::pair<std::optional<int>, double>> multipliers{
        {std::nullopt, 1.0}, {0, 1.0}, {1, 0.1}, {2, 0.3}, {3, 0.65}, {4, 0.65}, {5, 1.0}, {-1, 1.0}};
    for (const auto& [weeks, expected] : multipliers)
        EXPECT_DOUBLE_EQ(TrendingHistoryPolicy::multiplier(weeks), expected);
    // The smallest distance of at least 1 wins for each name. b is listed at 3, −2 and 4 and gets
    // 3, while c is seen only at 0 and drops out of the result.
    auto recent = TrendingHistoryPolicy::mostRecentAppearance(
        {{3, {"a", "b"}}, {1, {"a"}}, {0, {"c"}}, {-2, {"b"}}, {4, {"b", "d"}}});
    EXPECT_EQ(recent, (std::map<std::string, int>{{"a", 1}, {"b", 3}, {"d", 4}}));
}

TEST(CatalogTrendingWeeks, HistoryWeeksMatchPythonAndDate) {
    // 28 December 2020 to 10 January 2021, and around the ends of 2025 and 2026, at noon UTC.
    std::vector<fd::Date> dates;
    // Each range spans a year boundary, where the ISO week year can differ from the calendar year:
    // 1 January 2021 belongs to 2020-W53. Stepping by 86400 seconds keeps to noon because UTC has
    // no daylight saving shifts.
    for (const auto& [start, count] : std::vector<std::pair<const char*, int>>{
             {"2020-12-28T12:00:00Z", 14}, {"2025-12-24T12:00:00Z", 14}, {"2026-12-24T12:00:00Z", 14}})
        for (int i = 0; i < count; ++i)
            dates.push_back(at(start).addingTimeInterval(86400.0 * i));
    // A single Python process handles all dates and prints one line for each in input order, which
    // the loop below relies on when it pairs lines with dates. The script is passed to the shell
    // inside double quotes, so its own strings must use single quotes.
    std::ostringstream script;
    script << "import datetime\nfor s in [";
    for (const auto& date : dates)
        script << static_cast<long long>(date.timeIntervalSince1970()) << ",";
    script << "]:\n    y, w, _ = datetime.datetime.fromtimestamp(s, "
              "datetime.timezone.utc).date().isocalendar()\n"
              "    print('%04d-W%02d' % (y, w))\n";
    std::istringstream python(run("/usr/bin/python3 -c \"" + script.str() + "\""));
    for (const auto& date : dates) {
        std::string fromPython;
        std::getline(python, fromPython);
        const auto seconds = std::to_string(static_cast<long long>(date.timeIntervalSince1970()));
        // %G is the year that owns the ISO week and goes with %V. With the calendar year %Y, 1
        // January 2021 would come out as 2021-W53.
        std::string fromDate = run("date -u -d @" + seconds + " +%G-W%V");
        // Strips the trailing newline. For empty output find_last_not_of gives npos, npos + 1
        // wraps to 0, and erase(0) is still valid.
        fromDate.erase(fromDate.find_last_not_of('\n') + 1);
        EXPECT_EQ(fromPython, fromDate) << seconds;
        EXPECT_EQ(Service::trendingHistoryRecordID(0, date).recordName, "trending-history-" + fromPython)
            << seconds;
        // One week back is the same weekday seven days earlier.
        const auto weekEarlier =
            std::to_string(static_cast<long long>(date.timeIntervalSince1970()) - 7 * 86400);
        std::string earlier = run("date -u -d @" + weekEarlier + " +%G-W%V");
        earlier.erase(earlier.find_last_not_of('\n') + 1);
        EXPECT_EQ(Service::trendingHistoryRecordID(1, date).recordName, "trending-history-" + earlier)
            << seconds;
    }
    // 8 January 2021 lies in 2021-W01. The step back has to be made on the date, reaching 1
    // January, because taking 1 from the week number would give week 0.
    EXPECT_EQ(Service::trendingHistoryRecordID(1, at("2021-01-08T12:00:00Z")).recordName,
              "trending-history-2020-W53");
}

// Period identifiers follow the locale's week rules and the time zone, unlike the history record
// names above, which match ISO weeks in UTC. For 10 March 2021 the two locales give W11 and W10.
TEST(CatalogTrendingWeeks, PeriodIdentifiersInTheUsersCalendar) {
    struct Case {
        const char* locale;
        const char* zone;
        const char* now;
        int weeksAgo;
        const char* expected;
    };
    const std::vector<Case> cases{
        // Sunday first, the week holding 1 January is week 1.
        {"en_US", "UTC", "2021-01-08T12:00:00Z", 1, "2021-W01"},
        {"en_US", "UTC", "2021-01-08T12:00:00Z", 0, "2021-W02"},
        {"en_US", "UTC", "2021-03-10T12:00:00Z", 0, "2021-W11"},
        {"en_US", "UTC", "2020-12-27T12:00:00Z", 0, "2021-W01"},
        {"en_US", "America/Los_Angeles", "2021-01-03T03:00:00Z", 0, "2021-W01"}, // still 2 January there
        {"en_US", "UTC", "2021-01-03T03:00:00Z", 0, "2021-W02"},
        // ISO-like: Monday first, four days in the first week.
        {"de_DE", "UTC", "2021-01-08T12:00:00Z", 1, "2020-W53"},
        {"de_DE", "UTC", "2021-03-10T12:00:00Z", 0, "2021-W10"},
        {"de_DE", "UTC", "2021-03-10T12:00:00Z", 4, "2021-W06"},
        {"de_DE", "Europe/Berlin", "2025-12-28T23:30:00Z", 0, "2026-W01"}, // Monday 29 December there
        {"de_DE", "UTC", "2025-12-28T23:30:00Z", 0, "2025-W52"},
    };
    fd::TemporaryDirectory folder{"trending-calendars"};
    cloud::ContainerSettings settings;
    settings.folder = folder.path();
    auto container = cloud::Container::make(CloudKitManager::containerIdentifier, settings);
    for (const auto& c : cases) {
        const fd::Date now = at(c.now);
        // The clock captures the date by value and always returns the same instant, so the result
        // depends only on the case and not on the day the test runs.
        Service service(container->publicCloudDatabase(), {[now] { return now; }, c.locale, c.zone});
        EXPECT_EQ(service.periodIdentifier(c.weeksAgo), c.expected)
            << c.locale << " " << c.zone << " " << c.now;
    }
}

// The optional "period-" prefix is removed and the rest is kept verbatim as identifier, signs and
// doubled dashes included. A week resolves to its Monday at midnight UTC, so 2026-W01 becomes 29
// December 2025. A form that is neither a week nor a full day takes the record's creation date.
TEST(CatalogTrendingPeriods, IdentifiersReadAsDaysAndWeeks) {
    const auto created = at("2024-06-01T08:00:00Z");
    struct Case {
        const char* recordName;
        const char* identifier;
        std::optional<fd::Date> date;
    };
    const std::vector<Case> cases{
        {"period-2025-W07", "2025-W07", at("2025-02-10T00:00:00Z")},
        {"2025-W07", "2025-W07", at("2025-02-10T00:00:00Z")},
        {"period-2025-02-12", "2025-02-12", at("2025-02-12T00:00:00Z")},
        {"period-2020-W53", "2020-W53", at("2020-12-28T00:00:00Z")},
        {"period-2026-W01", "2026-W01", at("2025-12-29T00:00:00Z")},
        {"period-+2025-+02-12", "+2025-+02-12", at("2025-02-12T00:00:00Z")},
        {"period-2025--02-12", "2025--02-12", at("2025-02-12T00:00:00Z")}, // empty pieces dropped
        {"period-latest", "latest", created},
        {"period-2025-W07-x", "2025-W07-x", created},
        {"period-2025-02", "2025-02", created},
        {"period-2025-Wx", "2025-Wx", created},
    };
    for (const auto& c : cases) {
        auto descriptor = Service::descriptor(c.recordName, created);
        EXPECT_EQ(descriptor.identifier, c.identifier) << c.recordName;
        // The date is dereferenced without a check, so each case added to the table must supply
        // one.
        EXPECT_EQ(descriptor.date.timeIntervalSinceReferenceDate(), c.date->timeIntervalSinceReferenceDate())
            << c.recordName;
    }
    // With neither a readable identifier nor a creation date, the descriptor gets the distant
    // past, which can't pass for the newest period.
    EXPECT_EQ(Service::descriptor("period-unknown", std::nullopt).date.timeIntervalSinceReferenceDate(),
              fd::Date::distantPast().timeIntervalSinceReferenceDate());
}

TEST(CatalogTrendingPeriods, AutomaticChoiceOfPeriods) {
    Offline offline;
    const Service& s = *offline.service;
    // sortDescriptors works in place, so this wrapper takes a copy and returns it in order, newest
    // first. choosePeriods is given lists in that order throughout this test.
    auto sorted = [](std::vector<Service::PeriodDescriptor> d) {
        Service::sortDescriptors(d);
        return d;
    };
    auto february = sorted({Service::descriptor("period-2025-02-02", std::nullopt),
                            Service::descriptor("period-2025-02-10", std::nullopt),
                            Service::descriptor("period-2025-02-03", std::nullopt)});
    EXPECT_EQ(february.front().identifier, "2025-02-10");
    // The newest period is the current one. The previous one is the earlier period closest to
    // seven days before it: 3 February is exactly seven days back, 2 February is eight. What
    // remains earlier than that becomes the before-previous period.
    EXPECT_EQ(s.choosePeriods(february, "fallback"),
              (Service::PeriodSelection{"2025-02-10", "2025-02-03", std::string("2025-02-02")}));

    auto single = sorted({Service::descriptor("period-2025-W07", std::nullopt)});
    // With nothing earlier to compare against, the caller's fallback identifier fills the previous
    // slot and there is no before-previous period. An empty list gives no selection at all,
    // fallback or not.
    EXPECT_EQ(s.choosePeriods(single, "fallback"),
              (Service::PeriodSelection{"2025-W07", "fallback", std::nullopt}));
    EXPECT_EQ(s.choosePeriods({}, "fallback"), std::nullopt);

    // Equal dates: the greater identifier first; the other one is not earlier, so not previous.
    const auto created = at("2025-03-01T00:00:00Z");
    auto equal = sorted({Service::descriptor("alpha", created), Service::descriptor("beta", created),
                         Service::descriptor("period-2025-02-22", std::nullopt)});
    EXPECT_EQ(equal.front().identifier, "beta");
    EXPECT_EQ(s.choosePeriods(equal, "fallback"),
              (Service::PeriodSelection{"beta", "2025-02-22", std::nullopt}));

    // A tie in distance goes to the later date (the first one visited keeps its place).
    auto tie = sorted({Service::descriptor("period-2025-03-15", std::nullopt),
                       Service::descriptor("period-2025-03-09", std::nullopt),
                       Service::descriptor("period-2025-03-07", std::nullopt)});
    // Seven days before 15 March is 8 March, and both 9 and 7 March are one day away from it.
    // Newest-first order means the 9th is met first, so an equal distance must not replace the
    // choice already made.
    EXPECT_EQ(s.choosePeriods(tie, "fallback")->previous, "2025-03-09");
}

TEST(CatalogTrendingPeriods, LatestOrderingByActivity) {
    // c has 1 + 2·1 = 3 and d has 3, so the tie goes by name, as it does for a and b at 0. Entries
    // without activity stay in this list, whereas the trending ranking drops those without growth.
    EXPECT_EQ(Service::orderByActivity({{"b", {0, 0}}, {"a", {0, 0}}, {"c", {1, 1}}, {"d", {3, 0}}}),
              (std::vector<std::string>{"c", "d", "a", "b"}));
    // The sum would exceed the 64-bit range, so activity stops at the maximum instead of wrapping
    // to a negative number that would sort last.
    EXPECT_EQ(Service::activity({std::numeric_limits<std::int64_t>::max(), 1}),
              std::numeric_limits<std::int64_t>::max());
}

// ---- against the local engine ----------------------------------------------------------------

class CatalogTrendingServiceTest : public ::testing::Test {
protected:
    // gtest builds a new fixture object for each test, so every test starts with its own folder
    // and container and sees just the records it saves.
    void SetUp() override {
        cloud::ContainerSettings settings;
        settings.folder = folder_.path();
        settings.sleep = [](double) {};
        container_ = cloud::Container::make(CloudKitManager::containerIdentifier, settings);
    }
    cloud::Database& database() { return container_->publicCloudDatabase(); }

    // Takes the bare identifier and adds the "period-" prefix itself, whereas saveHistory below
    // expects the full record name.
    void saveStats(const std::string& identifier, const PeriodStatsRecord::Stats& stats) {
        PeriodStatsRecord record(
            cloud::Record::make(PeriodStatsRecord::recordType, cloud::RecordID("period-" + identifier)));
        record.encodeStats(stats);
        database().save(*record.record());
    }
    // Stores the bytes as they are, skipping encodeStats, so a test can plant a payload that the
    // encoder would not produce.
    void saveRawStats(const std::string& identifier, const fd::Data& bytes) {
        PeriodStatsRecord record(
            cloud::Record::make(PeriodStatsRecord::recordType, cloud::RecordID("period-" + identifier)));
        record.setData(bytes);
        database().save(*record.record());
    }
    void saveHistory(const std::string& recordName, const std::vector<std::string>& wallpapers) {
        TrendingHistoryRecord record(
            cloud::Record::make(TrendingHistoryRecord::recordType, cloud::RecordID(recordName)));
        std::vector<cloud::Reference> references;
        // References carry record names alone. These tests save no records under those names, so a
        // ranking has to work from the names.
        for (const auto& name : wallpapers)
            references.emplace_back(cloud::RecordID(name));
        record.setMarivolts(references);
        database().save(*record.record());
    }
    // The date is copied into a local first, so the returned service does not depend on the
    // fixture's field. With de_DE and UTC, the user's week numbers agree with the ISO weeks of the
    // history records.
    Service service() {
        const fd::Date now = now_;
        return Service(database(), {[now] { return now; }, "de_DE", "UTC"});
    }
    // Runs a task to its end from synchronous test code, with a ten second limit so that a stuck
    // request shows up as a failure. An error thrown inside the task comes out of this call, which
    // the tests of refused records rely on.
    template <class T> T finish(core::Task<T> task) {
        auto handle = core::spawn(core::MainExecutor::shared(), std::move(task));
        EXPECT_TRUE(handle.wait(std::chrono::seconds(10)));
        return handle.result();
    }

    fd::TemporaryDirectory folder_{"trending"};
    std::shared_ptr<cloud::Container> container_;
    fd::Date now_ = at("2025-02-12T12:00:00Z"); // ISO 2025-W07
};

TEST_F(CatalogTrendingServiceTest, AutomaticPeriodsWithHistoryDamping) {
    // A grows by 20 − 12 = 8 and B by 3, while C stays at 2 and is not trending. The 27 January
    // table is empty, so A's acceleration is 8 − 12, floored at 0, and B's is 3. Undamped, B would
    // lead with about 0.73 against 0.55.
    saveStats("2025-02-10", {{"A", {10, 5}}, {"B", {3, 0}}, {"C", {2, 0}}});
    saveStats("2025-02-03", {{"A", {12, 0}}, {"C", {2, 0}}});
    // No record for the before-previous period: an empty earlier map.
    saveStats("2025-01-27", {});
    // B trended last week (2025-W06), A three weeks ago; the current week is not looked up.
    saveHistory("trending-history-2025-W06", {"B"});
    saveHistory("trending-history-2025-W04", {"A"});
    saveHistory("trending-history-2025-W07", {"A", "B"});
    auto svc = service();
    // History reverses that order: B, seen one week ago, falls to about 0.073, and A, seen three
    // weeks ago, to 0.55 × 0.65, about 0.36. The weeks W05 and W03 have no record, which is not an
    // error.
    EXPECT_EQ(finish(svc.trendingMarivoltIDs(std::nullopt, std::nullopt)),
              (std::vector<std::string>{"A", "B"}));
    // The plain ranking uses the newest period's activity alone, 20, 3 and 2, so C appears here
    // although it did not grow.
    EXPECT_EQ(finish(svc.latestPeriodRanking()), (std::vector<std::string>{"A", "B", "C"}));
}

TEST_F(CatalogTrendingServiceTest, GivenPeriodsAndMissingRecords) {
    // The clock stands in 2025-W07, so the default comparison is 2025-W06. Its missing record
    // counts as empty: B grows by 9, A by 4, and Z, with no activity, is left out.
    saveStats("2025-W07", {{"A", {4, 0}}, {"B", {9, 0}}, {"Z", {0, 0}}});
    auto svc = service();
    // No comparison period: the previous week in the user's calendar, which has no record.
    EXPECT_EQ(finish(svc.trendingMarivoltIDs(std::string("2025-W07"), std::nullopt)),
              (std::vector<std::string>{"B", "A"}));
    // A current period without a record gives nothing.
    EXPECT_TRUE(finish(svc.trendingMarivoltIDs(std::string("2024-W01"), std::string("2025-W07"))).empty());
    // Compared with itself, a period shows no growth for any entry, so the result is empty.
    EXPECT_EQ(finish(svc.trendingMarivoltIDs(std::string("2025-W07"), std::string("2025-W07"))),
              std::vector<std::string>{});
}

TEST_F(CatalogTrendingServiceTest, NoStatisticsAtAll) {
    auto svc = service();
    // Having no periods is a normal state: both requests finish with an empty list and do not
    // throw.
    EXPECT_TRUE(finish(svc.latestPeriodRanking()).empty());
    EXPECT_TRUE(finish(svc.trendingMarivoltIDs(std::nullopt, std::nullopt)).empty());
}

TEST_F(CatalogTrendingServiceTest, RefusedRecordsAndRequests) {
    saveStats("2025-02-10", {{"A", {1, 0}}, {"B", {2, 0}}});
    // This is the later period, so if it were read the ranking would be C alone. Getting B and A
    // shows that the listing fell back to 10 February.
    saveStats("2025-02-17", {{"C", {9, 9}}});
    // A record refused in the listing is reported and left out; the rest still count.
    container_->faults().failRecord(cloud::RecordID("period-2025-02-17"),
                                    cloud::Error::Code::serverRejectedRequest);
    auto svc = service();
    // Capture covers just this one request and ends before the assertions, so their messages reach
    // the console as usual.
    testing::internal::CaptureStdout();
    auto ranking = finish(svc.latestPeriodRanking());
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(ranking, (std::vector<std::string>{"B", "A"}));
    EXPECT_NE(printed.find("Error fetching record: "), std::string::npos) << printed;

    // A history week refused with anything but "no such record" fails the whole request.
    container_->faults().failRecord(cloud::RecordID("trending-history-2025-W05"),
                                    cloud::Error::Code::networkFailure);
    // A try block instead of EXPECT_THROW, because the error's code is checked as well. W05 is two
    // weeks before the fixture's date and thus inside the lookback. Returning normally would mean
    // the failure was swallowed and the scores went undamped.
    try {
        finish(svc.trendingMarivoltIDs(std::string("2025-02-10"), std::string("2025-02-03")));
        ADD_FAILURE() << "the refused history week was not reported";
    } catch (const cloud::Error& error) {
        EXPECT_EQ(error.code(), cloud::Error::Code::networkFailure);
    }
}

TEST_F(CatalogTrendingServiceTest, AnUnreadablePayloadIsThrown) {
    // Corrupt bytes must surface as an error on both paths, the listing and the lookup by
    // identifier, and not be taken for a period without statistics.
    saveRawStats("2025-W07", fd::Data::fromString("not deflate at all"));
    auto svc = service();
    EXPECT_ANY_THROW(finish(svc.latestPeriodRanking()));
    EXPECT_ANY_THROW(finish(svc.trendingMarivoltIDs(std::string("2025-W07"), std::nullopt)));
}

} // namespace

namespace {

// The hash-map reader accepts and refuses what the generic reader does, with its texts.
TEST(PeriodStatsTable, DecodesLikeTheGenericReader) {
    // Both readers get every text, so no result is spelled out here. Besides valid tables, the
    // list covers an extra key, a duplicate name, wrong container and value types, a missing
    // field, a fraction, a count beyond the signed 64-bit range, a negative count, truncated input
    // and trailing text.
    const std::vector<std::string> payloads{
        R"({"a":{"libraryCount":3,"favoritesCount":1},"b":{"favoritesCount":0,"libraryCount":9,"extra":[1]}})",
        R"({"a":{"libraryCount":1,"favoritesCount":1},"a":{"libraryCount":2,"favoritesCount":2}})",
        R"({})",
        R"([])",
        R"({"a":5})",
        R"({"a":{"libraryCount":1}})",
        R"({"a":{"libraryCount":"1","favoritesCount":0}})",
        R"({"a":{"libraryCount":1.5,"favoritesCount":0}})",
        R"({"a":{"libraryCount":null,"favoritesCount":0}})",
        R"({"a":{"libraryCount":18446744073709551615,"favoritesCount":0}})",
        R"({"a":{"libraryCount":-4,"favoritesCount":0}})",
        R"({"a":)",
        R"({"a":{"libraryCount":1,"favoritesCount":0}} x)",
    };
    for (const auto& text : payloads) {
        PeriodStatsRecord record(
            cloud::Record::make(PeriodStatsRecord::recordType, cloud::RecordID("period-x")));
        // The text is compressed first because decodeStatsTable expects a compressed payload. The
        // record is never saved, so no container is needed.
        record.setData(compressPayload(fd::Data::fromString(text)));
        // Each string stays empty when its reader accepts the text. The final comparison therefore
        // catches differing messages as well as a text that one reader accepts and the other
        // refuses.
        std::string generic, table;
        PeriodStatsRecord::Stats expected;
        try {
            expected = fd::json::decode<PeriodStatsRecord::Stats>(fd::parseJson(text));
        } catch (const fd::JsonError& e) {
            generic = e.what();
        }
        try {
            auto decoded = record.decodeStatsTable();
            // The decoded table is copied into the generic reader's own type so that the two can
            // be compared directly. If that reader refused the text, the expected value is still
            // empty here.
            EXPECT_EQ(PeriodStatsRecord::Stats(decoded.begin(), decoded.end()), expected) << text;
        } catch (const fd::JsonError& e) {
            table = e.what();
        }
        EXPECT_EQ(table, generic) << text;
    }
}

} // namespace
