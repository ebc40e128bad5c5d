// The browse data source's paging over a catalog whose calls wait at gates: the buffered search's
// hand-out and fetch bound, the identifier list's slices, reloads while a page is in flight,
// failures and their rollback, the shuffle without candidates and the record results.

#include "Marivolt/BrowseScreen/BrowseShuffleUnavailable.hpp"
#include "Marivolt/BrowseScreen/tests/BrowseDataSourceFixture.hpp"
#include "MarivoltKit/Cloud/CloudKitError.hpp"

#include <algorithm>
#include <numeric>
#include <random>

using namespace marivolt;
using namespace marivolt::test;
namespace cloud = platform::cloud;

namespace {

// `count` records named "<prefix>-NNN", all titled "Neon Rain"; those at the indexes `matching`
// picks carry the keywords "neon" and "city-lights" (they match "neon city" with relevance 0),
// the others "neon" alone.
std::vector<MarivoltRecord> searchCatalog(const std::string& prefix, std::size_t count,
                                          const std::function<bool(std::size_t)>& matching) {
    std::vector<MarivoltRecord> records;
    for (std::size_t i = 0; i < count; ++i) {
        char name[32];
        // Padded to three digits, as in "w-007", unlike the names numbered() makes.
        std::snprintf(name, sizeof name, "%s-%03zu", prefix.c_str(), i);
        // The title begins with "neon" but has no word for "city", so only the keyword
        // "city-lights" makes a record match the whole query.
        records.push_back(wallpaper(name, {"Neon Rain",
                                           "other",
                                           {},
                                           matching(i) ? std::vector<std::string>{"neon", "city-lights"}
                                                       : std::vector<std::string>{"neon"}}));
    }
    return records;
}

std::vector<std::string> idsFrom(const std::vector<cloud::RecordID>& ids) {
    std::vector<std::string> names;
    for (const auto& id : ids)
        names.push_back(id.recordName);
    return names;
}

// The upper bound is excluded and nothing is padded: numbered("t", 0, 3) gives t0, t1 and t2.
std::vector<std::string> numbered(const std::string& prefix, std::size_t from, std::size_t to) {
    std::vector<std::string> names;
    for (std::size_t i = from; i < to; ++i)
        names.push_back(prefix + std::to_string(i));
    return names;
}

} // namespace

TEST_F(BrowseDataSourceTest, TheBufferedSearchShowsSixtyAndServesTheRestWithoutACall) {
    // 75 matches over two pages (40 of the first 60, 35 of the last 50), the last without cursor.
    catalog->catalog = searchCatalog(
        "w", 110, [](std::size_t i) { return i < 60 ? i % 3 != 0 : i < 93 || i == 100 || i == 101; });
    // A record further down whose title holds the whole phrase ranks first.
    catalog->catalog[100].setTitle(std::string("City Neon"));
    // Here the words stand in the order of the query, while "City Neon" above has them reversed
    // and so earns the lower rank.
    catalog->catalog[101].setTitle(std::string("Night over neon city"));
    auto source = make("neon city");
    auto load = loadMore(source);
    ASSERT_TRUE(catalog->awaitCalls(1));
    EXPECT_TRUE(source->isLoading());
    // The catalog is asked for the first token alone; the second is matched on the records that
    // come back.
    EXPECT_EQ(catalog->calls[0]->request.keywordPrefixes, std::vector<std::string>{"neon"});
    EXPECT_FALSE(catalog->calls[0]->request.cursor);
    // Brings 40 matches, fewer than the sixty a load shows, so the source asks for the second page
    // within the same load.
    catalog->release(0);
    ASSERT_TRUE(catalog->awaitCalls(2));
    EXPECT_EQ(offsetOf(catalog->calls[1]->request.cursor), 60u);
    catalog->release(1);
    ASSERT_TRUE(load.isDone());

    // Both top records come from the second page, so the matches are ranked together before any is
    // shown. Of the 75, 60 go out and 15 stay in the buffer.
    const auto shown = source->items();
    ASSERT_EQ(shown.size(), 60u);
    EXPECT_EQ(shown[0].recordID().recordName, "w-101"); // 300: the title holds "neon city"
    EXPECT_EQ(shown[1].recordID().recordName, "w-100"); // 150: the tokens begin title words
    EXPECT_TRUE(source->hasMoreData()) << "15 matches are kept although the cursor ran out";
    EXPECT_FALSE(source->isLoading());

    // Gates are still on, so a load that is done without a release cannot have waited for the
    // catalog.
    auto next = loadMore(source);
    EXPECT_TRUE(next.isDone());
    EXPECT_EQ(catalog->calls.size(), 2u) << "the kept matches need no catalog call";
    EXPECT_EQ(source->items().size(), 75u);
    EXPECT_FALSE(source->hasMoreData());
    // A set drops repeats, so 75 names prove that no match was both shown and kept.
    std::set<std::string> unique;
    for (const auto& name : namesOf(source->items()))
        unique.insert(name);
    EXPECT_EQ(unique.size(), 75u);
}

