#pragma once

#include "MarivoltKit/Records/CatalogPageRecord.hpp"
#include "MarivoltKit/Records/CatalogRecord.hpp"
#include "MarivoltKit/Records/ShelfSectionRecord.hpp"
#include "Platform/store/Context.hpp"

#include <map>
#include <string>
#include <vector>

namespace marivolt {

// Writes a complete cloud catalog into `context` in one save: a fresh Catalog with its pages and
// shelves, the stored catalogs named in `replacing` deleted with their pages and with every old
// section that no other page shows. Run it on the context's queue. Returns the new catalog's
// object ID. On any failure (CatalogSyncError missingPageRecord / missingSectionRecord, the
// store's fetch or save error) the context is rolled back and the error thrown: the store holds
// the old catalog, the context no unsaved change.
platform::store::ObjectID
replaceCatalog(const CatalogRecord& catalog,
               const std::map<platform::cloud::RecordID, CatalogPageRecord>& pages,
               const std::map<platform::cloud::RecordID, ShelfSectionRecord>& sections,
               platform::store::ManagedObjectContext& context, const std::vector<std::string>& replacing);

} // namespace marivolt
