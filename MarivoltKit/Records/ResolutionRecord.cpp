/*
 * Builds the field table of the resolution record on the first call to fields() and returns a
 * reference to that same table afterwards.
 */
#include "MarivoltKit/Records/ResolutionRecord.hpp"

namespace marivolt {

const std::vector<RecordFieldInfo>& ResolutionRecord::fields() {
    static const std::vector<RecordFieldInfo> declared{
        {"name", "name", false},
        {"symbol", "symbol", false},
        {"identifier", "identifier", false},
        {"minWidth", "minWidth", false},
        {"minHeight", "minHeight", false},
        {"displayOrder", "displayOrder", false},
    };
    return declared;
}

} // namespace marivolt
