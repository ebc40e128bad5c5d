#pragma once

#include "Marivolt/Library/CatalogSection.hpp"
#include "MarivoltKit/Catalog/MarivoltCatalogItem.hpp"

#include <optional>
#include <string>
#include <vector>

namespace marivolt {

class ShelfSectionRecord;

class ShelfSection : public CatalogSection {
    MARIVOLT_ENTITY_CLASS(ShelfSection)

    MARIVOLT_ENTITY_STRING(title, setTitle, "title")
    MARIVOLT_ENTITY_STRING(style, setStyle, "style")
    MARIVOLT_ENTITY_DATA(items, setItems, "items")
    MARIVOLT_ENTITY_STRING(detailRoute, setDetailRoute, "detailRoute")
    MARIVOLT_ENTITY_STRING(detailTitle, setDetailTitle, "detailTitle")
    MARIVOLT_ENTITY_STRING(coverWallpaperID, setCoverWallpaperID, "coverWallpaperID")
    MARIVOLT_ENTITY_DATA(collectionRecordIDsData, setCollectionRecordIDsData, "collectionRecordIDsData")

    // A new shelf in `context` from its cloud record; "items" is copied unchanged. The record's
    // wallpaper references and the collection record names are not kept.
    static std::shared_ptr<ShelfSection> make(const ShelfSectionRecord& record,
                                              ManagedObjectContext& context);

    // The catalog items of `items`, decoded once and kept until the object is fetched anew,
    // inserted, deleted or reset. A payload that does not decode reads as absent (one line on
    // standard output, on the first read only).
    std::optional<std::vector<MarivoltCatalogItem>> marivoltCatalogItems();
    // Stores the items as JSON; absent or empty clears `items` (and reads back as absent).
    void setMarivoltCatalogItems(const std::optional<std::vector<MarivoltCatalogItem>>& items);
    void resetDecodedItems();

    // The record names of the collections of a collection shelf ("collection..." style) in
    // document order; empty for any other shelf or a payload that does not decode. Not cached.
    std::vector<std::string> collectionRecordIDs();

    void awakeFromInsert() override;
    void awakeFromFetch() override;
    void prepareForDeletion() override;

private:
    std::string identifierForMessages();

    std::optional<std::vector<MarivoltCatalogItem>> decodedMarivoltCatalogItems_;
    bool hasAttemptedDecode_ = false;
};

} // namespace marivolt
