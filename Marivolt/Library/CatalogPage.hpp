#pragma once

#include "Marivolt/Library/EntityAccessors.hpp"

#include <vector>

namespace marivolt {

class Catalog;
class CatalogSection;

class CatalogPage : public platform::store::ManagedObject {
    MARIVOLT_ENTITY_CLASS(CatalogPage)

    MARIVOLT_ENTITY_STRING(identifier, setIdentifier, "identifier")
    MARIVOLT_ENTITY_STRING(recordID, setRecordID, "recordID")
    MARIVOLT_ENTITY_DATE(modificationDate, setModificationDate, "modificationDate")
    MARIVOLT_ENTITY_STRING(title, setTitle, "title")
    MARIVOLT_ENTITY_STRING(symbol, setSymbol, "symbol")
    MARIVOLT_ENTITY_STRING(matchingInterests, setMatchingInterests, "matchingInterests")

    std::shared_ptr<Catalog> catalog();
    void setCatalog(const std::shared_ptr<Catalog>& catalog);
    std::vector<std::shared_ptr<CatalogSection>> sections();
    void setSections(const std::vector<std::shared_ptr<CatalogSection>>& sections);
    void addToSections(const std::shared_ptr<CatalogSection>& section);
    void insertIntoSections(const std::shared_ptr<CatalogSection>& section, std::size_t index);
    void removeFromSections(const std::shared_ptr<CatalogSection>& section);

    const void* id() const { return this; }
};

} // namespace marivolt
