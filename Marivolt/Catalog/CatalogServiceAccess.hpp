#pragma once

// The catalog manager's way to the kit's CatalogService. The service's header declares a page
// template named like the store's CatalogPage entity, so the two never meet in one file: the
// manager's sources reach the service only through these functions.

#include "MarivoltKit/Records/CatalogRecord.hpp"
#include "Platform/cloud/Database.hpp"
#include "Platform/core/Task.hpp"

#include <memory>
#include <optional>
#include <string>

namespace marivolt {

class CatalogService;

std::shared_ptr<CatalogService> makeCatalogService(platform::cloud::Database& database);
// CatalogService::fetchCatalog: the record, none when the cloud has no record of that name.
platform::core::Task<std::optional<CatalogRecord>> fetchCatalogRecord(CatalogService& service,
                                                                      std::string name);

} // namespace marivolt
