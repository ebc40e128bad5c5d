/*
 * Builds catalogs as cloud records in memory and stores them locally, so that a test can state a
 * whole catalog in a few calls. A graph collects pages and shelves by record name and then hands
 * them out in two shapes: keyed by record ID for a replacement in the store, or as one flat list
 * for an upload. Pages refer to shelves by name only, so a test can leave out a shelf that a page
 * mentions. The store fixture runs a replacement on a background context, while its reading
 * helpers go through the store's own context.
 */
#pragma once

// Small catalogs made in the tests: cloud records of a catalog graph (root, pages, shelves) and
// a local store in a temporary folder.

#include "Marivolt/Catalog/CatalogReplacement.hpp"
#include "Marivolt/Library/DataStore.hpp"
#include "Marivolt/Library/Entities.hpp"
#include "MarivoltKit/Records/CollectionShelfItems.hpp"
#include "Platform/foundation/Json.hpp"
#include "Platform/foundation/TemporaryDirectory.hpp"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace marivolt::catalogtest {

namespace cloud = platform::cloud;
using platform::foundation::Data;
using platform::foundation::Date;

// Keeps the order of the names and any duplicates, so a page lists its shelves exactly as the test
// wrote them.
inline std::vector<cloud::Reference> references(const std::vector<std::string>& names) {
    std::vector<cloud::Reference> out;
    for (const auto& name : names)
        out.emplace_back(cloud::RecordID(name));
    return out;
}

// A valid row of collection cards naming the collections in order.
inline Data cardsPayload(const std::vector<std::string>& identifiers = {"night", "sea"}) {
    CollectionShelfItems items;
    items.kind = CollectionShelfItems::kCollectionCards;
    for (const auto& identifier : identifiers) {
        CollectionShelfSummary summary;
        summary.identifier = identifier;
        // The record name is derived from the identifier, "sea" giving "collection-sea"; tests
        // that expect collection names rely on this form.
        summary.recordName = "collection-" + identifier;
        summary.title = identifier;
        summary.thumbnailID = identifier + "-thumb";
        summary.largeThumbnailID = identifier + "-large";
        summary.artworkSourceID = identifier + "-art";
        // Each collection gets two members of its own, for "sea" the ids sea-w1 and sea-w2.
        summary.marivoltIDs = {identifier + "-w1", identifier + "-w2"};
        items.collections.push_back(summary);
    }
    return items.encodedPayload();
}

// Encodes a plain JSON array of items, the form for shelves that are not collection shelves.
// Thumbnails and titles are derived from the ids, so different ids give different payloads.
inline Data shelfItemsPayload(const std::vector<std::string>& ids) {
    std::vector<MarivoltCatalogItem> items;
    for (const auto& id : ids)
        items.push_back(MarivoltCatalogItem{id, id + "-thumb", "Title " + id, 1, {}, {}, {}, {}, nullptr});
    return platform::foundation::writeJsonData(platform::foundation::json::encode(items));
}

// The records of one cloud catalog graph, kept by record name.
struct Graph {
    // Also the first name in the default replacing list of StoreTest::replace, so a graph stored a
    // second time names its own earlier root among those to replace.
    std::string rootName = "main_discover_v2";
    // Kept beside the map because the map sorts by name, while the root must refer to the pages in
    // the order they were added.
    std::vector<std::string> pageOrder;
    std::map<std::string, CatalogPageRecord> pages;
    std::map<std::string, ShelfSectionRecord> sections;

