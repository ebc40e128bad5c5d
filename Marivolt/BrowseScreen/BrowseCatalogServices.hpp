#pragma once

// The catalog calls the browse data source makes: browse pages by cursor, the trending and
// shuffle identifier lists, and wallpaper records by identifier. The default object reaches the
// shared CloudKit manager's public database; one over a database of its own serves tools and
// tests. The services are made on first use and kept. Main executor only.

#include "MarivoltKit/Catalog/CatalogService.hpp"
#include "MarivoltKit/Catalog/CatalogTrendingService.hpp"
#include "MarivoltKit/Records/MarivoltCategory.hpp"
#include "MarivoltKit/Records/MarivoltResolution.hpp"

#include "Platform/cloud/Database.hpp"
#include "Platform/cloud/Error.hpp"
#include "Platform/core/Task.hpp"

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

namespace marivolt {

// One catalog page request, in the order the catalog service takes its arguments.
struct BrowsePageRequest {
    std::optional<MarivoltPaginationCursor> cursor;
    int limit = 60;
    std::optional<std::vector<std::string>> keywordPrefixes;
    std::optional<std::unordered_set<MarivoltCategory>> categories;
    std::optional<std::unordered_set<MarivoltResolution>> resolutions;
    std::optional<std::unordered_set<MarivoltFormat>> formats;
    std::optional<std::vector<std::string>> colorIdentifiers;
    std::optional<std::vector<std::string>> motionLevels;
    platform::cloud::SortDescriptor sortDescriptor{"creationDate", false};
};

class BrowseCatalogServices {
public:
    using RecordResults = std::map<platform::cloud::RecordID, platform::cloud::RecordResult>;

    // Over the shared CloudKit manager's public database.
    BrowseCatalogServices();
    // Over `database`, the trending statistics read in `environment`'s calendar.
    explicit BrowseCatalogServices(platform::cloud::Database& database,
                                   CatalogTrendingService::Environment environment = {});
    virtual ~BrowseCatalogServices();
    BrowseCatalogServices(const BrowseCatalogServices&) = delete;
    BrowseCatalogServices& operator=(const BrowseCatalogServices&) = delete;

    // One browse page of the catalog service; its failures pass through.
    virtual platform::core::Task<BrowsePage> fetchPage(BrowsePageRequest request,
                                                       CatalogService::SceneRuntimes runtimeABIs);
    // The trending wallpapers between two periods (none and none: the latest week), best first.
    virtual platform::core::Task<std::vector<std::string>>
    trendingIDs(std::optional<std::string> currentPeriod, std::optional<std::string> comparisonPeriod);
    // The wallpapers a random order is made of.
    virtual platform::core::Task<std::vector<std::string>> shuffleCandidateIDs();
    // The identifier of the week `weeksAgo` weeks before now.
    virtual std::string periodIdentifier(int weeksAgo);
    // One result per identifier the server answered for, fetched with the interactive policy; the
    // call runs off the main executor and resumes on the caller's.
    virtual platform::core::Task<RecordResults> fetchRecords(std::vector<platform::cloud::RecordID> ids);

    CatalogService& catalogService();
    CatalogTrendingService& catalogTrendingService();

private:
    platform::cloud::Database& database();

    platform::cloud::Database* database_ = nullptr; // none: the shared manager's
    CatalogTrendingService::Environment environment_;
    std::unique_ptr<CatalogService> catalogService_;
    std::unique_ptr<CatalogTrendingService> catalogTrendingService_;
};

} // namespace marivolt
