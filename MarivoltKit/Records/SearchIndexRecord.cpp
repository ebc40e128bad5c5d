/*
 * Lists the three search suggestion fields, none flagged optional, in a table built once and
 * returned by reference.
 */
#include "MarivoltKit/Records/SearchIndexRecord.hpp"

namespace marivolt {

const std::vector<RecordFieldInfo>& SearchIndexRecord::fields() {
    static const std::vector<RecordFieldInfo> declared{
        {"keyword", "keyword", false},
        {"tokens", "tokens", false},
        {"count", "count", false},
    };
    return declared;
}

} // namespace marivolt
