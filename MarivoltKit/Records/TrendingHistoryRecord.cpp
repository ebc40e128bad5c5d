/*
 * Lists the history's single field, a reference list not flagged optional, in a shared static
 * table.
 */
#include "MarivoltKit/Records/TrendingHistoryRecord.hpp"

namespace marivolt {

const std::vector<RecordFieldInfo>& TrendingHistoryRecord::fields() {
    static const std::vector<RecordFieldInfo> declared{
        {"marivolts", "marivolts", false},
    };
    return declared;
}

} // namespace marivolt
