// The collection page in a real offscreen window over a recording loader (held on a manual clock
// where a test watches a load in progress): the loading, empty, blocked and error states, "Try
// Again" reusing what resolved, the load rule on returning, the member grid's rules and opening a
// member in the detail pager.

#include "Marivolt/DiscoverCollections/Pages/DiscoverCollectionDetailView.hpp"

#include "Marivolt/DiscoverCollections/Pages/tests/PagesFixture.hpp"
#include "Marivolt/Shell/Router.hpp"
#include "Platform/declarative/Navigation.hpp"

namespace marivolt {
namespace {

using namespace pagestest;

// The page tests fill the loader through add, build the view with page(), host it in a PageWindow
// and then check the drawn labels against the loader's calls and the data source's items. page()
// wires the fixture's loader, cover cache, artwork sources and router into one view and leaves its
// data source in `source`, so a test reads the same object the page draws from. Records, omissions
// and a hold have to be set before the window is made, because the window settles in its
// constructor and a load that is not held ends there. The remaining tests call the grid's static
// functions directly, without a window.
class CollectionPage : public ::testing::Test {
protected:
    std::shared_ptr<RecordingLoader> loader = RecordingLoader::make();
    // Declared before the artwork sources and the covers because their initialisers use it, and
    // members are initialised in declaration order.
    core::ManualClock clock;
    std::shared_ptr<DiscoverCollectionArtworkSources> sources = DiscoverCollectionArtworkSources::make(60, clock);
    // Covers answer with an empty image without waiting, so no test of the page depends on artwork
    // arriving.
    std::shared_ptr<DiscoverCollectionCoverCache> covers = DiscoverCollectionCoverCache::make(
        [](DiscoverCollectionCoverCache::Request) -> core::Task<CardImage> { co_return CardImage(); }, clock);
    std::shared_ptr<Router> router = std::make_shared<Router>(false);
    std::shared_ptr<DiscoverCollectionDataSource> source;
    // Counts blocking checks over all pages a test builds and is not reset between them, so a test
    // compares it with a value taken earlier.
    int predicateCalls = 0;

