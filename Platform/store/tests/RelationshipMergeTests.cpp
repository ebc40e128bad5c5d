/*
 * Takes one small graph through a cascading delete, a rollback and two saves made by a background
 * context, checking both ends of each relationship after every step. The background work runs on
 * its own context, so the main executor is run until the merge callback has counted the save, and
 * only then are the view's objects examined.
 */
#include "StoreFixtures.hpp"
namespace platform::store::testing {
namespace {
// A cascade rolled back restores the whole graph; a background context moving a shelf to another hall,
// then deleting it, reaches the view context's relationships on both sides.
TEST_F(ObjectStoreTest, CascadesRollBackAndRelationshipChangesMerge) {
    auto container = open();
    auto view = container->viewContext();
    view->automaticallyMergesChangesFromParent = true;
    auto hall = view->insertNewObject("Hall");
    auto hall2 = view->insertNewObject("Hall");
    auto s1 = view->insertNewObject("Shelf");
    s1->setValue("name", std::string("s1"));
    auto b = view->insertNewObject("Book");
    s1->addObject("books", b);
    hall->addObject("shelves", s1);
    view->save();
    // Nothing is saved between this delete and the rollback, so the rollback alone has to bring
    // back s1 and its links to the hall and the book.
    view->deleteObject(hall);
    EXPECT_TRUE(s1->isDeleted());
    EXPECT_TRUE(b->objects("shelves").empty());
    view->rollback();
    EXPECT_FALSE(s1->isDeleted());
    EXPECT_EQ(s1->object("library"), hall);
    EXPECT_EQ(b->objects("shelves").size(), 1u);
    EXPECT_EQ(hall->objects("shelves").size(), 1u);

    int merges = 0;
    view->didMergeChanges = [&](const SaveChanges&) { ++merges; };
    auto bg = container->newBackgroundContext();
    // Only identifiers cross to the background context, which looks up its own objects from them.
    auto sid = s1->objectID(), h2 = hall2->objectID();
    bg->perform([bg, sid, h2] {
        bg->existingObject(sid)->setObject("library", bg->existingObject(h2));
        bg->save();
    });
    ASSERT_TRUE(runMainUntil([&] { return merges == 1; }));
    EXPECT_EQ(s1->object("library"), hall2);
    EXPECT_TRUE(hall->objects("shelves").empty());
    EXPECT_EQ(hall2->objects("shelves").size(), 1u);

    bg->perform([bg, sid] {
        bg->deleteObject(bg->existingObject(sid));
        bg->save();
    });
    ASSERT_TRUE(runMainUntil([&] { return merges == 2; }));
    EXPECT_TRUE(s1->isDeleted());
    EXPECT_TRUE(hall2->objects("shelves").empty());
    EXPECT_TRUE(b->objects("shelves").empty());
    view->reset();
    EXPECT_EQ(view->count(FetchRequest("Shelf")), 0u);
    // A separate read-only connection bypasses both contexts: the one link row written for s1 and
    // b must be gone from the file itself.
    SqlConnection raw(file().string(), SqlConnection::Mode::readOnly);
    SqlStatement st(raw, "SELECT count(*) FROM Shelf_books");
    st.step();
    EXPECT_EQ(st.columnInt(0), 0);
}
} // namespace
} // namespace platform::store::testing
