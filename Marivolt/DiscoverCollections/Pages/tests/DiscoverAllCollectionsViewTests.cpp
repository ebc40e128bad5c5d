// The page of all collections in a real offscreen window over a curated-list service of the test
// (its answers held on a manual clock, or failing), and the collections loaded through the real
// service from a local cloud engine the test seeds: the loading, empty and failed states, the
// warning of a failed load, "Try Again", a failed reload that keeps the grid, the open artwork
// sources under the page's owner, and opening a collection.

#include "Marivolt/DiscoverCollections/Pages/DiscoverAllCollectionsView.hpp"

#include "Marivolt/DiscoverCollections/Pages/tests/PagesFixture.hpp"
#include "Marivolt/Shell/Router.hpp"
#include "MarivoltKit/Cloud/CloudKitManager.hpp"
#include "MarivoltKit/Records/CuratedListRecord.hpp"
#include "Platform/cloud/Container.hpp"
#include "Platform/declarative/Navigation.hpp"
#include "Platform/foundation/SystemLog.hpp"
#include "Platform/foundation/TemporaryDirectory.hpp"

namespace marivolt {
namespace {

using namespace pagestest;

// Each field is derived from the id, so a test can name what it expects without looking it up: "a"
// gives the record "collection-a", the title "Title a" and the artwork source "a-art", which the
// tests ask the source registry about.
CollectionShelfSummary summary(const std::string& id) {
    CollectionShelfSummary s;
    s.identifier = id;
    s.recordName = "collection-" + id;
    s.title = "Title " + id;
    s.description = "About " + id;
    s.thumbnailID = id + "-thumb";
    s.largeThumbnailID = id + "-large";
    s.artworkSourceID = id + "-art";
    s.marivoltIDs = {id + "-w1", id + "-w2"};
    return s;
}

// Answers with its summaries after a second on the test's clock, or throws.
struct FakeCuratedLists : CuratedListService {
    // Held by shared_ptr apart from the service because the page makes a new service for each
    // load. The test changes the answers here between loads, and every service made sees the
    // change.
    struct Shared {
        std::vector<CollectionShelfSummary> summaries;
        bool fails = false;
        // One entry for each fetch, holding the order it was asked for. It is added before the
        // wait, so a load still unanswered is counted too.
        std::vector<std::vector<std::string>> calls;
        // Must be set before the first fetch, which dereferences it; the fixture does so when it
        // makes the state.
        core::Clock* clock = nullptr;
    };
    std::shared_ptr<Shared> shared;
    // The base gets a query that answers with no records. The override below never runs it, so no
    // engine is touched.
    explicit FakeCuratedLists(std::shared_ptr<Shared> s)
        : CuratedListService([]() -> core::Task<std::vector<cloud::RecordPtr>> { co_return std::vector<cloud::RecordPtr>{}; }),
          shared(std::move(s)) {}
    core::Task<std::vector<CollectionShelfSummary>> fetchCollectionSummaries(std::vector<std::string> preferredOrder) override {
        // The coroutine keeps its own reference to the state in its frame, so after the wait it
        // reads nothing through the service object.
        auto state = shared;
        state->calls.push_back(preferredOrder);
        co_await core::sleepFor(std::chrono::seconds(1), *state->clock);
        // Read after the wait, not at the call: what counts is the flag's value when the clock
        // lets the fetch go on, so a test may set it at any time before answer().
        if (state->fails)
            throw std::runtime_error("The network is down.");
        co_return state->summaries;
    }
};

// A memory sink for the process log while a test runs.
struct CapturedLog {
    std::shared_ptr<platform::foundation::MemoryLogSink> sink = std::make_shared<platform::foundation::MemoryLogSink>();
    // Declared after sink because its initialiser installs that sink; members are initialised in
    // the order of declaration. The destructor puts the former sink back, also when an ASSERT
    // leaves the test early.
    std::shared_ptr<platform::foundation::LogSink> previous = platform::foundation::SystemLog::setSink(sink);
    ~CapturedLog() { platform::foundation::SystemLog::setSink(previous); }
    bool contains(const std::string& text) const {
        // Matches a part of a message, so a test may give just its beginning and leave out the
        // error's text.
        for (const auto& entry : sink->entries())
            if (entry.message.find(text) != std::string::npos)
                return true;
        return false;
    }
};

// Puts the page at the root of a navigation stack and hands the test a function that sets the
// stack's path: {1} covers the page with a pushed screen, {} uncovers it. The function is empty
// until body() has run, so the window must be built before it is called.
struct StackHost : declarative::View<StackHost> {
    DiscoverAllCollectionsView page;
    std::shared_ptr<std::function<void(std::vector<int>)>> setPath;
    declarative::State<std::vector<int>> path{{}, "path"};
    declarative::AnyView body() const {
        // The closure captures a copy of the state rather than this view, so the test can call it
        // after body() has returned.
        auto p = path;
        *setPath = [p](std::vector<int> routes) { p.set(std::move(routes)); };
        return declarative::AnyView(
            declarative::NavigationStack<int>(path.binding(), declarative::AnyView(page))
                .navigationDestination([](const int&) { return declarative::AnyView(declarative::Text("Collection")); }));
    }
};

class AllCollectionsPage : public ::testing::Test {
protected:
    // Declared first because the members below keep its address or are made with it. Members are
    // destroyed in reverse order, so the clock outlives them.
    core::ManualClock clock;
    std::shared_ptr<FakeCuratedLists::Shared> lists = [this] {
        auto s = std::make_shared<FakeCuratedLists::Shared>();
        s->clock = &clock;
        return s;
    }();
    // The loader answers with no records: these tests look only at which sources are registered,
    // not at artwork.
    std::shared_ptr<DiscoverCollectionArtworkSources> sources = DiscoverCollectionArtworkSources::make(
        60, clock, [](Names) -> core::Task<DiscoverRecordsByName> { co_return DiscoverRecordsByName{}; });
    std::shared_ptr<Router> router = std::make_shared<Router>(false);
    int servicesMade = 0;

