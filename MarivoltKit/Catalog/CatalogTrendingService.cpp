/*
 * Ranks wallpapers by comparing their activity totals across up to three statistics periods.
 * trendingMarivoltIDs settles the periods, loads a table for each, reads the trending lists of the
 * preceding weeks and hands everything to rankCandidates, which scores without making a request.
 * Automatic choice lists the statistics records, dates them from their names and sorts them, and
 * choosePeriods depends on that order. In lookups by record name a missing record counts as empty
 * data, while other reported errors reach the caller. The methods share only the database pointer
 * and the environment, and none of them changes either.
 */
#include "MarivoltKit/Catalog/CatalogTrendingService.hpp"

#include "MarivoltKit/Cloud/CloudKitManager.hpp"
#include "MarivoltKit/Cloud/CloudKitPolicyCalls.hpp"
#include "MarivoltKit/Cloud/CloudKitRequestPolicy.hpp"
#include "MarivoltKit/Records/TrendingHistoryRecord.hpp"

#include "Platform/cloud/Error.hpp"
#include "Platform/cloud/Predicate.hpp"
#include "Platform/core/MainExecutor.hpp"
#include "Platform/foundation/Calendar.hpp"
#include "Platform/foundation/Locale.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <iostream>
#include <limits>
#include <memory>

