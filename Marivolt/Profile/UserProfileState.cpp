/*
 * Brings one profile from its user id to the figures on screen. load() first fills the members
 * from the stored snapshot, then loadRemoteProfile() replaces them with the fetched record and,
 * for a public profile, pages the wallpapers while calculateStats() sums their entries in the
 * newest period. The sums go into statistics_ and points_, where finishStatsLoading() reads them
 * to write the next snapshot, so it has to come after calculateStats().
 */
#include "Marivolt/Profile/UserProfileState.hpp"

#include "MarivoltKit/Cloud/CloudKitError.hpp"
#include "MarivoltKit/Cloud/CloudKitManager.hpp"
#include "MarivoltKit/Cloud/CloudKitRequestPolicy.hpp"
#include "MarivoltKit/Profile/ProfileManager.hpp"
#include "PelwarnFoundation/Bundle/Bundle.hpp"
#include "Platform/cloud/AsyncDatabase.hpp"
#include "Platform/core/TaskGroup.hpp"
#include "Platform/declarative/Animation.hpp"
#include "Platform/declarative/Core.hpp"

#include <iostream>

namespace marivolt {

namespace cloud = platform::cloud;
namespace core = platform::core;
namespace fd = platform::foundation;

UserProfileState::NoStatsPeriod::NoStatsPeriod()
    : std::runtime_error(pelwarn::Bundle::main().localizedString("No stats period found")) {}

UserProfileState::Services UserProfileState::liveServices(ProfileManager& manager) {
    Services services;
    services.resolveProfile = [&manager](std::string userRecordName) {
        return manager.profile(std::move(userRecordName));
    };
    services.largeAvatarImage = [](const UserProfileRecord& record) {
        return ProfileManager::largeAvatarImage(record);
    };
    services.ownUserRecordName = [&manager]() -> std::optional<std::string> {
        if (auto profile = manager.profile())
            return profile->userRecordName();
        return std::nullopt;
    };
    services.database = &CloudKitManager::shared().database();
    services.statsCache = &StatsPeriodCache::shared();
    services.preferences = &fd::UserDefaults::standard();
    return services;
}

// Members are initialised in declaration order, so userId_ and services_ are filled before the
// data source is built from them. The database pointer is dereferenced here and must not be null.
UserProfileState::UserProfileState(std::string userId, Services services)
    : userId_(std::move(userId)), services_(std::move(services)),
      dataSource_(std::make_unique<UserProfileDataSource>(userId_, *services_.database)) {}

bool UserProfileState::isOwnProfile() const {
    auto own = services_.ownUserRecordName ? services_.ownUserRecordName() : std::nullopt;
    return own && *own == userId_;
}

// Fills just what the record itself holds. Points, likes, downloads, library and favorites stay at
// their defaults until finishStatsLoading() sets them; a private profile is stored without them.
CachedProfileData UserProfileState::snapshotOf(const UserProfileRecord& record) {
    CachedProfileData data;
    data.displayName = record.displayName();
    data.bio = record.bio();
    data.website = record.website();
    data.isPublic = record.isPublic();
    data.submissionCount = record.submissionCount();
    return data;
}

bool UserProfileState::restoreSnapshot() {
    error_ = std::nullopt;
    bool restored = false;
    if (auto snapshot = services_.cache.loadCachedProfileData(userId_)) {
        // Builds a local record under the user's record name so that profile() has one to show
        // before the fetch. It gets no library or favorites list, which is why those counts come
        // from the snapshot.
        auto record =
            cloud::Record::make(UserProfileRecord::recordType,
                                cloud::RecordID(std::string(UserProfileRecord::kRecordNamePrefix) + userId_));
        UserProfileRecord profile(record);
        profile.setDisplayName(snapshot->displayName);
        profile.setBio(snapshot->bio);
        profile.setWebsite(snapshot->website);
        profile.setIsPublic(snapshot->isPublic);
        profile.setSubmissionCount(snapshot->submissionCount);
        profile_ = profile;
        ProfileStatistics statistics;
        statistics.submissionCount = snapshot->submissionCount;
        statistics.totalLikes = snapshot->totalLikes;
        statistics.totalDownloads = snapshot->totalDownloads;
        statistics.libraryCount = snapshot->libraryCount;
        statistics.favoritesCount = snapshot->favoritesCount;
        statistics_ = statistics;
        // Computed and displayed values get the same numbers outside an animation, so restored
        // figures appear at once instead of rolling up from 0.
        points_ = snapshot->points;
        displayPoints_ = snapshot->points;
        displayLikes_ = snapshot->totalLikes;
        displayDownloads_ = snapshot->totalDownloads;
        displayLibraryCount_ = snapshot->libraryCount;
        displayFavoritesCount_ = snapshot->favoritesCount;
        isLoading_ = false;
        isLoadingStats_ = false;
        restored = true;
    } else {
        isLoading_ = true;
        isLoadingStats_ = true;
    }
    if (auto avatar = services_.cache.loadAvatar(userId_))
        avatarImage_ = std::move(avatar);
    return restored;
}

core::Task<void> UserProfileState::load() {
    // After a failed first load profile_ is still empty, so a retry comes through
    // restoreSnapshot() again, which clears the old error text.
    if (!profile_.get())
        restoreSnapshot();
    co_await loadRemoteProfile();
}

core::Task<void> UserProfileState::loadRemoteProfile() {
    std::optional<UserProfileRecord> fetched;
    try {
        fetched = co_await services_.resolveProfile(userId_);
    } catch (const core::CancellationError&) {
        throw;
    } catch (...) {
        handleLoadFailure(std::current_exception());
        co_return;
    }
    const UserProfileRecord record = *fetched;
    std::optional<platform::graphics::Image> picture;
    // A private profile gets no picture, and the assignment to avatarImage_ then also clears an
    // avatar restored from the cache.
    if (record.isPublic() && services_.largeAvatarImage)
        picture = services_.largeAvatarImage(record);
    profile_ = record;
    avatarImage_ = picture;
    isLoading_ = false;
    // No statistics follow for a private profile, so the flag ends here; for a public one it is
    // left alone until finishStatsLoading().
    if (!record.isPublic())
        isLoadingStats_ = false;
    if (picture)
        services_.cache.saveAvatar(*picture, userId_);
    if (!record.isPublic()) {
        services_.cache.saveCachedProfileData(snapshotOf(record), userId_);
        co_return;
    }
    co_await dataSource_->loadTotalCount();
    // The Submissions page and the statistics at the same time; both touch the state here only.
    core::TaskGroup<void> group(core::MainExecutor::shared());
    group.addTask(dataSource_->loadMore());
    group.addTask(calculateStats(record));
    co_await group.waitForAll();
    finishStatsLoading(record);
}

core::Task<StatsPeriodCache::Entry> UserProfileState::fetchLatestPeriodStats() {
    if (auto cached = co_await services_.statsCache->get())
        co_return *cached;
    // Newest first and at most one record, so the front match is the latest period. A match that
    // failed is treated like no match at all.
    cloud::Query query(PeriodStatsRecord::recordType, cloud::Predicate::truePredicate(),
                       {cloud::SortDescriptor{"creationDate", false}});
    auto response = co_await cloud::queryRecords(*services_.database, query, std::nullopt, std::nullopt, 1,
                                                 CloudKitRequestPolicy::interactive.makeConfiguration());
    if (response.matchResults.empty() || !response.matchResults.front().second.succeeded())
        throw NoStatsPeriod();
    auto period = response.matchResults.front().second.record;
    // The map is shared and const, so the cache and the caller can hold the same table. Decoding
    // comes before set(): if it throws, nothing is stored.
    auto map =
        std::make_shared<const StatsPeriodCache::StatsMap>(PeriodStatsRecord(period).decodeStatsTable());
    co_await services_.statsCache->set(period, map);
    co_return StatsPeriodCache::Entry{period, map};
}

core::Task<void> UserProfileState::calculateStats(UserProfileRecord record) {
    ProfileStatistics statistics;
    statistics.submissionCount = record.submissionCount();
    statistics.libraryCount = static_cast<std::int64_t>(record.library().size());
    statistics.favoritesCount = static_cast<std::int64_t>(record.favorites().size());
    // With no wallpaper ids the period is not queried, and likes and downloads keep their
    // defaults.
    const auto ids = dataSource_->allMarivoltIDs();
    if (!ids.empty()) {
        try {
            auto entry = co_await fetchLatestPeriodStats();
            std::vector<std::string> names;
            names.reserve(ids.size());
            for (const auto& id : ids)
                names.push_back(id.recordName);
            statistics.addPeriodTotals(names, *entry.statsMap);
        } catch (const core::CancellationError&) {
            throw;
        } catch (...) {
            // The sums go back to zero so that a partly added total is not shown; the submission,
            // library and favorites counts come from the record and are kept.
            std::cout << kStatsFailedPrefix << CloudKitError::describe(std::current_exception()) << std::endl;
            statistics.totalDownloads = 0;
            statistics.totalLikes = 0;
        }
    }
    setStatistics(statistics);
}

// statistics_ and points_ take their final values at once, while only the display copies are
// animated. points_ must be set before the closure, which reads it.
void UserProfileState::setStatistics(const ProfileStatistics& statistics) {
    statistics_ = statistics;
    points_ = statistics.points();
    // The shown figures move to the new ones on one spring, so the points roll to their value.
    platform::declarative::withAnimation(platform::declarative::Animation::spring(0.8, 0.75, 0), [&] {
        displayPoints_ = points_;
        displayLikes_ = statistics.totalLikes;
        displayDownloads_ = statistics.totalDownloads;
        displayLibraryCount_ = statistics.libraryCount;
        displayFavoritesCount_ = statistics.favoritesCount;
    });
}

// Texts come from the record, figures from the members setStatistics() filled. If the period could
// not be read, the likes and downloads saved here are the zeros from calculateStats().
void UserProfileState::finishStatsLoading(const UserProfileRecord& record) {
    isLoadingStats_ = false;
    auto snapshot = snapshotOf(record);
    snapshot.points = points_;
    snapshot.totalLikes = statistics_.totalLikes;
    snapshot.totalDownloads = statistics_.totalDownloads;
    snapshot.libraryCount = statistics_.libraryCount;
    snapshot.favoritesCount = statistics_.favoritesCount;
    services_.cache.saveCachedProfileData(snapshot, userId_);
    if (isOwnProfile() && services_.preferences) {
        try {
            services_.preferences->set(fd::PropertyList(points_), kPointsPreferenceKey);
        } catch (...) {
            // The sidebar keeps its previous figure.
        }
    }
}

// An error text is set only when there is no profile to show; otherwise the restored or earlier
// one stays up without a message. Both flags go down in either case.
void UserProfileState::handleLoadFailure(std::exception_ptr error) {
    if (!profile_.get())
        error_ = CloudKitError::describe(error);
    isLoading_ = false;
    isLoadingStats_ = false;
}

} // namespace marivolt