    // Each call replaces `source`, so the member belongs to the page built last. The test's local
    // windows are gone before the fixture is, which keeps the raw pointer to predicateCalls valid
    // for as long as a page can use it.
    DiscoverCollectionDetailView page(const Names& members, DiscoverOpenSequence onOpen = {}) {
        auto collection = collectionOf(members);
        collection.title = "Ocean Hours";
        auto state = loader;
        auto* calls = &predicateCalls;
        source = DiscoverCollectionDataSource::make(collection, loaderOf(state), [calls](const MarivoltRecord& r) {
            ++*calls;
            return hasBlockedKeyword(r, {"blocked"});
        });
        // The closure holds its own pointer, so this page keeps its data source even after a later
        // call has replaced the member.
        auto made = source;
        DiscoverCollectionPageServices services{{covers, sources}, router};
        return DiscoverCollectionDetailView(collection, std::move(onOpen), [made] { return made; }, services);
    }
    // An id that is already known gets a new record, and all ids of one call share the same
    // keywords.
    void add(const Names& ids, Names keywords = {}) {
        for (const auto& id : ids)
            loader->known.insert_or_assign(id, titled(id, keywords));
    }
};

TEST_F(CollectionPage, EmptyAndBlockedCollectionsShowTheRightEmptyState) {
    struct Case {
        const char* name;
        Names members;
        Names blocked;
        const char* note; // none: no note
        const char* message;
        std::size_t cards;
    };
    // With five members of which b and d are blocked, the note counts 2 and the cards left are a,
    // c and e. With all three blocked the note stays, but the empty state names the blocked tags
    // as the reason, unlike the collection that has no members at all.
    const Case cases[] = {
        {"empty", {}, {}, nullptr, "This collection is empty.", 0},
        {"all three blocked", {"a", "b", "c"}, {"a", "b", "c"}, "3 hidden by your blocked tags.",
         "Wallpapers in this collection are hidden by your blocked tags.", 0},
        {"two of five blocked", {"a", "b", "c", "d", "e"}, {"b", "d"}, "2 hidden by your blocked tags.", nullptr, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new loader for each case, so that records and recorded calls of the case before do not
        // carry over.
        loader = RecordingLoader::make();
        for (const auto& id : c.members) {
            const bool blocked = std::find(c.blocked.begin(), c.blocked.end(), id) != c.blocked.end();
            add({id}, blocked ? Names{"Blocked"} : Names{"sea"});
        }
        PageWindow window{declarative::AnyView(page(c.members))};
        EXPECT_TRUE(window.shows("Ocean Hours"));
        EXPECT_TRUE(window.shows("COLLECTION"));
        EXPECT_FALSE(window.shows("Loading collection…"));
        // shows takes a std::string, which must not be built from a null pointer, so a case
        // without a note asks for "-" and expects not to find it.
        EXPECT_EQ(window.shows(c.note ? c.note : "-"), c.note != nullptr);
        EXPECT_FALSE(window.shows("Try Again"));
        if (c.message) {
            EXPECT_TRUE(window.shows("No Wallpapers Available"));
            EXPECT_TRUE(window.shows(c.message));
        } else {
            EXPECT_FALSE(window.shows("No Wallpapers Available"));
        }
        // The grid holds the visible members in collection order.
        EXPECT_EQ(source->items().size(), c.cards);
        if (c.cards == 3) {
            EXPECT_EQ(recordNames(source->items()), (Names{"a", "c", "e"}));
            for (const auto* title : {"Title a", "Title c", "Title e"})
                EXPECT_TRUE(window.shows(title)) << title;
            EXPECT_FALSE(window.shows("Title b"));
        }
    }
}

TEST_F(CollectionPage, ProgressShowsFromTheFirstFrameUntilTheLoadEnds) {
    add({"a", "b"});
    // Set before the window exists: settling in the constructor would otherwise finish the load,
    // and the progress text would never be seen.
    loader->hold = &clock;
    PageWindow window{declarative::AnyView(page({"a", "b"}))};
    EXPECT_TRUE(window.shows("Loading collection…"));
    EXPECT_FALSE(window.shows("This collection is empty."));
    // The advance makes the held load due; settle then runs what waits on the main executor and
    // draws the result.
    clock.advance(1s);
    window.settle();
    EXPECT_FALSE(window.shows("Loading collection…"));
    EXPECT_TRUE(window.shows("Title a"));
    EXPECT_TRUE(window.shows("Title b"));
}

TEST_F(CollectionPage, AnUnresolvedMemberFailsTheLoadAndTryAgainFetchesOnlyWhatIsMissing) {
    add({"a", "b", "c"});
    // One missing member of three is enough to show the error in place of a grid with the other
    // two.
    loader->omitted = {"b"};
    PageWindow window{declarative::AnyView(page({"a", "b", "c"}))};
    EXPECT_TRUE(window.shows("Couldn’t Load Collection"));
    EXPECT_TRUE(window.shows(DiscoverCollectionLoadError::description(DiscoverCollectionLoadError::Case::unavailableMember)));
    ASSERT_TRUE(window.shows("Try Again"));
    ASSERT_EQ(loader->calls.size(), 1u);

    // Held, so the reload's progress indicator is seen in place of the error.
    loader->omitted.clear();
    loader->hold = &clock;
    ASSERT_TRUE(window.click("Try Again"));
    EXPECT_TRUE(window.shows("Loading collection…"));
    EXPECT_FALSE(window.shows("Couldn’t Load Collection"));
    clock.advance(1s);
    window.settle();
    // An assertion, because calls[1] is read next and would be out of range if the retry had not
    // fetched.
    ASSERT_EQ(loader->calls.size(), 2u);
    // The member resolved before the missing one is reused (the data source keeps the records up
    // to the first unresolved one).
    EXPECT_EQ(loader->calls[1], (Names{"b", "c"})) << "what resolved the first time is reused";
    EXPECT_TRUE(window.shows("Title b"));
    EXPECT_FALSE(window.shows("Try Again"));
}

// The page at the root of a navigation stack, with a detail screen pushed over it and popped.
struct StackHost : declarative::View<StackHost> {
    DiscoverCollectionDetailView page;
    // body fills this slot when it is evaluated, so the function may be called only after the
    // window has drawn the view. It sits behind a shared pointer because views are copied, and the
    // test and each copy must reach the same function.
    std::shared_ptr<std::function<void(std::vector<int>)>> setPath;
    declarative::State<std::vector<int>> path{{}, "path"};
    declarative::AnyView body() const {
        // The closure keeps its own copy of the state handle, so it does not refer back to this
        // view value, which may be gone when the test calls it.
        auto p = path;
        *setPath = [p](std::vector<int> routes) { p.set(std::move(routes)); };
        return declarative::AnyView(
            declarative::NavigationStack<int>(path.binding(), declarative::AnyView(page))
                .navigationDestination([](const int&) { return declarative::AnyView(declarative::Text("Detail")); }));
    }
};

TEST_F(CollectionPage, ReturningLoadsAgainOnlyAfterARetry) {
    // Of the four pairs only (0, true) refuses a load. The window part below shows the same rule:
    // that pair is the plain return, while a retry makes later returns load again.
    EXPECT_TRUE(DiscoverCollectionDetailView::shouldLoad(0, false));
    EXPECT_FALSE(DiscoverCollectionDetailView::shouldLoad(0, true));
    EXPECT_TRUE(DiscoverCollectionDetailView::shouldLoad(1, true));
    EXPECT_TRUE(DiscoverCollectionDetailView::shouldLoad(2, false));

    struct Case {
        const char* name;
        bool failsFirst;
    };
    for (const Case c : {Case{"no retry", false}, Case{"after a retry", true}}) {
        SCOPED_TRACE(c.name);
        loader = RecordingLoader::make();
        add({"a", "b"});
        if (c.failsFirst)
            loader->omitted = {"b"};
        auto setPath = std::make_shared<std::function<void(std::vector<int>)>>();
        // The first empty braces initialise the View base, which comes before the members in
        // aggregate initialisation.
        PageWindow window{declarative::AnyView(StackHost{{}, page({"a", "b"}), setPath})};
        if (c.failsFirst) {
            // Cleared before the click, so the retry finds b and, with no hold set, ends while
            // click settles.
            loader->omitted.clear();
            ASSERT_TRUE(window.click("Try Again"));
        }
        ASSERT_TRUE(window.shows("Title b"));
        const auto fetches = loader->calls.size();
        // Both baselines are taken after the first load and the possible retry. Fetches alone
        // cannot tell a reload from none, since resolved records are reused, so the growing count
        // of blocking checks is what reveals one.
        const int loads = predicateCalls;

        (*setPath)({1}); // a member's detail over the page
        window.settle();
        EXPECT_TRUE(window.shows("Detail"));
        EXPECT_FALSE(sources->isRegistered("source")) << "covered, the page has left the screen: " << c.name;
        (*setPath)({}); // back
        window.settle();
        EXPECT_TRUE(window.shows("Title b"));
        EXPECT_EQ(loader->calls.size(), fetches) << "every member is resolved: nothing is fetched again";
        if (c.failsFirst)
            EXPECT_GT(predicateCalls, loads) << "after a retry each return loads again and re-applies the blocking";
        else
            EXPECT_EQ(predicateCalls, loads) << "without a retry the page keeps what it loaded";
    }
}

TEST_F(CollectionPage, GridRulesAndPromotedCards) {
    // 32 points go to the margins: 1232 leaves 1200 and 32 leaves 0. A width of 20 would give -12
    // and is held at 0.
    EXPECT_EQ(DiscoverCollectionDetailGrid::gridWidth(20), 0);
    EXPECT_EQ(DiscoverCollectionDetailGrid::gridWidth(32), 0);
    EXPECT_EQ(DiscoverCollectionDetailGrid::gridWidth(1232), 1200);
    EXPECT_EQ(DiscoverCollectionDetailGrid::hiddenNote(3), "3 hidden by your blocked tags.");

    auto error = std::make_exception_ptr(std::runtime_error("The network is down."));
    // The error decides the state even though 2 is passed beside it, and the exception's own text
    // becomes the message.
    EXPECT_EQ(DiscoverCollectionDetailGrid::emptyState(error, 2),
              (DiscoverCollectionDetailGrid::EmptyState{"wifi.exclamationmark", "Couldn’t Load Collection",
                                                        "The network is down.", true}));
    EXPECT_EQ(DiscoverCollectionDetailGrid::emptyState(nullptr, 0).icon, "square.stack");

    auto record = titled("w1");
    record.setPreview(platform::cloud::Reference(platform::cloud::RecordID("preview-w1")));
    const platform::graphics::Point at{10, 20};
    // The hover state and pointer position are handed in and kept as given, since the promoted
    // card does not track hover itself.
    auto card = DiscoverCollectionDetailGrid::promotedCard(record, true, at, false);
    EXPECT_EQ(card.previewRecordID, std::optional<std::string>("preview-w1"));
    EXPECT_EQ(card.title, "Title w1");
    EXPECT_EQ(card.thumbnailId, "thumb-w1");
    EXPECT_EQ(card.marivoltId, "w1");
    EXPECT_TRUE(card.isPromoted);
    EXPECT_TRUE(card.keepsHoverLayersMounted);
    EXPECT_FALSE(card.tracksHover);
    EXPECT_EQ(card.hoverState, (CardHoverState{true, at}));
    // "noCardPreview": no preview identifier.
    EXPECT_EQ(DiscoverCollectionDetailGrid::promotedCard(record, true, at, true).previewRecordID, std::nullopt);
}

TEST_F(CollectionPage, OpeningAMemberPushesTheDetailPagerOverTheLoadedMembers) {
    std::vector<MarivoltRecord> five;
    for (const auto& id : {"a", "b", "c", "d", "e"})
        five.push_back(titled(id));
    // With an empty open action the sequence goes to the router, carrying all five members with
    // the tapped one selected.
    DiscoverCollectionDetailGrid::open(five, five[2], {}, router);
    const auto routes = router->browserRoute.get();
    ASSERT_EQ(routes.size(), 1u);
    // The pointer is null if the route holds another type. It points into the local `routes`,
    // which therefore has to outlive the checks below.
    const auto* sequence = routes.front().get<MarivoltDetailSequence>();
    ASSERT_NE(sequence, nullptr);
    EXPECT_EQ(recordNames(sequence->marivolts()), (Names{"a", "b", "c", "d", "e"}));
    EXPECT_EQ(sequence->selectedMarivoltID(), "c");
    EXPECT_EQ(routes.front().analyticsName(), std::nullopt) << "no page view for the pager";

    // With an open action the sequence goes there and the router is left alone.
    std::optional<MarivoltDetailSequence> handed;
    DiscoverCollectionDetailGrid::open(five, five[4], [&](const MarivoltDetailSequence& s) { handed = s; }, router);
    ASSERT_TRUE(handed);
    EXPECT_EQ(handed->selectedMarivoltID(), "e");
    EXPECT_EQ(router->browserRoute.get().size(), 1u);
}

TEST_F(CollectionPage, TheOpenArtworkSourceFollowsThePageOnScreen) {
    add({"a"});
    auto made = page({"a"});
    const auto collection = made.collection;
    ASSERT_TRUE(collection.artworkSourceID);
    {
        PageWindow window{declarative::AnyView(made)};
        EXPECT_TRUE(sources->isRegistered(*collection.artworkSourceID));
        // Taking the page out while the window is still open shows that leaving the screen is
        // enough to unregister the source, without closing the window.
        window.hosting->setRootView(declarative::AnyView(declarative::EmptyView()));
        window.settle();
        EXPECT_FALSE(sources->isRegistered(*collection.artworkSourceID));
    }
}

} // namespace
} // namespace marivolt
