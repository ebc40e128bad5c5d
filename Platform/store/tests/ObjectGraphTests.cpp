/*
 * Exercises managed objects from insertion to deletion: attributes, relationships, identity,
 * rollback, validation, merging between contexts and the SQL layout underneath. Most tests edit
 * through a view context, save, and then look again through something that did not see the edit,
 * such as a reopened container, a background context, a reset context or a raw SQLite connection.
 * That separates what the store holds from what the context still has in memory. Short helpers
 * build books and shelves and fetch whole entities; they leave saving to the caller.
 */
#include "StoreFixtures.hpp"

#include <sys/stat.h>

#include <future>

namespace platform::store::testing {
namespace {

using foundation::Data;
using foundation::Date;

// The entity can be overridden so that a sub-entity such as Comic is created the same way. The
// object stays unsaved until the caller saves its context.
ManagedObjectPtr book(ManagedObjectContext& context, const std::string& title,
                      const std::string& entity = "Book") {
    auto object = context.insertNewObject(entity);
    object->setValue("title", title);
    return object;
}

ManagedObjectPtr shelf(ManagedObjectContext& context, const std::string& name) {
    auto object = context.insertNewObject("Shelf");
    object->setValue("name", name);
    return object;
}

// An empty sortKey adds no sort, so callers that compare several titles pass a key or sort the
// result themselves.
std::vector<ManagedObjectPtr> all(ManagedObjectContext& context, const std::string& entity,
                                  const std::string& sortKey = "") {
    FetchRequest request(entity);
    if (!sortKey.empty())
        request.sortedBy(sortKey);
    return context.fetch(request);
}

TEST_F(ObjectStoreTest, AttributesRoundTripAndUnsetScalarsReadZero) {
    {
        auto container = open();
        auto context = container->viewContext();
        auto full = book(*context, "Full");
        full->setValue("pages", std::int64_t{312});
        full->setValue("rating", 4.5);
        full->setValue("signed", true);
        full->setValue("published", Date(1234.5));
        // The zero bytes at both ends show that binary values are kept by length and are not cut
        // at a zero as a C string would be.
        full->setValue("cover", Data({0, 1, 2, 0}));
        // The title set by book() is cleared again, so this row has no attribute value at all.
        book(*context, "Empty")->setValue("title", std::monostate{});
        context->save();
    }
    auto container = open();
    auto context = container->viewContext();
    // A missing pages value sorts before 312, which puts the empty book first.
    auto books = context->fetch(FetchRequest("Book").sortedBy("pages"));
    ASSERT_EQ(books.size(), 2u);
    auto& empty = books[0];
    EXPECT_EQ(empty->stringValue("title"), std::nullopt);
    // Unset numbers and booleans read as zero or false, whereas unset strings, dates and data come
    // back as nullopt and stay distinguishable from empty values.
    EXPECT_EQ(empty->integerValue("pages"), 0);
    EXPECT_EQ(empty->doubleValue("rating"), 0.0);
    EXPECT_FALSE(empty->boolValue("signed"));
    EXPECT_EQ(empty->dateValue("published"), std::nullopt);
    EXPECT_EQ(empty->dataValue("cover"), std::nullopt);
    auto& full = books[1];
    EXPECT_EQ(full->stringValue("title"), "Full");
    EXPECT_EQ(full->integerValue("pages"), 312);
    EXPECT_EQ(full->doubleValue("rating"), 4.5);
    EXPECT_TRUE(full->boolValue("signed"));
    EXPECT_EQ(full->dateValue("published"), Date(1234.5));
    EXPECT_EQ(full->dataValue("cover"), Data({0, 1, 2, 0}));
    // A value of the wrong type and an unknown key are both rejected at the call with
    // invalid_argument, before any save is involved.
    EXPECT_THROW(full->setValue("pages", std::string("many")), std::invalid_argument);
    EXPECT_THROW(full->value("nope"), std::invalid_argument);
}

TEST_F(ObjectStoreTest, OneObjectPerRowAndExistingObjectByID) {
    auto container = open();
    auto context = container->viewContext();
    auto a = book(*context, "A");
    // A new object carries a temporary ID until its first save. Code that keeps an ID for later
    // lookup should take it after that save.
    EXPECT_TRUE(a->objectID().isTemporaryID());
    context->save();
    EXPECT_FALSE(a->objectID().isTemporaryID());
    auto fetched = all(*context, "Book");
    ASSERT_EQ(fetched.size(), 1u);
    // The fetch must return the very pointer already held, not an equal copy, so edits made
    // through one reference are visible through the other.
    EXPECT_EQ(fetched[0], a);
    EXPECT_EQ(context->existingObject(a->objectID()), a);

    // Another context makes its own object for the row, found by the same ID.
    auto background = container->newBackgroundContext();
    background->performAndWait([&] {
        auto other = background->existingObject(a->objectID());
        EXPECT_NE(other, a);
        EXPECT_EQ(other->stringValue("title"), "A");
        EXPECT_EQ(other->objectID(), a->objectID());
    });
    context->deleteObject(a);
    // The ID is read while the deletion is still pending and used after the save, when looking it
    // up throws.
    auto id = a->objectID();
    context->save();
    EXPECT_THROW(context->existingObject(id), Error);
}

TEST_F(ObjectStoreTest, OrderedListsKeepTheirOrderAcrossSaveRollbackAndReopen) {
    {
        auto container = open();
        auto context = container->viewContext();
        auto s = shelf(*context, "S");
        std::vector<ManagedObjectPtr> books;
        for (auto title : {"c", "a", "d", "b"})
            books.push_back(book(*context, title));
        s->setObjects("books", books);
        context->save();
        EXPECT_EQ(titles(s->objects("books")), (std::vector<std::string>{"c", "a", "d", "b"}));

        // A reorder that is rolled back leaves the saved order.
        s->insertObject("books", books[3], 0);
        s->removeObject("books", books[0]);
        EXPECT_EQ(titles(s->objects("books")), (std::vector<std::string>{"b", "a", "d"}));
        context->rollback();
        EXPECT_EQ(titles(s->objects("books")), (std::vector<std::string>{"c", "a", "d", "b"}));

        // From the restored c, a, d, b, moving b to index 1 gives c, b, a, d, the order expected
        // after reopening.
        s->insertObject("books", books[3], 1);
        context->save();
    }
    auto container = open();
    auto context = container->viewContext();
    auto shelves = all(*context, "Shelf");
    ASSERT_EQ(shelves.size(), 1u);
    EXPECT_EQ(titles(shelves[0]->objects("books")), (std::vector<std::string>{"c", "b", "a", "d"}));
}

TEST_F(ObjectStoreTest, ABookOnTwoShelvesHasBothInItsInverse) {
    auto container = open();
    auto context = container->viewContext();
    auto shared = book(*context, "shared");
    auto first = shelf(*context, "first");
    auto second = shelf(*context, "second");
    first->addObject("books", shared);
    // Only the shelves' side is edited here; the book's own shelves list has to follow in memory
    // before anything is saved.
    second->setObjects("books", {book(*context, "other"), shared});
    EXPECT_EQ(titles(shared->objects("shelves")), (std::vector<std::string>{"first", "second"}));
    context->save();

    // The inverse is read back from the store in a context that never saw the edit.
    auto background = container->newBackgroundContext();
    background->performAndWait([&] {
        auto copy = background->existingObject(shared->objectID());
        auto names = titles(copy->objects("shelves"));
        // Sorted first because the check concerns which shelves are there, not the order in which
        // the inverse is read.
        std::sort(names.begin(), names.end());
        EXPECT_EQ(names, (std::vector<std::string>{"first", "second"}));
    });

    // Taking the book off one shelf updates its inverse and the other shelf keeps it.
    first->removeObject("books", shared);
    EXPECT_EQ(titles(shared->objects("shelves")), (std::vector<std::string>{"second"}));
    // Setting the to-one side moves the shelf from one hall to the other.
    auto hallA = context->insertNewObject("Hall");
    auto hallB = context->insertNewObject("Hall");
    first->setObject("library", hallA);
    EXPECT_EQ(hallA->objects("shelves").size(), 1u);
    // Here the move is made from the to-many side. Since a shelf has one library, adding it to
    // hallB must both repoint the shelf and take it out of hallA's list.
    hallB->addObject("shelves", first);
    EXPECT_EQ(first->object("library"), hallB);
    EXPECT_TRUE(hallA->objects("shelves").empty());
    context->save();
}

TEST_F(ObjectStoreTest, DeletingAHallCascadesToItsShelvesButNotTheirBooks) {
    auto container = open();
    auto context = container->viewContext();
    auto hall = context->insertNewObject("Hall");
    auto kept = shelf(*context, "kept");
    for (auto name : {"one", "two"}) {
        auto s = shelf(*context, name);
        s->setObjects("books", {book(*context, std::string("book-") + name)});
        hall->addObject("shelves", s);
    }
    // Both books are now on two shelves, their own and "kept". The fetch sees them although
    // nothing has been saved yet. Once the hall is deleted, shelves "one" and "two" go with it,
    // and each book should list just "kept".
    kept->setObjects("books", all(*context, "Book"));
    context->save();

    context->deleteObject(hall);
    context->save();
    EXPECT_EQ(titles(all(*context, "Shelf")), (std::vector<std::string>{"kept"}));
    EXPECT_EQ(context->count(FetchRequest("Book")), 2u);
    // The books forgot the deleted shelves; the store agrees after a reload.
    context->reset();
    // After the reset these books are loaded from the store again, so a link row left over from a
    // deleted shelf would show up here.
    for (const auto& b : all(*context, "Book"))
        EXPECT_EQ(titles(b->objects("shelves")), (std::vector<std::string>{"kept"}));
}

TEST_F(ObjectStoreTest, SubEntityFetchesReturnTheSubclass) {
    auto container = open();
    auto context = container->viewContext();
    book(*context, "plain");
    auto comic = book(*context, "comic", "Comic");
    comic->setValue("artist", std::string("someone"));
    context->save();
    // Forgets the registered objects, so the next fetch has to build them from rows and pick the
    // class for each.
    context->reset();

    auto books = context->fetch(FetchRequest("Book").sortedBy("title"));
    ASSERT_EQ(books.size(), 2u);
    // "comic" sorts before "plain", so index 0 is the Comic. Both objects are also Books, which
    // lets the fixture's subclass be reached through a Book fetch.
    EXPECT_NE(std::dynamic_pointer_cast<Comic>(books[0]), nullptr);
    EXPECT_EQ(std::dynamic_pointer_cast<Comic>(books[1]), nullptr);
    EXPECT_NE(std::dynamic_pointer_cast<Book>(books[1]), nullptr);
    EXPECT_EQ(books[0]->stringValue("artist"), "someone");
    // One fetch after the reset must awaken the object exactly once.
    EXPECT_EQ(static_cast<Book&>(*books[0]).awakenedFromFetch, 1);

    auto request = FetchRequest("Book");
    // With sub-entities excluded, the same Book request drops the comic, though both rows live in
    // one table.
    request.includesSubentities = false;
    EXPECT_EQ(titles(context->fetch(request)), (std::vector<std::string>{"plain"}));
    EXPECT_EQ(titles(context->fetch(FetchRequest("Comic"))), (std::vector<std::string>{"comic"}));
}

TEST_F(ObjectStoreTest, RollbackDiscardsInsertsDeletesAndEdits) {
    auto container = open();
    auto context = container->viewContext();
    auto kept = book(*context, "kept");
    auto doomed = book(*context, "doomed");
    context->save();

    book(*context, "inserted");
    context->deleteObject(doomed);
    kept->setValue("title", std::string("edited"));
    EXPECT_TRUE(context->hasChanges());
    // Fetches take pending changes into account: the new title is returned, the unsaved book is
    // included and the deleted one is left out.
    EXPECT_EQ(titles(all(*context, "Book", "title")), (std::vector<std::string>{"edited", "inserted"}));
    context->rollback();

    EXPECT_FALSE(context->hasChanges());
    // The pointer held before the deletion is usable again after the rollback; the caller does not
    // need to fetch a replacement.
    EXPECT_FALSE(doomed->isDeleted());
    EXPECT_EQ(titles(all(*context, "Book", "title")), (std::vector<std::string>{"doomed", "kept"}));
    EXPECT_EQ(kept->stringValue("title"), "kept");
}

TEST_F(ObjectStoreTest, DenyRuleAndValidationRefuseTheWholeSave) {
    auto model = libraryModel();
    auto container = open();
    auto context = container->viewContext();
    // A validation failure of one object writes nothing of the others.
    class Picky : public ManagedObject {
    public:
        // Throws for an object without a name. The save gathers such errors across objects, so one
        // refusal does not hide the next.
        void validateForInsert() override {
            if (!stringValue("name"))
                throw Error::cocoa(errors::validationMissingMandatoryProperty, "name is required");
        }
    };
    auto pickyModel = libraryModel();
    auto pickyContainer = std::make_shared<PersistentContainer>("Picky", [] {
        auto m = std::make_shared<ManagedObjectModel>("Picky", 1);
        auto& e = m->addEntity("Tag");
        e.ownAttributes = {{"name", AttributeType::string}};
        // The factory is what makes inserted Tags Picky objects, so that their override is called.
        e.factory = [] { return std::make_shared<Picky>(); };
        auto& owner = m->addEntity("Owner");
        owner.ownAttributes = {{"name", AttributeType::string}};
        // With the deny rule, an Owner cannot be deleted while an Item still refers to it.
        owner.ownRelationships = {
            RelationshipDescription::manyTo("items", "Item", "owner", false, DeleteRule::deny)};
        auto& item = m->addEntity("Item");
        item.ownRelationships = {RelationshipDescription::oneTo("owner", "Owner", "items")};
        return m;
    }());
    pickyContainer->persistentStoreDescriptions = {PersistentStoreDescription(folder_ / "Picky.sqlite")};
    pickyContainer->loadPersistentStores([](const auto&, const auto& error) { ASSERT_FALSE(error); });
    auto picky = pickyContainer->viewContext();
    // One valid Tag and two without a name: the save must report two detailed errors under one
    // code and not write the valid Tag either.
    picky->insertNewObject("Tag")->setValue("name", std::string("ok"));
    picky->insertNewObject("Tag");
    picky->insertNewObject("Tag");
    try {
        picky->save();
        // Reached only if save() did not throw, which would otherwise let the test pass without
        // checking anything.
        FAIL() << "saved";
    } catch (const Error& error) {
        EXPECT_EQ(error.code(), errors::validationMultipleErrors);
        EXPECT_EQ(error.detailedErrors().size(), 2u);
    }
    picky->rollback();
    EXPECT_EQ(picky->count(FetchRequest("Tag")), 0u);

    auto owner = picky->insertNewObject("Owner");
    owner->setValue("name", std::string("o"));
    picky->insertNewObject("Item")->setObject("owner", owner);
    picky->save();
    // The deletion itself is accepted; the refusal comes at save(). After the rollback the Owner
    // counts again.
    picky->deleteObject(owner);
    EXPECT_THROW(picky->save(), Error);
    picky->rollback();
    EXPECT_EQ(picky->count(FetchRequest("Owner")), 1u);
    (void)context;
    (void)model;
}

TEST_F(ObjectStoreTest, BackgroundSavesMergeIntoTheViewContext) {
    auto container = open();
    auto view = container->viewContext();
    view->automaticallyMergesChangesFromParent = true;
    auto held = book(*view, "before");
    auto doomed = book(*view, "doomed");
    auto edited = book(*view, "edited");
    view->save();
    edited->setValue("pages", std::int64_t{7}); // an unsaved local change survives the merge

    // The callback is installed after the view's own save, so the count starts from the background
    // save that follows.
    int merges = 0;
    view->didMergeChanges = [&](const SaveChanges&) { ++merges; };
    auto background = container->newBackgroundContext();
    // IDs are taken here so that the background block can look up its own objects and does not
    // touch the view's. They are permanent by now because the view has saved.
    auto heldID = held->objectID();
    auto doomedID = doomed->objectID();
    auto editedID = edited->objectID();
    background->perform([&, background] {
        background->existingObject(heldID)->setValue("title", std::string("after"));
        background->existingObject(editedID)->setValue("rating", 2.5);
        background->deleteObject(background->existingObject(doomedID));
        book(*background, "new");
        background->save();
    });
    // The block runs asynchronously, and the merge is delivered while the main thread is being
    // run. Until then the view's objects cannot be expected to show the new values.
    ASSERT_TRUE(runMainUntil([&] { return merges == 1; }));

    EXPECT_EQ(held->stringValue("title"), "after");
    // An object deleted elsewhere stays a valid pointer for its holder but is marked deleted and
    // detached from its context.
    EXPECT_TRUE(doomed->isDeleted());
    EXPECT_EQ(doomed->managedObjectContext(), nullptr);
    // Merging works by attribute, not by object: rating arrives from the background save while the
    // unsaved pages value of 7 stays.
    EXPECT_EQ(edited->doubleValue("rating"), 2.5);
    EXPECT_EQ(edited->integerValue("pages"), 7);
    EXPECT_EQ(titles(all(*view, "Book", "title")), (std::vector<std::string>{"after", "edited", "new"}));
}

TEST_F(ObjectStoreTest, TheViewContextReadsWhileAnotherConnectionWrites) {
    auto container = open();
    auto view = container->viewContext();
    book(*view, "seed");
    view->save();
    // Another writer holds an open write transaction: the view context still reads (WAL), and
    // sees only committed rows.
    SqlConnection writer(file().string(), SqlConnection::Mode::readWrite);
    // BEGIN IMMEDIATE takes the write lock at once, so the lock is held before the view reads.
    writer.execute("BEGIN IMMEDIATE");
    writer.execute("INSERT INTO \"Book\" (Z_ENT, title) VALUES ('Book', 'uncommitted')");
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(view->count(FetchRequest("Book")), 1u);
    // The time limit catches a read that succeeds only after waiting for the writer's lock.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    writer.execute("COMMIT");
    // The same context must see the row right after the commit, so the earlier count may not have
    // left a read snapshot open.
    EXPECT_EQ(view->count(FetchRequest("Book")), 2u);
}

TEST_F(ObjectStoreTest, TheSchemaIsATablePerRootEntityWithKeysAndLinkTables) {
    auto container = open();
    auto context = container->viewContext();
    auto hall = context->insertNewObject("Hall");
    auto s = shelf(*context, "s");
    hall->addObject("shelves", s);
    s->setObjects("books", {book(*context, "b"), book(*context, "c", "Comic")});
    context->save();

    // A separate connection reads the file directly, so these checks do not depend on the object
    // layer translating rows back.
    SqlConnection raw(file().string(), SqlConnection::Mode::readOnly);
    // Turns each row into one string, with columns joined by "|" and nulls spelled out, so whole
    // results can be compared at once. A Book titled b without an artist becomes "Book|b|NULL".
    auto rows = [&](const std::string& sql) {
        std::vector<std::string> out;
        SqlStatement statement(raw, sql);
        while (statement.step()) {
            std::string row;
            for (int c = 0; c < statement.columnCount(); ++c)
                row += (c ? "|" : "") +
                       (statement.columnIsNull(c) ? std::string("NULL") : statement.columnText(c));
            out.push_back(row);
        }
        return out;
    };
    // Comic is missing from the list because it has no table of its own. Hall's ordered shelves
    // get a link table in addition to the foreign key on Shelf.
    EXPECT_EQ(
        rows("SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite%' ORDER BY name"),
        (std::vector<std::string>{"Book", "Hall", "Hall_shelves", "Shelf", "Shelf_books"}));
    // The sub-entity's rows and columns live in the root's table.
    EXPECT_EQ(rows("SELECT Z_ENT, title, artist FROM Book ORDER BY Z_PK"),
              (std::vector<std::string>{"Book|b|NULL", "Comic|c|NULL"}));
    // The to-one is a foreign key; the ordered to-many has positions.
    EXPECT_EQ(rows("SELECT name FROM Shelf WHERE library = (SELECT Z_PK FROM Hall)"),
              (std::vector<std::string>{"s"}));
    // Positions count from 0 in list order.
    EXPECT_EQ(rows("SELECT b.title, l.position FROM Shelf_books l JOIN Book b ON b.Z_PK = l.target ORDER BY "
                   "l.position"),
              (std::vector<std::string>{"b|0", "c|1"}));
    EXPECT_EQ(rows("PRAGMA user_version"), (std::vector<std::string>{"1"}));
}

TEST_F(ObjectStoreTest, HooksRunAndPerformAndWaitRethrows) {
    auto model = std::make_shared<ManagedObjectModel>("Hooks", 1);
    // A local class cannot use the enclosing function's ordinary variables, so the counter is
    // static. It keeps its value if the test is repeated in one process, which is why the check
    // compares with the count taken before.
    static int prepared = 0;
    class Noted : public ManagedObject {
    public:
        void prepareForDeletion() override { ++prepared; }
    };
    auto& e = model->addEntity("Noted");
    e.ownAttributes = {{"name", AttributeType::string}};
    e.factory = [] { return std::make_shared<Noted>(); };
    auto container = std::make_shared<PersistentContainer>("Hooks", model);
    container->persistentStoreDescriptions = {PersistentStoreDescription(folder_ / "Hooks.sqlite")};
    container->loadPersistentStores([](const auto&, const auto& error) { ASSERT_FALSE(error); });
    auto background = container->newBackgroundContext();
    const int before = prepared;
    background->performAndWait([&] {
        // The object is saved first, so the deletion concerns a stored row. Deleting and then
        // saving must call the hook once, not once for each step.
        auto noted = background->insertNewObject("Noted");
        background->save();
        background->deleteObject(noted);
        background->save();
    });
    EXPECT_EQ(prepared, before + 1);
    // Exceptions from the block must reach the waiting caller with their type intact: an unknown
    // entity gives invalid_argument, an unknown key in a predicate gives Error.
    EXPECT_THROW(background->performAndWait([&] { background->insertNewObject("Missing"); }),
                 std::invalid_argument);
    EXPECT_THROW(
        background->performAndWait([&] { background->fetch(FetchRequest("Noted").where("nope == 1")); }),
        Error);
}

TEST_F(ObjectStoreTest, FilesAreCreatedPrivate) {
    auto container = open();
    auto context = container->viewContext();
    book(*context, "x");
    context->save();
    struct stat info {};
    ASSERT_EQ(::stat(file().c_str(), &info), 0);
    // The mask strips the file type bits and leaves the permissions: owner read and write for
    // files, plus search for the folder.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(folder_.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    // The log exists only while the store is in use, so this check needs the container to be still
    // open.
    ASSERT_EQ(::stat((file().string() + "-wal").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST_F(ObjectStoreTest, AReadOnlyStoreReadsButRefusesSaves) {
    {
        auto container = open();
        book(*container->viewContext(), "saved");
        container->viewContext()->save();
    }
    auto container = std::make_shared<PersistentContainer>("Library", libraryModel());
    PersistentStoreDescription description(file());
    // The flag must be set before the description is handed over and loaded, which is why this
    // test builds its container by hand.
    description.isReadOnly = true;
    container->persistentStoreDescriptions = {description};
    container->loadPersistentStores([](const auto&, const auto& error) { ASSERT_FALSE(error); });
    auto context = container->viewContext();
    EXPECT_EQ(titles(all(*context, "Book")), (std::vector<std::string>{"saved"}));
    book(*context, "refused");
    EXPECT_THROW(context->save(), Error);
    // Without the rollback the refused book would still be pending and be counted along with the
    // saved one.
    context->rollback();
    EXPECT_EQ(context->count(FetchRequest("Book")), 1u);

    // A read-only description of a store that does not exist yet fails to load.
    auto missing = std::make_shared<PersistentContainer>("Library", libraryModel());
    PersistentStoreDescription nowhere(folder_ / "Missing.sqlite");
    nowhere.isReadOnly = true;
    missing->persistentStoreDescriptions = {nowhere};
    std::optional<Error> failure;
    missing->loadPersistentStores([&](const auto&, const auto& error) { failure = error; });
    EXPECT_TRUE(failure);
    // A failed read-only load must not leave a new, empty database behind.
    EXPECT_FALSE(std::filesystem::exists(folder_ / "Missing.sqlite"));
}

TEST_F(ObjectStoreTest, AnInMemoryStoreKeepsNothing) {
    // The second round would count a book from the first if anything had outlived its container.
    for (int round = 0; round < 2; ++round) {
        auto container = std::make_shared<PersistentContainer>("Library", libraryModel());
        // The path /dev/null selects an in-memory store.
        container->persistentStoreDescriptions = {PersistentStoreDescription("/dev/null")};
        container->loadPersistentStores([](const auto&, const auto& error) { ASSERT_FALSE(error); });
        auto context = container->viewContext();
        EXPECT_EQ(context->count(FetchRequest("Book")), 0u);
        book(*context, "x");
        context->save();
        auto background = container->newBackgroundContext();
        // Although nothing reaches the disk, the contexts of one container share the same data:
        // the background context counts the book saved by the view.
        background->performAndWait([&] { EXPECT_EQ(background->count(FetchRequest("Book")), 1u); });
    }
    EXPECT_FALSE(std::filesystem::exists(folder_));
}

} // namespace
} // namespace platform::store::testing
