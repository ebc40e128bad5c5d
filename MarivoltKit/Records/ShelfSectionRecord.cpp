/*
 * Holds the shelf's field table and turns its serialized items into catalog items, parsing the
 * bytes to JSON first and then decoding that into a list.
 */
#include "MarivoltKit/Records/ShelfSectionRecord.hpp"

#include "Platform/foundation/Json.hpp"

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

std::vector<MarivoltCatalogItem> ShelfSectionRecord::decodeItems() const {
    const auto bytes = items();
    // Only an absent value gives the empty list here; a value that is present but has no bytes
    // still goes to the parser.
    if (!bytes)
        return {};
    return platform::foundation::json::decode<std::vector<MarivoltCatalogItem>>(
        platform::foundation::parseJson(*bytes));
}

} // namespace marivolt