TEST_F(BrowseDataSourceTest, TheBufferedSearchStopsAfterEightFetches) {
    // One match per page of ten, and always a further page.
    catalog->catalogPageSize = 10;
    catalog->catalog = searchCatalog("w", 1000, [](std::size_t i) { return i % 10 == 0; });
    // Calls are answered as they come, so a load has ended when loadMore() returns.
    catalog->hold = false;
    auto source = make("neon city");
    auto load = loadMore(source);
    ASSERT_TRUE(load.isDone());
    // Eight pages of ten give eight matches, far short of sixty, and the load ends there with what
    // it has instead of reading all 1000 records.
    EXPECT_EQ(catalog->calls.size(), 8u);
    EXPECT_EQ(source->items().size(), 8u);
    EXPECT_TRUE(source->hasMoreData());
    loadMore(source);
    // The second load has the same bound: eight more calls, the first of them, at index 8,
    // starting at offset 80.
    EXPECT_EQ(catalog->calls.size(), 16u);
    EXPECT_EQ(offsetOf(catalog->calls[8]->request.cursor), 80u)
        << "the next load goes on where this one stopped";
}

TEST_F(BrowseDataSourceTest, ATrendingListOfAHundredComesInLoadsOfSixtyAndForty) {
    catalog->trending = numbered("t", 0, 100);
    for (const auto& name : catalog->trending)
        catalog->byName.emplace(name, wallpaper(name));
    catalog->hold = false;
    auto source = make(std::nullopt, BrowseSortOption::popularThisWeek);
    loadMore(source);
    // One load makes two calls, first for the identifiers and then for the records of its slice;
    // without filters the slice is as long as the sixty items to show.
    ASSERT_EQ(catalog->kinds(), (std::vector<std::string>{"trending", "records"}));
    EXPECT_EQ(catalog->calls[0]->currentPeriod, std::nullopt);
    EXPECT_EQ(catalog->calls[0]->comparisonPeriod, std::nullopt);
    EXPECT_EQ(idsFrom(catalog->calls[1]->ids), numbered("t", 0, 60));
    EXPECT_EQ(namesOf(source->items()), numbered("t", 0, 60));
    EXPECT_TRUE(source->hasMoreData());
    loadMore(source);
    // No second "trending" call: the list is kept, and the second load takes its remaining 40
    // identifiers.
    ASSERT_EQ(catalog->kinds(), (std::vector<std::string>{"trending", "records", "records"}));
    EXPECT_EQ(idsFrom(catalog->calls[2]->ids), numbered("t", 60, 100));
    EXPECT_EQ(namesOf(source->items()), numbered("t", 0, 100));
    EXPECT_FALSE(source->hasMoreData());
    // A load past the end makes no call.
    loadMore(source);
    EXPECT_EQ(catalog->calls.size(), 3u);

    // The month asks with this week and the week four weeks back.
    auto month = make(std::nullopt, BrowseSortOption::popularThisMonth);
    // The held catalog is shared by both sources, so the month's list request is call number 3.
    loadMore(month);
    EXPECT_EQ(catalog->calls[3]->currentPeriod, std::optional<std::string>("week-0"));
    EXPECT_EQ(catalog->calls[3]->comparisonPeriod, std::optional<std::string>("week-4"));
}

