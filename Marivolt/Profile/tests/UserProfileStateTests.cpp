/*
 * Drives UserProfileState through whole loads against a local cloud database, with the profile
 * fetch, the avatar and the signed-in user replaced by fields of the fixture. A test sets those
 * fields, makes a state, runs its tasks with runOnMain, then compares the state, the number of
 * cloud queries and what was left in the defaults and the cache folder. The base profile earns 107
 * points by itself; downloads and likes of published wallpapers come on top once a period record
 * is found.
 */
#include "CloudFixture.hpp"
#include "Marivolt/Profile/UserProfileState.hpp"

#include <gtest/gtest.h>

namespace marivolt {
namespace {

namespace cloud = platform::cloud;
namespace core = platform::core;
namespace fd = platform::foundation;
namespace gr = platform::graphics;
using profile_tests::CloudFixture;
using profile_tests::runOnMain;

// Fills row by row through mutableRow, four bytes a pixel, with an opaque colour.
gr::Image solid(int side) {
    gr::Image image(side, side, gr::PixelFormat::RGBA8);
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x) {
            auto* pixel = image.mutableRow(y) + static_cast<std::size_t>(x) * 4;
            pixel[0] = 200;
            pixel[1] = 40;
            pixel[2] = 90;
            pixel[3] = 255;
        }
    return image;
}

// Builds names such as lib0, lib1, lib2. No records are saved under them here: the tests use how
// many references there are.
std::vector<cloud::Reference> references(int count, const std::string& prefix) {
    std::vector<cloud::Reference> out;
    for (int i = 0; i < count; ++i)
        out.push_back(cloud::Reference(cloud::RecordID(prefix + std::to_string(i))));
    return out;
}

// States made by makeState hold pointers to these members and callbacks into the fixture, so a
// state must not outlive its test. The folder is declared before the defaults because their file
// lies inside it.
class UserProfileStateTests : public ::testing::Test {
protected:
    CloudFixture cloudFixture;
    fd::TemporaryDirectory folder{"profile-state"};
    fd::UserDefaults defaults{"com.pelwarn.Marivolt", folder.path() / "defaults.plist"};
    // Shared by the states of one test, which is how a second screen finds the period that the
    // first one loaded.
    StatsPeriodCache statsCache;
    std::optional<UserProfileRecord> served;
    // Null by default, which lets the fetch succeed; when set, the fetch throws it.
    std::exception_ptr fetchFailure;
    int avatarFetches = 0;
    // Matches makeState's default user, so the profile on screen is the user's own unless a test
    // changes this.
    std::optional<std::string> signedIn = "_author";

    // The submission count is a stored field and need not match the wallpapers a test saves:
    // points use this 2 whether none, one or three are published.
    UserProfileStateTests() {
        UserProfileRecord profile(
            cloud::Record::make(UserProfileRecord::recordType, cloud::RecordID("profile-_author")));
        profile.setDisplayName(std::string("Ada"));
        profile.setIsPublic(true);
        profile.setSubmissionCount(2);
        profile.setLibrary(references(3, "lib"));
        profile.setFavorites(references(4, "fav"));
        served = profile;
    }

    // The callbacks capture the fixture, not copies of its fields, so a test may change served,
    // fetchFailure or signedIn after the state is made.
    std::unique_ptr<UserProfileState> makeState(const std::string& userId = "_author") {
        UserProfileState::Services services;
        // This lambda is a coroutine, and its body reaches the fixture through the closure object.
        // The closure therefore has to live until the task ends. The exception is thrown inside
        // the body, so it arrives where the task is awaited.
        services.resolveProfile = [this](std::string) -> core::Task<UserProfileRecord> {
            if (fetchFailure)
                std::rethrow_exception(fetchFailure);
            co_return *served;
        };
        services.largeAvatarImage = [this](const UserProfileRecord&) -> std::optional<gr::Image> {
            ++avatarFetches;
            return solid(24);
        };
        services.ownUserRecordName = [this] { return signedIn; };
        services.database = &cloudFixture.database();
        services.cache = ProfileDataCache(defaults, folder.path() / "Caches");
        services.statsCache = &statsCache;
        services.preferences = &defaults;
        return std::make_unique<UserProfileState>(userId, std::move(services));
    }