    DiscoverAllCollectionsView page(std::vector<std::string> leading = {"b"}) {
        DiscoverAllCollectionsServices services;
        auto state = lists;
        // A plain pointer to the fixture's counter, so no page may outlive the fixture. The
        // windows are locals of the test bodies and are gone before it.
        auto* made = &servicesMade;
        services.makeService = [state, made] {
            ++*made;
            return std::make_shared<FakeCuratedLists>(state);
        };
        services.sources = sources;
        services.router = router;
        services.posters.covers = DiscoverCollectionCoverCache::make(
            [](DiscoverCollectionCoverCache::Request) -> core::Task<CardImage> { co_return CardImage(); }, clock);
        // The posters get the same registry as the page, so isRegistered() in the tests sees what
        // either of them registers.
        services.posters.artworkSources = sources;
        return DiscoverAllCollectionsView(DiscoverAllCollectionsRoute{"Featured Collections", {std::move(leading)}},
                                          services);
    }
    // Moves the clock by exactly the second a fetch waits, then lets the page take the result. The
    // fetch must already be waiting: one started afterwards would wait for a further second.
    void answer(PageWindow& window) {
        clock.advance(std::chrono::seconds(1));
        window.settle();
    }
};

TEST_F(AllCollectionsPage, LoadsThePostersAndKeepsTheirSourcesOpenWhileOnScreen) {
    lists->summaries = {summary("b"), summary("a")};
    // Held by pointer so that the test can destroy the window partway through and then look at the
    // registry.
    auto window = std::make_unique<PageWindow>(declarative::AnyView(page({"b"})));
    EXPECT_TRUE(window->shows("Loading collections…"));
    ASSERT_EQ(lists->calls.size(), 1u);
    EXPECT_EQ(lists->calls[0], (Names{"b"})) << "the shelf's collections lead";
    EXPECT_FALSE(sources->isRegistered("a-art"));
    answer(*window);
    EXPECT_FALSE(window->shows("Loading collections…"));
    EXPECT_TRUE(window->shows("Title b")) << "a poster's accessibility label is its collection's title";
    EXPECT_TRUE(window->shows("Title a"));
    EXPECT_TRUE(sources->isRegistered("a-art"));
    EXPECT_TRUE(sources->isRegistered("b-art"));
    window.reset(); // the page leaves the screen
    EXPECT_FALSE(sources->isRegistered("a-art"));
    EXPECT_FALSE(sources->isRegistered("b-art"));
}

TEST_F(AllCollectionsPage, AFailedLoadIsLoggedAndTryAgainLoadsAgain) {
    CapturedLog log;
    lists->fails = true;
    PageWindow window{declarative::AnyView(page())};
    answer(window);
    // The page's own prefix followed by the what() of the exception the fake throws.
    EXPECT_TRUE(log.contains("Discover Show All collections failed to load: The network is down."));
    EXPECT_TRUE(window.shows("Couldn’t Load Collections"));
    EXPECT_TRUE(window.shows("Check your connection and try again."));
    EXPECT_FALSE(sources->isRegistered("a-art"));

    lists->fails = false;
    lists->summaries = {summary("a")};
    ASSERT_TRUE(window.click("Try Again"));
    EXPECT_TRUE(window.shows("Loading collections…"));
    // One service for the first load and one for the retry. Both read the same shared state, which
    // is how the second gets the new answer.
    EXPECT_EQ(servicesMade, 2) << "a new service for each load";
    answer(window);
    EXPECT_TRUE(window.shows("Title a"));
    EXPECT_FALSE(window.shows("Couldn’t Load Collections"));
}

TEST_F(AllCollectionsPage, NoCollectionsShowTheEmptyStateWithoutAButton) {
    PageWindow window{declarative::AnyView(page())};
    answer(window);
    EXPECT_TRUE(window.shows("No Collections Available"));
    EXPECT_TRUE(window.shows("Check back later for new collections."));
    EXPECT_FALSE(window.shows("Try Again"));
    // With only the first flag set the page is loading, with only the last it has failed, and with
    // all three the grid wins. That precedence is what keeps the posters up during a reload and
    // after one that fails.
    EXPECT_EQ(DiscoverAllCollectionsView::content(true, false, false), DiscoverAllCollectionsView::Content::loading);
    EXPECT_EQ(DiscoverAllCollectionsView::content(true, true, true), DiscoverAllCollectionsView::Content::grid);
    EXPECT_EQ(DiscoverAllCollectionsView::content(false, false, true), DiscoverAllCollectionsView::Content::failed);
}

TEST_F(AllCollectionsPage, ComingBackLoadsAgainAndAFailedReloadKeepsTheGrid) {
    CapturedLog log;
    lists->summaries = {summary("a")};
    auto setPath = std::make_shared<std::function<void(std::vector<int>)>>();
    // The leading empty braces initialise the View base, which comes first in aggregate
    // initialisation; path keeps its default, an empty stack.
    PageWindow window{declarative::AnyView(StackHost{{}, page(), setPath})};
    answer(window);
    ASSERT_TRUE(window.shows("Title a"));

    (*setPath)({1}); // a collection's page over this one
    window.settle();
    EXPECT_FALSE(sources->isRegistered("a-art")) << "covered, the page gives up its sources";
    lists->fails = true;
    (*setPath)({}); // back
    window.settle();
    // Checked before the reload is answered, so the registration comes from the collections kept
    // from the first load.
    EXPECT_TRUE(sources->isRegistered("a-art")) << "shown again, its collections are registered again";
    EXPECT_EQ(lists->calls.size(), 2u) << "coming back loads again";
    EXPECT_TRUE(window.shows("Title a")) << "the grid stays while the reload runs";
    answer(window);
    EXPECT_TRUE(log.contains("Discover Show All collections failed to load: "));
    EXPECT_TRUE(window.shows("Title a")) << "a failed reload keeps the grid";
    EXPECT_FALSE(window.shows("Couldn’t Load Collections"));
}

TEST_F(AllCollectionsPage, OpeningACollectionPushesItsPage) {
    auto collection = DiscoverCollection::fromSummary(summary("a"));
    openDiscoverCollection(collection, router);
    const auto routes = router->browserRoute.get();
    ASSERT_EQ(routes.size(), 1u);
    // An ASSERT, because the next line dereferences the pointer, which is null when the route
    // holds another type.
    ASSERT_NE(routes.front().get<DiscoverCollection>(), nullptr);
    EXPECT_EQ(*routes.front().get<DiscoverCollection>(), collection);
    EXPECT_EQ(routes.front().analyticsName(), std::optional<std::string>("discover_collection"));
}

// The real service over a local engine the test seeds: the leading list first even though it is
// the older one, the others newest first, each summary a prepared-artwork collection.
TEST(AllCollectionsSource, LoadsThroughTheRealServiceFromALocalEngine) {
    platform::foundation::TemporaryDirectory folder("all-collections-engine");
    cloud::ContainerSettings settings;
    settings.folder = folder.path();
    // The engine's time, read by reference at each call, so raising it here changes the date of
    // later writes.
    double now = 100;
    settings.now = [&now] { return platform::foundation::Date(now); };
    auto container = cloud::Container::make(CloudKitManager::containerIdentifier, settings);
    auto& database = container->publicCloudDatabase();
    auto list = [](const std::string& id) {
        auto record = cloud::Record::make(CuratedListRecord::recordType, cloud::RecordID("collection-" + id));
        // The setters write through to the record it wraps, which is why the lambda can return
        // record and drop curated.
        CuratedListRecord curated(record);
        curated.setIdentifier(id);
        curated.setTitle("Title " + id);
        curated.setCollectionDescription("About " + id);
        curated.setThumbnail(cloud::Reference(cloud::RecordID(id + "-thumb")));
        curated.setLargeThumbnail(cloud::Reference(cloud::RecordID(id + "-large")));
        curated.setArtworkSource(cloud::Reference(cloud::RecordID(id + "-art")));
        curated.setMarivolts({cloud::Reference(cloud::RecordID(id + "-w1")), cloud::Reference(cloud::RecordID(id + "-w2"))});
        return record;
    };
    // Each list is saved in a request of its own with the time moved on between them: spring at
    // 100, summer at 200, winter at 300. Saved together they would have no order by age to test.
    for (const auto* id : {"spring", "summer", "winter"}) {
        database.modifyRecords({list(id)}, {});
        now += 100;
    }
    auto service = std::make_shared<CuratedListService>(CuratedListService::QueryRecords{}, database);
    auto loaded = runOnMain([service] {
        return loadCollections(DiscoverAllCollectionsRoute::Source::cloudKit({"spring", "missing", "spring"}), service);
    });
    std::vector<std::string> ids;
    for (const auto& c : loaded)
        ids.push_back(c.id);
    // Spring leads because it was asked for, though it is the oldest; then winter (300) comes
    // before summer (200). The unknown name "missing" adds nothing, and the repeated "spring"
    // gives no second entry.
    EXPECT_EQ(ids, (Names{"spring", "winter", "summer"}));
    // Stops the test here when nothing was loaded, since front() on an empty vector is undefined.
    ASSERT_FALSE(loaded.empty());
    const auto& first = loaded.front();
    EXPECT_EQ(first.recordID, "collection-spring");
    EXPECT_EQ(first.title, "Title spring");
    EXPECT_EQ(first.collectionDescription, "About spring");
    EXPECT_EQ(first.marivoltIDs, (Names{"spring-w1", "spring-w2"}));
    EXPECT_EQ(first.thumbnailID, std::optional<std::string>("spring-thumb"));
    EXPECT_EQ(first.largeThumbnailID, std::optional<std::string>("spring-large"));
    EXPECT_EQ(first.artworkSourceID, std::optional<std::string>("spring-art"));
    EXPECT_TRUE(first.usesPreparedArtwork);
    // A loaded collection carries its members' names in marivoltIDs but no member records yet.
    EXPECT_TRUE(first.items.empty());
    EXPECT_FALSE(first.coverWallpaperID);
}

} // namespace
} // namespace marivolt