TEST_F(BrowseDataSourceTest, FiltersWidenTheSliceUntilSixtyMatch) {
    // Every fourth record is "anime"; 600 identifiers.
    catalog->trending = numbered("t", 0, 600);
    for (std::size_t i = 0; i < 600; ++i)
        catalog->byName.emplace(
            catalog->trending[i],
            wallpaper(catalog->trending[i], {"T", i % 4 == 0 ? "anime" : "music", {}, {}}));
    catalog->hold = false;
    auto source = make(std::nullopt, BrowseSortOption::popularThisWeek);
    source->currentCategories = {MarivoltCategory::anime};
    loadMore(source);
    // 60 matches per 240: the first slice stops at exactly 60.
    ASSERT_EQ(catalog->kinds(), (std::vector<std::string>{"trending", "records"}));
    // With a filter set, a slice takes 240 identifiers instead of 60. One in four matches, so the
    // first slice yields the sixty and no other is fetched.
    EXPECT_EQ(catalog->calls[1]->ids.size(), 240u);
    EXPECT_EQ(source->items().size(), 60u);
    source->currentCategories = {};
    source->currentMotionLevels = {MotionLevel::dynamic}; // nothing matches: every slice is used up
    // Changed filters take effect with the reload, which also asks for the identifier list again.
    source->reload();
    platform::core::MainExecutor::shared().runUntilIdle();
    EXPECT_EQ(catalog->kinds(),
              (std::vector<std::string>{"trending", "records", "trending", "records", "records", "records"}));
    // The 600 identifiers are used up as 240, 240 and 120; index 5 is the last of these slices,
    // after the two calls of the first load and the new list.
    EXPECT_EQ(catalog->calls[5]->ids.size(), 120u);
    EXPECT_TRUE(source->items().empty());
    EXPECT_FALSE(source->hasMoreData());
}

TEST_F(BrowseDataSourceTest, AReloadWhileAPageIsInFlightKeepsOnlyTheNewGeneration) {
    catalog->catalog = {wallpaper("old-1"), wallpaper("old-2")};
    auto source = make();
    // Making a source loads nothing, so this reload causes the first call.
    source->reload();
    ASSERT_TRUE(catalog->awaitCalls(1));
    EXPECT_TRUE(source->isLoading());
    // The first call is still at its gate; both loads are now in flight, at index 0 and index 1.
    source->reload();
    ASSERT_TRUE(catalog->awaitCalls(2));
    EXPECT_TRUE(source->isLoading());

    // The old page arrives first: dropped, and the new load still owns the flag.
    ::testing::internal::CaptureStdout();
    catalog->release(0);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "") << "an outdated page is dropped silently";
    EXPECT_TRUE(source->items().empty());
    EXPECT_TRUE(source->isLoading());

    // Answers are made on release, so the second call sees this catalog although it was asked
    // before the change.
    catalog->catalog = {wallpaper("new-1")};
    catalog->release(1);
    EXPECT_EQ(namesOf(source->items()), std::vector<std::string>{"new-1"});
    EXPECT_FALSE(source->isLoading());
    EXPECT_FALSE(source->hasMoreData());
}

TEST_F(BrowseDataSourceTest, ThePublishedItemsAreSharedAndAPageReplacesThemWhole) {
    // The grid keeps the list it was handed while the next page comes in: a page makes a new
    // list (the same records, then the page's) and leaves the one handed out as it was.
    catalog->catalog = searchCatalog("w", 130, [](std::size_t) { return true; });
    catalog->hold = false;
    auto source = make();
    loadMore(source);
    // The list itself, not a copy: the comparison two lines below is between pointers.
    const auto first = source->sharedItems();
    ASSERT_EQ(first->size(), 60u);
    EXPECT_EQ(source->sharedItems(), first) << "read again without a copy";
    EXPECT_EQ(source->itemCount(), 60u);

    loadMore(source);
    const auto second = source->sharedItems();
    EXPECT_EQ(first->size(), 60u) << "the list handed out before is left alone";
    ASSERT_EQ(second->size(), 120u);
    EXPECT_EQ(namesOf(*second), namesOf(source->items()));
    for (std::size_t i = 0; i < 60; ++i)
        EXPECT_EQ((*second)[i].record(), (*first)[i].record()) << "the same record at " << i;
    EXPECT_EQ((*second)[60].recordID().recordName, "w-060");

    // The list is emptied at once. The new load is a task that has not run yet, as the executor is
    // not run here, so the count is 0 even with the gates off.
    source->reload();
    EXPECT_EQ(source->itemCount(), 0u);
    // The reload gives the source another list and does not touch the one still held here.
    EXPECT_EQ(second->size(), 120u);
}

