/*
 * Reads catalog records from the cloud database and builds browse pages from one query or from
 * several merged ones. The simple fetches share one pattern: raise the loading flag on the main
 * executor, do the work, keep any error, lower the flag, then throw the error mapped to
 * CloudKitError. fetchBrowsePage picks one of three routes, and all of them end in
 * fetchMarivoltsPage, which runs a single query operation. The merged routes keep their progress
 * in the returned cursor, not in the service, so a caller continues by passing that cursor back
 * with the same filters and sort.
 */
#include "MarivoltKit/Catalog/CatalogService.hpp"

#include "MarivoltKit/Cloud/CloudKitError.hpp"
#include "MarivoltKit/Cloud/CloudKitManager.hpp"
#include "MarivoltKit/Cloud/CloudKitOperationBridge.hpp"
#include "MarivoltKit/Cloud/CloudKitPolicyCalls.hpp"
#include "MarivoltKit/Cloud/CloudKitRecordAccumulator.hpp"
#include "MarivoltKit/Cloud/CloudKitRequestPolicy.hpp"
#include "MarivoltKit/Records/ShelfSectionRecord.hpp"
#include "Platform/cloud/Error.hpp"
#include "Platform/cloud/Operations.hpp"
#include "Platform/core/Continuation.hpp"
#include "Platform/core/MainExecutor.hpp"
#include "Platform/core/TaskGroup.hpp"
#include "Platform/foundation/SystemLog.hpp"
#include "Platform/foundation/TextCase.hpp"
#include "Platform/net/URLError.hpp"

#include <algorithm>
#include <cctype>
#include <mutex>
#include <stdexcept>

