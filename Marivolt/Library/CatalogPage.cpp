#include "Marivolt/Library/CatalogPage.hpp"

#include "Marivolt/Library/Catalog.hpp"
#include "Marivolt/Library/CatalogSection.hpp"

namespace marivolt {

namespace {

template <class T>
std::vector<platform::store::ManagedObjectPtr> untyped(const std::vector<std::shared_ptr<T>>& objects) {
    return {objects.begin(), objects.end()};
}

} // namespace

std::shared_ptr<Catalog> CatalogPage::catalog() {
    return objectAs<Catalog>("catalog");
}
void CatalogPage::setCatalog(const std::shared_ptr<Catalog>& catalog) {
    setObject("catalog", catalog);
}
std::vector<std::shared_ptr<CatalogSection>> CatalogPage::sections() {
    return objectsAs<CatalogSection>("sections");
}
void CatalogPage::setSections(const std::vector<std::shared_ptr<CatalogSection>>& sections) {
    setObjects("sections", untyped(sections));
}
void CatalogPage::addToSections(const std::shared_ptr<CatalogSection>& section) {
    addObject("sections", section);
}
void CatalogPage::insertIntoSections(const std::shared_ptr<CatalogSection>& section, std::size_t index) {
    insertObject("sections", section, index);
}
void CatalogPage::removeFromSections(const std::shared_ptr<CatalogSection>& section) {
    removeObject("sections", section);
}

} // namespace marivolt
