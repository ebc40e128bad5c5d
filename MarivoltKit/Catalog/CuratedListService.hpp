#pragma once

#include "MarivoltKit/Records/CollectionShelfItems.hpp"
#include "MarivoltKit/Records/CuratedListRecord.hpp"
#include "PelwarnFoundation/Shared/LocalizedError.hpp"
#include "Platform/cloud/Database.hpp"
#include "Platform/core/Task.hpp"

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace marivolt {

// The curated lists of the public database: the standalone collections by identifier, the
// collection summaries in an order the caller prefers, single collections by identifier or stable
// record name ("collection-" followed by the identifier) and the membership of one wallpaper.
// Nothing is cached: every operation runs the query again. Run the operations on the main
// executor.
class CuratedListService {
public:
    static constexpr const char* kErrorDomain = "CuratedListService";
    static constexpr int kErrorCode = 422;
    static constexpr int kPageSize = 100;
    static constexpr const char* kStableNamePrefix = "collection-";

    // An error of the service: domain "CuratedListService", code 422 and the localised message
    // (the one entry of its user information, under "NSLocalizedDescription").
    class Error : public pelwarn::LocalizedError {
    public:
        explicit Error(const std::string& message) : pelwarn::LocalizedError(message) {}
        const char* domain() const { return kErrorDomain; }
        int code() const { return kErrorCode; }
        std::map<std::string, std::string> userInfo() const { return {{"NSLocalizedDescription", what()}}; }
    };

    // The query of every curated-list record, in the order they are to be considered.
    using QueryRecords = std::function<platform::core::Task<std::vector<platform::cloud::RecordPtr>>()>;

    // The default query, and single-record reads, on the shared manager's public database.
    CuratedListService();
    // The given query; single-record reads on the shared manager's public database.
    explicit CuratedListService(QueryRecords queryRecords);
    // The given query (the default one over `database` when empty); single-record reads on
    // `database`.
    CuratedListService(QueryRecords queryRecords, platform::cloud::Database& database);
    virtual ~CuratedListService() = default;

    virtual const QueryRecords& queryRecords() const { return queryRecords_; }

    // The records named "collection-" followed by their identifier, sorted by identifier (byte
    // order of the UTF-8 texts). One kept record with a non-canonical identifier, or two sharing
    // one, fails the whole call.
    virtual platform::core::Task<std::vector<CuratedListRecord>> fetchStandaloneCollections();
    // A summary of every curated list that makes one: the identifiers of `preferredOrder` first
    // (first appearance counts), then the rest newest first, undated last, ties by identifier.
    // Records that make no summary are dropped, never an error.
    virtual platform::core::Task<std::vector<CollectionShelfSummary>>
    fetchCollectionSummaries(std::vector<std::string> preferredOrder);
    // The collection under "collection-" followed by the identifier; none when it does not exist.
    virtual platform::core::Task<std::optional<CuratedListRecord>>
    fetchCollectionByIdentifier(std::string identifier);
    // The collection under its stable record name; none when it does not exist. A name that is
    // not canonical is refused before any request.
    virtual platform::core::Task<std::optional<CuratedListRecord>>
    fetchCollectionByRecordName(std::string recordName);
    // Whether the collection lists the wallpaper with this record name.
    virtual bool contains(std::string_view wallpaperID, const CuratedListRecord& collection) const;

    // The service error with the message localised from the kit's string table.
    static Error makeError(std::string_view message);

    // The default query: every "CuratedList" record whose identifier is not the empty text, 100
    // records a page with the interactive time-outs, cancellation checked before each page. A
    // failed record fails the whole query.
    static platform::core::Task<std::vector<platform::cloud::RecordPtr>>
    fetchAllRecords(platform::cloud::Query query, platform::cloud::Database& database);
    static platform::core::Task<platform::cloud::QueryResponse>
    fetchRecordsPage(platform::cloud::Query query, std::optional<platform::cloud::QueryCursor> cursor,
                     platform::cloud::Database& database);
    static QueryRecords defaultQuery(std::function<platform::cloud::Database&()> database);

private:
    platform::cloud::Database& database() const;

    QueryRecords queryRecords_;
    platform::cloud::Database* database_ = nullptr; // the shared manager's when null
};

} // namespace marivolt
