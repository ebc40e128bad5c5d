/*
 * Maps record type names to the wrapper that reads them and to that wrapper's field list. The
 * table is built on first use from constants and field lists that the wrapper classes declare, so
 * field changes made there show up here unaided. entry() searches the same table by type name.
 */
#include "MarivoltKit/Records/RecordSchema.hpp"

#include "MarivoltKit/Records/AssetRecord.hpp"
#include "MarivoltKit/Records/CatalogPageRecord.hpp"
#include "MarivoltKit/Records/CatalogRecord.hpp"
#include "MarivoltKit/Records/CategoryRecord.hpp"
#include "MarivoltKit/Records/CuratedListRecord.hpp"
#include "MarivoltKit/Records/MarivoltRecord.hpp"
#include "MarivoltKit/Records/PeriodStatsRecord.hpp"
#include "MarivoltKit/Records/ResolutionRecord.hpp"
#include "MarivoltKit/Records/SearchIndexRecord.hpp"
#include "MarivoltKit/Records/ShelfSectionRecord.hpp"
#include "MarivoltKit/Records/SubmissionRecord.hpp"
#include "MarivoltKit/Records/ThumbnailRecord.hpp"
#include "MarivoltKit/Records/TrendingHistoryRecord.hpp"
#include "MarivoltKit/Records/UserProfileRecord.hpp"

#include <algorithm>

namespace marivolt {

namespace {

// Works for any wrapper with a recordType constant and a static fields(). The entry keeps only the
// address of the list, so fields() must return a reference to an object that lives as long as the
// table, such as a function-local static.
template <class T> RecordSchemaEntry entryOf(const char* wrapper) {
    return {{T::recordType}, wrapper, &T::fields()};
}

} // namespace

const std::vector<RecordSchemaEntry>& RecordSchema::entries() {
    static const std::vector<RecordSchemaEntry> table{
        entryOf<AssetRecord>("AssetRecord"),
        entryOf<ResolutionRecord>("ResolutionRecord"),
        {{MarivoltRecord::recordType, MarivoltRecord::sceneRecordType},
         "MarivoltRecord",
         &MarivoltRecord::fields()},
        entryOf<CatalogPageRecord>("CatalogPageRecord"),
        entryOf<CatalogRecord>("CatalogRecord"),
        entryOf<CategoryRecord>("CategoryRecord"),
        entryOf<CuratedListRecord>("CuratedListRecord"),
        entryOf<PeriodStatsRecord>("PeriodStatsRecord"),
        entryOf<SearchIndexRecord>("SearchIndexRecord"),
        entryOf<ShelfSectionRecord>("ShelfSectionRecord"),
        entryOf<SubmissionRecord>("SubmissionRecord"),
        entryOf<ThumbnailRecord>("ThumbnailRecord"),
        entryOf<TrendingHistoryRecord>("TrendingHistoryRecord"),
        entryOf<UserProfileRecord>("UserProfileRecord"),
    };
    return table;
}

// Compares whole names, case included. "Marivolt" and "MarivoltScene" lead to the same entry, as
// its row lists both. The pointer refers into the static table, so callers must not delete it.
const RecordSchemaEntry* RecordSchema::entry(const std::string& recordType) {
    for (const auto& entry : entries())
        if (std::find(entry.recordTypes.begin(), entry.recordTypes.end(), recordType) !=
            entry.recordTypes.end())
            return &entry;
    return nullptr;
}

} // namespace marivolt
