#include "MarivoltKit/Records/ShelfSectionRecord.hpp"

namespace marivolt {

const std::vector<RecordFieldInfo>& ShelfSectionRecord::fields() {
    static const std::vector<RecordFieldInfo> declared{
        {"identifier", "identifier", false},
        {"title", "title", false},
        {"style", "style", false},
        {"detailRoute", "detailRoute", true},
        {"detailTitle", "detailTitle", true},
        {"coverWallpaperID", "coverWallpaperID", true},
        {"items", "items", true},
        {"marivolts", "marivolts", false},
    };
    return declared;
}

} // namespace marivolt
