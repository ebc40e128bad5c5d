/*
 * Runs the data sources behind the profile tabs through first loads, further pages, refreshes and
 * failures, and checks how tab names read back. The published wallpapers and the favourites read
 * from a cloud fixture whose injected faults and call counters show both how a source recovers and
 * when it sends nothing. Uploads come from a loader written in the test, so no database is
 * involved there. Work is started through runOnMain, and the assertions then read the state the
 * source was left in. Faults are armed just before the call meant to meet them, because the next
 * matching request uses them up.
 */
#include "CloudFixture.hpp"
#include "Marivolt/Profile/ProfileTab.hpp"
#include "Marivolt/Profile/UserFavoritesDataSource.hpp"
#include "Marivolt/Profile/UserProfileDataSource.hpp"
#include "Marivolt/Profile/UserUploadsDataSource.hpp"

#include <gtest/gtest.h>

#include <set>

namespace marivolt {
namespace {

namespace cloud = platform::cloud;
namespace core = platform::core;
using profile_tests::CloudFixture;
using profile_tests::runOnMain;

// Reduces records to their names in list order, so a test can compare order and content with plain
// strings.
std::vector<std::string> names(const std::vector<MarivoltRecord>& records) {
    std::vector<std::string> out;
    for (const auto& record : records)
        out.push_back(record.record()->recordID().recordName);
    return out;
}

class ProfileDataSourceTests : public ::testing::Test {
protected:
    CloudFixture cloudFixture;
};

TEST_F(ProfileDataSourceTests, AUserWithoutWallpapersHasAnEmptyFinalPage) {
    // A wallpaper by another author makes the zero count prove the author filter; an empty
    // database would give zero even without one.
    cloudFixture.saveWallpaper("someone-elses", "_other");
    UserProfileDataSource source("_author", cloudFixture.database());
    runOnMain(source.loadInitialData());
    // A total of 0 alone can't tell an empty result from a count that never arrived, so the loaded
    // flag is checked as well.
    EXPECT_TRUE(source.countLoaded());
    EXPECT_EQ(source.totalCount(), 0);
    EXPECT_TRUE(source.allMarivoltIDs().empty());
    EXPECT_TRUE(source.items().empty());
    EXPECT_FALSE(source.hasMoreData());
    EXPECT_FALSE(source.isLoading());
}

TEST_F(ProfileDataSourceTests, SixtyOneWallpapersPageNewestFirstWithoutRepeats) {
    for (int i = 0; i < 61; ++i)
        cloudFixture.saveWallpaper("w" + std::to_string(i), "_author");
    cloudFixture.saveWallpaper("foreign", "_other");
    UserProfileDataSource source("_author", cloudFixture.database());

    runOnMain(source.loadInitialData());
    EXPECT_EQ(source.totalCount(), 61);
    EXPECT_EQ(source.allMarivoltIDs().size(), 61u);
    auto first = names(source.items());
    ASSERT_EQ(first.size(), 60u);
    // The saving order sets the age: w60 is saved last and leads the list. Page one therefore runs
    // from w60 down to w1, and w0, the oldest, is left alone for page two.
    EXPECT_EQ(first.front(), "w60");
    EXPECT_EQ(first.back(), "w1");
    EXPECT_TRUE(source.hasMoreData());

    runOnMain(source.loadMore());
    auto all = names(source.items());
    ASSERT_EQ(all.size(), 61u);
    EXPECT_EQ(all.back(), "w0");
    EXPECT_EQ(std::set<std::string>(all.begin(), all.end()).size(), 61u);
    EXPECT_FALSE(source.hasMoreData());

    // A filled source sends nothing for a first load, nor for a page once the last is in.
    const int queries = cloudFixture.queries();
    runOnMain(source.loadInitialData());
    runOnMain(source.loadMore());
    EXPECT_EQ(cloudFixture.queries(), queries);
    EXPECT_EQ(source.items().size(), 61u);

    // A refresh starts the pages over and keeps the count.
    runOnMain(source.refresh());
    // Back to 60 from 61: the refresh replaced the list with the first page rather than appending
    // to it.
    EXPECT_EQ(source.items().size(), 60u);
    EXPECT_EQ(source.totalCount(), 61);
}

TEST_F(ProfileDataSourceTests, FailuresLeaveTheStateTheNextAttemptNeeds) {
    for (int i = 0; i < 3; ++i)
        cloudFixture.saveWallpaper("w" + std::to_string(i), "_author");
    UserProfileDataSource source("_author", cloudFixture.database());

    // The count fails: it is tried again by the next first load.
    testing::internal::CaptureStdout();
    // The fault covers one query only, so it is spent by the count and has to be armed again for
    // the page below.
    cloudFixture.faults().failNext(1, cloud::Error::Code::networkFailure, cloud::CallKind::query);
    runOnMain(source.loadTotalCount());
    EXPECT_FALSE(source.countLoaded());
    // The page fails: no more data, not loading, nothing listed.
    cloudFixture.faults().failNext(1, cloud::Error::Code::networkFailure, cloud::CallKind::query);
    // The page is asked for directly because loadInitialData also loads the count, and that query
    // could take the fault in place of the page.
    runOnMain(source.loadMore());
    const auto out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("Failed to fetch total count: "), std::string::npos) << out;
    EXPECT_NE(out.find("Failed to load marivolts: "), std::string::npos) << out;
    EXPECT_FALSE(source.hasMoreData());
    EXPECT_FALSE(source.isLoading());
    EXPECT_TRUE(source.items().empty());

