#pragma once

#include "MarivoltKit/Catalog/CatalogMerge.hpp"
#include "MarivoltKit/Records/CatalogPageRecord.hpp"
#include "MarivoltKit/Records/CatalogRecord.hpp"
#include "MarivoltKit/Records/CategoryRecord.hpp"
#include "MarivoltKit/Records/MarivoltCategory.hpp"
#include "MarivoltKit/Records/MarivoltRecord.hpp"
#include "MarivoltKit/Records/MarivoltResolution.hpp"
#include "MarivoltKit/Records/ResolutionRecord.hpp"
#include "Platform/cloud/Database.hpp"
#include "Platform/cloud/Predicate.hpp"
#include "Platform/cloud/QueryCursor.hpp"
#include "Platform/core/Task.hpp"
#include "Platform/foundation/Data.hpp"
#include "Platform/foundation/URL.hpp"
#include "Platform/net/URLSession.hpp"
#include "Platform/reactive/Published.hpp"

#include <exception>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <unordered_set>
#include <utility>
#include <variant>
#include <vector>

namespace marivolt {

class CloudKitManager;

// The prefixes of a keyword merge, the prefixes whose query has further pages, the records fetched
// but not yet returned and the names of the records already returned.
struct MergedKeywordPaginationState {
    std::vector<std::string> prefixes;
    std::map<std::string, platform::cloud::QueryCursor> cursorsByPrefix;
    std::map<std::string, MarivoltRecord> bufferedRecordsByID;
    std::set<std::string> emittedRecordIDs;
};

// One fetched page of one prefix's query.
struct KeywordPageResult {
    std::string prefix;
    std::vector<MarivoltRecord> records;
    std::optional<platform::cloud::QueryCursor> cursor;
};

using CatalogRecordMerge = CatalogMerge<MarivoltRecord, platform::cloud::QueryCursor>;

// The streams of a video and scene merge (record type and predicate, in stream-index order) and
// the merge's state.
struct MergedCatalogState {
    struct StreamDescription {
        std::string recordType;
        platform::cloud::Predicate predicate;
    };
    std::vector<StreamDescription> streams;
    CatalogRecordMerge merge;
};

// Where the next browse page starts; opaque to callers, who only hand it back. A value: handing the
// same cursor back twice gives the same next page twice.
class MarivoltPaginationCursor {
public:
    using Storage =
        std::variant<platform::cloud::QueryCursor, MergedKeywordPaginationState, MergedCatalogState>;

    explicit MarivoltPaginationCursor(Storage storage) : storage(std::move(storage)) {}

    const platform::cloud::QueryCursor* query() const { return std::get_if<0>(&storage); }
    const MergedKeywordPaginationState* mergedKeywords() const { return std::get_if<1>(&storage); }
    const MergedCatalogState* mergedCatalog() const { return std::get_if<2>(&storage); }

    Storage storage;
};

// A page of records and the cursor of the next page (none on the last page).
template <class Cursor> struct CatalogPage {
    std::vector<MarivoltRecord> records;
    std::optional<Cursor> cursor;
};
using BrowsePage = CatalogPage<MarivoltPaginationCursor>;
using QueryPage = CatalogPage<platform::cloud::QueryCursor>;

// The query service over the public database for the wallpaper catalog: the paged browse query
// (single query, keyword merge, or video and scene stream merge) and its helpers. Run the
// operations on the main executor; every failure is thrown as CloudKitError.
class CatalogService : public platform::reactive::ObservableObject {
public:
    static constexpr const char* videoRecordType = "Marivolt";
    static constexpr const char* sceneRecordType = "MarivoltScene";
    static constexpr double ultrawideThreshold = 2.2;
    static constexpr const char* logSubsystem = "com.pelwarn.Marivolt";
    static constexpr const char* logCategory = "Catalog";

    // Scene type to the runtime ABI numbers this machine can run.
    using SceneRuntimes = std::map<std::string, std::set<std::int64_t>>;

    // A service over the shared manager's public database.
    CatalogService();
    // A service over the given database and URL session (none: the shared session).
    explicit CatalogService(platform::cloud::Database& database,
                            std::shared_ptr<platform::net::URLSession> session = nullptr);
    virtual ~CatalogService() = default;
    CatalogService(const CatalogService&) = delete;
    CatalogService& operator=(const CatalogService&) = delete;

    bool isLoading() const { return isLoading_.get(); }
    platform::reactive::AnyPublisher<bool> isLoadingPublisher() const { return isLoading_.publisher(); }

    platform::cloud::Database& database() const { return *database_; }

