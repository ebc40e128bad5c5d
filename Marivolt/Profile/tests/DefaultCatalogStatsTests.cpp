// The statistics of a catalog author over the embedded default catalog's "PeriodStats" week.
#include "CloudFixture.hpp"
#include "Marivolt/Profile/UserProfileState.hpp"

#include <gtest/gtest.h>

#include <map>

namespace marivolt {
namespace {

namespace cloud = platform::cloud;
namespace core = platform::core;
namespace fd = platform::foundation;
using profile_tests::runOnMain;

// Loads a profile through UserProfileState and compares its totals with sums made here directly
// from the period record.
TEST(DefaultCatalogStatsTests, AnAuthorsTotalsComeFromTheCatalogsWeek) {
    const auto seed = std::filesystem::path(MARIVOLT_BINARY_DIR) / "Resources" / "MarivoltCatalogSeed";
    if (!std::filesystem::exists(seed))
        GTEST_SKIP() << "the default catalog is not built";
    fd::TemporaryDirectory folder{"profile-catalog"};
    cloud::ContainerSettings settings;
    settings.folder = folder.path() / "cloud";
    settings.seedFolder = seed;
    // Delays return at once, so the test does not wait on them.
    settings.sleep = [](double) {};
    settings.creatorOnlyWrites = false;
    auto container = cloud::Container::make(CloudKitManager::containerIdentifier, settings);
    auto& database = container->publicCloudDatabase();

    // The catalog's wallpapers have no author: make one user the author of ten of them.
    std::map<std::string, std::vector<std::string>> byAuthor;
    auto response =
        database.records(cloud::Query(MarivoltRecord::recordType, cloud::Predicate::truePredicate()));
    for (const auto& [id, result] : response.matchResults) {
        // The first lookup creates the "_author" entry, so begin() below has an element once a
        // record has been read. After ten wallpapers the remaining ones are passed over.
        if (!result.succeeded() || byAuthor["_author"].size() == 10)
            continue;
        result.record->setValue("author", cloud::FieldValue(cloud::Reference(cloud::RecordID("_author"))));
        database.save(*result.record);
        byAuthor["_author"].push_back(id.recordName);
    }
    ASSERT_EQ(byAuthor["_author"].size(), 10u);
    auto author = byAuthor.begin();

    // The expected totals through the ordered decoder of the newest period.
    auto periods =
        database.records(cloud::Query(PeriodStatsRecord::recordType, cloud::Predicate::truePredicate(),
                                      {cloud::SortDescriptor{"creationDate", false}}),
                         std::nullopt, std::nullopt, 1);
    ASSERT_FALSE(periods.matchResults.empty());
    // The expected sums use decodeStats() while the state uses decodeStatsTable(), so a difference
    // between the two decoders fails the test.
    const auto week = PeriodStatsRecord(periods.matchResults.front().second.record).decodeStats();
    std::int64_t downloads = 0, likes = 0;
    for (const auto& name : author->second)
        if (auto found = week.find(name); found != week.end()) {
            downloads += found->second.libraryCount;
            likes += found->second.favoritesCount;
        }
    // Zero totals would prove nothing, because calculateStats() also reports zeros when it cannot
    // read the period.
    ASSERT_GT(downloads + likes, 0) << "the catalog's week holds nothing for " << author->first;

    fd::UserDefaults defaults{"com.pelwarn.Marivolt", folder.path() / "defaults.plist"};
    // A fresh cache of its own makes the state query this container's period instead of finding an
    // entry stored earlier.
    StatsPeriodCache statsCache;
    UserProfileRecord profile(
        cloud::Record::make(UserProfileRecord::recordType, cloud::RecordID("profile-" + author->first)));
    // Without this loadRemoteProfile() would return before any statistics.
    profile.setIsPublic(true);
    profile.setSubmissionCount(static_cast<std::int64_t>(author->second.size()));
    // The avatar and own-name functions stay empty, which the state checks for: no picture is made
    // and the profile counts as another user's, so its points are not written to the preferences.
    UserProfileState::Services services;
    services.resolveProfile = [profile](std::string) -> core::Task<UserProfileRecord> { co_return profile; };
    services.database = &database;
    services.cache = ProfileDataCache(defaults, folder.path() / "Caches");
    services.statsCache = &statsCache;
    services.preferences = &defaults;
    UserProfileState state(author->first, std::move(services));
    runOnMain(state.load());
    EXPECT_EQ(state.dataSource().totalCount(), static_cast<std::int64_t>(author->second.size()));
    EXPECT_EQ(state.statistics().totalDownloads, downloads);
    EXPECT_EQ(state.statistics().totalLikes, likes);
    // The record has no library or favorites, which leaves three terms. With 10 wallpapers, 3
    // downloads and 2 likes this is 500 + 15 + 20 = 535.
    EXPECT_EQ(state.points(),
              50 * static_cast<std::int64_t>(author->second.size()) + 5 * downloads + 10 * likes);
}

} // namespace
} // namespace marivolt
