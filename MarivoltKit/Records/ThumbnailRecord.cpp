/*
 * Lists the thumbnail's single field, flagged optional to match its accessor, in a shared static
 * table.
 */
#include "MarivoltKit/Records/ThumbnailRecord.hpp"

namespace marivolt {

const std::vector<RecordFieldInfo>& ThumbnailRecord::fields() {
    static const std::vector<RecordFieldInfo> declared{
        {"image", "image", true},
    };
    return declared;
}

} // namespace marivolt
