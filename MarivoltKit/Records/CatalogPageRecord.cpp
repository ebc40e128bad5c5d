/*
 * Holds the field table for catalog pages, kept by hand beside the header's macros: a field added
 * there needs its entry here, in the same order.
 */
#include "MarivoltKit/Records/CatalogPageRecord.hpp"

namespace marivolt {

const std::vector<RecordFieldInfo>& CatalogPageRecord::fields() {
    static const std::vector<RecordFieldInfo> declared{
        {"identifier", "identifier", false},
        {"sections", "sections", false},
        {"title", "title", false},
        {"symbol", "symbol", false},
        {"localizedTitleKey", "localizedTitleKey", false},
        {"matchingInterests", "matchingInterests", false},
    };
    return declared;
}

} // namespace marivolt
