/*
 * Runs thirty background saves against a view context that keeps reading on the main thread, and
 * checks that it merges all of them. A background block edits a shared book, adds a new one to the
 * shelf and saves, while the merge callback counts arrivals. Object IDs, not objects, cross
 * between the two contexts.
 */
#include "StoreFixtures.hpp"

namespace platform::store::testing {
namespace {

// A view context that keeps reading while a background context saves again and again sees every
// save: no statement it ran may keep an old snapshot open.
TEST_F(ObjectStoreTest, AViewThatKeepsReadingSeesEveryBackgroundSave) {
    auto container = open();
    auto view = container->viewContext();
    view->automaticallyMergesChangesFromParent = true;
    auto held = view->insertNewObject("Book");
    held->setValue("title", std::string("0"));
    auto shelf = view->insertNewObject("Shelf");
    shelf->addObject("books", held);
    view->save();
    int merges = 0;
    view->didMergeChanges = [&](const SaveChanges&) { ++merges; };

    auto background = container->newBackgroundContext();
    auto bookID = held->objectID(), shelfID = shelf->objectID();
    constexpr int kSaves = 30;
    for (int i = 1; i <= kSaves; ++i)
        background->perform([background, bookID, shelfID, i] {
            background->existingObject(bookID)->setValue("pages", std::int64_t{i});
            auto added = background->insertNewObject("Book");
            added->setValue("title", std::to_string(i));
            background->existingObject(shelfID)->insertObject("books", added, 0);
            background->save();
        });
    // The condition does the reading itself, so counts, fetches and list reads fall between the
    // merges until the thirtieth arrives.
    ASSERT_TRUE(runMainUntil([&] {
        view->count(FetchRequest("Book"));
        view->fetch(FetchRequest("Book").where("pages > 0"));
        shelf->objects("books");
        return merges == kSaves;
    }));
    EXPECT_EQ(held->integerValue("pages"), kSaves);
    EXPECT_EQ(view->count(FetchRequest("Book")), kSaves + 1u);
    auto books = shelf->objects("books");
    ASSERT_EQ(books.size(), kSaves + 1u);
    // New books go in at index 0, so after save 30 the list runs "30", "29" and so on, with held,
    // the first member, pushed to the back.
    EXPECT_EQ(books.front()->stringValue("title"), std::to_string(kSaves));
    EXPECT_EQ(books.back(), held);
}

} // namespace
} // namespace platform::store::testing
