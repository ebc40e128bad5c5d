/*
 * Reads the pages that show a section through its "pages" relationship.
 */
#include "Marivolt/Library/CatalogSection.hpp"

#include "Marivolt/Library/CatalogPage.hpp"

namespace marivolt {

std::vector<std::shared_ptr<CatalogPage>> CatalogSection::pages() {
    return objectsAs<CatalogPage>("pages");
}

} // namespace marivolt
