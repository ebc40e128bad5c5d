#pragma once

#include "Marivolt/Library/EntityAccessors.hpp"

#include <set>
#include <string>
#include <vector>

namespace marivolt {

class Catalog;
class CatalogPageRecord;
class CatalogSection;

class CatalogPage : public platform::store::ManagedObject {
    MARIVOLT_ENTITY_CLASS(CatalogPage)

    MARIVOLT_ENTITY_STRING(identifier, setIdentifier, "identifier")
    MARIVOLT_ENTITY_STRING(recordID, setRecordID, "recordID")
    MARIVOLT_ENTITY_DATE(modificationDate, setModificationDate, "modificationDate")
    MARIVOLT_ENTITY_STRING(title, setTitle, "title")
    MARIVOLT_ENTITY_STRING(symbol, setSymbol, "symbol")
    MARIVOLT_ENTITY_STRING(matchingInterests, setMatchingInterests, "matchingInterests")

    // A new page in `context` from its cloud record; its sections are the caller's to set. The
    // matching interests are kept joined with "," (absent for an empty list).
    static std::shared_ptr<CatalogPage> make(const CatalogPageRecord& record, ManagedObjectContext& context);

    // The interests the page is for: the pieces of `matchingInterests` (trimmed, empty ones
    // dropped) when it has any, else the interest named by a "discover_interest_" identifier.
    std::set<std::string> interestIdentifiers();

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