TEST_F(BrowseDataSourceTest, ACancelledLoadRollsBackSoTheSamePageIsAskedAgain) {
    catalog->catalog = searchCatalog("w", 130, [](std::size_t) { return true; });
    catalog->hold = false;
    auto source = make();
    loadMore(source);
    ASSERT_EQ(source->items().size(), 60u);
    catalog->hold = true;
    auto load = loadMore(source);
    ASSERT_TRUE(catalog->awaitCalls(2));
    // Cancelling does not open the gate, so the call must still be released before the load can
    // end.
    load.cancel();
    catalog->release(1);
    EXPECT_EQ(source->items().size(), 60u);
    EXPECT_FALSE(source->isLoading());
    catalog->hold = false;
    loadMore(source);
    // The cursor is 60 again, not 120, and a plain loadMore() is enough: a cancelled load leaves
    // no error that would block paging.
    EXPECT_EQ(offsetOf(catalog->calls[2]->request.cursor), 60u);
    EXPECT_EQ(source->items().size(), 120u);
}

TEST_F(BrowseDataSourceTest, AFailureRollsBackBlocksPagingAndRetryAsksTheSameCursor) {
    // 70 matches with a further page: 60 shown, 10 kept in the buffer, the cursor at 70.
    catalog->catalogPageSize = 70;
    catalog->catalog = searchCatalog("w", 75, [](std::size_t) { return true; });
    catalog->hold = false;
    auto source = make("neon city");
    loadMore(source);
    ASSERT_EQ(source->items().size(), 60u);

    // This load takes the ten kept matches and needs a page to fill up; that page fails, so both
    // the buffer and the cursor have to go back.
    catalog->failNext = std::make_exception_ptr(CloudKitError(CloudKitError::Kind::networkUnavailable));
    ::testing::internal::CaptureStdout();
    loadMore(source);
    const std::string printed = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(printed, "Failed to load marivolts: " +
                           CloudKitError(CloudKitError::Kind::networkUnavailable).localizedDescription() +
                           "\n");
    ASSERT_TRUE(source->loadError());
    EXPECT_TRUE(source->hasMoreData());
    EXPECT_FALSE(source->isLoading());
    EXPECT_EQ(source->items().size(), 60u);

    // Paging stops at a standing error without asking the catalog; retry() is the way on.
    loadMore(source);
    EXPECT_EQ(catalog->calls.size(), 2u) << "no page loads while the failure stands";

    retry(source);
    ASSERT_EQ(catalog->calls.size(), 3u);
    EXPECT_EQ(offsetOf(catalog->calls[2]->request.cursor), 70u);
    EXPECT_FALSE(source->loadError());
    // The ten kept matches came back with the rollback: 60 + 10 + 5.
    EXPECT_EQ(source->items().size(), 75u);
    // Records 70 to 74 were the last, and 75 fit in two loads, so neither the cursor nor the
    // buffer has anything left.
    EXPECT_FALSE(source->hasMoreData());
}

TEST_F(BrowseDataSourceTest, AFailedSliceRestoresTheOffset) {
    catalog->trending = numbered("t", 0, 500);
    for (std::size_t i = 0; i < 500; ++i)
        catalog->byName.emplace(
            catalog->trending[i],
            wallpaper(catalog->trending[i], {"T", i % 10 == 0 ? "anime" : "music", {}, {}}));
    catalog->hold = false;
    auto source = make(std::nullopt, BrowseSortOption::popularThisWeek);
    source->currentCategories = {MarivoltCategory::anime};
    // The first slice (24 matches) succeeds, the second fails.
    auto load = loadMore(source);
    // With the gates off this load succeeds: slices of 240, 240 and 20 give 24, 24 and 2 matches,
    // which stays below sixty, so the list is read to its end.
    ASSERT_EQ(catalog->kinds(), (std::vector<std::string>{"trending", "records", "records", "records"}));
    source->reload();
    platform::core::MainExecutor::shared().runUntilIdle();
    // Cleared so that the indexes below count from the next reload, whose calls are held one by
    // one.
    catalog->calls.clear();
    catalog->hold = true;
    source->reload();
    ASSERT_TRUE(catalog->awaitCalls(1));
    catalog->release(0); // the list
    ASSERT_TRUE(catalog->awaitCalls(2));
    catalog->release(1); // the first slice
    ASSERT_TRUE(catalog->awaitCalls(3));
    // Set only now that the second slice waits at its gate; any earlier and the list or the first
    // slice would have failed instead.
    catalog->failNext = std::make_exception_ptr(CloudKitError(CloudKitError::Kind::timedOut));
    ::testing::internal::CaptureStdout();
    catalog->release(2);
    ::testing::internal::GetCapturedStdout();
    ASSERT_TRUE(source->loadError());
    EXPECT_TRUE(source->items().empty()) << "a failed load shows nothing of its first slice";
    catalog->hold = false;
    retry(source);
    // Three calls of the failed load, then three slices of the retry and no new "trending".
    ASSERT_EQ(catalog->kinds(),
              (std::vector<std::string>{"trending", "records", "records", "records", "records", "records"}));
    // Index 3 is the retry's first slice. It starts at 0, not 240, because the 24 matches of the
    // slice that had succeeded were dropped with the load.
    EXPECT_EQ(idsFrom(catalog->calls[3]->ids), numbered("t", 0, 240))
        << "the list is kept, the offset restored";
    EXPECT_EQ(source->items().size(), 50u);
}

