// The Discover view model's actions with the real router (its pushed routes read back), a member
// loader answering from known records (held on the manual clock where a test needs a slow load),
// the user's blocked tags in the test's own defaults, and the local cloud engine for wallpapers
// whose catalog items carry no record.

#include "DiscoverFixture.hpp"

#include "Marivolt/Shell/BrowserRoute.hpp"
#include "MarivoltKit/Cloud/CloudKitManager.hpp"
#include "PelwarnFoundation/Analytics/Analytics.hpp"
#include "Platform/analytics/AnalyticsClient.hpp"
#include "Platform/cloud/Container.hpp"

using namespace marivolt;
using namespace marivolt::discovertest;

namespace {

// Each test builds a stored page, calls one of the view model's actions, lets the main executor
// settle and reads the result from the router and the model's selection state. The fixture's
// record table decides which members a load can find, so tests add or erase entries to make loads
// succeed or fail. The model takes its services when it is made, so a slow loader must be
// installed before the page is presented. Time moves only when a test advances the manual clock,
// which is how a load is held and then released.
class DiscoverActionsTest : public DiscoverModelTest {
protected:
    // A page with two ordinary shelves, a collection-wallpapers shelf "rain" (members r1 to r3)
    // and a cards shelf "cards" (night, sea), presented.
    void presentPage() {
        StoredPage home = storedPage("local", {{"x", numbered("x", 30)}, {"y", numbered("y", 30)}});
        home.shelves[0].detailRoute = "/marivolts/newest";
        // Left empty for the test that opens a section without a route and expects a printed line
        // instead of a push.
        home.shelves[1].detailRoute = "";
        StoredShelf rain;
        rain.identifier = "rain";
        rain.title = "Rain";
        rain.style = "collectionWallpapers";
        rain.payload = wallpapersPayload("rain", {"r1", "r2", "r3"});
        StoredShelf cards;
        cards.identifier = "cards";
        cards.title = "Collections";
        cards.style = "collectionCards";
        cards.payload = cardsPayload({"night", "sea"});
        home.shelves.push_back(rain);
        home.shelves.push_back(cards);
        storeCatalog({home});
        // Only r2 carries a tag, so blocking that tag hides exactly one of the three members.
        for (const auto& id : Names{"r1", "r2", "r3"})
            known.insert_or_assign(id, wallpaperRecord(id, id == "r2" ? Names{"Rain"} : Names{}));
        catalog->checked = true;
        makeModel();
        // ASSERT macros return from the function they stand in, so this function has to stay void.
        ASSERT_FALSE(model->loadError()) << messageOf(model->loadError());
        // Section keys join the page's and the shelf's identifiers with a bar; the tests pass keys
        // of this form to the model.
        ASSERT_TRUE(model->collectionPresentation().wallpapersBySection.contains("local|rain"));
    }
    // The pushed routes, kept until the next call (pointers into them stay valid meanwhile).
    const std::vector<BrowserRoute>& routes() {
        shownRoutes = router->browserRoute.get();
        return shownRoutes;
    }
    std::vector<BrowserRoute> shownRoutes;
    static Names namesOf(const MarivoltDetailSequence& sequence) {
        Names out;
        for (const auto& record : sequence.marivolts())
            out.push_back(record.recordID().recordName);
        return out;
    }
    // The member loader waits for the manual clock to pass a second before answering (a wait no
    // cancellation cuts short, as a fetch already sent is not).
    void holdLoads() {
        // Taken before heldLoader is assigned, so this is the plain loader. Afterwards services()
        // hands out the held one, and the wrapper would call itself.
        auto answer = services().memberRecordLoader;
        heldLoader = [this, answer](Names names) -> core::Task<DiscoverRecordsByName> {
            // The lambda, the timer and the result are named locals, so they live in this
            // coroutine's frame across its suspensions.
            auto wait = [c = &clock]() -> core::Task<void> { co_await core::sleepFor(1s, *c); };
            // The sleep runs as a task of its own, so cancelling the load that awaits it does not
            // end it early.
            auto timer = core::spawnOnMain(wait);
            co_await timer.value();
            // The real loader is called only after the wait, so loaderCalls stays empty for as
            // long as a load is held.
            auto result = answer(std::move(names));
            co_return co_await result;
        };
    }
    DiscoverViewModel::Services services() {
        auto s = DiscoverModelTest::services();
        // Looked up on each call, but a model already made keeps the services it was given;
        // holdLoads() has to come before makeModel().
        if (heldLoader)
            s.memberRecordLoader = heldLoader;
        s.database = &container->publicCloudDatabase();
        return s;
    }
    std::shared_ptr<DiscoverViewModel> makeModel() {
        model = DiscoverViewModel::make(services());
        settle();
        return model;
    }