    // After the failed page hasMoreData is false, so a refresh is used to start the list over. It
    // keeps the count as it is, which is why the count is asked for separately on the next line.
    runOnMain(source.refresh());
    runOnMain(source.loadTotalCount());
    EXPECT_EQ(source.totalCount(), 3);
    EXPECT_EQ(source.items().size(), 3u);
}

class FavoritesTests : public ProfileDataSourceTests {
protected:
    std::vector<cloud::Reference> favourites;
    int profileFetches = 0;

    // The loader captures this, so a source made here must not outlive the fixture; the tests keep
    // theirs as locals.
    UserFavoritesDataSource makeSource() {
        return UserFavoritesDataSource("_viewer", cloudFixture.database(),
                                       [this](std::string name) { return fetchProfile(std::move(name)); });
    }

    // The name is taken by value because a coroutine keeps its own copy of such a parameter, while
    // a reference could dangle once the caller's string is gone. The favourites are read when the
    // task runs, so a test fills the list before loading.
    core::Task<UserProfileRecord> fetchProfile(std::string name) {
        ++profileFetches;
        auto record = cloud::Record::make(UserProfileRecord::recordType, cloud::RecordID("profile-" + name));
        UserProfileRecord profile(record);
        profile.setFavorites(favourites);
        co_return profile;
    }
};

TEST_F(FavoritesTests, OneHundredThirtyFavouritesArriveInPagesOfSixtySixtyAndTen) {
    // The 130 references split into f0 to f59, f60 to f119 and f120 to f129. The scene f5 falls in
    // the first page and the absent f70 in the second, so the list grows to 59, then 118, then
    // 128.
    for (int i = 0; i < 130; ++i) {
        const auto name = "f" + std::to_string(i);
        if (i == 5)
            cloudFixture.saveWallpaper(name, "_other", "MarivoltScene");
        else if (i != 70) // f70 was deleted (never saved here)
            cloudFixture.saveWallpaper(name, "_other");
        favourites.push_back(cloud::Reference(cloud::RecordID(name)));
    }
    auto source = makeSource();
    runOnMain(source.loadInitialData());
    EXPECT_EQ(profileFetches, 1);
    EXPECT_EQ(source.items().size(), 59u); // the scene is skipped
    // The index counts references already asked for, not items shown: 60 here against 59 items.
    // Were it taken from the item count, the next page would ask for f59 again.
    EXPECT_EQ(source.currentIndex(), 60u);
    EXPECT_TRUE(source.hasMoreData());

    // A failed page keeps its place and asks for the same ids again.
    testing::internal::CaptureStdout();
    // Favourites are loaded by record id, so the fault is set on fetch calls; one set on queries
    // would not hit this page.
    cloudFixture.faults().failNext(1, cloud::Error::Code::networkFailure, cloud::CallKind::fetch);
    runOnMain(source.loadMore());
    EXPECT_NE(testing::internal::GetCapturedStdout().find("Failed to load favorite marivolts: "),
              std::string::npos);
    EXPECT_EQ(source.currentIndex(), 60u);
    EXPECT_TRUE(source.hasMoreData());
    EXPECT_EQ(source.items().size(), 59u);

    runOnMain(source.loadMore());
    EXPECT_EQ(source.items().size(), 118u); // the deleted one is skipped
    runOnMain(source.loadMore());
    const auto all = names(source.items());
    ASSERT_EQ(all.size(), 128u);
    EXPECT_FALSE(source.hasMoreData());
    // The list's order, without the scene and the deleted record.
    std::vector<std::string> expected;
    for (int i = 0; i < 130; ++i)
        if (i != 5 && i != 70)
            expected.push_back("f" + std::to_string(i));
    // Comparing the whole list also proves that the retried second page was added once and in its
    // place.
    EXPECT_EQ(all, expected);

    // With the last page in, another loadMore must leave the fetch counter where it is.
    const int fetches = cloudFixture.fetches();
    runOnMain(source.loadMore());
    EXPECT_EQ(cloudFixture.fetches(), fetches);
}

TEST_F(FavoritesTests, AGivenListIsUsedWithoutFetchingTheProfileAndAnEmptyOneEndsAtOnce) {
    cloudFixture.saveWallpaper("a", "_other");
    auto source = makeSource();
    runOnMain(source.loadInitial(std::vector<cloud::Reference>{cloud::Reference(cloud::RecordID("a"))}));
    EXPECT_EQ(profileFetches, 0);
    EXPECT_EQ(names(source.items()), std::vector<std::string>{"a"});

    auto empty = makeSource();
    const int fetches = cloudFixture.fetches();
    // The favourites vector was never filled in this test, so the fetched profile carries an empty
    // list. The single profile fetch counted next belongs to this source, as the first one was
    // given its list.
    runOnMain(empty.loadInitialData());
    EXPECT_EQ(profileFetches, 1);
    EXPECT_FALSE(empty.hasMoreData());
    runOnMain(empty.loadMore());
    EXPECT_EQ(cloudFixture.fetches(), fetches);
}

} // namespace
} // namespace marivolt

