#pragma once

#include "MarivoltKit/Records/CKModel.hpp"

#include <string_view>

namespace marivolt {

// One curated collection of wallpapers: identifier, title, artwork references and its members in
// order. Record type "CuratedList"; named "collection-" followed by its identifier.
class CuratedListRecord : public CKModel {
public:
    static constexpr const char* recordType = "CuratedList";

    explicit CuratedListRecord(RecordPtr record) : CKModel(std::move(record)) {}

    MARIVOLT_RECORD_VALUE(std::string, identifier, setIdentifier, "identifier", "")
    MARIVOLT_RECORD_VALUE(std::string, title, setTitle, "title", "")
    MARIVOLT_RECORD_OPTIONAL(std::string, collectionDescription, setCollectionDescription, "description")
    MARIVOLT_RECORD_OPTIONAL(Reference, thumbnail, setThumbnail, "thumbnail")
    MARIVOLT_RECORD_OPTIONAL(Reference, largeThumbnail, setLargeThumbnail, "largeThumbnail")
    MARIVOLT_RECORD_OPTIONAL(Reference, preview, setPreview, "preview")
    MARIVOLT_RECORD_OPTIONAL(Reference, artworkSource, setArtworkSource, "artworkSource")
    MARIVOLT_RECORD_OPTIONAL(std::string, coverWallpaperID, setCoverWallpaperID, "coverWallpaperID")
    MARIVOLT_RECORD_VALUE(std::vector<Reference>, marivolts, setMarivolts, "marivolts", {})

    static const std::vector<RecordFieldInfo>& fields();
    std::vector<std::string> fieldLabels() const override { return labelsOf(fields()); }

    // Whether `recordName` is "collection-" followed by `identifier`, and the identifier is 1 to
    // 64 characters of lower-case ASCII letters, digits, "_" and "-" that begins with a letter or
    // digit.
    static bool isCanonical(std::string_view identifier, std::string_view recordName);
};

} // namespace marivolt
