#include "Platform/foundation/NotificationCenter.hpp"
#include "Platform/store/FetchedResultsController.hpp"
#include "StoreFixtures.hpp"

namespace platform::store::testing {
namespace {

std::vector<std::string> titlesOf(const std::vector<ManagedObjectPtr>& objects) {
    std::vector<std::string> out;
    for (const auto& o : objects)
        out.push_back(o->stringValue("title").value_or("-"));
    return out;
}

// Records each content change with the titles the controller held at that moment.
class RecordingDelegate : public FetchedResultsControllerDelegate {
public:
    void controllerDidChangeContent(FetchedResultsControllerBase& controller) override {
        calls.push_back(titlesOf(*controller.fetchedManagedObjects()));
    }
    std::vector<std::vector<std::string>> calls;
};

// The kinds of the objects-did-change notifications of one context, as titles.
struct ChangeLog {
    struct Entry {
        std::vector<std::string> inserted, deleted, updated, refreshed;
    };
    explicit ChangeLog(const ManagedObjectContext& context) {
        token = foundation::NotificationCenter::defaultCenter().addObserver(
            kObjectsDidChangeNotification, context.identifier(), nullptr,
            [this](const foundation::Notification& n) {
                auto changes = ObjectsDidChange::from(n);
                ASSERT_TRUE(changes);
                Entry entry;
                auto names = [](const ManagedObjectSet& set) {
                    std::vector<std::string> out;
                    for (const auto& o : set)
                        out.push_back(o->managedObjectContext() && !o->isDeleted()
                                          ? o->stringValue("title").value_or("-")
                                          : "(gone)");
                    std::sort(out.begin(), out.end());
                    return out;
                };
                entry.inserted = names(changes->inserted);
                entry.deleted = names(changes->deleted);
                entry.updated = names(changes->updated);
                entry.refreshed = names(changes->refreshed);
                entries.push_back(entry);
            });
    }
    ~ChangeLog() { foundation::NotificationCenter::defaultCenter().removeObserver(token); }
    foundation::NotificationObserverToken token;
    std::vector<Entry> entries;
};

class FetchedResultsControllerTest : public ObjectStoreTest {
protected:
    void SetUp() override {
        container = open();
        view = container->viewContext();
        view->automaticallyMergesChangesFromParent = true;
        for (auto [title, pages] : {std::pair{"b", 200}, {"d", 400}, {"x", 10}}) {
            auto book = view->insertNewObject("Book");
            book->setValue("title", std::string(title));
            book->setValue("pages", std::int64_t{pages});
        }
        view->save();
        core::MainExecutor::shared().runUntilIdle();
    }

    // Long books by title.
    std::unique_ptr<FetchedResultsController<Book>> longBooks() {
        TypedFetchRequest<Book> request("Book");
        request.where("pages > %@", {std::int64_t{100}}).sortedBy("title");
        auto controller = std::make_unique<FetchedResultsController<Book>>(request, view);
        controller->delegate = delegate;
        controller->performFetch();
        return controller;
    }
    ManagedObjectPtr book(const std::string& title) {
        auto found = view->fetch(FetchRequest("Book").where("title == %@", {title}));
        return found.empty() ? nullptr : found.front();
    }