    void savePeriod(const PeriodStatsRecord::Stats& stats) {
        PeriodStatsRecord period(
            cloud::Record::make(PeriodStatsRecord::recordType, cloud::RecordID("period-2026-W52")));
        period.encodeStats(stats);
        cloudFixture.database().save(*period.record());
    }
};

// A screen's state reads as loading from the moment it is made, before its first load has
// restored anything: the screen's first frame is the spinner, not an empty page.
TEST_F(UserProfileStateTests, ANewStateIsLoadingBeforeItsFirstLoad) {
    auto state = makeState();
    EXPECT_TRUE(state->isLoading());
    EXPECT_TRUE(state->isLoadingStats());
    EXPECT_FALSE(state->profile());
    EXPECT_FALSE(state->error());
}

TEST_F(UserProfileStateTests, TheWorkedExampleEarns217PointsAndASecondScreenQueriesNoPeriod) {
    cloudFixture.saveWallpaper("w1", "_author");
    cloudFixture.saveWallpaper("w2", "_author");
    cloudFixture.saveWallpaper("w3", "_author"); // not in the period: adds nothing
    // "elsewhere" is not one of the author's wallpapers. Were it counted, it would add 500 x 5 +
    // 500 x 10 = 7500 points.
    savePeriod({{"w1", {10, 1}}, {"w2", {0, 5}}, {"elsewhere", {500, 500}}});
    auto state = makeState();
    const int before = cloudFixture.queries();
    runOnMain(state->load());
    EXPECT_EQ(cloudFixture.queries() - before, 3); // count, page, period
    EXPECT_EQ(state->statistics().totalDownloads, 10);
    EXPECT_EQ(state->statistics().totalLikes, 6);
    EXPECT_EQ(state->points(), 217);
    EXPECT_EQ(state->displayPoints(), 217);
    EXPECT_EQ(state->displayLibraryCount(), 3);
    EXPECT_EQ(state->displayFavoritesCount(), 4);
    EXPECT_EQ(profile_tier::fromPoints(state->points()), ProfileTier::silver);
    EXPECT_FALSE(state->isLoading());
    EXPECT_FALSE(state->isLoadingStats());
    EXPECT_EQ(state->dataSource().items().size(), 3u);
    EXPECT_EQ(defaults.integer("profilePoints"), 217);
    EXPECT_EQ(avatarFetches, 1);
    // A new cache object over the same defaults and folder shows that the load wrote its results
    // to storage and did not just keep them in the state.
    auto snapshot = ProfileDataCache(defaults, folder.path() / "Caches").loadCachedProfileData("_author");
    ASSERT_TRUE(snapshot);
    EXPECT_EQ(snapshot->points, 217);
    EXPECT_EQ(snapshot->displayName, "Ada");
    EXPECT_TRUE(ProfileDataCache(defaults, folder.path() / "Caches").loadAvatar("_author"));

    // Within the hour a second screen takes the period from the cache, and shows the snapshot at
    // once while it loads.
    auto second = makeState();
    // load() is split into its two steps here so that the screen can be checked between them: the
    // snapshot already gives 217 points and an avatar before the profile is fetched.
    EXPECT_TRUE(second->restoreSnapshot());
    EXPECT_EQ(second->displayPoints(), 217);
    EXPECT_FALSE(second->isLoading());
    EXPECT_TRUE(second->avatarImage());
    const int again = cloudFixture.queries();
    runOnMain(second->loadRemoteProfile());
    // The count and the page are queried again; the period comes from statsCache.
    EXPECT_EQ(cloudFixture.queries() - again, 2);
    EXPECT_EQ(second->points(), 217);
}

TEST_F(UserProfileStateTests, PeriodFailuresFallBackToSubmissionsLibraryAndFavourites) {
    // No published wallpapers: no period query at all.
    {
        auto state = makeState();
        const int before = cloudFixture.queries();
        runOnMain(state->load());
        EXPECT_EQ(cloudFixture.queries() - before, 2);
        EXPECT_EQ(state->points(), 107);
    }
    cloudFixture.saveWallpaper("w1", "_author");
    // An empty "PeriodStats" type, then a failing period query.
    {
        auto state = makeState();
        // Failures are reported on standard output. GoogleTest allows one capture at a time, so
        // each must be collected before the next begins.
        testing::internal::CaptureStdout();
        runOnMain(state->load());
        const auto out = testing::internal::GetCapturedStdout();
        EXPECT_NE(out.find("Failed to calculate stats: No stats period found"), std::string::npos) << out;
        EXPECT_EQ(state->points(), 107);
        EXPECT_EQ(state->displayLikes(), 0);
    }
    savePeriod({{"w1", {10, 1}}});
    {
        auto state = makeState();
        // The count is loaded before the fault is armed, so that the single failing query is met
        // inside calculateStats and not spent on the count.
        runOnMain(state->dataSource().loadTotalCount());
        cloudFixture.faults().failNext(1, cloud::Error::Code::networkFailure, cloud::CallKind::query);
        testing::internal::CaptureStdout();
        runOnMain(state->calculateStats(*served));
        EXPECT_NE(testing::internal::GetCapturedStdout().find("Failed to calculate stats: "),
                  std::string::npos);
        EXPECT_EQ(state->points(), 107);
        EXPECT_EQ(state->displayDownloads(), 0);
        // The next calculation queries again and succeeds.
        runOnMain(state->calculateStats(*served));
        // One wallpaper with 10 downloads and 1 like: 107 + 50 + 10 = 167. The failed attempt has
        // left nothing behind that blocks this one.
        EXPECT_EQ(state->points(), 107 + 50 + 10);
    }
}

TEST_F(UserProfileStateTests, APrivateProfileGetsNoAvatarNoStatisticsAndLeavesThePointsAlone) {
    // A marker value: still reading 42 at the end proves that the load did not write the key.
    defaults.set(fd::PropertyList(std::int64_t{42}), "profilePoints");
    ProfileDataCache(defaults, folder.path() / "Caches").saveAvatar(solid(8), "_author");
    served->setIsPublic(false);
    auto state = makeState();
    const int before = cloudFixture.queries();
    state->restoreSnapshot();
    EXPECT_TRUE(state->avatarImage()); // the cached one, until the fetched profile arrives
    runOnMain(state->loadRemoteProfile());
    EXPECT_EQ(avatarFetches, 0);
    EXPECT_FALSE(state->avatarImage());
    EXPECT_FALSE(state->isLoading());
    EXPECT_FALSE(state->isLoadingStats());
    // With a private profile the wallpapers are not queried either, so not even the count and the
    // page are added.
    EXPECT_EQ(cloudFixture.queries(), before);
    EXPECT_EQ(defaults.integer("profilePoints"), 42);
    auto snapshot = ProfileDataCache(defaults, folder.path() / "Caches").loadCachedProfileData("_author");
    ASSERT_TRUE(snapshot);
    EXPECT_FALSE(snapshot->isPublic);
    // The submission count survives in the snapshot of a private profile, while points, library
    // and favourites are stored as 0 although the served record has three and four references.
    EXPECT_EQ(snapshot->submissionCount, 2);
    EXPECT_EQ(snapshot->points, 0);
    EXPECT_EQ(snapshot->libraryCount, 0);
    EXPECT_EQ(snapshot->favoritesCount, 0);
}

TEST_F(UserProfileStateTests, AnotherUsersProfileLeavesThePointsAlone) {
    defaults.set(fd::PropertyList(std::int64_t{42}), "profilePoints");
    // The points are still computed for display, but they belong to somebody else and must not
    // replace the user's own stored total.
    signedIn = "_someoneElse";
    auto state = makeState();
    runOnMain(state->load());
    EXPECT_EQ(state->points(), 107);
    EXPECT_EQ(defaults.integer("profilePoints"), 42);
}

TEST_F(UserProfileStateTests, AFailedFetchShowsAnErrorOnlyWhenNothingIsOnScreen) {
    fetchFailure =
        std::make_exception_ptr(cloud::Error(cloud::Error::Code::networkFailure, "The network is down"));
    // Nothing has been cached yet, so this state has no snapshot to fall back on and must show the
    // error.
    auto bare = makeState();
    runOnMain(bare->load());
    ASSERT_TRUE(bare->error());
    EXPECT_NE(bare->error()->find("The network is down"), std::string::npos) << *bare->error();
    EXPECT_FALSE(bare->isLoading());
    EXPECT_FALSE(bare->isLoadingStats());

    CachedProfileData snapshot;
    snapshot.displayName = "Ada";
    snapshot.isPublic = true;
    snapshot.points = 300;
    ProfileDataCache(defaults, folder.path() / "Caches").saveCachedProfileData(snapshot, "_author");
    auto restored = makeState();
    // The fetch fails again, but load() has restored the snapshot first. The error stays hidden
    // and the loading flags are still cleared.
    runOnMain(restored->load());
    EXPECT_FALSE(restored->error());
    EXPECT_FALSE(restored->isLoading());
    EXPECT_FALSE(restored->isLoadingStats());
    ASSERT_TRUE(restored->profile());
    EXPECT_EQ(restored->profile()->displayName(), "Ada");
    // The restored profile is rebuilt around a record with the regular profile name, so it has the
    // same identity as a fetched one.
    EXPECT_EQ(restored->profile()->record()->recordID().recordName, "profile-_author");
    EXPECT_FALSE(restored->profile()->bio());
    EXPECT_EQ(restored->displayPoints(), 300);
}

TEST_F(UserProfileStateTests, AnUndecodableSnapshotShowsTheLoadingState) {
    // Well-formed JSON that lacks favoritesCount and displayName. The snapshot is rejected as a
    // whole: its points of 2 are not shown and displayPoints stays 0.
    const std::string json = R"({"isPublic":true,"submissionCount":1,"points":2,"totalLikes":3,)"
                             R"("totalDownloads":4,"libraryCount":5})";
    defaults.set(fd::PropertyList(fd::Data(std::vector<std::uint8_t>(json.begin(), json.end()))),
                 "ProfileCache._author");
    auto state = makeState();
    EXPECT_FALSE(state->restoreSnapshot());
    EXPECT_FALSE(state->profile());
    EXPECT_TRUE(state->isLoading());
    EXPECT_TRUE(state->isLoadingStats());
    EXPECT_EQ(state->displayPoints(), 0);
}

} // namespace
} // namespace marivolt
