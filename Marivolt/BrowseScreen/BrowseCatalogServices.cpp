/*
 * Passes the browse screen's catalog calls on to two services and a database, creating each
 * service on its first use. A null database_ selects the shared manager's database everywhere;
 * otherwise the given one is used for pages, trending lists and records alike. The calls are
 * coroutines that take their arguments by value, so these stay alive in the coroutine while it is
 * suspended.
 */
#include "Marivolt/BrowseScreen/BrowseCatalogServices.hpp"

#include "MarivoltKit/Cloud/CloudKitManager.hpp"
#include "MarivoltKit/Cloud/CloudKitPolicyCalls.hpp"
#include "MarivoltKit/Cloud/CloudKitRequestPolicy.hpp"

namespace marivolt {

namespace core = platform::core;

BrowseCatalogServices::BrowseCatalogServices() = default;

// Only the address is kept, so the database must outlive this object. The environment waits here
// until the trending service is first made.
BrowseCatalogServices::BrowseCatalogServices(platform::cloud::Database& database,
                                             CatalogTrendingService::Environment environment)
    : database_(&database), environment_(std::move(environment)) {}

BrowseCatalogServices::~BrowseCatalogServices() = default;

platform::cloud::Database& BrowseCatalogServices::database() {
    return database_ ? *database_ : CloudKitManager::shared().database();
}

CatalogService& BrowseCatalogServices::catalogService() {
    if (!catalogService_)
        catalogService_ =
            database_ ? std::make_unique<CatalogService>(*database_) : std::make_unique<CatalogService>();
    return *catalogService_;
}

// The environment is handed over only together with a given database; the default trending service
// is made without it.
CatalogTrendingService& BrowseCatalogServices::catalogTrendingService() {
    if (!catalogTrendingService_) {
        catalogTrendingService_ = database_
                                      ? std::make_unique<CatalogTrendingService>(*database_, environment_)
                                      : std::make_unique<CatalogTrendingService>();
    }
    return *catalogTrendingService_;
}

// The arguments are matched by position. The colours and the motion levels are both optional lists
// of strings, so exchanging the two could pass the compiler and filter by the wrong field.
core::Task<BrowsePage> BrowseCatalogServices::fetchPage(BrowsePageRequest request,
                                                        CatalogService::SceneRuntimes runtimeABIs) {
    co_return co_await catalogService().fetchBrowsePage(
        std::move(request.cursor), request.limit, std::move(request.keywordPrefixes),
        std::move(request.categories), std::move(request.resolutions), std::move(request.formats),
        std::move(request.colorIdentifiers), std::move(request.motionLevels),
        std::move(request.sortDescriptor), std::move(runtimeABIs));
}

core::Task<std::vector<std::string>>
BrowseCatalogServices::trendingIDs(std::optional<std::string> currentPeriod,
                                   std::optional<std::string> comparisonPeriod) {
    co_return co_await catalogTrendingService().trendingMarivoltIDs(std::move(currentPeriod),
                                                                    std::move(comparisonPeriod));
}

core::Task<std::vector<std::string>> BrowseCatalogServices::shuffleCandidateIDs() {
    co_return co_await catalogTrendingService().latestPeriodRanking();
}

std::string BrowseCatalogServices::periodIdentifier(int weeksAgo) {
    return catalogTrendingService().periodIdentifier(weeksAgo);
}

core::Task<BrowseCatalogServices::RecordResults>
BrowseCatalogServices::fetchRecords(std::vector<platform::cloud::RecordID> ids) {
    co_return co_await records(database(), std::move(ids), std::nullopt, CloudKitRequestPolicy::interactive);
}

} // namespace marivolt