    // The catalog record of that name, none when the server knows no such record.
    virtual platform::core::Task<std::optional<CatalogRecord>> fetchCatalog(std::string recordName);
    // The first server batch of catalog pages (a continuation is dropped).
    virtual platform::core::Task<std::vector<CatalogPageRecord>> fetchCatalogPages();
    // The existing video records a shelf section references (failed and scene entries skipped).
    virtual platform::core::Task<std::vector<MarivoltRecord>>
    fetchShelfSectionMarivolts(std::string recordName);
    // The first batch of videos with a keyword starting with the lower-cased prefix, newest first.
    virtual platform::core::Task<std::vector<MarivoltRecord>> fetchMarivolts(std::string keywordPrefix);
    // The bytes behind a media URL. A status outside 200-299 fails with unknownError carrying the
    // bad-server-response URL error, so an error page is never taken for the medium.
    virtual platform::core::Task<platform::foundation::Data> downloadData(platform::foundation::URL url);
    // The first server batch of categories, and of resolution tiers by "displayOrder".
    virtual platform::core::Task<std::vector<CategoryRecord>> fetchCategories();
    virtual platform::core::Task<std::vector<ResolutionRecord>> fetchResolutions();

    // One browse page. A negative limit is a caller error (std::invalid_argument).
    virtual platform::core::Task<BrowsePage>
    fetchBrowsePage(std::optional<MarivoltPaginationCursor> cursor, int limit,
                    std::optional<std::vector<std::string>> keywordPrefixes = std::nullopt,
                    std::optional<std::unordered_set<MarivoltCategory>> categories = std::nullopt,
                    std::optional<std::unordered_set<MarivoltResolution>> resolutions = std::nullopt,
                    std::optional<std::unordered_set<MarivoltFormat>> formats = std::nullopt,
                    std::optional<std::vector<std::string>> colorIdentifiers = std::nullopt,
                    std::optional<std::vector<std::string>> motionLevels = std::nullopt,
                    std::optional<platform::cloud::SortDescriptor> sortDescriptor = std::nullopt,
                    SceneRuntimes sceneRuntimes = {});

    // The video and scene stream merge.
    virtual platform::core::Task<BrowsePage>
    fetchMergedCatalogPage(std::optional<MarivoltPaginationCursor> cursor, int limit,
                           std::vector<std::string> keywordPrefixes,
                           std::vector<platform::cloud::Predicate> predicates, SceneRuntimes sceneRuntimes,
                           std::optional<platform::cloud::SortDescriptor> sortDescriptor);

    // The keyword merge over two or more prefixes (videos only).
    virtual platform::core::Task<BrowsePage>
    fetchMergedKeywordPage(std::vector<std::string> prefixes,
                           std::optional<MergedKeywordPaginationState> state, int limit,
                           std::vector<platform::cloud::Predicate> predicates,
                           std::optional<platform::cloud::SortDescriptor> sortDescriptor);

    // One query page of a record type, every record wrapped whatever its type. Leaves isLoading.
    virtual platform::core::Task<QueryPage>
    fetchMarivoltsPage(std::optional<platform::cloud::QueryCursor> cursor,
                       platform::cloud::Predicate predicate, int limit,
                       std::optional<platform::cloud::SortDescriptor> sortDescriptor, std::string recordType);

    // The filter predicates in order: categories, resolutions, one format, colours, motion levels.
    static std::vector<platform::cloud::Predicate>
    filterPredicates(const std::optional<std::unordered_set<MarivoltCategory>>& categories,
                     const std::optional<std::unordered_set<MarivoltResolution>>& resolutions,
                     const std::optional<std::unordered_set<MarivoltFormat>>& formats,
                     const std::optional<std::vector<std::string>>& colorIdentifiers,
                     const std::optional<std::vector<std::string>>& motionLevels);
    // Trimmed, lower-cased, empty and repeated entries dropped, first-occurrence order kept.
    static std::vector<std::string>
    normalizedKeywordPrefixes(const std::optional<std::vector<std::string>>& prefixes);
    // Always-true for none, the one alone, else their conjunction in order.
    static platform::cloud::Predicate combined(const std::vector<platform::cloud::Predicate>& predicates);
    static platform::cloud::Predicate keywordPredicate(const std::string& prefix);
    // Whether a comes strictly before b: popularity (for "popularityScore"), then creation date
    // (missing: distant past) in the descriptor's direction, then record name ascending.
    static bool recordPrecedes(const MarivoltRecord& a, const MarivoltRecord& b,
                               const std::optional<platform::cloud::SortDescriptor>& sortDescriptor);
    static void sortRecords(std::vector<MarivoltRecord>& records,
                            const std::optional<platform::cloud::SortDescriptor>& sortDescriptor);
    // Whether the failure says a scene record type is missing or not yet indexed on the server.
    static bool isSchemaNotReadyError(std::exception_ptr error);
    static platform::cloud::SortDescriptor defaultSort();

protected:
    void setLoading(bool value) { isLoading_.set(value); }

private:
    // One query's first batch, every record wrapped; the first failed record fails the call.
    template <class T>
    platform::core::Task<std::vector<T>> firstBatch(std::string recordType,
                                                    platform::cloud::Predicate predicate,
                                                    std::vector<platform::cloud::SortDescriptor> sorts);

    platform::cloud::Database* database_;
    std::shared_ptr<platform::net::URLSession> session_;
    platform::reactive::Published<bool> isLoading_{*this, false};
};

} // namespace marivolt
