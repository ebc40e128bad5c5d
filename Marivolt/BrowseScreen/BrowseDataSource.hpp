#pragma once

// The model behind the browse screen: the public catalog page by page under a search text, five
// filter sets and a sort option. Three ways make a page: the catalog query by cursor (newest or
// most popular, at most one search token), the buffered search (the same orders, two or more
// tokens: catalog pages for the first token, checked against every token, handed out 60 at a
// time by relevance), and the identifier list (trending this week or month, shuffled: record
// names from the trending statistics, fetched slice by slice). Every record shown passes the
// local check of search, base keywords, filters and blocked tags.
//
// `reload()` starts a new generation: a load carries the generation it started for and, after
// each wait, drops its result when a newer one began or its task was cancelled. A failure rolls
// the paging state back and blocks loading (`loadError`) until `retry()` or `reload()`. The
// searches and filter changes are reported to analytics after the first page shown for them.
// Main executor only; nothing here throws to the caller.

#include "Marivolt/Browse/BrowseSortOption.hpp"
#include "Marivolt/Browse/FilterColor.hpp"
#include "Marivolt/BrowseScreen/BrowseCatalogServices.hpp"
#include "Marivolt/BrowseScreen/BrowseSearchTerms.hpp"
#include "Marivolt/Shell/AppPreferences.hpp"
#include "MarivoltUI/Grids/PaginatedDataSource.hpp"

#include "Platform/core/TaskHandle.hpp"
#include "Platform/reactive/Published.hpp"

#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

