#pragma once

#include "MarivoltKit/Catalog/MarivoltCatalogItem.hpp"
#include "MarivoltKit/Records/CKModel.hpp"
#include "Platform/foundation/JsonFwd.hpp"

namespace marivolt {

// One shelf of a catalog page: style, detail route, cover, serialized items and wallpapers. Record type
// "ShelfSection".
class ShelfSectionRecord : public CKModel {
public:
    static constexpr const char* recordType = "ShelfSection";

    explicit ShelfSectionRecord(RecordPtr record) : CKModel(std::move(record)) {}

    MARIVOLT_RECORD_VALUE(std::string, identifier, setIdentifier, "identifier", "")
    MARIVOLT_RECORD_VALUE(std::string, title, setTitle, "title", "")
    MARIVOLT_RECORD_VALUE(std::string, style, setStyle, "style", "")
    MARIVOLT_RECORD_OPTIONAL(std::string, detailRoute, setDetailRoute, "detailRoute")
    MARIVOLT_RECORD_OPTIONAL(std::string, detailTitle, setDetailTitle, "detailTitle")
    MARIVOLT_RECORD_OPTIONAL(std::string, coverWallpaperID, setCoverWallpaperID, "coverWallpaperID")
    MARIVOLT_RECORD_OPTIONAL(Data, items, setItems, "items")
    MARIVOLT_RECORD_VALUE(std::vector<Reference>, marivolts, setMarivolts, "marivolts", {})

    // The declared fields in declaration order.
    static const std::vector<RecordFieldInfo>& fields();
    std::vector<std::string> fieldLabels() const override { return labelsOf(fields()); }

    // The shelf's catalog items decoded from the JSON array in `items` (an empty list when the
    // record holds no bytes there). Anything else fails with the JSON decoder's own error,
    // unchanged.
    std::vector<MarivoltCatalogItem> decodeItems() const;
};

} // namespace marivolt