TEST_F(BrowseDataSourceTest, ShuffleOrdersTheCandidatesAndFailsWithoutAny) {
    catalog->hold = false;
    // The candidate list is still empty here, which is an error for a shuffle, whereas an empty
    // trending list simply ends the paging.
    auto empty = make(std::nullopt, BrowseSortOption::shuffle);
    ::testing::internal::CaptureStdout();
    loadMore(empty);
    const std::string printed = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(printed,
              "Failed to load marivolts: " + BrowseShuffleUnavailable().localizedDescription() + "\n");
    ASSERT_TRUE(empty->loadError());
    EXPECT_THROW(std::rethrow_exception(empty->loadError()), BrowseShuffleUnavailable);
    EXPECT_TRUE(empty->items().empty());
    EXPECT_TRUE(empty->hasMoreData());

    catalog->candidates = numbered("s", 0, 40);
    for (const auto& name : catalog->candidates)
        catalog->byName.emplace(name, wallpaper(name));
    // A new source, because the error of the first one still stands and would block its loads.
    auto source = make(std::nullopt, BrowseSortOption::shuffle);
    source->setShuffleEngine(std::mt19937_64(7));
    loadMore(source);
    auto expected = catalog->candidates;
    // A fresh engine with the same seed repeats the source's shuffle of the same 40 names, which
    // one load shows in full.
    std::shuffle(expected.begin(), expected.end(), std::mt19937_64(7));
    EXPECT_EQ(namesOf(source->items()), expected);
    // Guards the test itself: had the seed left the order unchanged, a source that does not
    // shuffle would pass as well.
    EXPECT_NE(expected, catalog->candidates);
}

TEST_F(BrowseDataSourceTest, UnknownItemsAreSkippedAndAMissingResultFails) {
    catalog->trending = {"a", "gone", "b", "c"};
    for (const auto& name : {"a", "b", "c"})
        catalog->byName.emplace(name, wallpaper(name));
    // Another record type at "c" is skipped too.
    catalog->byName.at("c") = MarivoltRecord(cloud::Record::make("Collection", cloud::RecordID("c")));
    catalog->hold = false;
    auto source = make(std::nullopt, BrowseSortOption::popularThisWeek);
    loadMore(source);
    // "gone" was answered with an unknownItem error and "c" with a record of another type; both
    // are left out without failing the load.
    EXPECT_EQ(namesOf(source->items()), (std::vector<std::string>{"a", "b"}));
    EXPECT_FALSE(source->loadError());

    // From here on "gone" gets no entry in the results, which the source treats as a failure,
    // unlike an entry that holds an error.
    catalog->missing = {"gone"};
    catalog->byName.erase("gone");
    auto failing = make(std::nullopt, BrowseSortOption::popularThisWeek);
    ::testing::internal::CaptureStdout();
    loadMore(failing);
    ::testing::internal::GetCapturedStdout();
    ASSERT_TRUE(failing->loadError());
    // An error of another type is not caught here and fails the test as an uncaught exception.
    try {
        std::rethrow_exception(failing->loadError());
    } catch (const CloudKitError& error) {
        EXPECT_EQ(error.kind(), CloudKitError::Kind::recordNotFound);
    }
    // "a" and "b" were answered, yet nothing is shown: a slice is taken over whole or not at all.
    EXPECT_TRUE(failing->items().empty());
}
