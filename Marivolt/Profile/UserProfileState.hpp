#pragma once

#include "Marivolt/Profile/ProfileDataCache.hpp"
#include "Marivolt/Profile/ProfileStatistics.hpp"
#include "Marivolt/Profile/StatsPeriodCache.hpp"
#include "Marivolt/Profile/UserProfileDataSource.hpp"
#include "MarivoltKit/Records/UserProfileRecord.hpp"
#include "Platform/cloud/Database.hpp"
#include "Platform/core/Task.hpp"
#include "Platform/foundation/UserDefaults.hpp"
#include "Platform/graphics/Image.hpp"
#include "Platform/reactive/Published.hpp"

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

namespace marivolt {

class ProfileManager;

// The state of one community profile screen: the profile, its avatar, the loading flags, the
// error text, the computed counters and their displayed copies, and the published wallpapers
// source. The screen holds it (a view value cannot be captured by an asynchronous load); the
// snapshot restore and the remote load are its members.
//
// Main executor only: every member runs there and the loads come back there.
class UserProfileState : public platform::reactive::ObservableObject {
public:
    static constexpr const char* kPointsPreferenceKey = "profilePoints";
    static constexpr const char* kStatsFailedPrefix = "Failed to calculate stats: ";

    // No period statistics record at all: domain "UserProfileView", code -1.
    class NoStatsPeriod : public std::runtime_error {
    public:
        static constexpr const char* kDomain = "UserProfileView";
        NoStatsPeriod();
        const char* domain() const { return kDomain; }
        int code() const { return -1; }
    };

    // What the loads call. The database, the statistics cache and the preferences must outlive
    // the state.
    struct Services {
        // The profile record of a user (the own one reloaded, another user's fetched).
        std::function<platform::core::Task<UserProfileRecord>(std::string userRecordName)> resolveProfile;
        // The large avatar picture of a record, when its asset decodes.
        std::function<std::optional<platform::graphics::Image>(const UserProfileRecord&)> largeAvatarImage;
        // The signed-in user's published profile's user record name, if any.
        std::function<std::optional<std::string>()> ownUserRecordName;
        platform::cloud::Database* database = nullptr;
        ProfileDataCache cache;
        StatsPeriodCache* statsCache = nullptr;
        // The standard defaults, where "profilePoints" is kept.
        platform::foundation::UserDefaults* preferences = nullptr;
    };

    // The application's: the profile manager's resolution, large avatar and published profile,
    // the shared cloud manager's database, the process's statistics cache, the standard defaults.
    // The manager must outlive the state.
    static Services liveServices(ProfileManager& manager);

    UserProfileState(std::string userId, Services services);

    const std::string& userId() const { return userId_; }
    UserProfileDataSource& dataSource() { return *dataSource_; }

    std::optional<UserProfileRecord> profile() const { return profile_.get(); }
    std::optional<platform::graphics::Image> avatarImage() const { return avatarImage_.get(); }
    bool isLoading() const { return isLoading_.get(); }
    bool isLoadingStats() const { return isLoadingStats_.get(); }
    std::optional<std::string> error() const { return error_.get(); }
    // The computed values and the displayed ones (the screen animates between them).
    const ProfileStatistics& statistics() const { return statistics_; }
    std::int64_t points() const { return points_; }
    std::int64_t displayPoints() const { return displayPoints_.get(); }
    std::int64_t displayLikes() const { return displayLikes_.get(); }
    std::int64_t displayDownloads() const { return displayDownloads_.get(); }
    std::int64_t displayLibraryCount() const { return displayLibraryCount_.get(); }
    std::int64_t displayFavoritesCount() const { return displayFavoritesCount_.get(); }
    bool isOwnProfile() const;

    // The start of loading: without a profile in hand, shows the snapshot and the cached avatar
    // (or the loading state), then runs the remote load.
    platform::core::Task<void> load();
    // Shows the stored snapshot and avatar; false when there is no snapshot.
    bool restoreSnapshot();
    // Fetches the profile and its avatar, stores both, and for a public profile counts and pages
    // its wallpapers while computing its statistics. Never throws.
    platform::core::Task<void> loadRemoteProfile();
    // The newest period record and its map, from the hour-long cache or one query.
    platform::core::Task<StatsPeriodCache::Entry> fetchLatestPeriodStats();
    platform::core::Task<void> calculateStats(UserProfileRecord record);
    void finishStatsLoading(const UserProfileRecord& record);
    void handleLoadFailure(std::exception_ptr error);

private:
    void setStatistics(const ProfileStatistics& statistics);
    static CachedProfileData snapshotOf(const UserProfileRecord& record);

    std::string userId_;
    Services services_;
    std::unique_ptr<UserProfileDataSource> dataSource_;
    platform::reactive::Published<std::optional<UserProfileRecord>> profile_{*this, std::nullopt};
    platform::reactive::Published<std::optional<platform::graphics::Image>> avatarImage_{*this, std::nullopt};
    platform::reactive::Published<bool> isLoading_{*this, true};
    platform::reactive::Published<bool> isLoadingStats_{*this, true};
    platform::reactive::Published<std::optional<std::string>> error_{*this, std::nullopt};
    ProfileStatistics statistics_;
    std::int64_t points_ = 0;
    platform::reactive::Published<std::int64_t> displayPoints_{*this, 0};
    platform::reactive::Published<std::int64_t> displayLikes_{*this, 0};
    platform::reactive::Published<std::int64_t> displayDownloads_{*this, 0};
    platform::reactive::Published<std::int64_t> displayLibraryCount_{*this, 0};
    platform::reactive::Published<std::int64_t> displayFavoritesCount_{*this, 0};
};

} // namespace marivolt
