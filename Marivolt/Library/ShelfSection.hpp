#pragma once

#include "Marivolt/Library/CatalogSection.hpp"

namespace marivolt {

class ShelfSection : public CatalogSection {
    MARIVOLT_ENTITY_CLASS(ShelfSection)

    MARIVOLT_ENTITY_STRING(title, setTitle, "title")
    MARIVOLT_ENTITY_STRING(style, setStyle, "style")
    MARIVOLT_ENTITY_DATA(items, setItems, "items")
    MARIVOLT_ENTITY_STRING(detailRoute, setDetailRoute, "detailRoute")
    MARIVOLT_ENTITY_STRING(detailTitle, setDetailTitle, "detailTitle")
    MARIVOLT_ENTITY_STRING(coverWallpaperID, setCoverWallpaperID, "coverWallpaperID")
    MARIVOLT_ENTITY_DATA(collectionRecordIDsData, setCollectionRecordIDsData, "collectionRecordIDsData")
};

} // namespace marivolt
