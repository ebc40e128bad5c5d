// Replacing the stored catalog from a cloud graph, against a real store.
#include "CatalogFixtures.hpp"

#include "Marivolt/Catalog/CatalogSyncError.hpp"

namespace marivolt::catalogtest {
namespace {

class CatalogReplacementTest : public StoreTest {};

TEST_F(CatalogReplacementTest, WithoutAStoredCatalogTheNewOneIsInsertedInOrder) {
    Graph graph;
    graph.shelf("s1");
    graph.shelf("s2", "collectionCards");
    // "s1" is listed twice on purpose: repeated sections of a page are merged, while a repeated
    // page in the order below is not.
    graph.page("p1", {"s1", "s2", "s1"}, {"anime", "gaming"});
    graph.page("p2", {"s2"});
    graph.pageOrder.push_back("p1"); // the same page twice: two pages
    const auto id = replace(graph);

    auto stored = catalogs();
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0]->objectID(), id);
    EXPECT_EQ(stored[0]->recordID(), "main_discover_v2");
    EXPECT_EQ(stored[0]->identifier(), "discover");
    const auto pages = stored[0]->pages();
    EXPECT_EQ(names(pages), (std::vector<std::string>{"p1", "p2", "p1"}));
    // One page record gives two separate stored pages, since each place in the order gets its own
    // object.
    EXPECT_NE(pages[0], pages[2]);
    EXPECT_EQ(pages[0]->matchingInterests(), "anime,gaming");
    // A page without interests keeps no value at all, which is not the same as an empty string;
    // several interests are joined with commas.
    EXPECT_EQ(pages[1]->matchingInterests(), std::nullopt);
    EXPECT_EQ(pages[0]->title(), "Title p1");
    // A section listed twice on a page is there once, at its first place.
    EXPECT_EQ(names(pages[0]->sections()), (std::vector<std::string>{"s1", "s2"}));
    auto cards = std::dynamic_pointer_cast<ShelfSection>(pages[1]->sections().at(0));
    ASSERT_TRUE(cards);
    EXPECT_EQ(cards->style(), "collectionCards");
    EXPECT_EQ(cards->items(), graph.sections.at("s2").items());
    EXPECT_EQ(storedSectionNames(), (std::vector<std::string>{"s1", "s2"}));
    // The replacement saves its own work, so nothing is left pending in the view context.
    EXPECT_FALSE(store_->container()->viewContext()->hasChanges());
}

TEST_F(CatalogReplacementTest, ASectionOfTwoNewPagesIsOneShelfShowingBoth) {
    Graph graph;
    graph.shelf("shared");
    graph.page("p1", {"shared"});
    graph.page("p2", {"shared"});
    replace(graph);
    const auto pages = catalogs().at(0)->pages();
    ASSERT_EQ(pages.size(), 2u);
    const auto shelf = pages[0]->sections().at(0);
    // Compares the objects, not their names: two equal shelves, one for each page, would fail
    // here.
    EXPECT_EQ(shelf, pages[1]->sections().at(0));
    // Sorted because the test is about which pages show the shelf, not about their order on this
    // side.
    auto showing = names(shelf->pages());
    std::sort(showing.begin(), showing.end());
    EXPECT_EQ(showing, (std::vector<std::string>{"p1", "p2"}));
}

