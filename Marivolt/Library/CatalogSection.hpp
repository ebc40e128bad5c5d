#pragma once

#include "Marivolt/Library/EntityAccessors.hpp"

#include <vector>

namespace marivolt {

class CatalogPage;

// A section that pages show; every section the system makes is a ShelfSection.
class CatalogSection : public platform::store::ManagedObject {
    MARIVOLT_ENTITY_CLASS(CatalogSection)

    MARIVOLT_ENTITY_STRING(identifier, setIdentifier, "identifier")
    MARIVOLT_ENTITY_STRING(recordID, setRecordID, "recordID")
    MARIVOLT_ENTITY_DATE(modificationDate, setModificationDate, "modificationDate")

    // Every page that shows the section (kept as the inverse of CatalogPage.sections).
    std::vector<std::shared_ptr<CatalogPage>> pages();

    const void* id() const { return this; }
};

} // namespace marivolt
