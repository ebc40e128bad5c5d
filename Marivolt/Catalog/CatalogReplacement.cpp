/*
 * Swaps stored catalogs for a new one within a single context. The old objects are looked up
 * first, then the new catalog, pages and shelves are built from the records, and the old ones are
 * deleted last, all ahead of one save. An exception at any step reaches replaceCatalog, which
 * undoes the pending changes and passes it on.
 */
#include "Marivolt/Catalog/CatalogReplacement.hpp"

#include "Marivolt/Catalog/CatalogSyncError.hpp"
#include "Marivolt/Library/Entities.hpp"

#include <set>

namespace marivolt {

namespace store = platform::store;

namespace {

store::ObjectID build(const CatalogRecord& catalogRecord,
                      const std::map<platform::cloud::RecordID, CatalogPageRecord>& pageRecords,
                      const std::map<platform::cloud::RecordID, ShelfSectionRecord>& sectionRecords,
                      store::ManagedObjectContext& context, const std::vector<std::string>& replacing) {
    // Fetched before Catalog::make runs, so a new catalog whose name is also in the replaced list
    // is not picked up here and deleted at the end.
    const auto oldCatalogs = context.fetch(Catalog::fetchRequest().where("recordID IN %@", {replacing}));

    std::set<const store::ManagedObject*> oldPages;
    std::vector<std::shared_ptr<CatalogSection>> oldSections;
    std::set<const store::ManagedObject*> seenSections;
    for (const auto& old : oldCatalogs)
        for (const auto& page : old->pages())
            oldPages.insert(page.get());
    for (const auto& old : oldCatalogs)
        for (const auto& page : old->pages())
            for (const auto& section : page->sections())
                if (seenSections.insert(section.get()).second)
                    oldSections.push_back(section);

    // A section stays when a page outside the replaced catalogs still shows it.
    std::vector<std::shared_ptr<CatalogSection>> orphans;
    // For example, a section on replaced page A and on page B of some other catalog is kept,
    // because B is not in oldPages. A section shown by A alone is deleted.
    for (const auto& section : oldSections) {
        bool shownElsewhere = false;
        for (const auto& page : section->pages())
            shownElsewhere = shownElsewhere || !oldPages.contains(page.get());
        if (!shownElsewhere)
            orphans.push_back(section);
    }

    auto catalog = Catalog::make(catalogRecord, context);
    // Shelves made so far, by record ID, so that pages naming the same section share one object.
    // With page one listing S1, S2 and page two listing S2, S2, two shelves are made and page two
    // shows S2 once.
    std::map<platform::cloud::RecordID, std::shared_ptr<ShelfSection>> made;
    std::vector<std::shared_ptr<CatalogPage>> newPages;
    for (const auto& pageReference : catalogRecord.pages()) {
        const auto pageRecord = pageRecords.find(pageReference.recordID);
        if (pageRecord == pageRecords.end())
            throw CatalogSyncError::missingPageRecord(pageReference.recordID.recordName);
        auto page = CatalogPage::make(pageRecord->second, context);
        std::vector<std::shared_ptr<CatalogSection>> shelves;
        std::set<const store::ManagedObject*> onPage;
        for (const auto& sectionReference : pageRecord->second.sections()) {
            const auto sectionRecord = sectionRecords.find(sectionReference.recordID);
            if (sectionRecord == sectionRecords.end())
                throw CatalogSyncError::missingSectionRecord(sectionReference.recordID.recordName);
            // The lookup inserts a null pointer for an ID not met before, and null means the shelf
            // has still to be made. The reference writes the new shelf back into the map.
            auto& shelf = made[sectionReference.recordID];
            if (!shelf)
                shelf = ShelfSection::make(sectionRecord->second, context);
            if (onPage.insert(shelf.get()).second)
                shelves.push_back(shelf);
        }
        page->setSections(shelves);
        newPages.push_back(std::move(page));
    }
    catalog->setPages(newPages);

    for (const auto& old : oldCatalogs)
        context.deleteObject(old);
    // An orphan may already be marked deleted by the time the catalogs are gone, hence the test.
    for (const auto& orphan : orphans)
        if (!orphan->isDeleted())
            context.deleteObject(orphan);
    context.save();
    return catalog->objectID();
}

} // namespace

store::ObjectID replaceCatalog(const CatalogRecord& catalog,
                               const std::map<platform::cloud::RecordID, CatalogPageRecord>& pages,
                               const std::map<platform::cloud::RecordID, ShelfSectionRecord>& sections,
                               store::ManagedObjectContext& context,
                               const std::vector<std::string>& replacing) {
    try {
        return build(catalog, pages, sections, context, replacing);
    } catch (...) {
        // Objects made before a missing record was noticed are still pending in the context and
        // would otherwise go out with its next save.
        context.rollback();
        throw;
    }
}

} // namespace marivolt
