// The catalog synchronisation against the local cloud engine, and the resolution of the feed.
#include "CatalogManagerFixture.hpp"

#include "Marivolt/Catalog/CatalogSyncError.hpp"

namespace marivolt::catalogtest {
namespace {

// The two whole messages are counted with logged(); kFullFetch and kSkip stop where the dates
// begin, so they are looked up as substrings with loggedContaining(). A change of wording in the
// manager has to be made here too.
const std::string kStarting = "Starting catalog synchronization...";
const std::string kCompleted = "Catalog synchronization completed successfully.";
const std::string kFullFetch = "Proceeding to full catalog fetch and replace. (Local date: ";
const std::string kSkip = "Local catalog is current and has pages. Skipping sync. (Local: ";

// 800,000,000 s after 2001-01-01: 2026-05-09 ...; the texts come from the same formatter.
constexpr double kFirst = 800'000'000;

// Gives the tests below a common starting point, a manager that already holds a stored and
// published catalog, and tells from the log alone which way a synchronisation went.
class CatalogSyncTest : public CatalogManagerTest {
protected:
    // A manager whose start-up stored the cloud catalog of two pages (one with a collection shelf).
    void startWithStoredCatalog() {
        // The extra shelf goes onto page-1 beside its own two, so the graph has 2 + 3 = 5
        // sections. The sync message checked further down counts the same five.
        Graph graph = Graph::simple(2);
        graph.shelf("cards", "collectionCards");
        graph.pages.at("page-1").setSections(references({"shelf-1a", "shelf-1b", "cards"}));
        // The cloud has to be filled before the manager is made, because it is the manager's
        // start-up that stores the catalog.
        seedCloud(graph, kFirst);
        makeManager();
        ASSERT_TRUE(manager_->catalog());
        ASSERT_EQ(manager_->catalog()->pages().size(), 2u);
        // Log lines and cloud requests of the start-up are dropped here, so the exact counts in
        // the tests cover only what the test itself sets off.
        clearLog();
        faults().reset();
    }
    // Looks the shelf up in the store on each call instead of keeping a pointer, since a
    // replacement puts a new row in place of the old one. Returns null when no shelf has the
    // record ID "cards".
    std::shared_ptr<ShelfSection> storedCards() {
        for (const auto& shelf : context().fetch(ShelfSection::fetchRequest()))
            if (shelf->recordID() == "cards")
                return shelf;
        return nullptr;
    }
    bool fullFetchRan() const { return loggedContaining(kFullFetch); }
};

TEST_F(CatalogSyncTest, WithTheFeedAvailableNoCloudRequestIsMade) {
    startWithStoredCatalog();
    const auto stored = manager_->catalog();
    publishFeed("b");
    sync(true);
    EXPECT_EQ(logged(kStarting), 1);
    // The feed path logs the start but not the completion, which belongs to a cloud replacement.
    EXPECT_EQ(logged(kCompleted), 0);
    EXPECT_FALSE(fullFetchRan());
    EXPECT_TRUE(faults().callLog().empty());
    // Compares the pointers: the published catalog must be the same object, not an equal copy.
    EXPECT_EQ(manager_->catalog(), stored);
    EXPECT_TRUE(manager_->discoverCatalogV3());
}

TEST_F(CatalogSyncTest, TwoCallsInARowRunOneSynchronisation) {
    startWithStoredCatalog();
    // Both calls are queued before the main executor runs, so the second finds the first still in
    // progress. It must then return normally, without an error and without a second start line.
    auto first = core::spawnOnMain(manager_->synchronizeCatalog(false));
    auto second = core::spawnOnMain(manager_->synchronizeCatalog(false));
    // The sink receives the current value on subscribing, which gives the leading false. The
    // single true and false after it show that the second call did not toggle the flag.
    std::vector<bool> syncing;
    auto subscription =
        manager_->isSyncingCatalogPublisher().sink([&](bool value) { syncing.push_back(value); });
    core::MainExecutor::shared().runUntil([&] { return first.isDone() && second.isDone(); },
                                          std::chrono::seconds(30));
    ASSERT_TRUE(first.isDone() && second.isDone());
    EXPECT_NO_THROW(first.result());
    EXPECT_NO_THROW(second.result());
    EXPECT_EQ(logged("Catalog synchronization already in progress."), 1);
    EXPECT_EQ(logged(kStarting), 1);
    EXPECT_EQ(syncing, (std::vector<bool>{false, true, false}));
}

TEST_F(CatalogSyncTest, EqualDatesWithPagesSkipAfterTheHeaderFetch) {
    startWithStoredCatalog();
    sync(false);
    EXPECT_EQ(logged(kStarting), 1);
    EXPECT_TRUE(loggedContaining(kSkip));
    EXPECT_FALSE(fullFetchRan());
    EXPECT_EQ(faults().callLog().size(), 1u); // the header fetch alone

    // Published from the store when nothing was published yet.
    const auto before = manager_->catalog();
    manager_.reset();
    // A manager whose start-up was skipped by the same dates still publishes the stored catalog.
    makeManager();
    EXPECT_TRUE(manager_->catalog());
    EXPECT_EQ(manager_->catalog()->recordID(), "main_discover_v2");
}

TEST_F(CatalogSyncTest, EveryReasonToFetchFetchesAndReplaces) {
    struct Case {
        const char* name;
        std::function<void()> prepare;
    };
    // The first two cases keep equal dates and spoil the stored shelf. The last two make the dates
    // differ in either direction: remote kFirst + 3600 against local kFirst, then local kFirst +
    // 7200 against remote kFirst. A sync that fetched only for a newer remote would fail the last
    // one.
    const std::vector<Case> cases{
        {"collection shelf without items", [this] { storedCards()->setItems(std::nullopt); }},
        {"collection shelf failing its checks",
         [this] { storedCards()->setItems(Data::fromString("{\"version\": 7}")); }},
        {"newer remote",
         [this] {
             // The clock moves on first, so that the record saved below counts as changed an hour
             // after the stored catalog.
             now_ = Date(kFirst + 3600);
             auto root = database().record(cloud::RecordID("main_discover_v2"));
             root->setValue("identifier", std::string("discover-2"));
             database().modifyRecords({root}, {}, cloud::SavePolicy::allKeys);
         }},
        {"older remote", [this] { manager_->catalog()->setModificationDate(Date(kFirst + 7200)); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        startWithStoredCatalog();
        c.prepare();
        // Writes the edited shelf or date to the store before the sync compares it with the cloud.
        context().save();
        sync(false);
        EXPECT_TRUE(fullFetchRan());
        EXPECT_EQ(logged(kCompleted), 1);
        EXPECT_EQ(logged("Catalog sync completed: 2 pages, 5 sections"), 1);
        ASSERT_TRUE(manager_->catalog());
        EXPECT_EQ(manager_->catalog()->pages().size(), 2u);
        // One row means the old catalog was replaced and not merely joined by a new one.
        EXPECT_EQ(catalogs().size(), 1u);
        ASSERT_TRUE(storedCards());
        // The shelf has its two items again, even in the cases that had removed or spoiled them.
        EXPECT_EQ(storedCards()->collectionRecordIDs().size(), 2u);
        // The next case builds its own manager, so this one has to go first.
        manager_.reset();
    }
}

TEST_F(CatalogSyncTest, NoStoredCatalogShowsNoneAsTheLocalDate) {
    makeManager(); // nothing anywhere
    // Seeded only after the manager has started, so start-up found nothing to store and the local
    // date is still None.
    seedCloud(Graph::simple(1), kFirst);
    clearLog();
    sync(false);
    // The remote date in the platform's default form ("2026-05-09 ... +0000").
    EXPECT_TRUE(loggedContaining(kFullFetch + "None, Remote date: 2026-"));
    EXPECT_TRUE(loggedContaining(" +0000)"));
    EXPECT_TRUE(manager_->catalog());
}

TEST_F(CatalogSyncTest, AMissingRemoteRecordIsCatalogNotFound) {
    makeManager();
    clearLog();
    sync(false, true);
    EXPECT_EQ(logged("Failed during CloudKit data fetching phase: Catalog record not found"), 1);
    // A missing header record does not stop the sync. It goes on to the full fetch with no remote
    // date, and it is that phase which reports the error.
    EXPECT_TRUE(loggedContaining(kFullFetch + "None, Remote date: None)"));
    EXPECT_FALSE(manager_->isSyncingCatalog());
    ASSERT_TRUE(manager_->catalogSyncError());
    try {
        // An exception of another type would leave the try block uncaught and fail the test, so
        // the type is checked along with the kind.
        std::rethrow_exception(manager_->catalogSyncError());
    } catch (const CatalogSyncError& error) {
        EXPECT_EQ(error.kind(), CatalogSyncError::Case::catalogNotFound);
    }
    // The next synchronisation starts with the error cleared.
    std::vector<bool> cleared;
    // The expected values are the error still held on subscribing (false), its clearing at the
    // start of the sync (true), and the same failure published again (false).
    auto subscription = manager_->catalogSyncErrorPublisher().sink(
        [&](const std::exception_ptr& error) { cleared.push_back(error == nullptr); });
    sync(false, true);
    EXPECT_EQ(cleared, (std::vector<bool>{false, true, false}));
}

TEST_F(CatalogSyncTest, AFailedReplacementKeepsTheOldCatalog) {
    startWithStoredCatalog();
    const auto published = manager_->catalog();
    // The store refuses every new catalog row: the replacement's save fails.
    const auto file = folder_.path() / "Store" / "Marivolt.sqlite";
    // The trigger is added from outside through the sqlite3 command-line tool, which must be on
    // the path. It aborts inserts into Catalog, so fetching still works and only the save fails.
    const std::string command =
        "sqlite3 '" + file.string() +
        "' \"CREATE TRIGGER refuse BEFORE INSERT ON Catalog BEGIN SELECT RAISE(ABORT, "
        "'refused'); END;\"";
    ASSERT_EQ(std::system(command.c_str()), 0);
    // The later date makes the sync go past the date check and on to the replacement.
    seedCloud(Graph::simple(1, "new-"), kFirst + 60);
    sync(false, true);
    EXPECT_TRUE(loggedContaining("Failed during Core Data update phase: "));
    EXPECT_EQ(logged(kCompleted), 0);
    EXPECT_EQ(manager_->catalog(), published);
    EXPECT_FALSE(manager_->isSyncingCatalog());
    EXPECT_NE(manager_->catalogSyncError(), nullptr);
    // Discards the objects in memory, so that the checks below read what the store really holds.
    context().reset();
    auto stored = catalogs();
    ASSERT_EQ(stored.size(), 1u);
    // The old pages and the old date are both still there: the failed save removed nothing.
    EXPECT_EQ(names(stored[0]->pages()), (std::vector<std::string>{"page-0", "page-1"}));
    EXPECT_EQ(stored[0]->modificationDate(), Date(kFirst));

    // A graph the loader refuses (a shelf the server leaves out) fails before the store is touched.
    clearLog();
    // The trigger is still in place, so an error from the fetching phase shows that this sync
    // failed before it tried to save.
    faults().dropRecord(cloud::RecordID("new-shelf-0b"));
    seedCloud(Graph::simple(1, "new-"), kFirst + 120);
    sync(false, true);
    EXPECT_TRUE(
        loggedContaining("Failed during CloudKit data fetching phase: Incomplete Discover catalog: "));
}

TEST_F(CatalogSyncTest, AnotherHeaderFailureAbortsAndIsPublished) {
    startWithStoredCatalog();
    // The first request is the header fetch. Unlike a missing record, this error ends the sync
    // there, with no full fetch.
    faults().failNext(1, cloud::Error::Code::serviceUnavailable);
    sync(false, true);
    EXPECT_TRUE(loggedContaining("Error fetching remote catalog: "));
    EXPECT_TRUE(loggedContaining(". Catalog sync aborted."));
    EXPECT_FALSE(fullFetchRan());
    EXPECT_NE(manager_->catalogSyncError(), nullptr);
}

} // namespace
} // namespace marivolt::catalogtest
