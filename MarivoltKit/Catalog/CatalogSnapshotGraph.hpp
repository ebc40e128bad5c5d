#pragma once

#include "MarivoltKit/Records/CatalogPageRecord.hpp"
#include "MarivoltKit/Records/CatalogRecord.hpp"
#include "MarivoltKit/Records/ShelfSectionRecord.hpp"
#include "PelwarnFoundation/Shared/LocalizedError.hpp"
#include "Platform/cloud/Record.hpp"
#include "Platform/core/Task.hpp"

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace marivolt {

// The record graph of the cloud Discover catalog below one root: the root, every page it lists
// and every section those pages list, loaded whole and checked, or not at all.
struct CatalogSnapshotGraph {
    // A graph that fails a check. The description is "Incomplete Discover catalog: " followed by
    // the reason; both are localised.
    class InvalidGraph : public pelwarn::LocalizedError {
    public:
        explicit InvalidGraph(std::string reason);
        const std::string& reason() const { return reason_; }

    private:
        std::string reason_;
    };

    // Fetches the records of the identifiers, returned in any order.
    using Fetch = std::function<platform::core::Task<std::vector<platform::cloud::RecordPtr>>(
        std::vector<platform::cloud::RecordID>)>;

    CatalogRecord catalog;
    std::map<platform::cloud::RecordID, CatalogPageRecord> pages;
    std::map<platform::cloud::RecordID, ShelfSectionRecord> sections;

    // Loads the pages (one fetch) and then all distinct sections (one more fetch, skipped when no
    // page lists any) and validates the graph. Throws InvalidGraph, the collection payload's own
    // errors, or what `fetch` throws.
    static platform::core::Task<CatalogSnapshotGraph> load(platform::cloud::RecordPtr root, Fetch fetch);

    // Exactly the requested records, all of `recordType`, each once. A duplicate identifier fails
    // before fetching; an empty list fetches nothing.
    static platform::core::Task<std::map<platform::cloud::RecordID, platform::cloud::RecordPtr>>
    fetchRecords(std::vector<platform::cloud::RecordID> ids, std::string recordType, Fetch fetch);

    // Every listed page and section loaded, page identifiers unique in the catalog, section
    // identifiers unique within their page, and collection shelves carrying a valid payload and
    // nothing else. Stops at the first failure.
    static void validate(const CatalogRecord& catalog,
                         const std::map<platform::cloud::RecordID, CatalogPageRecord>& pages,
                         const std::map<platform::cloud::RecordID, ShelfSectionRecord>& sections);
};

} // namespace marivolt
