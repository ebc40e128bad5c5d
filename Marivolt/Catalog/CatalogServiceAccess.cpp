/*
 * Passes both calls straight on to CatalogService, whose full header is included here so that
 * callers can manage with the forward declaration alone.
 */
#include "Marivolt/Catalog/CatalogServiceAccess.hpp"

#include "MarivoltKit/Catalog/CatalogService.hpp"

namespace marivolt {

std::shared_ptr<CatalogService> makeCatalogService(platform::cloud::Database& database) {
    return std::make_shared<CatalogService>(database);
}

platform::core::Task<std::optional<CatalogRecord>> fetchCatalogRecord(CatalogService& service,
                                                                      std::string name) {
    return service.fetchCatalog(std::move(name));
}

} // namespace marivolt