    std::shared_ptr<PersistentContainer> container;
    std::shared_ptr<ManagedObjectContext> view;
    std::shared_ptr<RecordingDelegate> delegate = std::make_shared<RecordingDelegate>();
};

using Titles = std::vector<std::string>;

// Each change of the view context reaches the result once, after its processing: the context's
// pending changes at the end of the turn, a save, and the notification says the same.
TEST_F(FetchedResultsControllerTest, FollowsTheContextsOwnChangesOncePerProcessing) {
    auto controller = longBooks();
    ChangeLog log(*view);
    EXPECT_EQ(titles(*controller->fetchedManagedObjects()), (Titles{"b", "d"}));

    // An unsaved insert: reported when the turn that made it ends, not before.
    auto c = view->insertNewObject("Book");
    c->setValue("title", std::string("c"));
    c->setValue("pages", std::int64_t{300});
    EXPECT_TRUE(delegate->calls.empty());
    core::MainExecutor::shared().runUntilIdle();
    ASSERT_EQ(delegate->calls.size(), 1u);
    EXPECT_EQ(delegate->calls.back(), (Titles{"b", "c", "d"}));
    // Saving it reports nothing new.
    view->save();
    core::MainExecutor::shared().runUntilIdle();
    EXPECT_EQ(delegate->calls.size(), 1u);

    // Updates and a delete made in one turn and saved at once: one processing, one call.
    book("b")->setValue("pages", std::int64_t{5});   // leaves
    book("x")->setValue("pages", std::int64_t{500}); // enters
    book("d")->setValue("title", std::string("a"));  // moves within
    view->deleteObject(c);
    auto never = view->insertNewObject("Book"); // inserted and deleted: no report
    view->deleteObject(never);
    view->save();
    ASSERT_EQ(delegate->calls.size(), 2u);
    EXPECT_EQ(delegate->calls.back(), (Titles{"a", "x"}));
    core::MainExecutor::shared().runUntilIdle();
    EXPECT_EQ(delegate->calls.size(), 2u);

    // A change of an object that neither was nor is in the result: no call.
    book("b")->setValue("pages", std::int64_t{6});
    view->save();
    EXPECT_EQ(delegate->calls.size(), 2u);

    ASSERT_EQ(log.entries.size(), 3u);
    EXPECT_EQ(log.entries[0].inserted, (Titles{"c"}));
    EXPECT_TRUE(log.entries[0].updated.empty());
    EXPECT_EQ(log.entries[1].updated, (Titles{"a", "b", "x"}));
    EXPECT_EQ(log.entries[1].deleted, (Titles{"(gone)"}));
    EXPECT_TRUE(log.entries[1].inserted.empty());
    EXPECT_EQ(log.entries[2].updated, (Titles{"b"}));
    // The controller's result is what a fresh fetch gives.
    TypedFetchRequest<Book> again("Book");
    again.where("pages > %@", {std::int64_t{100}}).sortedBy("title");
    EXPECT_EQ(titles(*controller->fetchedManagedObjects()),
              titles(view->fetch(static_cast<const FetchRequest&>(again))));
}

// Saves of a background context reach the view context's controller through the merge, with the
// merged rows under "inserted", "deleted" and "refreshed".
TEST_F(FetchedResultsControllerTest, FollowsMergesOfOtherContexts) {
    auto controller = longBooks();
    ChangeLog log(*view);
    auto background = container->newBackgroundContext();
    int merges = 0;
    view->didMergeChanges = [&](const SaveChanges&) { ++merges; };
    background->perform([background] {
        auto comic = background->insertNewObject("Comic");
        comic->setValue("title", std::string("c"));
        comic->setValue("pages", std::int64_t{150});
        auto d = background->fetch(FetchRequest("Book").where("title == %@", {std::string("d")})).front();
        background->deleteObject(d);
        auto x = background->fetch(FetchRequest("Book").where("title == %@", {std::string("x")})).front();
        x->setValue("pages", std::int64_t{101});
        background->save();
    });
    ASSERT_TRUE(runMainUntil([&] { return merges == 1; }));
    ASSERT_EQ(delegate->calls.size(), 1u);
    EXPECT_EQ(delegate->calls.back(), (Titles{"b", "c", "x"}));
    ASSERT_EQ(log.entries.size(), 1u);
    EXPECT_EQ(log.entries[0].inserted, (Titles{"c"}));
    EXPECT_EQ(log.entries[0].deleted, (Titles{"(gone)"}));
    EXPECT_EQ(log.entries[0].refreshed, (Titles{"x"}));
    // The merged insert is the object a fetch gives, of its own entity.
    EXPECT_EQ(controller->fetchedObjects()->at(1), book("c"));
    EXPECT_EQ(controller->fetchedObjects()->at(1)->entity().name, "Comic");
}

// A rollback takes reported changes back out of the result; a request with a limit is fetched
// again; a controller never fetched, or one whose delegate is gone, reports nothing.
TEST_F(FetchedResultsControllerTest, RollbackLimitsAndUnfetchedControllers) {
    auto controller = longBooks();
    TypedFetchRequest<Book> firstTwo("Book");
    firstTwo.sortedBy("title");
    firstTwo.fetchLimit = 2;
    FetchedResultsController<Book> limited(firstTwo, view);
    auto limitedDelegate = std::make_shared<RecordingDelegate>();
    limited.delegate = limitedDelegate;
    limited.performFetch();
    FetchedResultsController<Book> unfetched(firstTwo, view);
    unfetched.delegate = limitedDelegate;

    auto a = view->insertNewObject("Book");
    a->setValue("title", std::string("a"));
    a->setValue("pages", std::int64_t{999});
    book("d")->setValue("pages", std::int64_t{1});
    core::MainExecutor::shared().runUntilIdle();
    EXPECT_EQ(delegate->calls.back(), (Titles{"a", "b"}));
    EXPECT_EQ(titles(*limited.fetchedManagedObjects()), (Titles{"a", "b"}));
    view->rollback();
    EXPECT_EQ(delegate->calls.back(), (Titles{"b", "d"}));
    EXPECT_EQ(titles(*limited.fetchedManagedObjects()), (Titles{"b", "d"}));
    EXPECT_EQ(limitedDelegate->calls.size(), 2u);
    EXPECT_FALSE(unfetched.fetchedObjects());

    controller->delegate.reset();
    book("b")->setValue("pages", std::int64_t{1});
    view->save();
    EXPECT_EQ(titles(*controller->fetchedManagedObjects()), (Titles{"d"}));
}

TEST_F(FetchedResultsControllerTest, UnknownEntityThrowsTheStoresErrorAndKeepsTheResult) {
    FetchedResultsController<Book> controller(TypedFetchRequest<Book>("Nope"), view, std::string("cache"));
    EXPECT_THROW(controller.performFetch(), Error);
    EXPECT_FALSE(controller.fetchedObjects());
    EXPECT_EQ(controller.cacheName(), "cache");
}

// "objectID" orders by row in SQL and in memory alike, unsaved objects after the saved ones in
// the order they were inserted, which is the order of their rows once saved.
TEST_F(FetchedResultsControllerTest, ObjectIDSortsTheSameInSqlAndInMemory) {
    auto e = view->insertNewObject("Book");
    e->setValue("title", std::string("e"));
    auto f = view->insertNewObject("Comic");
    f->setValue("title", std::string("f"));
    for (bool ascending : {true, false}) {
        FetchRequest request("Book");
        request.sortedBy("objectID", ascending);
        auto pending = titles(view->fetch(request)); // in memory: two inserted objects
        Titles expected = {"b", "d", "x", "e", "f"};
        if (!ascending)
            std::reverse(expected.begin(), expected.end());
        EXPECT_EQ(pending, expected);
    }
    view->save();
    FetchRequest request("Book");
    request.sortedBy("objectID", false);
    EXPECT_EQ(titles(view->fetch(request)), (Titles{"f", "e", "x", "d", "b"})); // by SQL
    request.sortDescriptors = {{"objectIDs", true}};
    EXPECT_THROW(view->fetch(request), Error);
}

} // namespace
} // namespace platform::store::testing
