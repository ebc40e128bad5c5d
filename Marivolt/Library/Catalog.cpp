/*
 * Gives the catalog entity typed access to its ordered pages and its collections, which the
 * managed object base keeps under string keys. Getters and setters must use the same key, since
 * the compiler cannot check it.
 */
#include "Marivolt/Library/Catalog.hpp"

#include "Marivolt/Library/CatalogPage.hpp"
#include "Marivolt/Library/CollectionSnapshot.hpp"
#include "MarivoltKit/Records/CatalogRecord.hpp"

namespace marivolt {

namespace {

// A vector of derived pointers does not convert to a vector of base pointers, so the elements are
// converted one by one. The new vector shares ownership of the same objects.
template <class T>
std::vector<platform::store::ManagedObjectPtr> untyped(const std::vector<std::shared_ptr<T>>& objects) {
    return {objects.begin(), objects.end()};
}

} // namespace

// Copies only the record's own fields. Pages and collections are left for the caller to attach,
// and nothing is saved here.
std::shared_ptr<Catalog> Catalog::make(const CatalogRecord& record, ManagedObjectContext& context) {
    auto catalog = make(context);
    catalog->setRecordID(record.recordID().recordName);
    catalog->setIdentifier(record.identifier());
    catalog->setModificationDate(record.modificationDate());
    return catalog;
}

std::vector<std::shared_ptr<CatalogPage>> Catalog::pages() {
    return objectsAs<CatalogPage>("pages");
}
void Catalog::setPages(const std::vector<std::shared_ptr<CatalogPage>>& pages) {
    setObjects("pages", untyped(pages));
}
void Catalog::addToPages(const std::shared_ptr<CatalogPage>& page) {
    addObject("pages", page);
}
void Catalog::insertIntoPages(const std::shared_ptr<CatalogPage>& page, std::size_t index) {
    insertObject("pages", page, index);
}
void Catalog::removeFromPages(const std::shared_ptr<CatalogPage>& page) {
    removeObject("pages", page);
}
std::vector<std::shared_ptr<CollectionSnapshot>> Catalog::collections() {
    return objectsAs<CollectionSnapshot>("collections");
}
void Catalog::setCollections(const std::vector<std::shared_ptr<CollectionSnapshot>>& collections) {
    setObjects("collections", untyped(collections));
}

} // namespace marivolt
