/*
 * Follows a collection's members from their ids to the shown items: the source asks a loader for
 * the records not in hand, fifty at a time, keeps what it gets, and passes it through a predicate
 * that hides blocked members. The recording loader notes its calls, so the tests can compare the
 * sizes and ids of the pages asked for. It can also leave out a record, fail, or wait on a manual
 * clock, which freezes a load halfway. Loads run on the main executor, and failures are read from
 * loadError afterwards.
 */
#include "Marivolt/DiscoverCollections/Data/DiscoverCollectionDataSource.hpp"

#include "Marivolt/DiscoverCollections/Data/tests/CollectionDataFixtures.hpp"
#include "Marivolt/Model/PreferenceKey.hpp"
#include "Platform/core/Clock.hpp"
#include "Platform/foundation/TemporaryDirectory.hpp"

namespace marivolt {
namespace {

using namespace collectiontest;

// Reduces a load error to a string the tests can compare: the record's name for an unavailable
// member, a fixed text for anything else. The pointer must hold an error, as rethrow_exception
// requires.
std::string errorRecordName(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const DiscoverCollectionLoadError& e) {
        return e.errorCase() == DiscoverCollectionLoadError::Case::unavailableMember ? e.recordName()
                                                                                     : "other case";
    } catch (...) {
        return "another error";
    }
}

TEST(DiscoverCollectionDataSource, NoMembersLoadsWithoutAskingTheLoader) {
    auto loader = RecordingLoader::make();
    // The predicate hides nothing, here and in the tests below that pass the same one.
    auto source =
        DiscoverCollectionDataSource::make(collectionOf({}), loaderOf(loader), [](auto&) { return false; });
    runOnMain([source] { return source->loadInitialData(); });
    EXPECT_TRUE(loader->calls.empty());
    EXPECT_TRUE(source->items().empty());
    EXPECT_EQ(source->hiddenItemCount(), 0u);
    // An empty collection counts as loaded, not as waiting for members.
    EXPECT_TRUE(source->hasLoaded());
    EXPECT_FALSE(source->isLoading());
    EXPECT_FALSE(source->loadError());
}

TEST(DiscoverCollectionDataSource, FetchesMissingMembersInPagesOfFiftyInCollectionOrder) {
    auto loader = RecordingLoader::make();
    const Names ids = numbered("m", 120);
    loader->add(ids);
    auto source =
        DiscoverCollectionDataSource::make(collectionOf(ids), loaderOf(loader), [](auto&) { return false; });
    runOnMain([source] { return source->load(); });
    // 120 members make two full pages and a rest of 20; joined in call order they give back the
    // collection's order.
    EXPECT_EQ(sizes(loader->calls), (std::vector<std::size_t>{50, 50, 20}));
    Names asked;
    for (const auto& call : loader->calls)
        asked.insert(asked.end(), call.begin(), call.end());
    EXPECT_EQ(asked, ids);
    EXPECT_EQ(recordNames(source->items()), ids);
}

// Items carrying their archived records are members in hand, unless the collection's artwork is
// prepared; a duplicated member is asked for and appears twice.
TEST(DiscoverCollectionDataSource, EmbeddedRecordsAreUsedOnlyForMemberArtwork) {
    struct Case {
        bool prepared;
        std::vector<std::size_t> calls;
    };
    // With prepared artwork all four entries are asked for, the second a included. With member
    // artwork both a entries and b come from the items, which leaves c.
    for (const Case& c : {Case{true, {4}}, Case{false, {1}}}) {
        SCOPED_TRACE(c.prepared ? "prepared artwork" : "member artwork");
        auto loader = RecordingLoader::make();
        loader->add({"a", "b", "c"});
        auto collection = collectionOf({"a", "b", "c", "a"}, c.prepared);
        collection.items = {itemWithRecord("a"), itemWithRecord("b")};
        auto source =
            DiscoverCollectionDataSource::make(collection, loaderOf(loader), [](auto&) { return false; });
        runOnMain([source] { return source->load(); });
        EXPECT_EQ(sizes(loader->calls), c.calls);
        if (!c.prepared) {
            EXPECT_EQ(loader->calls.front(), (Names{"c"}));
        }
        EXPECT_EQ(recordNames(source->items()), (Names{"a", "b", "c", "a"}));
    }
}

TEST(DiscoverCollectionDataSource, AnOmittedMemberFailsAndTheRetryAsksOnlyForWhatIsMissing) {
    auto loader = RecordingLoader::make();
    const Names ids = numbered("m", 60);
    loader->add(ids);
    // m10 sits in the first page of fifty, so the load fails although the other 59 members exist,
    // and nothing is shown of a partial load.
    loader->omitted = {"m10"};
    auto source =
        DiscoverCollectionDataSource::make(collectionOf(ids), loaderOf(loader), [](auto&) { return false; });
    runOnMain([source] { return source->loadInitialData(); });
    EXPECT_EQ(errorRecordName(source->loadError()), "m10");
    EXPECT_FALSE(source->hasLoaded());
    EXPECT_TRUE(source->items().empty());
    EXPECT_FALSE(source->isLoading());

    // A record of another name under the id counts as missing too.
    loader->omitted.clear();
    loader->known.insert_or_assign("m10", wallpaper("other"));
    runOnMain([source] { return source->loadInitialData(); });
    EXPECT_EQ(errorRecordName(source->loadError()), "m10");

    loader->add({"m10"});
    loader->calls.clear();
    runOnMain([source] { return source->loadInitialData(); });
    EXPECT_FALSE(source->loadError());
    // Nine members are in hand, so 51 remain: m10 to m59 make the first page and m60 the second.
    // The members after m10 in the failed load were not kept.
    ASSERT_EQ(sizes(loader->calls), (std::vector<std::size_t>{50, 1}));
    EXPECT_EQ(loader->calls[0].front(), "m10") << "m1 ... m9 were kept from the failed load";
    EXPECT_EQ(loader->calls[1].front(), "m60");
    EXPECT_EQ(recordNames(source->items()), ids);
}

// Each answer resumes on the main thread, which may draw a frame first: the pages are asked for
// together (all held here until the clock moves), and their answers are still taken in page order,
// so the members keep the collection's order and a failed load keeps just what one page after
// another would have kept: the members before the missing one.
TEST(DiscoverCollectionDataSource, AsksForThePagesTogetherAndTakesTheAnswersInPageOrder) {
    for (bool omitting : {false, true}) {
        SCOPED_TRACE(omitting ? "a member of the second page missing" : "every member there");
        core::ManualClock clock;
        auto loader = RecordingLoader::make();
        const Names ids = numbered("m", 160);
        loader->add(ids);
        loader->hold = &clock;
        if (omitting)
            loader->omitted = {"m70"};
        auto source =
            DiscoverCollectionDataSource::make(collectionOf(ids), loaderOf(loader), [](auto&) { return false; });
        auto task = core::spawnOnMain([source] { return source->load(); });
        // The clock stands still until all four calls have been seen. Had the pages been asked for
        // one after another, the first would still be held and the count would stop at one.
        core::MainExecutor::shared().runUntil([&] { return loader->calls.size() == 4; }, 5s);
        EXPECT_EQ(sizes(loader->calls), (std::vector<std::size_t>{50, 50, 50, 10})) << "asked before any answer";
        EXPECT_TRUE(source->isLoading());
        clock.advance(1s);
        ASSERT_TRUE(task.wait(5s));
        if (!omitting) {
            EXPECT_FALSE(source->loadError());
            EXPECT_EQ(recordNames(source->items()), ids);
            continue;
        }
        EXPECT_EQ(errorRecordName(source->loadError()), "m70");
        // The retry asks again from the missing member on: m1 ... m69 were kept, the later pages not.
        loader->omitted.clear();
        loader->hold = nullptr;
        loader->calls.clear();
        runOnMain([source] { return source->load(); });
        EXPECT_FALSE(source->loadError());
        ASSERT_FALSE(loader->calls.empty());
        EXPECT_EQ(loader->calls.front().front(), "m70");
        // 69 kept members leave 91 of the 160: m70 to m119, then m120 to m160.
        EXPECT_EQ(sizes(loader->calls), (std::vector<std::size_t>{50, 41}));
        EXPECT_EQ(recordNames(source->items()), ids);
    }
}

TEST(DiscoverCollectionDataSource, ALoaderErrorIsTheLoadError) {
    auto loader = RecordingLoader::make();
    loader->fails = true;
    auto source = DiscoverCollectionDataSource::make(collectionOf({"a"}), loaderOf(loader),
                                                     [](auto&) { return false; });
    runOnMain([source] { return source->load(); });
    // The loader's failure stays apart from a missing member: it is no
    // DiscoverCollectionLoadError.
    EXPECT_EQ(errorRecordName(source->loadError()), "another error");
}

// The default predicate reads the two preferences at every call: blocking ignores letter case,
// and a refresh applies changed preferences to the kept records without fetching again.
TEST(DiscoverCollectionDataSource, TheDefaultPredicateHidesBlockedMembersAndCountsThem) {
    // The preferences live in a file of the test's folder, apart from the user's own settings.
    platform::foundation::TemporaryDirectory folder("collection-blocking");
    platform::foundation::UserDefaults suite("collection.blocking.tests", folder.path() / "defaults.plist");
    PreferenceKey<bool> enabled("enableTagBlocking", false, suite);
    PreferenceKey<std::set<std::string>> tags("blockedTags", {"anime girl"}, suite);

    auto loader = RecordingLoader::make();
    loader->add({"a", "c"}, {"Sea"});
    loader->known.insert_or_assign("b", wallpaper("b", {"Anime Girl", "city"}));
    // b is a member twice, to show that each appearance is hidden and counted: one blocked record
    // makes hiddenItemCount 2.
    auto source = DiscoverCollectionDataSource::make(collectionOf({"a", "b", "c", "b"}), loaderOf(loader),
                                                     defaultBlockedTagPredicate(suite));
    runOnMain([source] { return source->load(); });
    EXPECT_EQ(recordNames(source->items()), (Names{"a", "b", "c", "b"}));
    EXPECT_EQ(source->hiddenItemCount(), 0u) << "blocking is off by default";

    enabled.set(true);
    runOnMain([source] { return source->refresh(); });
    EXPECT_EQ(recordNames(source->items()), (Names{"a", "c"}));
    EXPECT_EQ(source->hiddenItemCount(), 2u);

    // Replaces the whole set, so Anime Girl is no longer blocked and b returns, while a and c go
    // for their keyword Sea.
    tags.set({"SEA"});
    runOnMain([source] { return source->refresh(); });
    EXPECT_EQ(recordNames(source->items()), (Names{"b", "b"}));
    EXPECT_EQ(source->hiddenItemCount(), 2u);
    EXPECT_EQ(loader->calls.size(), 1u) << "refreshes use the kept records";
}

TEST(DiscoverCollectionDataSource, LoadsThatMustNotRunDoNothing) {
    core::ManualClock clock;
    auto loader = RecordingLoader::make();
    loader->add({"a", "b"});
    loader->hold = &clock;
    auto source = DiscoverCollectionDataSource::make(collectionOf({"a", "b"}), loaderOf(loader),
                                                     [](auto&) { return false; });

    auto first = core::spawnOnMain([source] { return source->loadInitialData(); });
    core::MainExecutor::shared().runUntilIdle();
    // Has to hold before the next calls, which are meant to meet a running load.
    ASSERT_TRUE(source->isLoading());
    // These return although the clock has not moved, so they neither start a load nor wait for the
    // running one.
    runOnMain([source] { return source->refresh(); });
    runOnMain([source] { return source->loadInitialData(); });
    runOnMain([source] { return source->loadMore(); });
    EXPECT_EQ(loader->calls.size(), 1u) << "nothing runs beside the running load";
    clock.advance(1s);
    ASSERT_TRUE(first.wait(5s));
    EXPECT_EQ(recordNames(source->items()), (Names{"a", "b"}));

    // After a success loadInitialData does nothing, unlike after a failure, where it tries again;
    // with all members fetched loadMore has nothing to add.
    runOnMain([source] { return source->loadInitialData(); });
    runOnMain([source] { return source->loadMore(); });
    EXPECT_EQ(loader->calls.size(), 1u) << "a loaded source stays loaded";
    EXPECT_FALSE(source->hasMoreData());
    EXPECT_EQ(recordNames(source->items()), (Names{"a", "b"}));
}

TEST(DiscoverCollectionDataSource, ACancelledLoadNeverShowsAnError) {
    core::ManualClock clock;
    auto loader = RecordingLoader::make();
    loader->hold = &clock; // and answers nothing, which would be an error
    auto source = DiscoverCollectionDataSource::make(collectionOf({"a"}), loaderOf(loader),
                                                     [](auto&) { return false; });
    auto task = core::spawnOnMain([source] { return source->load(); });
    core::MainExecutor::shared().runUntilIdle();
    ASSERT_TRUE(source->isLoading());
    // The clock never moves in this test, so the wait below succeeds only because the cancel ends
    // the held load.
    task.cancel();
    ASSERT_TRUE(task.wait(5s));
    EXPECT_FALSE(source->loadError());
    EXPECT_FALSE(source->isLoading());
    // A cancelled load counts neither as failed nor as done.
    EXPECT_FALSE(source->hasLoaded());
}

} // namespace
} // namespace marivolt
