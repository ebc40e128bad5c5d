// The Discover view model over a catalog source the test drives and a real local store in a
// temporary folder, on the main executor: which source is presented when, the fallback from the
// feed to the local catalog, the empty page, interests, section keys, rejected catalogs, the
// arrangement of collection placements, and the "Show All" placement.

#include "DiscoverFixture.hpp"

#include "MarivoltKit/DiscoverFeed/DiscoverFeedPlan.hpp"

#include <chrono>
#include <future>
#include <thread>

using namespace marivolt;
using namespace marivolt::discovertest;

namespace {

// A feed of one page ("home") with two wallpaper shelves of 30 items each.
feedfixtures::Feed twoShelfFeed(const std::string& prefix) {
    // The prefix ends up in section ids and item ids alike: "f" gives the sections "home|fa" and
    // "home|fb", the first with items from "fa-1" on. Feeds built with different prefixes
    // therefore share no id, and an assertion on ids tells which one is on the page.
    feedfixtures::Feed feed;
    feed.add("home", feedfixtures::wallpaperSection(prefix + "a", numbered(prefix + "a-", 30)));
    feed.add("home", feedfixtures::wallpaperSection(prefix + "b", numbered(prefix + "b-", 30)));
    return feed;
}

// A local catalog of one page ("local") with two shelves of 30.
StoredPage localPage() {
    return storedPage("local", {{"x", numbered("x", 30)}, {"y", numbered("y", 30)}});
}

class DiscoverViewModelTest : public DiscoverModelTest {};

TEST_F(DiscoverViewModelTest,
       AValidFeedIsPresentedNeverTheLocalCatalogAndARepeatedRevisionIsNotPresentedAgain) {
    // Both sources are in place before the model exists. With no local catalog to choose, the test
    // could not show that the feed wins.
    storeCatalog({localPage()});
    const auto feed = v3Catalog(twoShelfFeed("f"), "rev-1");
    catalog->checked = true;
    catalog->v3 = feed;
    makeModel();

    EXPECT_EQ(idsOf(model->sections()), (Names{"home|fa", "home|fb"}));
    EXPECT_EQ(idsOf(model->modernEntries()), (Names{"home|fa", "home|fb"}));
    // The first shelf has 30 items: "fa-1" to "fa-10" go to the hero, so the shelf itself starts
    // at "fa-11". The ASSERT stops the test before front() is called on an empty list.
    ASSERT_EQ(model->heroItems().size(), 10u) << "the first shelf's first ten";
    EXPECT_EQ(model->heroItems().front().id, "fa-1");
    EXPECT_EQ(itemIDs(model->sections()[0]).front(), "fa-11") << "the hero's items are not shown twice";
    EXPECT_TRUE(model->v3Content());
    EXPECT_FALSE(model->isLoading());
    EXPECT_TRUE(model->allCollectionsSource());

    // The reference stays bound to a running counter that starts here, after the first
    // presentation, so the expected values below are totals: 0 after the repeat, 1 after the
    // synchronisation, 2 after the new revision.
    auto& presentations = countPresentations();
    catalog->v3 = feed; // the same revision, published again
    settle();
    EXPECT_EQ(presentations, 0u);

    // A synchronisation ending refetches the local catalog: the feed is presented again, the local
    // catalog still never.
    endSynchronisation();
    EXPECT_EQ(presentations, 1u);
    EXPECT_EQ(idsOf(model->sections()), (Names{"home|fa", "home|fb"}));

    catalog->v3 = v3Catalog(twoShelfFeed("g"), "rev-2");
    settle();
    EXPECT_EQ(presentations, 2u);
    EXPECT_EQ(idsOf(model->sections()), (Names{"home|ga", "home|gb"}));
}

TEST_F(DiscoverViewModelTest, TheLocalCatalogWaitsUntilTheStoredFeedHasBeenLookedAt) {
    storeCatalog({localPage()});
    makeModel();
    EXPECT_TRUE(model->hasLoadedData()) << "the first delivery of no synchronisation fetched";
    // Fetched and presented are separate states here: the controller has results while the page
    // has no sections and still counts as loading. Presenting at this point could show the local
    // catalog briefly before a stored feed takes over.
    EXPECT_FALSE(model->fetchController()->results().empty());
    EXPECT_TRUE(model->sections().empty());
    EXPECT_TRUE(model->isLoading());

    catalog->checked = true;
    settle();
    EXPECT_EQ(idsOf(model->sections()), (Names{"local|x", "local|y"}));
    EXPECT_FALSE(model->isLoading());
    EXPECT_FALSE(model->v3Content());

    // While a synchronisation runs the page counts as loading and keeps what it shows.
    catalog->syncing = true;
    settle();
    EXPECT_TRUE(model->isLoading());
    EXPECT_EQ(idsOf(model->sections()), (Names{"local|x", "local|y"}));
}

// A feed that validated but lists one section twice on a page: the plan refuses it.
DiscoverCatalogV3::Catalog unpresentableFeed() {
    // The duplicate is added to the manifest after v3Catalog has built the catalog, so it is left
    // for the planning of the page to notice. Appending an element of the same vector is allowed:
    // push_back has to cope with it even when the storage moves.
    auto feed = v3Catalog(twoShelfFeed("f"), "rev-bad");
    feed.manifest.pages[0].sections.push_back(feed.manifest.pages[0].sections[0]);
    return feed;
}

TEST_F(DiscoverViewModelTest, AFeedThatCannotBePresentedFallsBackToTheLocalCatalogWithOneWarningEachTime) {
    storeCatalog({localPage()});
    catalog->checked = true;
    catalog->v3 = unpresentableFeed();
    makeModel();
    EXPECT_EQ(idsOf(model->sections()), (Names{"local|x", "local|y"}));
    EXPECT_FALSE(model->loadError());
    const std::string warning = "Discover v3 catalog could not be presented (This Discover catalog lists a "
                                "section twice. Refresh Discover to try again.); showing the v2 catalog";
    // Making the model may process the catalog more than once, so this count serves as the
    // baseline, and the next change must add exactly one to it.
    const auto warnings = loggedContaining(warning);
    EXPECT_GE(warnings, 1u);

    // One more processing (the interests changed), one more warning.
    profileManager->publishInterests({*MarivoltInterest::fromRawValue("nature")});
    settle();
    EXPECT_EQ(loggedContaining(warning), warnings + 1);
}

// This test stores no local catalog, which is what turns the fallback of the previous test into an
// error the page publishes.
TEST_F(DiscoverViewModelTest, WithoutALocalCatalogAnUnpresentableFeedKeepsThePreviousPageWithItsError) {
    catalog->checked = true;
    catalog->v3 = v3Catalog(twoShelfFeed("f"), "rev-1");
    makeModel();
    ASSERT_EQ(idsOf(model->sections()), (Names{"home|fa", "home|fb"}));

    catalog->v3 = unpresentableFeed();
    settle();
    ASSERT_TRUE(model->loadError());
    EXPECT_EQ(messageOf(model->loadError()),
              "This Discover catalog lists a section twice. Refresh Discover to try again.");
    EXPECT_EQ(idsOf(model->sections()), (Names{"home|fa", "home|fb"})) << "what the page showed stays";
    EXPECT_EQ(model->heroItems().size(), 10u);
}

TEST_F(DiscoverViewModelTest, NoFeedAndNoLocalCatalogEmptiesEveryOutputButKeepsTheError) {
    storeCatalog({localPage()});
    catalog->checked = true;
    makeModel();
    ASSERT_FALSE(model->sections().empty());
    ASSERT_TRUE(model->allCollectionsSource());

    // Kept in a variable because the last expectation compares exception_ptr values, which are
    // equal when they refer to the same exception object; an equal message in a new exception
    // would not pass.
    const auto failure = std::make_exception_ptr(std::runtime_error("offline"));
    catalog->syncError = failure;
    auto& context = *store->context();
    for (const auto& old : context.fetch(Catalog::fetchRequest()))
        context.deleteObject(old);
    // The deletion has to be saved before the synchronisation ends, because that ending makes the
    // model fetch again, and the fetch must find no catalog.
    context.save();
    endSynchronisation();

    EXPECT_TRUE(model->fetchController()->results().empty());
    EXPECT_TRUE(model->sections().empty());
    EXPECT_TRUE(model->modernEntries().empty());
    EXPECT_TRUE(model->collections().empty());
    EXPECT_TRUE(model->heroItems().empty());
    EXPECT_FALSE(model->heroEyebrowTitle());
    EXPECT_FALSE(model->allCollectionsSource());
    EXPECT_TRUE(model->collectionPresentation().ordinarySections.empty());
    EXPECT_EQ(model->loadError(), failure) << "clearing leaves the error as it was";
}

TEST_F(DiscoverViewModelTest, LocalPagesForInterestsAreShownOnlyToUsersWithOneOfThem) {
    // The last argument of page() lists the interests a page is for, separated by commas; a page
    // without it is for everyone.
    storeCatalog({page("all", {{"plain", numbered("p", 30)}}),
                  page("anime", {{"drawn", numbered("d", 30)}}, "anime"),
                  page("outdoors", {{"green", numbered("g", 30)}}, "nature, abstract")});
    catalog->checked = true;
    makeModel();
    EXPECT_EQ(idsOf(model->sections()), (Names{"all|plain"})) << "a user without interests";

    // "nature" is one of the two interests of "outdoors", and one match is enough; the "anime"
    // page stays hidden.
    profileManager->publishInterests({*MarivoltInterest::fromRawValue("nature")});
    settle();
    EXPECT_EQ(idsOf(model->sections()), (Names{"all|plain", "outdoors|green"}));

    // Publishing replaces the earlier interests. "nature" is gone, yet "outdoors" stays because it
    // also lists "abstract", and the pages keep their stored order.
    profileManager->publishInterests(
        {*MarivoltInterest::fromRawValue("anime"), *MarivoltInterest::fromRawValue("abstract")});
    settle();
    EXPECT_EQ(idsOf(model->sections()), (Names{"all|plain", "anime|drawn", "outdoors|green"}));
}

TEST_F(DiscoverViewModelTest, LocalSectionsAndPagesWithoutIdentifiersAreKeyedByTheirFields) {
    auto shelf = [](std::optional<std::string> recordID, std::optional<std::string> identifier,
                    std::optional<std::string> route, const std::string& title, Names ids) {
        StoredShelf s;
        s.recordID = std::move(recordID);
        s.identifier = std::move(identifier);
        s.detailRoute = std::move(route);
        s.title = title;
        s.items = items(ids);
        return s;
    };
    StoredPage first;
    first.recordID = "page-record";
    first.identifier = "";
    first.shelves = {shelf("rec", std::nullopt, std::nullopt, "A", numbered("a", 30)),
                     shelf(std::nullopt, "named", "/marivolts/newest", "B", numbered("b", 30)),
                     shelf("", std::nullopt, "/search/rain", "C", numbered("c", 30)),
                     shelf(std::nullopt, std::nullopt, std::nullopt, "Calm", numbered("m", 30))};
    StoredPage second; // neither identifier nor record id: named by its position
    second.shelves = {shelf(std::nullopt, std::nullopt, std::nullopt, "Two", {"t1", "t2"})};
    storeCatalog({first, second});
    catalog->checked = true;
    makeModel();

    // A section with an identifier is keyed by it; the plan shows the page's shelves.
    EXPECT_EQ(idsOf(model->modernEntries()),
              (Names{"page-record|record:rec", "page-record|named", "page-record|route:/search/rain",
                     "page-record|section:Calm|m1,m2,m3|30"}));
    // Only shelves with a detail route enter the map, two of the four here. The shelf "named" has
    // both an identifier and a route: the identifier makes its id, the route is just the value.
    EXPECT_EQ(model->sectionToRouteMap(),
              (std::map<std::string, std::string>{{"page-record|named", "/marivolts/newest"},
                                                  {"page-record|route:/search/rain", "/search/rain"}}));
    EXPECT_EQ(model->sections()[1].query, "/marivolts/newest");
    EXPECT_EQ(model->sections()[0].query, "");

    // The keys of the rules themselves, on stored sections.
    auto& context = *store->context();
    // The fields are added from the weakest key to the strongest: title with items, then route,
    // identifier, record id. Each step leaves the earlier fields set, so each expectation shows
    // the new field winning over them.
    auto stored = ShelfSection::make(context);
    stored->setTitle(std::string("Calm"));
    // The last-resort key joins the title, the first three item ids and the total: four items give
    // "a,b,c" and 4. The total separates shelves that start alike but differ in length.
    EXPECT_EQ(DiscoverViewModel::v2SectionKey(*stored, items({"a", "b", "c", "d"})), "section:Calm|a,b,c|4");
    EXPECT_EQ(DiscoverViewModel::v2SectionKey(*stored, {}), "section:Calm||0");
    stored->setDetailRoute(std::string("/r"));
    EXPECT_EQ(DiscoverViewModel::v2SectionKey(*stored, {}), "route:/r");
    stored->setIdentifier(std::string("i"));
    EXPECT_EQ(DiscoverViewModel::v2SectionKey(*stored, {}), "identifier:i");
    stored->setRecordID(std::string("r"));
    EXPECT_EQ(DiscoverViewModel::v2SectionKey(*stored, {}), "record:r");
    // The section was made in the store's own context and not saved; rolling back drops it so that
    // a later save cannot store it.
    context.rollback();
}

TEST_F(DiscoverViewModelTest, TwoLocalSectionsWithTheSameKeyAreRefusedAndThePageStays) {
    storeCatalog({localPage()});
    catalog->checked = true;
    makeModel();
    ASSERT_EQ(idsOf(model->sections()), (Names{"local|x", "local|y"}));

    // With no identifier, route or record id, both copies get the key made of title, first ids and
    // count, "section:Calm|c1,c2,c3|30", and so collide.
    StoredShelf twin;
    twin.title = "Calm";
    twin.items = items(numbered("c", 30));
    StoredPage doubled;
    doubled.identifier = "twice";
    doubled.shelves = {twin, twin};
    storeCatalog({doubled});
    endSynchronisation();
    ASSERT_TRUE(model->loadError());
    EXPECT_EQ(messageOf(model->loadError()),
              "This Discover catalog lists a section twice. Refresh Discover to try again.");
    EXPECT_EQ(idsOf(model->sections()), (Names{"local|x", "local|y"}));
}

TEST_F(DiscoverViewModelTest, RejectedLocalCollectionShelvesGiveTheirErrorAndLeaveThePage) {
    storeCatalog({localPage()});
    catalog->checked = true;
    makeModel();

    struct Case {
        const char* name;
        StoredShelf shelf;
        std::string message;
    };
    StoredShelf missing;
    missing.identifier = "cards";
    missing.title = "Cards";
    missing.style = "collectionCards";
    missing.payloadMissing = true;
    StoredShelf misfit = missing; // a wallpapers payload on a cards shelf
    misfit.payloadMissing = false;
    misfit.payload = wallpapersPayload("one", {"o1", "o2"});
    const std::vector<Case> cases{
        {"no stored payload", missing,
         "This collection section is incomplete. Refresh Discover to try again."},
        {"a payload that does not fit the style", misfit,
         "Invalid collection shelf: unsupported version or style"},
    };
    // The cases share one model, so the second may start with the first one's error still in
    // place; comparing the exact message shows that it was replaced.
    for (const auto& c : cases) {
        StoredPage broken = localPage();
        broken.shelves.push_back(c.shelf);
        storeCatalog({broken});
        endSynchronisation();
        ASSERT_TRUE(model->loadError()) << c.name;
        EXPECT_EQ(messageOf(model->loadError()), c.message) << c.name;
        EXPECT_EQ(idsOf(model->sections()), (Names{"local|x", "local|y"})) << c.name;
        EXPECT_TRUE(model->collections().empty()) << c.name;
    }
}

TEST_F(DiscoverViewModelTest, CollectionPlacementsAreArrangedByTheirOrdinaryShelfCount) {
    auto shelfEntry = [](const std::string& id) {
        return DiscoverPresentationEntry::ordinary(
            MarivoltSection{id, id, id, std::nullopt, {}, "", "regular"});
    };
    // The count also picks the style: with one the placement is a wallpapers shelf, without one a
    // cards shelf. The count says how many ordinary shelves come before it.
    auto placed = [](const std::string& id, std::optional<std::int64_t> count) {
        const auto style = count ? "collectionWallpapers" : "collectionCards";
        return DiscoverPresentationEntry::collection(DiscoverCollectionPlacement::make(
            id, id, style, {DiscoverCollection::fromSummary(summary(id, {id + "-1"}))}, count));
    };
    auto sectionsOf = [](const Names& ids) {
        std::vector<MarivoltSection> out;
        for (const auto& id : ids)
            out.push_back(MarivoltSection{id, id, id, std::nullopt, {}, "", "regular"});
        return out;
    };
    struct Case {
        const char* name;
        std::vector<DiscoverPresentationEntry> entries;
        Names displayed;
        Names expected;
    };
    // Worked through: a count of 2 puts X after A and B, a count of 0 puts it before A, and 7 with
    // two shelves falls past the end. Where a counted and an uncounted placement meet at the same
    // position, the uncounted one comes first.
    const std::vector<Case> cases{
        {"count 2 among three shelves",
         {placed("X", 2), shelfEntry("A"), shelfEntry("B"), shelfEntry("C")},
         {"A", "B", "C"},
         {"A", "B", "X", "C"}},
        {"uncounted first, count 0 before the first shelf",
         {placed("Y", std::nullopt), shelfEntry("A"), placed("X", 0), shelfEntry("B")},
         {"A", "B"},
         {"Y", "X", "A", "B"}},
        {"a count beyond the shelves goes to the end",
         {placed("X", 7), shelfEntry("A"), shelfEntry("B")},
         {"A", "B"},
         {"A", "B", "X"}},
        {"no shelves: counted ones after the uncounted",
         {placed("X", 0), placed("Y", std::nullopt), placed("Z", 3)},
         {},
         {"Y", "X", "Z"}},
        {"a shelf not displayed disappears",
         {shelfEntry("A"), placed("X", 1), shelfEntry("B"), shelfEntry("C")},
         {"A", "C"},
         {"A", "X", "C"}},
        {"equal counts keep their order",
         {placed("X", 1), placed("W", 1), shelfEntry("A"), shelfEntry("B")},
         {"A", "B"},
         {"A", "X", "W", "B"}},
    };
    for (const auto& c : cases) {
        const auto arranged = DiscoverViewModel::arrangeModernEntries(sectionsOf(c.displayed), c.entries);
        EXPECT_EQ(idsOf(arranged), c.expected) << c.name;
    }
}

TEST_F(DiscoverViewModelTest, CollectionsArePublishedRegisteredAndOnlyTheFirstCardShelfShowsAll) {
    StoredPage home = localPage();
    StoredShelf cards;
    cards.identifier = "cards";
    cards.title = "Collections";
    cards.style = "collectionCards";
    cards.payload = cardsPayload({"night", "sea"});
    // Copying "cards" keeps style and title, so the two shelves differ in identifier and payload,
    // and their position is what decides which one shows all.
    StoredShelf more = cards;
    more.identifier = "more";
    more.payload = cardsPayload({"dawn"});
    StoredShelf wallpapers;
    wallpapers.identifier = "rain";
    wallpapers.title = "Rain";
    wallpapers.style = "collectionWallpapers";
    // The final 1 is the ordinary shelf count: the shelf is stored last but appears after "x",
    // ahead of "y".
    wallpapers.payload = wallpapersPayload("rain", {"r1", "r2", "r3"}, 1);
    home.shelves.insert(home.shelves.begin(), cards);
    home.shelves.push_back(more);
    home.shelves.push_back(wallpapers);
    storeCatalog({home});
    // Made before the check is reported, so the lookups are first tried with nothing presented and
    // have to answer without a page.
    makeModel();
    EXPECT_FALSE(model->showsAllCollections("local|cards")) << "nothing presented yet";
    EXPECT_FALSE(model->allCollectionsPlacement());
    catalog->checked = true;
    settle();

    ASSERT_FALSE(model->loadError()) << messageOf(model->loadError());
    EXPECT_EQ(idsOf(model->modernEntries()),
              (Names{"local|cards", "local|x", "local|rain", "local|y", "local|more"}));
    EXPECT_EQ(idsOf(model->sections()), (Names{"local|x", "local|y"}));
    // Display order would put "rain" before "dawn", since the rain shelf moves up behind "x"; the
    // list follows the stored order of the shelves instead.
    std::vector<std::string> collectionIDs;
    for (const auto& c : model->collections())
        collectionIDs.push_back(c.id);
    EXPECT_EQ(collectionIDs, (Names{"night", "sea", "dawn", "rain"})) << "in the plan's order";
    EXPECT_TRUE(artwork->isRegistered("night-art"));
    EXPECT_TRUE(artwork->isRegistered("rain-art"));
    EXPECT_TRUE(model->showsAllCollections("local|cards"));
    EXPECT_FALSE(model->showsAllCollections("local|more"));
    // A card is found by section and collection together: "dawn" exists but belongs to "more", and
    // "local|x" is an ordinary shelf without cards.
    EXPECT_TRUE(model->collectionCard("local|cards", "sea"));
    EXPECT_FALSE(model->collectionCard("local|cards", "dawn"));
    EXPECT_FALSE(model->collectionCard("local|x", "sea"));
    ASSERT_TRUE(model->collectionPresentation().wallpapersBySection.contains("local|rain"));
}

TEST_F(DiscoverViewModelTest, TagBlockingReappliedHidesBlockedWallpapersFromShelvesAndCollections) {
    StoredPage home = page("local", {{"x", numbered("x", 30)}});
    auto& tagged = home.shelves[0].items;
    // Index 12 is "x13", past the ten items a hero takes from the first shelf, so it can be looked
    // for in the shelf itself. The tag "Rain", the keyword "rain" and the blocked "RAIN" differ in
    // case, so matching has to ignore it.
    tagged[12] = item("x13", true, {"Rain"});
    StoredShelf wallpapers;
    wallpapers.identifier = "rain";
    wallpapers.title = "Rain";
    wallpapers.style = "collectionWallpapers";
    wallpapers.payload = wallpapersPayload("rain", {"r1", "r2"});
    wallpapers.payload->wallpaperItems = withKeywords({item("r1", true, {"rain"}), item("r2")});
    home.shelves.push_back(wallpapers);
    storeCatalog({home});
    catalog->checked = true;
    makeModel();
    auto shown = itemIDs(model->sections()[0]);
    EXPECT_NE(std::find(shown.begin(), shown.end(), "x13"), shown.end());
    EXPECT_EQ(model->collectionPresentation().itemsBySection.at("local|rain").size(), 2u);

    preferences.enableTagBlocking().set(true);
    preferences.blockedTags().set({"RAIN"});
    model->reapplyTagBlocking();
    settle();
    shown = itemIDs(model->sections()[0]);
    EXPECT_EQ(std::find(shown.begin(), shown.end(), "x13"), shown.end());
    ASSERT_EQ(model->collectionPresentation().itemsBySection.at("local|rain").size(), 1u);
    EXPECT_EQ(model->collectionPresentation().itemsBySection.at("local|rain")[0].marivoltId, "r2");
}

TEST_F(DiscoverViewModelTest, RefreshForcesASynchronisationAndFetchesEvenWhenItFails) {
    storeCatalog({localPage()});
    catalog->checked = true;
    makeModel();
    catalog->nextSyncFailure = std::make_exception_ptr(std::runtime_error("no network"));
    auto handle = core::spawnOnMain([m = model]() -> core::Task<void> {
        auto refresh = m->refresh();
        co_await refresh;
    });
    settle();
    ASSERT_TRUE(handle.isDone());
    // The failed synchronisation does not come out of refresh() as an exception: the caller sees a
    // normal return and the page gets the error through loadError().
    EXPECT_NO_THROW(handle.result());
    EXPECT_EQ(catalog->synchronizations, 1);
    EXPECT_EQ(messageOf(model->loadError()), "no network") << "the manager's error, through its publisher";
    EXPECT_EQ(idsOf(model->sections()), (Names{"local|x", "local|y"}));
}

TEST_F(DiscoverViewModelTest, AModelGoneBeforeItsDeliveriesIsNotTouchedByThem) {
    storeCatalog({localPage()});
    catalog->checked = true;
    std::weak_ptr<DiscoverViewModel> weak;
    {
        // Made apart from the fixture's model, so that the block holds the one strong reference
        // the test has.
        auto made = DiscoverViewModel::make(services());
        weak = made;
    }
    // Expired at this point means that neither the services nor queued deliveries keep the model
    // alive; the deliveries have to cope with its absence.
    EXPECT_TRUE(weak.expired());
    catalog->syncing = true;
    catalog->syncing = false;
    EXPECT_NO_FATAL_FAILURE(settle());
}

// What a presentation replaces is freed on the thread pool: the last reference to each retired
// value goes there, never back to the main thread, even when the caller let go of the list first.
TEST_F(DiscoverViewModelTest, RetiredValuesAreFreedOffTheMainThread) {
    // Reports the thread its destructor runs on. Copying is deleted so that one promise meets one
    // destructor: a second set_value would throw, and a throw out of this destructor ends the
    // process.
    struct Probe {
        explicit Probe(std::shared_ptr<std::promise<std::thread::id>> promise) : freedOn(std::move(promise)) {}
        Probe(const Probe&) = delete;
        ~Probe() { freedOn->set_value(std::this_thread::get_id()); }
        std::shared_ptr<std::promise<std::thread::id>> freedOn;
    };
    std::vector<std::future<std::thread::id>> freed;
    DiscoverViewModel::Retired retired;
    for (int i = 0; i < 3; ++i) {
        auto promise = std::make_shared<std::promise<std::thread::id>>();
        freed.push_back(promise->get_future());
        // The list holds the sole reference to each probe, and the local promise pointer goes away
        // with the round, so freeing the list's entry is what runs the destructor.
        retired.push_back(std::make_shared<const Probe>(promise));
    }
    DiscoverViewModel::release(std::move(retired));
    for (auto& f : freed) {
        // The wait is bounded, so a probe that is not freed fails the test after ten seconds
        // instead of blocking it.
        ASSERT_EQ(f.wait_for(std::chrono::seconds(10)), std::future_status::ready);
        EXPECT_NE(f.get(), std::this_thread::get_id());
    }
}

} // namespace
