#pragma once

#include "Marivolt/Library/EntityAccessors.hpp"

#include <vector>

namespace marivolt {

class CatalogRecord;
class CatalogPage;
class CollectionSnapshot;

// One catalog: the local copy of the Discover catalog.
class Catalog : public platform::store::ManagedObject {
    MARIVOLT_ENTITY_CLASS(Catalog)

    MARIVOLT_ENTITY_STRING(identifier, setIdentifier, "identifier")
    MARIVOLT_ENTITY_STRING(recordID, setRecordID, "recordID")
    MARIVOLT_ENTITY_DATE(modificationDate, setModificationDate, "modificationDate")
    MARIVOLT_ENTITY_BOOL(hasCollectionRegistry, setHasCollectionRegistry, "hasCollectionRegistry")

    // A new catalog in `context` from its cloud record: record name, identifier and modification
    // date. Pages, collections and the registry flag are left for the caller.
    static std::shared_ptr<Catalog> make(const CatalogRecord& record, ManagedObjectContext& context);

    std::vector<std::shared_ptr<CatalogPage>> pages();
    void setPages(const std::vector<std::shared_ptr<CatalogPage>>& pages);
    void addToPages(const std::shared_ptr<CatalogPage>& page);
    void insertIntoPages(const std::shared_ptr<CatalogPage>& page, std::size_t index);
    void removeFromPages(const std::shared_ptr<CatalogPage>& page);
    std::vector<std::shared_ptr<CollectionSnapshot>> collections();
    void setCollections(const std::vector<std::shared_ptr<CollectionSnapshot>>& collections);

    const void* id() const { return this; }
};

} // namespace marivolt