    // Returns a reference to the entry in the map, which stays valid while more pages are added,
    // so a test can alter the page afterwards. The shelves named need not exist in the graph.
    CatalogPageRecord& page(const std::string& name, const std::vector<std::string>& shelves,
                            const std::vector<std::string>& interests = {}) {
        CatalogPageRecord page(cloud::Record::make(CatalogPageRecord::recordType, cloud::RecordID(name)));
        page.setIdentifier("id-" + name);
        page.setTitle("Title " + name);
        page.setSymbol("star");
        page.setSections(references(shelves));
        page.setMatchingInterests(interests);
        // Each call adds to the order, so adding a name twice makes the root refer to that page
        // twice, with the map holding the later version.
        pageOrder.push_back(name);
        return pages.insert_or_assign(name, page).first->second;
    }
    // Fills the shelf with a payload that fits its style, so the default shelf decodes without
    // further work. Adding a name again replaces the earlier shelf.
    ShelfSectionRecord& shelf(const std::string& name, const std::string& style = "wallpapers") {
        ShelfSectionRecord shelf(cloud::Record::make(ShelfSectionRecord::recordType, cloud::RecordID(name)));
        shelf.setIdentifier("id-" + name);
        shelf.setTitle("Shelf " + name);
        shelf.setStyle(style);
        // The same prefix decides here as in the entity: "collectionCards" gets the cards night
        // and sea, "wallpapers" gets two items named after the shelf.
        if (style.starts_with("collection"))
            shelf.setItems(cardsPayload());
        else
            shelf.setItems(shelfItemsPayload({name + "-a", name + "-b"}));
        return sections.insert_or_assign(name, shelf).first->second;
    }
    // Made anew on each call from the pages added so far; changes to a returned root are not kept
    // in the graph.
    CatalogRecord root() const {
        CatalogRecord catalog(cloud::Record::make(CatalogRecord::recordType, cloud::RecordID(rootName)));
        catalog.setIdentifier("discover");
        catalog.setPages(references(pageOrder));
        return catalog;
    }
    // Keyed by each record's own ID, as the replacement looks records up by reference and not by
    // plain name.
    std::map<cloud::RecordID, CatalogPageRecord> pageRecords() const {
        std::map<cloud::RecordID, CatalogPageRecord> out;
        for (const auto& [name, page] : pages)
            out.emplace(page.recordID(), page);
        return out;
    }
    std::map<cloud::RecordID, ShelfSectionRecord> sectionRecords() const {
        std::map<cloud::RecordID, ShelfSectionRecord> out;
        for (const auto& [name, shelf] : sections)
            out.emplace(shelf.recordID(), shelf);
        return out;
    }
    // The root comes first, then pages and shelves sorted by name; the order of the pages survives
    // only in the root's references.
    std::vector<cloud::RecordPtr> allRecords() const {
        std::vector<cloud::RecordPtr> out{root().record()};
        for (const auto& [name, page] : pages)
            out.push_back(page.record());
        for (const auto& [name, shelf] : sections)
            out.push_back(shelf.record());
        return out;
    }
    // A graph of `pageCount` pages of two shelves each, the last page sharing the first shelf.
    static Graph simple(int pageCount = 2, const std::string& prefix = "") {
        Graph graph;
        for (int p = 0; p < pageCount; ++p) {
            // With two pages this gives page-0 with shelf-0a and shelf-0b, and page-1 with
            // shelf-1a and shelf-1b. A prefix keeps the names of two graphs apart in one store.
            const auto a = prefix + "shelf-" + std::to_string(p) + "a";
            const auto b = prefix + "shelf-" + std::to_string(p) + "b";
            graph.shelf(a);
            graph.shelf(b);
            graph.page(prefix + "page-" + std::to_string(p), {a, b});
        }
        return graph;
    }
};

// A store in a temporary folder.
class StoreTest : public ::testing::Test {
protected:
    // Declared before the store, so it is made first and removed last; the other way round the
    // folder would be deleted under an open store.
    platform::foundation::TemporaryDirectory folder_{"catalog-tests"};
    std::shared_ptr<DataStore> store_ =
        std::make_shared<DataStore>(DataStore::StorageOption::custom(folder_.path() / "Store"), "Marivolt");

    ManagedObjectContext& context() { return *store_->context(); }

    std::vector<std::shared_ptr<Catalog>> catalogs() { return context().fetch(Catalog::fetchRequest()); }
    // Sorted, because the fetch asks for no order. A shelf without a record ID appears as "-", so
    // it is still counted.
    std::vector<std::string> storedSectionNames() {
        std::vector<std::string> out;
        for (const auto& section : context().fetch(ShelfSection::fetchRequest()))
            out.push_back(section->recordID().value_or("-"));
        std::sort(out.begin(), out.end());
        return out;
    }
    // Keeps the order it is given, unlike the helper above, so tests can check the order of pages
    // and sections.
    static std::vector<std::string> names(const std::vector<std::shared_ptr<CatalogPage>>& pages) {
        std::vector<std::string> out;
        for (const auto& page : pages)
            out.push_back(page->recordID().value_or("-"));
        return out;
    }
    static std::vector<std::string> names(const std::vector<std::shared_ptr<CatalogSection>>& sections) {
        std::vector<std::string> out;
        for (const auto& section : sections)
            out.push_back(section->recordID().value_or("-"));
        return out;
    }
    // Replaces on a background context of the store, as the synchronisation does.
    platform::store::ObjectID replace(const Graph& graph, const std::vector<std::string>& replacing = {
                                                              "main_discover_v2", "main"}) {
        auto background = store_->container()->newBackgroundContext();
        platform::store::ObjectID id;
        // Blocks until the closure has run, so the captured references stay valid and the ID is
        // set before it is returned. An exception is not handled here.
        background->performAndWait([&] {
            id = replaceCatalog(graph.root(), graph.pageRecords(), graph.sectionRecords(), *background,
                                replacing);
        });
        return id;
    }
};

} // namespace marivolt::catalogtest