namespace marivolt {

namespace cloud = platform::cloud;
namespace core = platform::core;
using platform::foundation::Date;

namespace {

// Built on first use; the language makes the initialisation of a local static thread-safe.
const platform::foundation::SystemLog& catalogLog() {
    static const platform::foundation::SystemLog log(CatalogService::logSubsystem,
                                                     CatalogService::logCategory);
    return log;
}

// The once-per-process flag of the scene fallback's log line.
std::mutex fallbackLogMutex;
bool fallbackLogged = false;

// The flag is set under the lock and the line is written after it is released, so logging never
// holds up another caller. Later errors are dropped, even when they differ from the first.
void logSceneFallbackOnce(std::exception_ptr error) {
    {
        std::lock_guard lock(fallbackLogMutex);
        if (fallbackLogged)
            return;
        fallbackLogged = true;
    }
    catalogLog().log(platform::foundation::LogType::error,
                     "Browse shows videos only: MarivoltScene schema not ready (" +
                         CloudKitError::describe(error) + ")");
}

// Compares plain characters instead of calling std::isspace, which depends on the locale and is
// undefined for negative char values such as the bytes of UTF-8 text.
bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// "  Neon City " gives "neon city": inner spaces stay. Text of white space alone leaves begin
// equal to end and gives an empty string.
std::string trimmedLower(const std::string& text) {
    std::size_t begin = 0, end = text.size();
    while (begin < end && isSpace(text[begin]))
        ++begin;
    while (end > begin && isSpace(text[end - 1]))
        --end;
    return platform::foundation::lowercased(std::string_view(text).substr(begin, end - begin));
}

std::string lower(const std::string& text) {
    return platform::foundation::lowercased(text);
}

// True when `haystack` contains `needle` under Unicode case folding.
bool containsFolded(const std::string& haystack, const std::string& needle) {
    return platform::foundation::containsCaseFolded(haystack, needle);
}

cloud::FieldValue texts(std::vector<std::string> values) {
    return cloud::FieldValue(values);
}

// Needs a non-null error, as it is dereferenced at once. The error is wrapped as an exception so
// that callback errors go through the same mapping as thrown ones.
std::exception_ptr mappedPlatformError(const cloud::ErrorPtr& error) {
    return std::make_exception_ptr(CloudKitError::from(std::make_exception_ptr(*error)));
}

// Carries the stream index along with the page, because the results of a task group need not
// arrive in the order the tasks were added.
struct StreamPage {
    std::size_t index = 0;
    QueryPage page;
};

} // namespace

CatalogService::CatalogService() : database_(&CloudKitManager::shared().database()) {}

// Only the address of the database is kept, so the database must outlive the service.
CatalogService::CatalogService(cloud::Database& database, std::shared_ptr<platform::net::URLSession> session)
    : database_(&database), session_(std::move(session)) {}

// Runs one query and returns its first batch only: no cursor is followed, so records beyond
// kMaximumResults are left out. It is all or nothing, since one record that failed to load fails
// the whole call.
template <class T>
core::Task<std::vector<T>> CatalogService::firstBatch(std::string recordType, cloud::Predicate predicate,
                                                      std::vector<cloud::SortDescriptor> sorts) {
    co_await core::resumeOnMain();
    setLoading(true);
    // The error is kept and thrown later because a coroutine cannot co_await inside a catch
    // handler, and the loading flag has to be lowered on the main executor first.
    std::exception_ptr failure;
    std::vector<T> out;
    try {
        cloud::Query query(std::move(recordType), std::move(predicate), std::move(sorts));
        auto response =
            co_await records(*database_, std::move(query), std::nullopt, std::nullopt,
                             cloud::Database::kMaximumResults, CloudKitRequestPolicy::interactive);
        for (const auto& [id, result] : response.matchResults) {
            // A failed result without an error of its own is reported as an unknown item under its
            // record name.
            if (!result.succeeded())
                throw result.error ? *result.error
                                   : cloud::Error(cloud::Error::Code::unknownItem, id.recordName);
            out.emplace_back(result.record);
        }
    } catch (...) {
        failure = std::current_exception();
    }
    // The awaited request may have resumed elsewhere, so the flag is again changed on the main
    // executor.
    co_await core::resumeOnMain();
    setLoading(false);
    if (failure)
        throw CloudKitError::from(failure);
    co_return out;
}

// A record that does not exist is an ordinary answer here, an empty optional; every other failure
// is thrown.
core::Task<std::optional<CatalogRecord>> CatalogService::fetchCatalog(std::string recordName) {
    co_await core::resumeOnMain();
    setLoading(true);
    std::exception_ptr failure;
    std::optional<CatalogRecord> out;
    try {
        const cloud::RecordID id(recordName);
        auto fetched = co_await record(*database_, id, CloudKitRequestPolicy::interactive);
        out.emplace(fetched);
    } catch (const cloud::Error& error) {
        // Only unknownItem is swallowed. It leaves both the failure and the result empty, which
        // the end of the method turns into "no catalog".
        if (error.code() != cloud::Error::Code::unknownItem)
            failure = std::current_exception();
    } catch (...) {
        failure = std::current_exception();
    }
    co_await core::resumeOnMain();
    setLoading(false);
    if (failure)
        throw CloudKitError::from(failure);
    co_return out;
}

core::Task<std::vector<CatalogPageRecord>> CatalogService::fetchCatalogPages() {
    return firstBatch<CatalogPageRecord>(CatalogPageRecord::recordType, cloud::Predicate::truePredicate(),
                                         {});
}

core::Task<std::vector<CategoryRecord>> CatalogService::fetchCategories() {
    return firstBatch<CategoryRecord>(CategoryRecord::recordType, cloud::Predicate::truePredicate(), {});
}

// Sorted by the server on displayOrder, lowest first; the page and category fetches above ask for
// no order.
core::Task<std::vector<ResolutionRecord>> CatalogService::fetchResolutions() {
    return firstBatch<ResolutionRecord>(ResolutionRecord::recordType, cloud::Predicate::truePredicate(),
                                        {cloud::SortDescriptor{"displayOrder", true}});
}

core::Task<std::vector<MarivoltRecord>> CatalogService::fetchMarivolts(std::string keywordPrefix) {
    // Only lower-cased: surrounding spaces stay part of the prefix.
    return firstBatch<MarivoltRecord>(videoRecordType, keywordPredicate(lower(keywordPrefix)),
                                      {defaultSort()});
}

// Works in two requests: the section record first, then the records it refers to. A missing
// section is an error, unlike a missing catalog in fetchCatalog.
core::Task<std::vector<MarivoltRecord>> CatalogService::fetchShelfSectionMarivolts(std::string recordName) {
    co_await core::resumeOnMain();
    setLoading(true);
    std::exception_ptr failure;
    std::vector<MarivoltRecord> out;
    try {
        const cloud::RecordID sectionID(recordName);
        auto sectionRecord = co_await record(*database_, sectionID, CloudKitRequestPolicy::interactive);
        ShelfSectionRecord section(sectionRecord);
        std::vector<cloud::RecordID> ids;
        for (const auto& reference : section.marivolts())
            ids.push_back(reference.recordID);
        // A section without references needs no second request and gives an empty list.
        if (!ids.empty()) {
            auto answer = co_await records(*database_, ids, std::nullopt, CloudKitRequestPolicy::interactive);
            // References that failed to load or point to another record type are skipped, so one
            // deleted video does not take the whole shelf with it. The result can therefore be
            // shorter than the section's list.
            for (const auto& [id, result] : answer)
                if (result.succeeded() && result.record->recordType() == videoRecordType)
                    out.emplace_back(result.record);
        }
    } catch (...) {
        failure = std::current_exception();
    }
    co_await core::resumeOnMain();
    setLoading(false);
    if (failure)
        throw CloudKitError::from(failure);
    co_return out;
}

// Leaves the loading flag alone and does not move to the main executor, so it can serve background
// downloads.
core::Task<platform::foundation::Data> CatalogService::downloadData(platform::foundation::URL url) {
    auto session = session_ ? session_ : platform::net::URLSession::shared();
    std::pair<platform::foundation::Data, platform::net::URLResponse> answer;
    try {
        answer = co_await session->data(platform::net::URLRequest(std::move(url)));
    } catch (...) {
        throw CloudKitError::from(std::current_exception());
    }
    const int status = answer.second.statusCode;
    // A completed transfer is not yet a success: a 404 arrives as an ordinary answer with a body.
    // Only HTTP answers are checked, as other schemes have no status. 200 to 299 pass, so a 204
    // gives empty data without an error.
    if (answer.second.isHTTP && (status < 200 || status > 299))
        throw CloudKitError::unknownError(std::make_exception_ptr(platform::net::URLError(
            platform::net::URLErrorCode::badServerResponse, "HTTP status " + std::to_string(status))));
    // A member of a pair is not moved implicitly on return; without the move the whole body would
    // be copied.
    co_return std::move(answer.first);
}

// Newest first. It stands in wherever a caller gives no sort, both in the queries and in the local
// comparison, so that the two agree.
cloud::SortDescriptor CatalogService::defaultSort() {
    return cloud::SortDescriptor{"creationDate", false};
}

// Trims, lower-cases and drops empty and repeated entries, keeping the first of each: {" Neon",
// "city", "NEON ", " "} gives {"neon", "city"}. The order is kept because fetchMergedKeywordPage
// compares this list with the one in its cursor.
std::vector<std::string>
CatalogService::normalizedKeywordPrefixes(const std::optional<std::vector<std::string>>& prefixes) {
    std::vector<std::string> out;
    if (!prefixes)
        return out;
    for (const auto& entry : *prefixes) {
        auto normalized = trimmedLower(entry);
        if (normalized.empty() || std::find(out.begin(), out.end(), normalized) != out.end())
            continue;
        out.push_back(std::move(normalized));
    }
    return out;
}

// Builds one predicate for each filter in use; an absent filter and an empty one both add nothing,
// so neither excludes a record. The caller joins the parts with combined, so a record must satisfy
// them all.
std::vector<cloud::Predicate>
CatalogService::filterPredicates(const std::optional<std::unordered_set<MarivoltCategory>>& categories,
                                 const std::optional<std::unordered_set<MarivoltResolution>>& resolutions,
                                 const std::optional<std::unordered_set<MarivoltFormat>>& formats,
                                 const std::optional<std::vector<std::string>>& colorIdentifiers,
                                 const std::optional<std::vector<std::string>>& motionLevels) {
    std::vector<cloud::Predicate> out;
    // Set members are written in the cases' declared order, so equal filters give equal predicates.
    if (categories && !categories->empty()) {
        std::vector<std::string> identifiers;
        for (const auto& category : MarivoltCategory::allCases())
            if (categories->contains(category))
                identifiers.push_back(category.rawValue());
        out.push_back(cloud::Predicate::fromFormat("categoryIdentifier IN %@", {texts(identifiers)}));
    }
    if (resolutions && !resolutions->empty()) {
        std::vector<std::string> tiers;
        for (const auto& tier : MarivoltResolution::allCases())
            if (resolutions->contains(tier))
                tiers.push_back(tier.rawValue());
        out.push_back(cloud::Predicate::fromFormat("resolutionTier IN %@", {texts(tiers)}));
    }
    // Only a choice of exactly one format narrows the query; none or several add no predicate. A
    // ratio equal to the threshold counts as ultrawide, so the two comparisons split the records
    // without gap or overlap.
    if (formats && formats->size() == 1) {
        const bool ultrawide = formats->begin()->value() == MarivoltFormat::ultrawide;
        out.push_back(cloud::Predicate::fromFormat(ultrawide ? "aspectRatio >= %@" : "aspectRatio < %@",
                                                   {cloud::FieldValue(ultrawideThreshold)}));
    }
    // ANY, because colors is a list: one shared color is enough. The motion level below is
    // compared as a single value.
    if (colorIdentifiers && !colorIdentifiers->empty())
        out.push_back(cloud::Predicate::fromFormat("ANY colors IN %@", {texts(*colorIdentifiers)}));
    if (motionLevels && !motionLevels->empty())
        out.push_back(cloud::Predicate::fromFormat("motionLevel IN %@", {texts(*motionLevels)}));
    return out;
}

// An empty list matches everything, a single predicate is passed on unwrapped, and two or more
// must all hold.
cloud::Predicate CatalogService::combined(const std::vector<cloud::Predicate>& predicates) {
    if (predicates.empty())
        return cloud::Predicate::truePredicate();
    if (predicates.size() == 1)
        return predicates.front();
    return cloud::Predicate::conjunction(predicates);
}

// The prefix goes into the query as given, so callers lower-case it first. A record matches when
// at least one of its keywords begins with it.
cloud::Predicate CatalogService::keywordPredicate(const std::string& prefix) {
    return cloud::Predicate::fromFormat("ANY keywords BEGINSWITH %@", {cloud::FieldValue(prefix)});
}

// Orders two records locally the way the queries are sorted, which merging needs. Equal popularity
// falls back to the date in the same direction, and equal dates to the record name, ascending in
// either case. The name makes the order total, so records with the same date do not change places
// between pages. Any key other than popularityScore is compared by date.
bool CatalogService::recordPrecedes(const MarivoltRecord& a, const MarivoltRecord& b,
                                    const std::optional<cloud::SortDescriptor>& sortDescriptor) {
    const auto descriptor = sortDescriptor.value_or(defaultSort());
    if (descriptor.key == "popularityScore") {
        const auto pa = a.popularityScore(), pb = b.popularityScore();
        if (pa != pb)
            return descriptor.ascending ? pa < pb : pa > pb;
    }
    // A record without a date counts as the oldest: last when sorting newest first, first when
    // ascending.
    const double da = a.creationDate().value_or(Date::distantPast()).timeIntervalSinceReferenceDate();
    const double db = b.creationDate().value_or(Date::distantPast()).timeIntervalSinceReferenceDate();
    if (da != db)
        return descriptor.ascending ? da < db : da > db;
    return a.recordID().recordName < b.recordID().recordName;
}

void CatalogService::sortRecords(std::vector<MarivoltRecord>& records,
                                 const std::optional<cloud::SortDescriptor>& sortDescriptor) {
    std::stable_sort(records.begin(), records.end(), [&](const MarivoltRecord& a, const MarivoltRecord& b) {
        return recordPrecedes(a, b, sortDescriptor);
    });
}

// Tells "the server does not have this record type, field or index yet" from real failures. A
// not-found error is enough by itself; an invalid-arguments error counts only if its text names
// one of the known schema problems. No error at all gives false.
bool CatalogService::isSchemaNotReadyError(std::exception_ptr error) {
    if (!error)
        return false;
    const CloudKitError mapped = CloudKitError::from(error);
    if (mapped.kind() == CloudKitError::Kind::recordNotFound)
        return true;
    std::shared_ptr<const cloud::Error> platformError = mapped.cloudError();
    // The mapped error may hold no platform error, so the original exception is tried as one.
    // Another type is ignored here and ends in the false below.
    if (!platformError) {
        try {
            std::rethrow_exception(error);
        } catch (const cloud::Error& direct) {
            platformError = std::make_shared<cloud::Error>(direct);
        } catch (...) {
        }
    }
    if (!platformError || platformError->code() != cloud::Error::Code::invalidArguments)
        return false;
    // A missing key reads as empty text, so the three sources can be joined without further
    // checks.
    auto entry = [&](const char* key) {
        auto found = platformError->userInfo().find(key);
        return found == platformError->userInfo().end() ? std::string() : found->second;
    };
    const std::string text = platformError->localizedDescription() + " " + entry("NSDebugDescription") + " " +
                             entry("ServerErrorDescription");
    // The code invalidArguments also covers ordinary mistakes in a query, so the wording decides.
    // Case is ignored in the comparison.
    for (const char* phrase : {"not marked queryable", "not marked sortable", "not marked searchable",
                               "Unknown field", "Did not find record type"})
        if (containsFolded(text, phrase))
            return true;
    return false;
}

// Chooses the route for one page. Scene runtimes given, with no resolution filter and not exactly
// one format, lead to the merge of videos and scenes. Otherwise only videos are read: with one
// query for at most one keyword prefix, with the keyword merge for two or more.
core::Task<BrowsePage>
CatalogService::fetchBrowsePage(std::optional<MarivoltPaginationCursor> cursor, int limit,
                                std::optional<std::vector<std::string>> keywordPrefixes,
                                std::optional<std::unordered_set<MarivoltCategory>> categories,
                                std::optional<std::unordered_set<MarivoltResolution>> resolutions,
                                std::optional<std::unordered_set<MarivoltFormat>> formats,
                                std::optional<std::vector<std::string>> colorIdentifiers,
                                std::optional<std::vector<std::string>> motionLevels,
                                std::optional<cloud::SortDescriptor> sortDescriptor,
                                SceneRuntimes sceneRuntimes) {
    // Checked before the loading flag is raised, so this early exit cannot leave it on.
    if (limit < 0)
        throw std::invalid_argument("fetchBrowsePage: the page limit must not be negative");
    co_await core::resumeOnMain();
    setLoading(true);
    std::exception_ptr failure;
    BrowsePage page;
    try {
        const auto prefixes = normalizedKeywordPrefixes(keywordPrefixes);
        const bool oneFormat = formats && formats->size() == 1;
        // The scene route leaves out the resolution and format filters. This condition ensures
        // that neither would have added a predicate, so no choice of the user is lost.
        if ((!resolutions || resolutions->empty()) && !sceneRuntimes.empty() && !oneFormat) {
            auto base =
                filterPredicates(categories, std::nullopt, std::nullopt, colorIdentifiers, motionLevels);
            page = co_await fetchMergedCatalogPage(std::move(cursor), limit, prefixes, std::move(base),
                                                   std::move(sceneRuntimes), sortDescriptor);
        } else {
            auto predicates =
                filterPredicates(categories, resolutions, formats, colorIdentifiers, motionLevels);
            if (prefixes.size() <= 1) {
                if (!prefixes.empty())
                    predicates.push_back(keywordPredicate(prefixes.front()));
                // A cursor made by another route holds no query position, and reading then starts
                // at the first page.
                std::optional<cloud::QueryCursor> queryCursor;
                if (cursor && cursor->query())
                    queryCursor = *cursor->query();
                auto single = co_await fetchMarivoltsPage(std::move(queryCursor), combined(predicates), limit,
                                                          sortDescriptor, videoRecordType);
                page.records = std::move(single.records);
                if (single.cursor)
                    page.cursor = MarivoltPaginationCursor(*single.cursor);
            } else {
                std::optional<MergedKeywordPaginationState> state;
                if (cursor && cursor->mergedKeywords())
                    state = *cursor->mergedKeywords();
                page = co_await fetchMergedKeywordPage(prefixes, std::move(state), limit,
                                                       std::move(predicates), sortDescriptor);
            }
        }
    } catch (...) {
        failure = std::current_exception();
    }
    co_await core::resumeOnMain();
    setLoading(false);
    if (failure)
        throw CloudKitError::from(failure);
    co_return page;
}

// Merges one query per keyword prefix into a single sorted page without duplicates. The state
// holds the open cursors, the records fetched but not handed out, and the names already handed
// out. Example: limit 20 and two prefixes that bring 20 records each, 5 of them shared, give 35
// buffered records; 20 are returned and 15 wait in the cursor for the next call.
core::Task<BrowsePage> CatalogService::fetchMergedKeywordPage(
    std::vector<std::string> prefixes, std::optional<MergedKeywordPaginationState> given, int limit,
    std::vector<cloud::Predicate> predicates, std::optional<cloud::SortDescriptor> sortDescriptor) {
    MergedKeywordPaginationState state;
    std::vector<std::string> toFetch;
    // The state fits only the same prefixes in the same order. With a different list its cursors
    // belong to other queries, so the merge starts again.
    const bool continuing = given && given->prefixes == prefixes;
    if (continuing) {
        state = std::move(*given);
        // A prefix without a cursor has been read to its end and is not asked again. If none has
        // one, the loop below is skipped and the page comes from the buffer alone.
        for (const auto& prefix : prefixes)
            if (state.cursorsByPrefix.contains(prefix))
                toFetch.push_back(prefix);
    } else {
        state.prefixes = prefixes;
        toFetch = prefixes;
    }
    bool freshPass = !continuing;
    while (!toFetch.empty()) {
        auto cancellation = co_await core::currentCancellation();
        core::TaskGroup<KeywordPageResult> group(core::MainExecutor::shared(), cancellation);
        for (const auto& prefix : toFetch) {
            std::optional<cloud::QueryCursor> prefixCursor;
            if (!freshPass) {
                auto found = state.cursorsByPrefix.find(prefix);
                if (found != state.cursorsByPrefix.end())
                    prefixCursor = found->second;
            }
            auto requestPredicates = predicates;
            requestPredicates.push_back(keywordPredicate(prefix));
            auto predicate = combined(requestPredicates);
            // Captures copies, because the task can outlive this turn of the loop. It does not
            // touch the merge state, which is changed only after all tasks have answered.
            group.addTask([this, prefix, prefixCursor, predicate, limit,
                           sortDescriptor]() -> core::Task<KeywordPageResult> {
                auto page = co_await fetchMarivoltsPage(prefixCursor, predicate, limit, sortDescriptor,
                                                        videoRecordType);
                co_return KeywordPageResult{prefix, std::move(page.records), std::move(page.cursor)};
            });
        }
        // All answers are collected before any is applied. If one query fails, the exception
        // leaves from here and only this call's copy of the state is lost.
        std::vector<KeywordPageResult> results;
        while (auto result = co_await group.next())
            results.push_back(std::move(*result));
        co_await core::resumeOnMain();
        freshPass = false;
        bool allEmpty = true;
        for (auto& result : results) {
            // No cursor means the last page of this prefix; erasing the entry is what marks it as
            // finished.
            if (result.cursor)
                state.cursorsByPrefix.insert_or_assign(result.prefix, *result.cursor);
            else
                state.cursorsByPrefix.erase(result.prefix);
            allEmpty = allEmpty && result.records.empty();
            for (auto& record : result.records) {
                const auto& name = record.recordID().recordName;
                // A record with several matching keywords can come from more than one prefix, also
                // on later pages. Names handed out before are skipped, and keying the buffer by
                // name folds repeats within it into one.
                if (!state.emittedRecordIDs.contains(name))
                    state.bufferedRecordsByID.insert_or_assign(name, record);
            }
        }
        toFetch.clear();
        // Stops when a pass brought nothing, the buffer can fill the page, or no prefix has more.
        // The first case can end with open cursors, so an empty page that still has a cursor is
        // not the end of the results.
        if (allEmpty || static_cast<int>(state.bufferedRecordsByID.size()) >= limit ||
            state.cursorsByPrefix.empty())
            break;
        for (const auto& prefix : prefixes)
            if (state.cursorsByPrefix.contains(prefix))
                toFetch.push_back(prefix);
    }
    std::vector<MarivoltRecord> buffered;
    buffered.reserve(state.bufferedRecordsByID.size());
    for (const auto& [name, record] : state.bufferedRecordsByID)
        buffered.push_back(record);
    // Sorted before cutting, so that the records kept back are the ones that come later in the
    // order.
    sortRecords(buffered, sortDescriptor);
    if (static_cast<int>(buffered.size()) > limit)
        buffered.erase(buffered.begin() + limit, buffered.end());
    // Handed-out records leave the buffer and their names are remembered, so that a later page
    // cannot bring them again.
    for (const auto& record : buffered) {
        state.emittedRecordIDs.insert(record.recordID().recordName);
        state.bufferedRecordsByID.erase(record.recordID().recordName);
    }
    BrowsePage page;
    page.records = std::move(buffered);
    // No cursor is returned once nothing is buffered and no prefix has more, which tells the
    // caller that this was the last page.
    if (!state.bufferedRecordsByID.empty() || !state.cursorsByPrefix.empty())
        page.cursor = MarivoltPaginationCursor(std::move(state));
    co_return page;
}

// Merges videos and scenes through CatalogMerge, with one stream for each pair of record source
// and keyword prefix. Two scene types and two prefixes make (1 + 2) * 2 = 6 streams; without
// prefixes there are 3.
core::Task<BrowsePage>
CatalogService::fetchMergedCatalogPage(std::optional<MarivoltPaginationCursor> cursor, int limit,
                                       std::vector<std::string> keywordPrefixes,
                                       std::vector<cloud::Predicate> predicates, SceneRuntimes sceneRuntimes,
                                       std::optional<cloud::SortDescriptor> sortDescriptor) {
    MergedCatalogState state;
    // The streams are fixed by the first page. A continuing call takes them from the cursor and
    // ignores its prefixes, predicates and runtimes, but still uses its own limit and sort; the
    // sort has to be the same, as the buffered records are already in that order.
    if (cursor && cursor->mergedCatalog()) {
        state = *cursor->mergedCatalog();
    } else {
        std::vector<std::optional<cloud::Predicate>> keywordEntries;
        for (const auto& prefix : keywordPrefixes)
            keywordEntries.push_back(keywordPredicate(prefix));
        // One empty entry keeps the loop below running once per source when there are no keywords;
        // without it no stream would be made.
        if (keywordEntries.empty())
            keywordEntries.push_back(std::nullopt);
        std::vector<std::pair<std::string, std::vector<cloud::Predicate>>> descriptions;
        descriptions.emplace_back(videoRecordType, std::vector<cloud::Predicate>{});
        // std::map keeps the scene types in ascending string order.
        for (const auto& [type, abis] : sceneRuntimes) {
            std::vector<std::int64_t> numbers(abis.begin(), abis.end());
            descriptions.emplace_back(
                sceneRecordType,
                std::vector<cloud::Predicate>{
                    cloud::Predicate::fromFormat("type == %@", {cloud::FieldValue(type)}),
                    cloud::Predicate::fromFormat("runtimeABI IN %@", {cloud::FieldValue(numbers)})});
        }
        for (const auto& [recordType, extra] : descriptions) {
            for (const auto& keyword : keywordEntries) {
                auto all = predicates;
                all.insert(all.end(), extra.begin(), extra.end());
                if (keyword)
                    all.push_back(*keyword);
                state.streams.push_back({recordType, combined(all)});
            }
        }
        // Identity is the record name, so a record matched by two prefixes is handed out once.
        state.merge = CatalogRecordMerge(
            state.streams.size(), [](const MarivoltRecord& record) { return record.recordID().recordName; });
    }
    const auto descriptor = sortDescriptor.value_or(defaultSort());
    // Copied for the fetch function, whose tasks then do not depend on the state that the merge is
    // changing.
    const auto streams = state.streams;
    auto fetch = [this, streams, limit, descriptor](std::vector<CatalogRecordMerge::Request> requests)
        -> core::Task<std::vector<CatalogRecordMerge::Page>> {
        auto cancellation = co_await core::currentCancellation();
        core::TaskGroup<StreamPage> group(core::MainExecutor::shared(), cancellation);
        for (const auto& [index, streamCursor] : requests) {
            const auto stream = streams.at(index);
            group.addTask([this, index, streamCursor, stream, limit, descriptor]() -> core::Task<StreamPage> {
                // The merge asks without a cursor only for a stream that has not started, so a
                // missing cursor marks the first page.
                const bool firstPage = !streamCursor.has_value();
                std::exception_ptr failure;
                try {
                    auto page = co_await fetchMarivoltsPage(streamCursor, stream.predicate, limit, descriptor,
                                                            stream.recordType);
                    co_return StreamPage{index, std::move(page)};
                } catch (...) {
                    failure = std::current_exception();
                }
                // A scene type the server does not know yet (or has not indexed) counts as a
                // finished, empty stream on its first page; every other failure fails the pass.
                if (stream.recordType == sceneRecordType && firstPage && isSchemaNotReadyError(failure)) {
                    logSceneFallbackOnce(failure);
                    // No cursor ends the stream for the rest of this pagination, as the state
                    // travels in the cursor. Loading the list again from its first page asks the
                    // server anew.
                    co_return StreamPage{index, {}};
                }
                std::rethrow_exception(failure);
            });
        }
        std::vector<CatalogRecordMerge::Page> pages;
        while (auto result = co_await group.next())
            pages.emplace_back(result->index, std::move(result->page.records),
                               std::move(result->page.cursor));
        // The merge goes on in the coroutine that awaits this one, so the return to the main
        // executor comes before the pages are handed over.
        co_await core::resumeOnMain();
        co_return pages;
    };
    auto order = [descriptor](const MarivoltRecord& a, const MarivoltRecord& b) {
        return recordPrecedes(a, b, descriptor);
    };
    BrowsePage page;
    page.records = co_await state.merge.next(limit, order, fetch);
    // Exhausted means every stream is read to its end with an empty buffer. Anything less gives a
    // cursor, even when this page came out short or empty.
    if (!state.merge.isExhausted())
        page.cursor = MarivoltPaginationCursor(std::move(state));
    co_return page;
}

// Runs one query operation and turns its callbacks into a single awaited result. With a cursor,
// the predicate, sort and record type are unused, since the cursor continues the query it came
// from.
core::Task<QueryPage> CatalogService::fetchMarivoltsPage(std::optional<cloud::QueryCursor> cursor,
                                                         cloud::Predicate predicate, int limit,
                                                         std::optional<cloud::SortDescriptor> sortDescriptor,
                                                         std::string recordType) {
    if (limit < 0)
        throw std::invalid_argument("fetchMarivoltsPage: the page limit must not be negative");
    // Nothing asked, nothing fetched: the position stays where it was.
    if (limit == 0)
        co_return QueryPage{{}, std::move(cursor)};
    using Bridge = CloudKitOperationBridge<QueryPage>;
    // Shared with the callbacks, which run after this coroutine has suspended.
    auto accumulator = std::make_shared<CloudKitQueryRecordAccumulator>();
    auto bridge = std::make_shared<Bridge>();
    std::shared_ptr<cloud::QueryOperation> operation;
    if (cursor) {
        operation = std::make_shared<cloud::QueryOperation>(*cursor);
    } else {
        cloud::Query query(recordType, std::move(predicate), {sortDescriptor.value_or(defaultSort())});
        operation = std::make_shared<cloud::QueryOperation>(std::move(query));
    }
    operation->resultsLimit = limit;
    operation->configuration = CloudKitRequestPolicy::interactive.makeConfiguration();
    // Only collects. Records and their errors are judged together when the query ends.
    operation->recordMatchedBlock = [accumulator](const cloud::RecordID&, const cloud::RecordResult& result) {
        accumulator->append(result);
    };
    operation->queryResultBlock = [accumulator, bridge](const std::optional<cloud::QueryCursor>& next,
                                                        const cloud::ErrorPtr& error) {
        // An error of the whole query comes first, then the first error of a single record; a page
        // is delivered only without either. A page with gaps would otherwise look complete, and
        // the cursor would lead past the missing records.
        if (error) {
            bridge->finish(Bridge::Result::failure(mappedPlatformError(error)), false);
            return;
        }
        if (auto recordError = accumulator->firstError()) {
            bridge->finish(Bridge::Result::failure(mappedPlatformError(recordError)), false);
            return;
        }
        QueryPage page;
        for (const auto& record : accumulator->records())
            page.records.emplace_back(record);
        page.cursor = next;
        bridge->finish(Bridge::Result::success(std::move(page)), false);
    };
    auto& database = *database_;
    auto body = [&](core::Continuation<QueryPage> continuation) {
        // Registered before the operation begins, so at no time is it running without a way for
        // cancellation to reach the bridge.
        continuation.onCancel([bridge] { bridge->cancel(); });
        bridge->begin(operation, continuation,
                      [&database](Bridge::Operation started) { database.add(std::move(started)); });
    };
    co_return co_await core::withContinuation<QueryPage>(body);
}

} // namespace marivolt