namespace marivolt {

namespace cloud = platform::cloud;
namespace core = platform::core;
namespace fd = platform::foundation;

namespace {

constexpr std::string_view kPeriodPrefix = "period-";
constexpr std::string_view kHistoryPrefix = "trending-history-";
constexpr int kDescriptorPageSize = 100;

std::string weekText(int year, int week) {
    // Two ints of at most 11 characters each, the "-W" and the terminator need 25 bytes, so no
    // value is cut off. The zero padding makes text order agree with week order for four-digit
    // years: "2025-W09" sorts before "2025-W10".
    char text[32];
    std::snprintf(text, sizeof text, "%04d-W%02d", year, week);
    return text;
}

// The week identifier of a calendar's date moved `weeksAgo` weeks back ("2025-W03"); a date moved
// out of the calendar's range stays where it was, and one the calendar cannot place is "0000-W00".
std::string weekIdentifier(fd::Calendar calendar, fd::Date date, int weeksAgo) {
    calendar.setDate(date);
    calendar.addWeeks(-weeksAgo);
    const auto week = calendar.weekOfYear().value_or(fd::Calendar::WeekOfYear{0, 0});
    // The year is the one the week belongs to, which can differ from the date's own year near New
    // Year: in ISO 8601, 2024-12-30 lies in 2025-W01. Pairing the week with the calendar year
    // would name the wrong week there.
    return weekText(week.yearForWeekOfYear, week.weekOfYear);
}

// A decimal integer with an optional leading sign, nothing else; out of the calendar's range is
// not a number here.
std::optional<int> decimal(std::string_view text) {
    // std::from_chars accepts a minus sign but no plus sign, so a leading plus has to be removed
    // first.
    if (!text.empty() && text.front() == '+')
        text.remove_prefix(1);
    if (text.empty() || text.front() == '+')
        return std::nullopt;
    std::int64_t value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Parsing must consume the whole text, so "12a" is refused rather than read as 12.
    if (error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    if (value < std::numeric_limits<int>::min() || value > std::numeric_limits<int>::max())
        return std::nullopt;
    return static_cast<int>(value);
}

// Cuts the text at each separator and returns views into it, so the caller's text must outlive the
// pieces. The separator must not be empty, because the loop advances by its length. With
// dropEmpty, "2025--02" cut at "-" gives two pieces; without it, three, the middle one empty.
std::vector<std::string_view> split(std::string_view text, std::string_view separator, bool dropEmpty) {
    std::vector<std::string_view> pieces;
    for (;;) {
        auto at = text.find(separator);
        auto piece = text.substr(0, at);
        if (!(dropEmpty && piece.empty()))
            pieces.push_back(piece);
        if (at == std::string_view::npos)
            break;
        text.remove_prefix(at + separator.size());
    }
    return pieces;
}

std::int64_t saturatingAdd(std::int64_t a, std::int64_t b) {
    std::int64_t sum = 0;
    // A sum can overflow only when both operands have the same sign, so the sign of b alone tells
    // which limit was passed.
    if (__builtin_add_overflow(a, b, &sum))
        return b > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
    return sum;
}

std::int64_t saturatingSubtract(std::int64_t a, std::int64_t b) {
    std::int64_t difference = 0;
    // A difference overflows only when the operands differ in sign: subtracting a negative b runs
    // past the maximum, subtracting a positive one past the minimum.
    if (__builtin_sub_overflow(a, b, &difference))
        return b < 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
    return difference;
}

std::int64_t activityIn(const CatalogTrendingService::StatsTable& stats, const std::string& name) {
    auto it = stats.find(name);
    // A wallpaper absent from a table counts as 0, so the full activity of a newcomer becomes
    // growth in rankCandidates.
    return it == stats.end() ? 0 : CatalogTrendingService::activity(it->second);
}

// Separates "no such record" from real failures; fetchPeriodStats and fetchTrendingHistory treat
// the former as empty data and rethrow the latter.
bool isUnknownItem(const cloud::Error& error) {
    return error.code() == cloud::Error::Code::unknownItem;
}

} // namespace

// ---- TrendingHistoryPolicy -------------------------------------------------------------------

std::map<std::string, int>
TrendingHistoryPolicy::mostRecentAppearance(const std::vector<std::pair<int, std::set<std::string>>>& weeks) {
    std::map<std::string, int> result;
    for (const auto& [weeksAgo, names] : weeks) {
        if (weeksAgo < 1)
            continue;
        for (const auto& name : names) {
            // emplace leaves an existing entry alone, so a repeat is settled by the minimum and
            // the weeks may come in any order. A name listed for weeks 3 and 1 ends with 1, and
            // thus gets the stronger damping.
            auto [it, inserted] = result.emplace(name, weeksAgo);
            if (!inserted)
                it->second = std::min(it->second, weeksAgo);
        }
    }
    return result;
}

double TrendingHistoryPolicy::multiplier(std::optional<int> weeksAgo) {
    if (!weeksAgo)
        return 1.0;
    switch (*weeksAgo) {
    case 1:
        return 0.1;
    case 2:
        return 0.3;
    case 3:
    case 4:
        return 0.65;
    // Weeks beyond 4 land here, so raising lookbackWeeks alone would load more lists without
    // changing a score; the new weeks also need cases of their own.
    default:
        return 1.0;
    }
}

// ---- the service -----------------------------------------------------------------------------

CatalogTrendingService::CatalogTrendingService()
    : CatalogTrendingService(CloudKitManager::shared().database()) {}

// Only the address of the database is kept, so the database must outlive the service.
CatalogTrendingService::CatalogTrendingService(cloud::Database& database, Environment environment)
    : database_(&database), environment_(std::move(environment)) {}

fd::Date CatalogTrendingService::now() const {
    return environment_.now ? environment_.now() : fd::Date::now();
}

std::string CatalogTrendingService::periodIdentifier(int weeksAgo) const {
    const fd::Locale locale =
        environment_.localeID.empty() ? fd::Locale::current() : fd::Locale(environment_.localeID);
    // The locale and time zone decide how weeks are counted, so two users may get different
    // identifiers for the same moment. If no calendar can be made for them, the ISO 8601 one takes
    // over.
    auto calendar = fd::Calendar::make(locale, environment_.timeZoneID);
    return weekIdentifier(calendar ? std::move(*calendar) : fd::Calendar::iso8601(), now(), weeksAgo);
}

cloud::RecordID CatalogTrendingService::trendingHistoryRecordID(int weeksAgo, fd::Date relativeTo) {
    // The ISO calendar is used here rather than the user's, so the record name for a given date is
    // the same whatever the locale.
    return cloud::RecordID(std::string(kHistoryPrefix) +
                           weekIdentifier(fd::Calendar::iso8601(), relativeTo, weeksAgo));
}

std::optional<fd::Date> CatalogTrendingService::periodDate(std::string_view fromDay) {
    // The separator takes up every hyphen, so no part can be negative. A week identifier such as
    // "2025-W07" yields two pieces and is refused here, which lets descriptor try it as a week
    // next.
    auto pieces = split(fromDay, "-", true);
    if (pieces.size() != 3)
        return std::nullopt;
    auto year = decimal(pieces[0]), month = decimal(pieces[1]), day = decimal(pieces[2]);
    if (!year || !month || !day)
        return std::nullopt;
    return fd::Calendar::iso8601().dateOfDay(*year, *month, *day);
}

std::optional<fd::Date> CatalogTrendingService::periodDateFromWeek(std::string_view identifier) {
    // Empty pieces are kept, so "2025-W07-W" counts three and is refused. A plain day such as
    // "2025-02-12" contains no "-W" and stays in one piece.
    auto pieces = split(identifier, "-W", false);
    if (pieces.size() != 2)
        return std::nullopt;
    auto year = decimal(pieces[0]), week = decimal(pieces[1]);
    if (!year || !week)
        return std::nullopt;
    return fd::Calendar::iso8601().dateOfWeek(*year, *week);
}

CatalogTrendingService::PeriodDescriptor
CatalogTrendingService::descriptor(const std::string& recordName, std::optional<fd::Date> creationDate) {
    std::string identifier =
        recordName.starts_with(kPeriodPrefix) ? recordName.substr(kPeriodPrefix.size()) : recordName;
    // The date in the name comes first because the creation date tells when the record was made,
    // not which period it covers. "period-2025-W07" becomes "2025-W07", fails as a day and is then
    // read as a week.
    std::optional<fd::Date> date = periodDate(identifier);
    if (!date)
        date = periodDateFromWeek(identifier);
    if (!date)
        date = creationDate;
    // With no usable date at all the record gets the distant past, so it sorts behind the dated
    // ones instead of being taken for the latest.
    return {std::move(identifier), date.value_or(fd::Date::distantPast())};
}

void CatalogTrendingService::sortDescriptors(std::vector<PeriodDescriptor>& descriptors) {
    // latestPeriodIdentifier and choosePeriods take the first element as the latest period, so
    // changing this order changes which period they pick.
    std::stable_sort(
        descriptors.begin(), descriptors.end(), [](const PeriodDescriptor& a, const PeriodDescriptor& b) {
            if (a.date.timeIntervalSinceReferenceDate() != b.date.timeIntervalSinceReferenceDate())
                return a.date.timeIntervalSinceReferenceDate() > b.date.timeIntervalSinceReferenceDate();
            return a.identifier > b.identifier;
        });
}

std::optional<CatalogTrendingService::PeriodSelection>
CatalogTrendingService::choosePeriods(const std::vector<PeriodDescriptor>& descriptors,
                                      const std::string& fallbackPrevious) const {
    if (descriptors.empty())
        return std::nullopt;
    // The descriptor earlier than `anchor` whose date lies closest to one window before it; on a
    // tie the later one in descriptor order wins.
    auto closestBefore = [&](const PeriodDescriptor& anchor) -> const PeriodDescriptor* {
        // The target is one window (604800 seconds, seven days) before the anchor. With an anchor
        // on day 28 the target is day 21, so a period on day 22 beats one on day 15.
        const double target = anchor.date.timeIntervalSinceReferenceDate() - rollingWindow;
        const PeriodDescriptor* best = nullptr;
        double bestDistance = 0;
        for (const auto& candidate : descriptors) {
            // Only strictly earlier dates qualify, so neither the anchor itself nor another record
            // of the same date can serve as its own comparison.
            if (candidate.identifier == anchor.identifier ||
                !(candidate.date.timeIntervalSinceReferenceDate() <
                  anchor.date.timeIntervalSinceReferenceDate()))
                continue;
            const double distance = std::fabs(candidate.date.timeIntervalSinceReferenceDate() - target);
            // The strict comparison keeps the first of two equally distant candidates, which in
            // descending order is the more recent: for target day 21, day 22 wins over day 20.
            if (!best || distance < bestDistance) {
                best = &candidate;
                bestDistance = distance;
            }
        }
        return best;
    };
    const PeriodDescriptor& latest = descriptors.front();
    const PeriodDescriptor* previous = closestBefore(latest);
    // The third period is measured from the chosen previous one, not from the latest, so each step
    // looks about one window back from where the last one landed.
    const PeriodDescriptor* beforePrevious = previous ? closestBefore(*previous) : nullptr;
    PeriodSelection selection{latest.identifier, previous ? previous->identifier : fallbackPrevious,
                              std::nullopt};
    if (beforePrevious)
        selection.beforePrevious = beforePrevious->identifier;
    return selection;
}

std::int64_t CatalogTrendingService::activity(const MarivoltStats& stats) {
    // Favorites are added twice instead of multiplied, so the doubling saturates too. 10 in the
    // library and 4 favorites give 18.
    return saturatingAdd(stats.libraryCount, saturatingAdd(stats.favoritesCount, stats.favoritesCount));
}

std::vector<CatalogTrendingService::Candidate>
CatalogTrendingService::rankCandidates(const StatsTable& current, const StatsTable& previous,
                                       const StatsTable* beforePrevious,
                                       const std::map<std::string, int>& history) const {
    // Works in two passes, because each signal is scaled by the largest value among all growing
    // wallpapers, which is known only after the first pass. For totals of 30, 39 and 60 over three
    // periods, the growth is 21, the growth before it 9 and the acceleration 12; freshness is 21 /
    // (39 + 25)^0.55, about 2.13.
    std::vector<Signal> signals;
    for (const auto& [name, stats] : current) {
        const std::int64_t currentTotal = activity(stats);
        const std::int64_t previousTotal = activityIn(previous, name);
        const std::int64_t rawDelta = saturatingSubtract(currentTotal, previousTotal);
        // Wallpapers that stood still or shrank are left out entirely, so every signal below has a
        // growth of at least 1.
        if (rawDelta < 1)
            continue;
        // Without a third period there is no earlier growth to compare with, so the growth itself
        // stands in for the acceleration.
        double acceleration = static_cast<double>(rawDelta);
        if (beforePrevious) {
            const std::int64_t previousGrowth =
                saturatingSubtract(previousTotal, activityIn(*beforePrevious, name));
            // An earlier loss counts as 0, so merely recovering from a dip earns no extra
            // acceleration: after a loss of 10, a growth of 5 accelerates by 5, not 15. The outer
            // limit gives slowing wallpapers 0 instead of a negative signal.
            acceleration = std::max(
                static_cast<double>(saturatingSubtract(rawDelta, std::max<std::int64_t>(previousGrowth, 0))),
                0.0);
        }
        const double absolute = std::log1p(static_cast<double>(rawDelta));
        // The stabilizer keeps the divisor above zero and softens the advantage of tiny totals: a
        // growth of 10 from 0 is divided by about 5.9, from 400 by about 27.9. Negative totals are
        // raised to 0 first, since a negative base with a fractional exponent gives NaN.
        const double baseline = std::pow(static_cast<double>(std::max<std::int64_t>(previousTotal, 0)) +
                                             freshnessBaselineStabilizer,
                                         freshnessBaselineExponent);
        signals.push_back({name, rawDelta, absolute, acceleration, static_cast<double>(rawDelta) / baseline});
    }
    if (signals.empty())
        return {};
    // Starting from the first signal relies on the return above for an empty list.
    double maxAbsolute = signals.front().absolute;
    double maxAcceleration = signals.front().acceleration;
    double maxFreshness = signals.front().freshness;
    for (const auto& signal : signals) {
        maxAbsolute = std::max(maxAbsolute, signal.absolute);
        maxAcceleration = std::max(maxAcceleration, signal.acceleration);
        maxFreshness = std::max(maxFreshness, signal.freshness);
    }
    std::vector<Candidate> candidates;
    candidates.reserve(signals.size());
    for (auto& signal : signals) {
        const double normalisedAbsolute = maxAbsolute > 0 ? signal.absolute / maxAbsolute : 0;
        // The largest acceleration is 0 when every growing wallpaper has slowed down; the test
        // avoids 0 / 0, whose NaN would break the ordering in the sort below.
        const double normalisedAcceleration = maxAcceleration > 0 ? signal.acceleration / maxAcceleration : 0;
        const double normalisedFreshness = maxFreshness > 0 ? signal.freshness / maxFreshness : 0;
        auto entry = history.find(signal.marivoltID);
        const double multiplier = TrendingHistoryPolicy::multiplier(
            entry == history.end() ? std::nullopt : std::optional<int>(entry->second));
        // The weights add up to 1, so the score lies between 0 and 1 before damping. A wallpaper
        // leading in all three signals scores 1.0, but only 0.1 if it trended last week, and then
        // falls behind one that reaches 0.5 undamped.
        const double score =
            (freshnessWeight * normalisedFreshness +
             (accelerationWeight * normalisedAcceleration + absoluteGrowthWeight * normalisedAbsolute)) *
            multiplier;
        // The name is moved out here, so the history lookup above has to come first.
        candidates.push_back({std::move(signal.marivoltID), signal.rawDelta, score});
    }
    std::sort(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) {
        if (a.effectiveScore != b.effectiveScore)
            return a.effectiveScore > b.effectiveScore;
        // Larger growth and then the name settle equal scores, so the same input gives the same
        // order each time.
        if (a.rawDelta != b.rawDelta)
            return a.rawDelta > b.rawDelta;
        return a.marivoltID < b.marivoltID;
    });
    return candidates;
}

std::vector<std::string> CatalogTrendingService::orderByActivity(const StatsTable& stats) {
    // The pointers refer to the names inside stats, which saves copying them while sorting; they
    // hold because the table is not modified here. Equal totals are ordered by name.
    std::vector<std::pair<std::int64_t, const std::string*>> ordered;
    ordered.reserve(stats.size());
    for (const auto& [name, counts] : stats)
        ordered.emplace_back(activity(counts), &name);
    std::sort(ordered.begin(), ordered.end(), [](const auto& a, const auto& b) {
        if (a.first != b.first)
            return a.first > b.first;
        return *a.second < *b.second;
    });
    std::vector<std::string> names;
    names.reserve(ordered.size());
    for (const auto& [total, name] : ordered)
        names.push_back(*name);
    return names;
}

// ---- requests --------------------------------------------------------------------------------

core::Task<std::vector<CatalogTrendingService::PeriodDescriptor>>
CatalogTrendingService::fetchPeriodDescriptors() {
    std::vector<PeriodDescriptor> descriptors;
    // An empty list of keys asks for no record fields, as only the record name and creation date
    // are used below. This differs from the default-constructed keys in fetchTrendingHistory,
    // which ask for all fields.
    const cloud::DesiredKeys noFields = std::vector<std::string>{};
    // (Arguments are named before the co_await: g++ 12 mishandles temporaries in one.)
    const cloud::Query query(PeriodStatsRecord::recordType, cloud::Predicate::truePredicate());
    const std::optional<cloud::ZoneID> defaultZone;
    auto page = co_await records(*database_, query, defaultZone, noFields, kDescriptorPageSize,
                                 CloudKitRequestPolicy::interactive);
    for (;;) {
        for (const auto& [id, result] : page.matchResults) {
            // A single unreadable record is logged and left out, so the remaining periods stay
            // usable; a failure of the page request itself is thrown.
            if (!result.succeeded()) {
                std::cout << "Error fetching record: "
                          << (result.error ? result.error->what() : "unknown error") << std::endl;
                continue;
            }
            descriptors.push_back(
                descriptor(result.record->recordID().recordName, result.record->creationDate()));
        }
        if (!page.cursor)
            break;
        const cloud::QueryCursor cursor = *page.cursor;
        auto next = co_await records(*database_, cursor, noFields, kDescriptorPageSize,
                                     CloudKitRequestPolicy::interactive);
        page = std::move(next);
    }
    // Sorting has to wait until the last page is in, since the query asks for no particular order.
    sortDescriptors(descriptors);
    co_return descriptors;
}

core::Task<std::optional<std::string>> CatalogTrendingService::latestPeriodIdentifier() {
    auto descriptors = co_await fetchPeriodDescriptors();
    if (descriptors.empty())
        co_return std::nullopt;
    co_return descriptors.front().identifier;
}

core::Task<CatalogTrendingService::StatsTable>
CatalogTrendingService::fetchPeriodStats(const std::string& identifier) {
    // The parameter is a reference, and a coroutine frame stores only the reference, so the caller
    // must keep the string alive while awaiting. The callers pass strings held in their own
    // frames.
    const cloud::RecordID id(std::string(kPeriodPrefix) + identifier);
    cloud::RecordPtr record;
    try {
        record = co_await marivolt::record(*database_, id, CloudKitRequestPolicy::interactive);
    } catch (const cloud::Error& error) {
        if (!isUnknownItem(error))
            throw;
    }
    // A period without a record gives an empty table. For the current period this ends the
    // trending list early; for the previous one it makes each wallpaper's full activity count as
    // growth.
    if (!record)
        co_return StatsTable{};
    co_return PeriodStatsRecord(record).decodeStatsTable();
}

core::Task<std::map<std::string, int>> CatalogTrendingService::fetchTrendingHistory(fd::Date relativeTo) {
    std::vector<std::pair<int, cloud::RecordID>> weeks;
    std::vector<cloud::RecordID> ids;
    // Starts at 1, so the running week's own list never damps anything. For a date in 2025-W03 the
    // names end in 2025-W02, 2025-W01, 2024-W52 and 2024-W51.
    for (int weeksAgo = 1; weeksAgo <= TrendingHistoryPolicy::lookbackWeeks; ++weeksAgo) {
        weeks.emplace_back(weeksAgo, trendingHistoryRecordID(weeksAgo, relativeTo));
        ids.push_back(weeks.back().second);
    }
    const cloud::DesiredKeys allFields;
    // The four weeks go out in one request; the answers are then looked up by ID, since weeks
    // holds the age that belongs to each one.
    auto answers = co_await records(*database_, ids, allFields, CloudKitRequestPolicy::interactive);
    std::vector<std::pair<int, std::set<std::string>>> kept;
    for (const auto& [weeksAgo, id] : weeks) {
        auto answer = answers.find(id);
        if (answer == answers.end())
            continue;
        if (!answer->second.succeeded()) {
            // A week without a list is normal and is skipped, while another reported error ends
            // the whole ranking instead of scoring with incomplete damping.
            if (answer->second.error && isUnknownItem(*answer->second.error))
                continue;
            if (answer->second.error)
                throw cloud::Error(*answer->second.error);
            continue;
        }
        std::set<std::string> names;
        for (const auto& reference : TrendingHistoryRecord(answer->second.record).marivolts())
            names.insert(reference.recordID.recordName);
        kept.emplace_back(weeksAgo, std::move(names));
    }
    co_return TrendingHistoryPolicy::mostRecentAppearance(kept);
}

core::Task<std::optional<CatalogTrendingService::PeriodSelection>>
CatalogTrendingService::resolvePeriods(const std::optional<std::string>& currentPeriod,
                                       const std::optional<std::string>& comparisonPeriod) {
    // With an explicit period the statistics records are not listed and no third period is set, so
    // rankCandidates uses plain growth as the acceleration.
    if (currentPeriod)
        co_return PeriodSelection{*currentPeriod, comparisonPeriod ? *comparisonPeriod : periodIdentifier(1),
                                  std::nullopt};
    auto descriptors = co_await fetchPeriodDescriptors();
    if (descriptors.empty())
        co_return std::nullopt;
    co_return choosePeriods(descriptors, periodIdentifier(1));
}

core::Task<std::vector<std::string>>
CatalogTrendingService::trendingMarivoltIDs(std::optional<std::string> currentPeriod,
                                            std::optional<std::string> comparisonPeriod) {
    // The switch to the main executor precedes the first use of the environment and the database.
    // Both parameters are taken by value so that they survive the suspensions, and resolvePeriods
    // can safely refer to them.
    co_await core::resumeOnMain();
    auto selection = co_await resolvePeriods(currentPeriod, comparisonPeriod);
    if (!selection)
        co_return std::vector<std::string>{};
    const StatsTable current = co_await fetchPeriodStats(selection->current);
    const StatsTable previous = co_await fetchPeriodStats(selection->previous);
    // Without current statistics nothing can have grown, so the requests for the third period and
    // the history are not made.
    if (current.empty())
        co_return std::vector<std::string>{};
    std::optional<StatsTable> beforePrevious;
    if (selection->beforePrevious)
        beforePrevious = co_await fetchPeriodStats(*selection->beforePrevious);
    // The history weeks are counted from the present, even when the caller names an older current
    // period.
    const fd::Date relativeTo = now();
    const auto history = co_await fetchTrendingHistory(relativeTo);
    auto candidates = rankCandidates(current, previous, beforePrevious ? &*beforePrevious : nullptr, history);
    std::vector<std::string> names;
    names.reserve(candidates.size());
    for (auto& candidate : candidates)
        names.push_back(std::move(candidate.marivoltID));
    co_return names;
}

core::Task<std::vector<std::string>> CatalogTrendingService::latestPeriodRanking() {
    co_await core::resumeOnMain();
    // Uses the newest descriptor only; with no statistics records, or an empty table for that
    // period, the ranking is empty.
    auto latest = co_await latestPeriodIdentifier();
    if (!latest)
        co_return std::vector<std::string>{};
    auto stats = co_await fetchPeriodStats(*latest);
    co_return orderByActivity(stats);
}

} // namespace marivolt