    // Keeps the analytics events the facade hands it.
    struct RecordingAnalytics final : platform::analytics::AnalyticsClient {
        void track(platform::analytics::TrackedEvent event) override { events.push_back(std::move(event)); }
        void identify(platform::foundation::Json) override {}
        void setUserId(std::optional<std::string>) override {}
        std::optional<std::string> userId() const override { return std::nullopt; }
        std::optional<std::string> deviceId() const override { return "device"; }
        std::vector<platform::analytics::TrackedEvent> events;
    };
    std::shared_ptr<RecordingAnalytics> analytics = std::make_shared<RecordingAnalytics>();
    // Empty until holdLoads() runs, which leaves the base fixture's loader in place.
    DiscoverRecordLoader heldLoader;
    // Built while the fixture is constructed; the temporary folder comes from the base class and
    // so exists already. Waits that the container makes through its sleep setting return at once.
    std::shared_ptr<cloud::Container> container = [this] {
        cloud::ContainerSettings settings;
        settings.folder = folder.path() / "cloud";
        std::filesystem::create_directories(settings.folder);
        settings.sleep = [](double) {};
        return cloud::Container::make(CloudKitManager::containerIdentifier, settings);
    }();
};

TEST_F(DiscoverActionsTest, OpeningAWallpaperOutsideACollectionShelfOrItsListIsRefused) {
    presentPage();
    EXPECT_FALSE(model->openCollectionWallpaper("local|x", "x12")) << "an ordinary shelf";
    EXPECT_FALSE(model->openCollectionWallpaper("local|cards", "night")) << "a shelf of cards";
    // x12 exists on the page, but in another shelf: membership is checked against the named shelf.
    EXPECT_FALSE(model->openCollectionWallpaper("local|rain", "x12")) << "not a member";
    EXPECT_FALSE(model->pendingCollectionSelection());
    EXPECT_FALSE(model->isOpeningCollectionWallpaper());
    EXPECT_FALSE(model->hasCollectionSelectionTask());
    // Settling before the last checks would expose a load or a push that a refused call had merely
    // queued.
    settle();
    EXPECT_TRUE(loaderCalls.empty());
    EXPECT_TRUE(routes().empty());
}

TEST_F(DiscoverActionsTest, AWallpaperOfACollectionOpensInTheSequenceOfItsLoadedMembers) {
    presentPage();
    ASSERT_TRUE(model->openCollectionWallpaper("local|rain", "r2"));
    // Checked before settling: the pending selection and the opening flag are set by the call
    // itself, not by the load.
    EXPECT_TRUE(model->isOpeningCollectionWallpaper());
    ASSERT_TRUE(model->pendingCollectionSelection());
    EXPECT_EQ(model->pendingCollectionSelection()->itemID, "r2");
    settle();
    // Opening one wallpaper loads the whole collection in a single call, in shelf order, since the
    // detail pages through all its members.
    EXPECT_EQ(loaderCalls, (std::vector<Names>{{"r1", "r2", "r3"}}));
    ASSERT_EQ(routes().size(), 1u);
    const auto* sequence = routes()[0].get<MarivoltDetailSequence>();
    ASSERT_TRUE(sequence);
    EXPECT_EQ(namesOf(*sequence), (Names{"r1", "r2", "r3"}));
    EXPECT_EQ(sequence->selectedMarivoltID(), "r2");
    EXPECT_FALSE(model->isOpeningCollectionWallpaper());
    EXPECT_FALSE(model->pendingCollectionSelection());
    EXPECT_FALSE(model->collectionSelectionError());
}

TEST_F(DiscoverActionsTest, ASecondAttemptSupersedesTheFirstWhoseLateResultIsNeverPublished) {
    // Must precede presentPage(), which makes the model and thereby fixes its loader.
    holdLoads();
    presentPage();
    ASSERT_TRUE(model->openCollectionWallpaper("local|rain", "r1"));
    // Lets the first attempt reach its wait, so that the second one replaces a load already under
    // way.
    settle();
    const auto firstToken = model->collectionSelectionToken();
    ASSERT_TRUE(model->openCollectionWallpaper("local|rain", "r3"));
    EXPECT_NE(model->collectionSelectionToken(), firstToken);
    settle();
    EXPECT_EQ(loaderCalls.size(), 0u) << "both loads wait";
    // The clock has not moved between the two attempts, so both waits fall due at the same moment
    // and one advance releases both.
    clock.advance(1s); // both loads answer now, the first one first
    settle();
    ASSERT_EQ(routes().size(), 1u) << "only the current attempt publishes";
    EXPECT_EQ(routes()[0].get<MarivoltDetailSequence>()->selectedMarivoltID(), "r3");
    EXPECT_FALSE(model->isOpeningCollectionWallpaper());

    // Cancelling while an attempt waits: its answer changes nothing.
    ASSERT_TRUE(model->openCollectionWallpaper("local|rain", "r2"));
    // Starts the load before the cancel; without this the test would only cover cancelling an
    // attempt that had not begun to wait.
    settle();
    model->cancelCollectionSelection();
    EXPECT_FALSE(model->pendingCollectionSelection());
    EXPECT_FALSE(model->isOpeningCollectionWallpaper());
    clock.advance(1s);
    settle();
    // Still the one route pushed for r3.
    EXPECT_EQ(routes().size(), 1u);
    EXPECT_FALSE(model->collectionSelectionError());
}

TEST_F(DiscoverActionsTest, AMemberHiddenByBlockedTagsEndsAsUnavailableAndAFailedLoadCanBeRetried) {
    presentPage();
    // Set after the page is presented, so the shelf still lists r2 and the block takes effect only
    // when the members are loaded. The blocked "rain" matches the record's "Rain", so case does
    // not count.
    preferences.enableTagBlocking().set(true);
    preferences.blockedTags().set({"rain"});
    ASSERT_TRUE(model->openCollectionWallpaper("local|rain", "r2"));
    settle();
    ASSERT_TRUE(model->collectionSelectionError());
    try {
        // An exception_ptr can be examined only by rethrowing it. An error of another type would
        // pass this handler and fail the test.
        std::rethrow_exception(model->collectionSelectionError());
    } catch (const DiscoverCollectionLoadError& error) {
        EXPECT_EQ(error.errorCase(), DiscoverCollectionLoadError::Case::unavailableMember);
        EXPECT_EQ(error.recordName(), "r2");
        EXPECT_EQ(std::string(error.what()),
                  "A wallpaper in this collection is currently unavailable. Try again to "
                  "load the complete collection.");
    }
    EXPECT_TRUE(model->pendingCollectionSelection()) << "kept for Try Again";
    EXPECT_FALSE(model->isOpeningCollectionWallpaper());
    EXPECT_TRUE(routes().empty());

    // A load that fails keeps the selection; Try Again after the member is back opens it.
    preferences.enableTagBlocking().set(false);
    // With blocking off r2 is available again, yet the load still fails: one missing member, even
    // one that was not chosen, stops the whole collection from opening.
    known.erase("r3");
    model->retryCollectionSelection();
    EXPECT_TRUE(model->isOpeningCollectionWallpaper());
    EXPECT_FALSE(model->collectionSelectionError()) << "cleared when an attempt starts";
    settle();
    ASSERT_TRUE(model->collectionSelectionError());
    EXPECT_TRUE(model->pendingCollectionSelection());
    known.insert_or_assign("r3", wallpaperRecord("r3"));
    model->retryCollectionSelection();
    settle();
    ASSERT_EQ(routes().size(), 1u);
    // The original choice of r2 has survived two failed attempts.
    EXPECT_EQ(routes()[0].get<MarivoltDetailSequence>()->selectedMarivoltID(), "r2");
    EXPECT_FALSE(model->pendingCollectionSelection());

    model->retryCollectionSelection(); // nothing pending: nothing happens
    settle();
    EXPECT_EQ(routes().size(), 1u);
}

TEST_F(DiscoverActionsTest, ADetailOpensAloneOrAsTheShelfsSequenceByHowManyRecordsDecode) {
    presentPage();
    // item() gives the item a record unless its second argument is false.
    const auto activated = item("s2");
    // Only the activated item has a record: the single detail.
    model->openDetail(activated, std::vector{item("s1", false), activated, item("s3", false)});
    ASSERT_EQ(routes().size(), 1u);
    ASSERT_TRUE(routes()[0].is<BrowserRoute::MarivoltDetail>());
    EXPECT_EQ(routes()[0].get<BrowserRoute::MarivoltDetail>()->record.recordID().recordName, "s2");

    // Two or more: the sequence of the decodable ones, on the activated item.
    model->openDetail(activated, std::vector{item("s1"), item("s3", false), activated});
    ASSERT_EQ(routes().size(), 2u);
    const auto* sequence = routes()[1].get<MarivoltDetailSequence>();
    ASSERT_TRUE(sequence);
    EXPECT_EQ(namesOf(*sequence), (Names{"s1", "s2"}));
    EXPECT_EQ(sequence->selectedMarivoltID(), "s2");

    // No list: the item alone.
    model->openDetail(activated, std::nullopt);
    ASSERT_EQ(routes().size(), 3u);
    EXPECT_TRUE(routes()[2].is<BrowserRoute::MarivoltDetail>());
}

TEST_F(DiscoverActionsTest, AnItemWithoutARecordIsFetchedAndAFailedFetchSearchesForItsTitle) {
    presentPage();
    // Stored in the cloud container, because this fetch goes to the database and not to the member
    // loader.
    container->publicCloudDatabase().modifyRecords({wallpaperRecord("legacy").record()}, {});
    model->openDetail(item("legacy", false), std::nullopt);
    // Waits for the route itself, for at most ten seconds, instead of relying on settle() to see
    // the fetch through.
    EXPECT_TRUE(core::MainExecutor::shared().runUntil([&] { return !routes().empty(); }, 10s));
    ASSERT_EQ(routes().size(), 1u);
    ASSERT_TRUE(routes()[0].is<BrowserRoute::MarivoltDetail>());
    EXPECT_EQ(routes()[0].get<BrowserRoute::MarivoltDetail>()->record.recordID().recordName, "legacy");

    testing::internal::CaptureStdout();
    model->openDetail(item("gone", false), std::nullopt);
    const bool arrived = core::MainExecutor::shared().runUntil([&] { return routes().size() == 2; }, 10s);
    // Read before the assertion on arrival, so the capture of standard output ends even when the
    // wait times out.
    const std::string printed = testing::internal::GetCapturedStdout();
    ASSERT_TRUE(arrived);
    // The fallback searches for the item's title, not its identifier.
    EXPECT_EQ(routes()[1], BrowserRoute::search("Title gone"));
    // Only the start of the line is compared, since the text of the error follows it.
    EXPECT_NE(printed.find("Failed to fetch marivolt record for legacy data: "), std::string::npos)
        << printed;
}

TEST_F(DiscoverActionsTest, SectionRoutesOpenThroughTheRouterAndAnEmptyOnePrintsItsLine) {
    presentPage();
    const auto sections = model->sections();
    // Of the four stored shelves only the two ordinary ones are sections; the collection shelves
    // are presented separately.
    ASSERT_EQ(sections.size(), 2u);
    model->openRoute(sections[0]);
    ASSERT_EQ(routes().size(), 1u);
    EXPECT_EQ(routes()[0], BrowserRoute::newest());

    testing::internal::CaptureStdout();
    model->openRoute(sections[1]); // its route is the empty string
    // A section from outside the page, with no route at all, is treated like one whose route is
    // empty.
    model->openRoute(MarivoltSection{"elsewhere", std::nullopt, "Unknown", std::nullopt, {}, "", "regular"});
    const std::string printed = testing::internal::GetCapturedStdout();
    // Compared whole, so any further output from these two calls would fail the test.
    EXPECT_EQ(printed,
              "No detail route found for section: Shelf y\nNo detail route found for section: Unknown\n");
    EXPECT_EQ(routes().size(), 1u);
}

TEST_F(DiscoverActionsTest, ShowAllListsTheFirstCardShelfsCollectionsFirstAndNeedsContent) {
    // No page is stored yet, so this model has no content to list.
    catalog->checked = true;
    makeModel();
    model->showAllCollections("Collections");
    EXPECT_TRUE(routes().empty()) << "no content, no source";

    // Replaced before presentPage() makes the next model; the routes are read from this router
    // from here on.
    router = std::make_shared<Router>(true); // a router that records page views
    // The factory is set before setup(), so that the facade gets the recording client.
    pelwarn::Analytics::setClientFactory(
        [this](std::shared_ptr<platform::analytics::AnalyticsConfiguration>) { return analytics; });
    pelwarn::Analytics::setup(std::make_shared<platform::analytics::AnalyticsConfiguration>("key"));
    presentPage();
    // Drops whatever presenting the page recorded, leaving only the events of the call under test.
    analytics->events.clear();
    model->showAllCollections("All Collections");
    // Reset ahead of the assertions: the factory captures this fixture, and a failed ASSERT would
    // otherwise return with the global facade still holding it.
    pelwarn::Analytics::resetForTesting();
    ASSERT_EQ(analytics->events.size(), 1u) << "the pushed page's view";
    EXPECT_EQ(analytics->events[0].eventType, "page_viewed");
    ASSERT_TRUE(analytics->events[0].eventProperties);
    EXPECT_EQ((*analytics->events[0].eventProperties)["page"].get<std::string>(), "discover_collections");
    ASSERT_EQ(routes().size(), 1u);
    const auto* route = routes()[0].get<DiscoverAllCollectionsRoute>();
    ASSERT_TRUE(route);
    EXPECT_EQ(route->title, "All Collections");
    // The first cards shelf's collections, in shelf order, travel in the pushed route's own
    // source.
    EXPECT_EQ(route->source.leading, (Names{"night", "sea"}));
    EXPECT_EQ(model->allCollectionsSource()->leading, Names{}) << "the published source stays empty";
}

} // namespace
