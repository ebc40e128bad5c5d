// The catalog manager's start-up and its stored catalogs.
#include "CatalogManagerFixture.hpp"

#include "Marivolt/Catalog/CatalogSyncError.hpp"

namespace marivolt::catalogtest {
namespace {

// The start-up messages the tests count. The last but one is just the head of its message: the
// page count follows it, so a test either completes it ("2 pages.") or searches for it as a part.
const std::string kNoLocal =
    "No local catalog found on init. Will attempt sync if needed by UI or other logic.";
const std::string kNoPages =
    "Local catalog exists but has no pages. This indicates an incomplete sync. Will force resync.";
const std::string kLoaded = "Local catalog loaded on init with ";
const std::string kStarting = "Starting catalog synchronization...";

TEST_F(CatalogManagerTest, FirstLaunchChecksTheFeedStoreLogsAndSyncsOnce) {
    // With false the fixture hands the manager over before start-up has run, so the lines up to
    // settle() see the initial state and the subscription is in place in time to see the flag
    // change.
    auto manager = makeManager(false);
    EXPECT_EQ(CatalogManager::current(), manager);
    EXPECT_FALSE(manager->hasCheckedDiscoverV3Cache());
    EXPECT_EQ(manager->catalog(), nullptr);
    EXPECT_TRUE(std::filesystem::is_directory(folder_.path() / "Store" / "Catalog"));
    std::vector<bool> checked;
    auto subscription =
        manager->hasCheckedDiscoverV3CachePublisher().sink([&](bool value) { checked.push_back(value); });
    settle();

    // The subscriber gets the current value at once and then the change, so a second "true" would
    // fail here as well.
    EXPECT_EQ(checked, (std::vector<bool>{false, true}));
    EXPECT_EQ(logged(kNoLocal), 1);
    EXPECT_EQ(logged(kStarting), 1);
    // Having no stored catalog leads to an ordinary sync; the forced path is for a stored catalog
    // without pages.
    EXPECT_EQ(logged("Forced catalog sync requested. Proceeding with full fetch."), 0);
    // Nothing in the cloud either: the sync failed and start-up said so.
    EXPECT_TRUE(
        loggedContaining("Failed to synchronize catalog during initialization: Catalog record not found"));
    EXPECT_EQ(logged("No catalog available after failed sync. App will have limited functionality."), 1);
    EXPECT_FALSE(manager->isSyncingCatalog());
    EXPECT_NE(manager->catalogSyncError(), nullptr);
}

TEST_F(CatalogManagerTest, AStoredCatalogWithoutPagesForcesASyncAndLogsItsFailure) {
    auto empty = Catalog::make(context());
    empty->setRecordID("main_discover_v2");
    context().save();
    // Set before the manager exists, because start-up sends the request on its own. One failure is
    // enough, as it hits the first request of the forced sync.
    faults().failNext(1, cloud::Error::Code::serviceUnavailable);
    makeManager();
    EXPECT_EQ(logged(kNoPages), 1);
    EXPECT_EQ(logged("Forced catalog sync requested. Proceeding with full fetch."),
              0); // the header failed first
    EXPECT_TRUE(loggedContaining("Failed to force sync empty catalog during initialization: "));
    EXPECT_EQ(logged(kNoLocal), 0);
}

TEST_F(CatalogManagerTest, AForcedStartUpSyncFetchesEvenWithEqualDates) {
    // The cloud graph stays the same over both starts, so its date equals the stored one. An
    // ordinary sync would then be free to skip the fetch, which is what makes the forced one
    // visible.
    seedCloud(Graph::simple(1), 900'000'000);
    makeManager(); // stores the catalog
    auto stored = manager_->catalog();
    ASSERT_TRUE(stored);
    // Emptied pages with an equal date: start-up forces the full fetch.
    stored->setPages({});
    context().save();
    // Cleared between the two starts, so the counts below belong to the second start alone.
    clearLog();
    manager_.reset();
    makeManager();
    EXPECT_EQ(logged(kNoPages), 1);
    EXPECT_EQ(logged("Forced catalog sync requested. Proceeding with full fetch."), 1);
    ASSERT_TRUE(manager_->catalog());
    EXPECT_EQ(manager_->catalog()->pages().size(), 1u);
}

TEST_F(CatalogManagerTest, AStoredFeedIsPublishedBeforeAnyRequestAndTheCatalogMessagesStayOut) {
    // Order matters here: the feed is published, a separate loader stores it, the server's record
    // of requests is cleared, and then the manager starts on the same "Store" folder.
    const auto feed = publishFeed("a");
    {
        // A first run of the loader keeps the feed in the store.
        auto loader = feedLoader(folder_.path() / "Store");
        auto stored = runOnMain(loader->resolve());
        ASSERT_EQ(stored.kind, DiscoverCatalogV3Loader::Resolution::Kind::remote);
    }
    server_.clearSeen();
    auto manager = makeManager(false);
    // Empty means that no feed was published at all, which differs from a feed published after 0
    // requests. The sink fills it at the first feed and leaves it alone afterwards.
    std::optional<std::size_t> requestsWhenPublished;
    auto subscription = manager->discoverCatalogV3Publisher().sink([&](const auto& value) {
        if (value && !requestsWhenPublished)
            requestsWhenPublished = server_.seen().size();
    });
    settle();
    EXPECT_EQ(requestsWhenPublished, 0u);
    ASSERT_TRUE(manager->discoverCatalogV3());
    // The revision is the hex SHA-256 of the manifest's bytes, so this ties the published value to
    // the very feed stored above.
    EXPECT_EQ(manager->discoverCatalogV3()->revision, platform::foundation::Sha256::hex(feed.manifest()));
    EXPECT_EQ(logged(kStarting), 1);
    EXPECT_EQ(logged(kNoLocal), 0);
    EXPECT_EQ(logged(kNoPages), 0);
    EXPECT_FALSE(loggedContaining(kLoaded));
    EXPECT_TRUE(faults().callLog().empty()); // the feed answered: no cloud request
}

TEST_F(CatalogManagerTest, AStoredCatalogWithPagesIsLoadedAndSynchronised) {
    seedCloud(Graph::simple(2), 900'000'000);
    makeManager();
    clearLog();
    manager_.reset();
    makeManager();
    // The second start finds the two pages the first one stored. The sync still runs, but equal
    // dates together with existing pages end it early.
    EXPECT_EQ(logged(kLoaded + "2 pages."), 1);
    EXPECT_TRUE(loggedContaining("Local catalog is current and has pages. Skipping sync."));
}

TEST_F(CatalogManagerTest, StoredCatalogsComeInTheirOrderAndNothingIsCreated) {
    // Saved as zeta, main, main_discover_v2 and asked for in yet another order. The expected
    // result matches neither, nor a sort by name, which would put "main" first.
    for (const char* name : {"zeta", "main", "main_discover_v2"}) {
        auto catalog = Catalog::make(context());
        catalog->setRecordID(name);
    }
    context().save();
    makeManager();
    clearLog();
    auto found = runOnMain(manager_->fetchLocalCatalogs({"main", "zeta", "main_discover_v2"}));
    std::vector<std::string> order;
    for (const auto& catalog : found)
        order.push_back(catalog->recordID().value_or("-"));
    EXPECT_EQ(order, (std::vector<std::string>{"main_discover_v2", "main", "zeta"}));
    EXPECT_TRUE(runOnMain(manager_->fetchLocalCatalogs({"absent"})).empty());
}

TEST_F(CatalogManagerTest, TheActiveCatalogIsLookedUpAndOnlyLoggedWhenAsked) {
    makeManager();
    clearLog();
    // Counted beforehand to show that a look-up without a result inserts no catalog.
    const auto before = catalogs().size();
    EXPECT_EQ(runOnMain(manager_->fetchLocalCatalog(false)), nullptr);
    EXPECT_TRUE(messages().empty());
    EXPECT_EQ(runOnMain(manager_->fetchLocalCatalog(true)), nullptr);
    EXPECT_EQ(logged("No local catalog found for active ID main_discover_v2"), 1);
    EXPECT_EQ(messages(LogType::info).size(), 1u);
    EXPECT_EQ(catalogs().size(), before);
}

TEST_F(CatalogManagerTest, AFileNamedCatalogIsLeftAlone) {
    // A plain file takes the name the manager wants for its folder. Start-up must neither replace
    // it nor report a failure.
    std::filesystem::create_directories(folder_.path() / "Store");
    std::ofstream(folder_.path() / "Store" / "Catalog") << "mine";
    makeManager();
    EXPECT_TRUE(std::filesystem::is_regular_file(folder_.path() / "Store" / "Catalog"));
    EXPECT_FALSE(loggedContaining("Failed to create catalog cache directory"));
    // Reading the text back shows that the file was not emptied or rewritten, which the type check
    // above would miss.
    std::ifstream in(folder_.path() / "Store" / "Catalog");
    std::string text;
    in >> text;
    EXPECT_EQ(text, "mine");
}

} // namespace
} // namespace marivolt::catalogtest
