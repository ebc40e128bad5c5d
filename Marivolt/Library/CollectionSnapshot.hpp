#pragma once

#include "Marivolt/Library/EntityAccessors.hpp"

#include <string>
#include <vector>

namespace marivolt {

class Catalog;

class CollectionSnapshot : public platform::store::ManagedObject {
    MARIVOLT_ENTITY_CLASS(CollectionSnapshot)

    MARIVOLT_ENTITY_STRING(recordID, setRecordID, "recordID")
    MARIVOLT_ENTITY_STRING(identifier, setIdentifier, "identifier")
    MARIVOLT_ENTITY_STRING(title, setTitle, "title")
    MARIVOLT_ENTITY_STRING(collectionDescription, setCollectionDescription, "collectionDescription")
    MARIVOLT_ENTITY_STRING(thumbnailID, setThumbnailID, "thumbnailID")
    MARIVOLT_ENTITY_STRING(largeThumbnailID, setLargeThumbnailID, "largeThumbnailID")
    MARIVOLT_ENTITY_STRING(artworkSourceID, setArtworkSourceID, "artworkSourceID")
    MARIVOLT_ENTITY_DATA(marivoltIDsData, setMarivoltIDsData, "marivoltIDsData")

    // The member wallpapers, kept as a JSON array of strings in `marivoltIDsData`; absent or
    // unreadable data reads as empty, and a list that cannot be written clears it.
    std::vector<std::string> marivoltIDs();
    void setMarivoltIDs(const std::vector<std::string>& ids);

    std::shared_ptr<Catalog> catalog();
    void setCatalog(const std::shared_ptr<Catalog>& catalog);
};

} // namespace marivolt