TEST_F(CatalogReplacementTest, OldSectionsGoUnlessACatalogKeptShowsThem) {
    // Stored: the active catalog shows "kept" and "gone"; a catalog outside the replaced names
    // shows "kept" too.
    auto shelf = [this](const std::string& name) {
        // These helpers insert straight into the context, and nothing reaches the store until the
        // save below, so the whole old state is stored in one step.
        auto section = ShelfSection::make(context());
        section->setRecordID(name);
        return section;
    };
    auto page = [this](const std::string& name,
                       const std::vector<std::shared_ptr<CatalogSection>>& sections) {
        auto p = CatalogPage::make(context());
        p->setRecordID(name);
        p->setSections(sections);
        return p;
    };
    auto catalog = [this](const std::string& name, const std::vector<std::shared_ptr<CatalogPage>>& pages) {
        auto c = Catalog::make(context());
        c->setRecordID(name);
        c->setPages(pages);
    };
    auto kept = shelf("kept");
    auto gone = shelf("gone");
    catalog("main_discover_v2", {page("old-page", {kept, gone})});
    catalog("seasonal", {page("seasonal-page", {kept})});
    context().save();

    const auto id = replace(Graph::simple(1, "new-"));
    // Drops the objects already loaded, so the checks read what was stored. The shelves made above
    // must not be used after this.
    context().reset();
    // "gone" was shown by the old page alone and goes with it. "kept" loses that page too but is
    // still on seasonal-page, so deleting every section of the old catalog would damage the other
    // one.
    EXPECT_EQ(storedSectionNames(), (std::vector<std::string>{"kept", "new-shelf-0a", "new-shelf-0b"}));
    EXPECT_EQ(catalogs().size(), 2u);
    auto replaced = std::dynamic_pointer_cast<Catalog>(context().existingObject(id));
    ASSERT_TRUE(replaced);
    EXPECT_EQ(names(replaced->pages()), (std::vector<std::string>{"new-page-0"}));
    auto seasonal =
        context().fetch(Catalog::fetchRequest().where("recordID == %@", {std::string("seasonal")}));
    ASSERT_EQ(seasonal.size(), 1u);
    EXPECT_EQ(names(seasonal[0]->pages().at(0)->sections()), (std::vector<std::string>{"kept"}));
    // The two are new-page-0 and seasonal-page.
    EXPECT_EQ(context().fetch(CatalogPage::fetchRequest()).size(), 2u); // the old page went with its catalog
}

TEST_F(CatalogReplacementTest, AMissingRecordLeavesTheStoreAsItWas) {
    replace(Graph::simple(1, "old-"));
    const auto before = storedSectionNames();

    struct Case {
        const char* name;
        CatalogSyncError expected;
    };
    // Both missing records belong to the second page, so the first page is complete and a
    // replacement that stored page by page would already have changed something.
    for (const auto& [name, expected] : {Case{"second page", CatalogSyncError::missingPageRecord("page-1")},
                                         Case{"shelf", CatalogSyncError::missingSectionRecord("shelf-1b")}}) {
        SCOPED_TRACE(name);
        // Just the record is taken out; the reference to it stays in the graph, which is what
        // makes it missing and not simply absent.
        Graph graph = Graph::simple(2);
        if (expected.kind() == CatalogSyncError::Case::missingPageRecord)
            graph.pages.erase("page-1");
        else
            graph.sections.erase("shelf-1b");
        auto background = store_->container()->newBackgroundContext();
        // The context's work has to run on its own queue. The call waits for the block to end, so
        // capturing local variables by reference is fine.
        background->performAndWait([&] {
            try {
                replaceCatalog(graph.root(), graph.pageRecords(), graph.sectionRecords(), *background,
                               {"main_discover_v2", "main"});
                ADD_FAILURE() << "no error";
            } catch (const CatalogSyncError& error) {
                EXPECT_EQ(error, expected);
                EXPECT_EQ(error.names(), expected.names());
            }
            // No half-built page may stay behind in the context, or a later save on it would write
            // a broken catalog.
            EXPECT_FALSE(background->hasChanges());
        });
        context().reset();
        auto stored = catalogs();
        ASSERT_EQ(stored.size(), 1u);
        EXPECT_EQ(names(stored[0]->pages()), (std::vector<std::string>{"old-page-0"}));
        // The old shelves are compared as well, because a replacement could leave the catalog
        // alone and still have removed its sections.
        EXPECT_EQ(storedSectionNames(), before);
    }
}

TEST_F(CatalogReplacementTest, ACatalogWithoutPagesIsSavedEmptyAndReplacesBothNames) {
    Graph main = Graph::simple(1, "main-");
    main.rootName = "main";
    // Each call names one catalog to replace, so the second does not remove the first and two
    // catalogs stand side by side.
    replace(main, {"main"});
    replace(Graph::simple(1, "v2-"), {"main_discover_v2"});
    ASSERT_EQ(catalogs().size(), 2u);

    // A graph without pages is a valid result, not a failure. It removes both old catalogs with
    // their pages and shelves, and one empty catalog under the default name remains.
    replace(Graph{});
    context().reset();
    auto stored = catalogs();
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0]->recordID(), "main_discover_v2");
    EXPECT_TRUE(stored[0]->pages().empty());
    EXPECT_TRUE(storedSectionNames().empty());
    EXPECT_TRUE(context().fetch(CatalogPage::fetchRequest()).empty());
}

} // namespace
} // namespace marivolt::catalogtest
