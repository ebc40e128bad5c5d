#pragma once

#include "Marivolt/Library/EntityAccessors.hpp"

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

    std::shared_ptr<Catalog> catalog();
    void setCatalog(const std::shared_ptr<Catalog>& catalog);
};

} // namespace marivolt
