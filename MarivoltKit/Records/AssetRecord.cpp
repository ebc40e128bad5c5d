/*
 * Supplies the field table behind AssetRecord's labels: one field, resource, which may be absent.
 */
#include "MarivoltKit/Records/AssetRecord.hpp"

namespace marivolt {

const std::vector<RecordFieldInfo>& AssetRecord::fields() {
    static const std::vector<RecordFieldInfo> declared{
        {"resource", "resource", true},
    };
    return declared;
}

} // namespace marivolt