namespace marivolt {
namespace {

// Uploads arrive as one whole list, so hasMoreData is false before, between and after the loads,
// and loadMore has nothing to do.
TEST(UserUploadsDataSourceTests, LoadsOnceNeverPagesAndKeepsItsItemsOnFailure) {
    int calls = 0;
    bool fail = false;
    // The captures live in the closure and not in the coroutine frame, so the source holding the
    // closure has to stay alive while a load runs. Changing fail later alters the next call,
    // because it is captured by reference.
    UserUploadsDataSource source([&]() -> platform::core::Task<std::vector<SubmissionRecord>> {
        ++calls;
        if (fail)
            throw platform::cloud::Error(platform::cloud::Error::Code::networkFailure, "offline");
        co_return std::vector<SubmissionRecord>{
            SubmissionRecord(platform::cloud::Record::make("Submission"))};
    });
    EXPECT_FALSE(source.hasMoreData());
    profile_tests::runOnMain(source.loadInitialData());
    profile_tests::runOnMain(source.loadInitialData());
    profile_tests::runOnMain(source.loadMore());
    // One call for three requests: the second first load finds the list filled, and loadMore never
    // reaches the loader.
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(source.items().size(), 1u);
    EXPECT_FALSE(source.hasMoreData());

    fail = true;
    testing::internal::CaptureStdout();
    // Unlike a repeated first load, a refresh calls the loader again even though items are
    // present, which takes the counter to 2.
    profile_tests::runOnMain(source.refresh());
    EXPECT_NE(testing::internal::GetCapturedStdout().find("Failed to load uploads: offline"),
              std::string::npos);
    EXPECT_EQ(calls, 2);
    EXPECT_FALSE(source.isLoading());
    EXPECT_FALSE(source.hasMoreData());
}

TEST(ProfileTabTests, RawValuesReadBackExactly) {
    // The parser returns an optional, and an empty one equals no tab, so a raw value that can't be
    // read back fails here too.
    for (auto tab : {ProfileTab::submissions, ProfileTab::favorites, ProfileTab::uploads})
        EXPECT_EQ(profileTabFromRawValue(rawValue(tab)), tab);
    // The raw value is a C string, so the characters are compared; a plain equality check would
    // compare pointers.
    EXPECT_STREQ(rawValue(ProfileTab::uploads), "My Uploads");
    // Matching is exact: neither a different case nor a part of the name finds a tab.
    EXPECT_FALSE(profileTabFromRawValue("my uploads"));
    EXPECT_FALSE(profileTabFromRawValue("Uploads"));
}

} // namespace
} // namespace marivolt
