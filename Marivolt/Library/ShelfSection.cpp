/*
 * Copies a cloud record into a shelf entity and serves the shelf's JSON payload as typed catalog
 * items. The first read decodes the payload and keeps the result together with a flag that says a
 * decode was attempted; storing items refreshes both, and the lifecycle hooks clear both so that
 * the next read starts from the stored bytes. Collection record names come from the same payload
 * but are decoded on each call.
 */
#include "Marivolt/Library/ShelfSection.hpp"

#include "MarivoltKit/Records/CollectionShelfItems.hpp"
#include "MarivoltKit/Records/ShelfSectionRecord.hpp"
#include "Platform/foundation/Json.hpp"

#include <iostream>

namespace marivolt {

namespace json = platform::foundation::json;
using platform::foundation::Data;

std::shared_ptr<ShelfSection> ShelfSection::make(const ShelfSectionRecord& record,
                                                 ManagedObjectContext& context) {
    auto shelf = make(context);
    shelf->setRecordID(record.recordID().recordName);
    shelf->setIdentifier(record.identifier());
    shelf->setTitle(record.title());
    shelf->setModificationDate(record.modificationDate());
    shelf->setStyle(record.style());
    shelf->setItems(record.items());
    shelf->setDetailRoute(record.detailRoute());
    shelf->setDetailTitle(record.detailTitle());
    shelf->setCoverWallpaperID(record.coverWallpaperID());
    return shelf;
}

std::string ShelfSection::identifierForMessages() {
    return identifier().value_or("Unknown ID");
}

std::optional<std::vector<MarivoltCatalogItem>> ShelfSection::marivoltCatalogItems() {
    // The flag decides, not the optional: an empty optional may be the remembered result of a
    // missing or undecodable payload, which is not tried again.
    if (hasAttemptedDecode_)
        return decodedMarivoltCatalogItems_;
    hasAttemptedDecode_ = true;
    const auto bytes = items();
    if (!bytes) {
        decodedMarivoltCatalogItems_.reset();
        return std::nullopt;
    }
    try {
        decodedMarivoltCatalogItems_ =
            json::decode<std::vector<MarivoltCatalogItem>>(platform::foundation::parseJson(*bytes));
    } catch (const std::exception& error) {
        std::cout << "Error decoding marivoltCatalogItems for ShelfSection " << identifierForMessages()
                  << ": " << error.what() << std::endl;
        decodedMarivoltCatalogItems_.reset();
    }
    return decodedMarivoltCatalogItems_;
}

void ShelfSection::setMarivoltCatalogItems(const std::optional<std::vector<MarivoltCatalogItem>>& list) {
    if (list && !list->empty()) {
        try {
            setItems(platform::foundation::writeJsonData(json::encode(*list)));
            decodedMarivoltCatalogItems_ = list;
            hasAttemptedDecode_ = true;
            return;
        } catch (const std::exception& error) {
            std::cout << "Error encoding marivoltCatalogItems for ShelfSection " << identifierForMessages()
                      << ": " << error.what() << std::endl;
        }
    }
    // Reached for an absent list, an empty list and a failed encoding alike. The flag stays set,
    // so the next read answers absent without decoding.
    setItems(std::nullopt);
    decodedMarivoltCatalogItems_.reset();
    hasAttemptedDecode_ = true;
}

void ShelfSection::resetDecodedItems() {
    decodedMarivoltCatalogItems_.reset();
    hasAttemptedDecode_ = false;
}

std::vector<std::string> ShelfSection::collectionRecordIDs() {
    const auto shelfStyle = style();
    // A prefix test: "collection" and "collectionGrid" both pass, "grid" and an absent style do
    // not.
    if (!shelfStyle || !shelfStyle->starts_with("collection"))
        return {};
    const auto bytes = items();
    if (!bytes)
        return {};
    try {
        // Filled inside the try, so a payload that fails to decode gives an empty list and not a
        // partial one.
        std::vector<std::string> out;
        for (const auto& collection : CollectionShelfItems::fromPayload(*bytes).collections)
            out.push_back(collection.recordName);
        return out;
    } catch (const std::exception&) {
        return {};
    }
}

void ShelfSection::awakeFromInsert() {
    CatalogSection::awakeFromInsert();
    // Runs after the base class hook; clearing the flag makes the next read decode whatever
    // payload the object has by then.
    resetDecodedItems();
}

void ShelfSection::awakeFromFetch() {
    CatalogSection::awakeFromFetch();
    resetDecodedItems();
}

void ShelfSection::prepareForDeletion() {
    CatalogSection::prepareForDeletion();
    resetDecodedItems();
}

} // namespace marivolt