namespace marivolt {

// What a browse data source reaches: the catalog calls (none: the shared CloudKit manager's) and
// the preferences the tag blocking is read from (none: the application's).
struct BrowseDataSourceDependencies {
    std::shared_ptr<BrowseCatalogServices> services;
    AppPreferences* preferences = nullptr;
};

class BrowseDataSource final : public PaginatedDataSource<MarivoltRecord>,
                               public std::enable_shared_from_this<BrowseDataSource> {
public:
    static constexpr int pageSize = 60;
    static constexpr std::size_t plainSliceSize = 60;
    static constexpr std::size_t filteredSliceSize = 240;
    static constexpr int maximumSearchFetches = 8;
    static constexpr int monthWindowWeeks = 4;

    using Categories = RawValueSet<MarivoltCategory>;
    using Resolutions = RawValueSet<MarivoltResolution>;
    using Formats = RawValueSet<MarivoltFormat>;
    using Colors = RawValueSet<FilterColor>;
    using MotionLevels = std::set<MotionLevel>;

    using Dependencies = BrowseDataSourceDependencies;

    // Loads nothing. A present, non-empty query is reported as a search after its first page,
    // "typed" when the search field submitted exactly that text, else "link".
    static std::shared_ptr<BrowseDataSource>
    make(std::optional<std::string> searchQuery, std::optional<std::vector<std::string>> keywords,
         Categories categories, Resolutions resolutions, Formats formats, Colors colors,
         MotionLevels motionLevels, BrowseSortOption sortOption, Dependencies dependencies = {});
    ~BrowseDataSource();

    // ---- what the paginated grid reads and calls ------------------------------------------------
    std::vector<MarivoltRecord> items() const override { return items_.get(); }
    // The items as held (no copy); the grid and the screen read these.
    std::shared_ptr<const std::vector<MarivoltRecord>> sharedItems() const override { return items_.shared(); }
    std::size_t itemCount() const { return items_.shared()->size(); }
    bool isLoading() const override { return isLoading_.get(); }
    bool hasMoreData() const override { return hasMoreData_.get(); }
    // The first page, when nothing is shown yet.
    platform::core::Task<void> loadInitialData() override;
    platform::core::Task<void> loadMore() override;
    // Starts over (as reload()).
    platform::core::Task<void> refresh() override;

    std::optional<std::string> searchQuery() const { return searchQuery_.get(); }
    // The failure of the last page load; while set, no page loads.
    std::exception_ptr loadError() const { return loadError_.get(); }
    platform::reactive::AnyPublisher<std::exception_ptr> loadErrorPublisher() const {
        return loadError_.publisher();
    }

    // ---- what the browse screen calls -----------------------------------------------------------
    // One page for `generation`; nothing when it is outdated, a load runs, the source is blocked
    // by a failure, or no page is left.
    platform::core::Task<void> loadNextPage(std::uint64_t generation);
    // When no load runs: clears the failure and loads the page that failed.
    platform::core::Task<void> retry();
    // A new generation: the running load cancelled, everything shown and paged dropped, and a task
    // started that loads the first page (not awaited).
    void reload();
    // A new search text (trimmed; empty: no search), reported as typed, then reload().
    void search(const std::string& text);
    // Remembers a filter change for the next page's report: the name and the values sorted and
    // joined with "," ("none" for none). A newer change replaces an unreported one.
    void recordFilterChange(const std::string& filter, const std::vector<std::string>& values);

    // The filters and the sort, set by the screen before it records the change and reloads.
    Categories currentCategories;
    Resolutions currentResolutions;
    Formats currentFormats;
    Colors currentColors;
    MotionLevels currentMotionLevels;
    BrowseSortOption currentSortOption = BrowseSortOption::mostRecent;

    std::uint64_t loadGeneration() const { return loadGeneration_; }
    const std::vector<std::string>& baseKeywords() const { return baseKeywords_; }
    // The random order of the shuffle comes from this engine (seeded from the system by default).
    void setShuffleEngine(std::mt19937_64 engine) { shuffleEngine_ = std::move(engine); }

    // ---- the rules, public so that they can be checked on their own ---------------------------
    // Search, base keywords, categories, resolutions, formats, colours, motion, blocked tags.
    bool matchesLocalFilters(const MarivoltRecord& record, const std::optional<SearchTerms>& terms) const;
    // The records that pass the local check, in their order (the preferences read once).
    std::vector<MarivoltRecord> keptByLocalFilters(std::vector<MarivoltRecord> records,
                                                   const std::optional<SearchTerms>& terms) const;
    // By relevance (then the sort order) for a search of two or more tokens; else unchanged.
    std::vector<MarivoltRecord> rankedForSearch(std::vector<MarivoltRecord> records,
                                                const std::optional<SearchTerms>& terms) const;
    // Popularity first (not for the newest-first order), then newer first, then record name.
    bool precedesInSortOrder(const MarivoltRecord& a, const MarivoltRecord& b) const;
    // The records of the requested identifiers, in request order: a missing result fails with
    // recordNotFound, an unknown item (11) is skipped, any other failure is thrown, records of
    // another type are skipped.
    static std::vector<MarivoltRecord> orderedRecords(const std::vector<platform::cloud::RecordID>& ids,
                                                      const BrowseCatalogServices::RecordResults& results);

private:
    struct Rollback {
        std::optional<MarivoltPaginationCursor> cursor;
        std::size_t currentOffset = 0;
        std::vector<MarivoltRecord> bufferedSearchResults;
    };
    // The blocked tags in force for one load, lower-cased (empty: none).
    using BlockedTags = std::unordered_set<std::string>;

    BrowseDataSource(std::optional<std::string> searchQuery, std::vector<std::string> keywords,
                     Dependencies dependencies);

    BrowseCatalogServices& services();
    AppPreferences& preferences() const;
    BlockedTags blockedTags() const;
    bool passes(const MarivoltRecord& record, const std::optional<SearchTerms>& terms,
                const BlockedTags& blocked) const;
    bool isCurrent(std::uint64_t generation) const { return generation == loadGeneration_; }
    void restore(Rollback rollback);

    platform::core::Task<BrowsePage> fetchPage(std::optional<MarivoltPaginationCursor> cursor,
                                               std::optional<std::vector<std::string>> keywordPrefixes);
    // Each path gives the page, or none when its result was dropped (outdated or cancelled).
    platform::core::Task<std::optional<std::vector<MarivoltRecord>>>
    loadCatalogPage(std::uint64_t generation, std::optional<SearchTerms> terms);
    platform::core::Task<std::optional<std::vector<MarivoltRecord>>>
    loadBufferedSearchPage(std::uint64_t generation, SearchTerms terms);
    platform::core::Task<std::optional<std::vector<MarivoltRecord>>>
    loadIdentifierListPage(std::uint64_t generation, std::optional<SearchTerms> terms);
    platform::core::Task<void> complete(std::uint64_t generation, std::vector<MarivoltRecord> records);

    void reportPendingSearch();
    void reportPendingFilterChange();

    platform::reactive::Published<std::vector<MarivoltRecord>> items_{*this, {}};
    platform::reactive::Published<bool> isLoading_{*this, false};
    platform::reactive::Published<bool> hasMoreData_{*this, true};
    platform::reactive::Published<std::optional<std::string>> searchQuery_{*this, std::nullopt};
    platform::reactive::Published<std::exception_ptr> loadError_{*this, nullptr};
    std::optional<std::string> pendingSearchReport_;
    std::string pendingSearchSource_ = "typed";
    std::optional<std::pair<std::string, std::string>> pendingFilterReport_;
    Dependencies dependencies_;
    std::vector<std::string> baseKeywords_;
    std::optional<MarivoltPaginationCursor> cursor_;
    std::optional<platform::core::TaskHandle<void>> loadingTask_;
    std::uint64_t loadGeneration_ = 0;
    std::vector<std::string> sortedMarivoltIDs_;
    std::size_t currentOffset_ = 0;
    std::vector<MarivoltRecord> bufferedSearchResults_;
    std::mt19937_64 shuffleEngine_;
};

} // namespace marivolt
