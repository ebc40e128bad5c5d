/*
 * Loads curated collections, either as whole lists or one at a time by name. The two list methods
 * share queryRecords_, a replaceable function that returns all records, while lookups of one
 * collection go straight to database(). fetchStandaloneCollections is strict and throws on a
 * broken or repeated identity; fetchCollectionSummaries tolerates repeats and orders the result
 * for display. The default query reads page after page until no cursor is left.
 */
#include "MarivoltKit/Catalog/CuratedListService.hpp"

#include "MarivoltKit/Cloud/CloudKitManager.hpp"
#include "MarivoltKit/Cloud/CloudKitPolicyCalls.hpp"
#include "MarivoltKit/Cloud/CloudKitRequestPolicy.hpp"
#include "MarivoltKit/Records/KitResources.hpp"
#include "Platform/cloud/AsyncDatabase.hpp"

#include <algorithm>
#include <set>
#include <unordered_map>
#include <unordered_set>

namespace marivolt {

namespace cloud = platform::cloud;
namespace core = platform::core;

namespace {

constexpr const char* kDuplicateStandalone = "Duplicate or missing standalone collection identity.";
constexpr const char* kNotCanonical = "The requested collection identity is not canonical.";
constexpr const char* kNotACollection = "The requested record is not a collection.";
constexpr const char* kIdentityMismatch =
    "The returned collection identity does not match its stable record name.";

std::vector<CuratedListRecord> wrapAll(const std::vector<cloud::RecordPtr>& records) {
    std::vector<CuratedListRecord> out;
    out.reserve(records.size());
    for (const auto& record : records)
        out.emplace_back(record);
    return out;
}

} // namespace

// The shared manager is reached through a function that runs only when a query does, so
// constructing the service does not touch it.
CuratedListService::CuratedListService()
    : queryRecords_(defaultQuery([]() -> cloud::Database& { return CloudKitManager::shared().database(); })) {
}

CuratedListService::CuratedListService(QueryRecords queryRecords) : queryRecords_(std::move(queryRecords)) {}

CuratedListService::CuratedListService(QueryRecords queryRecords, cloud::Database& database)
    : queryRecords_(std::move(queryRecords)), database_(&database) {
    // An empty function selects the paged query on the given database. The lambda and database_
    // both refer to the caller's object, which therefore must outlive the service.
    if (!queryRecords_)
        queryRecords_ = defaultQuery([&database]() -> cloud::Database& { return database; });
}

cloud::Database& CuratedListService::database() const {
    return database_ ? *database_ : CloudKitManager::shared().database();
}

CuratedListService::Error CuratedListService::makeError(std::string_view message) {
    return Error(KitResources::localized(message));
}

CuratedListService::QueryRecords
CuratedListService::defaultQuery(std::function<cloud::Database&()> database) {
    // The captured function stays in the closure, not in the coroutine frame, so the stored
    // closure must still exist when the returned task runs this body.
    return [database = std::move(database)]() -> core::Task<std::vector<cloud::RecordPtr>> {
        cloud::Query query(
            CuratedListRecord::recordType,
            cloud::Predicate::fromFormat("identifier != %@", {cloud::FieldValue(std::string())}));
        co_return co_await fetchAllRecords(std::move(query), database());
    };
}

core::Task<cloud::QueryResponse>
CuratedListService::fetchRecordsPage(cloud::Query query, std::optional<cloud::QueryCursor> cursor,
                                     cloud::Database& database) {
    // A cursor already stands for the rest of its query, so query is used for the first page only.
    if (cursor)
        co_return co_await records(database, std::move(*cursor), std::nullopt, kPageSize,
                                   CloudKitRequestPolicy::interactive);
    co_return co_await records(database, std::move(query), std::nullopt, std::nullopt, kPageSize,
                               CloudKitRequestPolicy::interactive);
}

core::Task<std::vector<cloud::RecordPtr>> CuratedListService::fetchAllRecords(cloud::Query query,
                                                                              cloud::Database& database) {
    std::vector<cloud::RecordPtr> out;
    std::optional<cloud::QueryCursor> cursor;
    do {
        // Checked before every page, so a cancelled task stops between requests instead of reading
        // on to the end.
        co_await core::checkCancellation();
        auto page = co_await fetchRecordsPage(query, std::move(cursor), database);
        for (auto& [id, result] : page.matchResults) {
            // One failed record ends the whole fetch, so callers never take a partial list for a
            // complete one.
            if (!result.succeeded()) {
                if (result.error)
                    throw cloud::Error(*result.error);
                throw cloud::Error(cloud::Error::Code::internalError,
                                   "A record of the page failed without an error.");
            }
            out.push_back(std::move(result.record));
        }
        // This assignment must come before the loop test: an optional that was moved from still
        // holds a value, so without it the loop would not end after the last page.
        cursor = std::move(page.cursor);
    } while (cursor);
    co_return out;
}

core::Task<std::vector<CuratedListRecord>> CuratedListService::fetchStandaloneCollections() {
    auto lists = wrapAll(co_await queryRecords_());
    std::vector<CuratedListRecord> kept;
    for (auto& list : lists) {
        // Keeps the records named after their own identifier, the prefix followed by that
        // identifier, and silently drops the others. The stricter checks below see only what is
        // kept.
        if (list.recordID().recordName == kStableNamePrefix + list.identifier())
            kept.push_back(std::move(list));
    }
    std::set<std::string> identifiers;
    for (const auto& list : kept) {
        auto identifier = list.identifier();
        // insert reports false for an identifier already seen. As each kept name is built from its
        // identifier, a repeat means the same record name came twice. One bad entry fails the
        // whole call.
        if (!CuratedListRecord::isCanonical(identifier, list.recordID().recordName) ||
            !identifiers.insert(identifier).second)
            throw makeError(kDuplicateStandalone);
    }
    // std::string compares bytes, and byte order of UTF-8 is the order of the scalar values.
    std::sort(kept.begin(), kept.end(), [](const CuratedListRecord& left, const CuratedListRecord& right) {
        return left.identifier() < right.identifier();
    });
    co_return kept;
}

core::Task<std::vector<CollectionShelfSummary>>
CuratedListService::fetchCollectionSummaries(std::vector<std::string> preferredOrder) {
    auto lists = wrapAll(co_await queryRecords_());

    // Holds the sort keys next to the record, so the comparison below need not read them from the
    // record each time.
    struct Entry {
        CuratedListRecord list;
        std::string identifier;
        std::optional<std::size_t> position;
        std::optional<platform::foundation::Date> created;
    };
    std::unordered_map<std::string, std::size_t> positions;
    for (std::size_t index = 0; index < preferredOrder.size(); ++index)
        positions.emplace(preferredOrder[index], index); // a repeat keeps the first position

    std::vector<Entry> entries;
    std::unordered_set<std::string> seenNames;
    for (auto& list : lists) {
        // Repeats are recognised by record name and the first one stays. Two records with
        // different names but the same identifier both remain.
        if (!seenNames.insert(list.recordID().recordName).second)
            continue;
        auto identifier = list.identifier();
        std::optional<std::size_t> position;
        if (auto found = positions.find(identifier); found != positions.end())
            position = found->second;
        // The identifier and the date are read before the list is moved into the entry on the next
        // line.
        auto created = list.creationDate();
        entries.push_back(Entry{std::move(list), std::move(identifier), position, created});
    }

    // Listed identifiers come first in the preferred order, then dated records from newest to
    // oldest, then undated ones by identifier. With the order b, a and the unlisted c (2024) and d
    // (2025), the result is b, a, d, c. Entries sharing a position compare as equal, and the
    // stable sort keeps them as the query returned them.
    std::stable_sort(entries.begin(), entries.end(), [](const Entry& left, const Entry& right) {
        if (right.position)
            return left.position && *left.position < *right.position;
        if (left.position)
            return true;
        if (left.created && right.created && *left.created != *right.created)
            return *left.created > *right.created;
        if (left.created != right.created) // exactly one is dated
            return left.created.has_value();
        return left.identifier < right.identifier;
    });

    std::vector<CollectionShelfSummary> out;
    for (const auto& entry : entries) {
        // A collection for which no summary can be made is left out without an error.
        if (auto summary = CollectionShelfSummary::fromCuratedList(entry.list))
            out.push_back(std::move(*summary));
    }
    co_return out;
}

core::Task<std::optional<CuratedListRecord>>
CuratedListService::fetchCollectionByIdentifier(std::string identifier) {
    // The built name passes through the same identity checks as one given by a caller, so an
    // identifier that is not canonical throws here as well.
    co_return co_await fetchCollectionByRecordName(kStableNamePrefix + identifier);
}

core::Task<std::optional<CuratedListRecord>>
CuratedListService::fetchCollectionByRecordName(std::string recordName) {
    const std::string_view prefix(kStableNamePrefix);
    // The length test matters because substr throws when its start lies beyond the end; a name no
    // longer than the prefix gives an empty identifier instead. The identity check follows before
    // any request is made.
    std::string identifier =
        recordName.size() > prefix.size() ? recordName.substr(prefix.size()) : std::string();
    if (!CuratedListRecord::isCanonical(identifier, recordName))
        throw makeError(kNotCanonical);

    // A missing record (unknownItem) is no collection; any other failure passes through. The
    // request is built outside the try block: a temporary inside a co_await there is destroyed
    // twice by this compiler.
    cloud::RecordID id(recordName);
    auto request = cloud::fetchRecord(database(), id);
    cloud::RecordPtr record;
    try {
        record = co_await std::move(request);
    } catch (const cloud::Error& error) {
        if (error.code() != cloud::Error::Code::unknownItem)
            throw;
    }
    if (!record)
        co_return std::nullopt;
    // Record names do not reveal the type, so a record of another type can be found under the name
    // and must be refused before it is wrapped.
    if (record->recordType() != CuratedListRecord::recordType)
        throw makeError(kNotACollection);
    CuratedListRecord list(record);
    // The first check used the identifier cut from the requested name; this one uses the
    // identifier stored in the record, so a record whose field disagrees with its name is refused.
    if (list.recordID().recordName != recordName ||
        !CuratedListRecord::isCanonical(list.identifier(), recordName))
        throw makeError(kIdentityMismatch);
    co_return list;
}

bool CuratedListService::contains(std::string_view wallpaperID, const CuratedListRecord& collection) const {
    // Compares record names one by one, so the cost grows with the collection; an empty collection
    // contains nothing.
    for (const auto& reference : collection.marivolts()) {
        if (reference.recordID.recordName == wallpaperID)
            return true;
    }
    return false;
}

} // namespace marivolt
