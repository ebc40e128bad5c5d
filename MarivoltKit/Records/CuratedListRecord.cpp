/*
 * Lists the stored fields of a curated list and decides whether an identifier and a record name
 * belong together.
 */
#include "MarivoltKit/Records/CuratedListRecord.hpp"

namespace marivolt {

const std::vector<RecordFieldInfo>& CuratedListRecord::fields() {
    // Each row holds the accessor name, the stored key and whether the field is optional. The
    // first two differ only for collectionDescription, stored as "description".
    static const std::vector<RecordFieldInfo> declared{
        {"identifier", "identifier", false},
        {"title", "title", false},
        {"collectionDescription", "description", true},
        {"thumbnail", "thumbnail", true},
        {"largeThumbnail", "largeThumbnail", true},
        {"preview", "preview", true},
        {"artworkSource", "artworkSource", true},
        {"coverWallpaperID", "coverWallpaperID", true},
        {"marivolts", "marivolts", false},
    };
    return declared;
}

bool CuratedListRecord::isCanonical(std::string_view identifier, std::string_view recordName) {
    if (identifier.empty() || identifier.size() > 64)
        return false;
    auto lowerOrDigit = [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); };
    // The empty case is already gone, so front() is valid. "-a" fails here although "-" is allowed
    // later on.
    if (!lowerOrDigit(identifier.front()))
        return false;
    for (char c : identifier)
        if (!lowerOrDigit(c) && c != '_' && c != '-')
            return false;
    constexpr std::string_view prefix = "collection-";
    // For "space" the sizes must satisfy 16 = 11 + 5.
    return recordName.size() == prefix.size() + identifier.size() && recordName.starts_with(prefix) &&
           recordName.substr(prefix.size()) == identifier;
}

} // namespace marivolt
