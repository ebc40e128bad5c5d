/*
 * Holds the catalog's field table, built on first use and shared by all later calls.
 */
#include "MarivoltKit/Records/CatalogRecord.hpp"

namespace marivolt {

const std::vector<RecordFieldInfo>& CatalogRecord::fields() {
    static const std::vector<RecordFieldInfo> declared{
        {"pages", "pages", false},
        {"identifier", "identifier", false},
    };
    return declared;
}

} // namespace marivolt
