#pragma once

#include "MarivoltKit/Profile/ProfileMutation.hpp"
#include "MarivoltKit/Profile/ProfileSyncOutbox.hpp"
#include "MarivoltKit/Profile/UserProfileCloudStore.hpp"
#include "MarivoltKit/Profile/UserProfileIdentity.hpp"
#include "MarivoltKit/Records/MarivoltInterest.hpp"
#include "MarivoltKit/Records/UserProfileRecord.hpp"
#include "PelwarnFoundation/Shared/LocalizedError.hpp"
#include "Platform/cloud/Record.hpp"
#include "Platform/core/Clock.hpp"
#include "Platform/core/Task.hpp"
#include "Platform/foundation/Notification.hpp"
#include "Platform/foundation/UUID.hpp"
#include "Platform/graphics/Image.hpp"
#include "Platform/reactive/Published.hpp"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

namespace marivolt {

// The owner of the signed-in user's public profile: the published profile record, the favourite
// wallpapers and how far they reflect that record, the interests and a loading flag; which user is
// signed in (the active identity), resolved through one shared lookup at a time; and the reset of
// everything of the previous user when the account changes.
//
// Bound to the main executor: call every member there; the asynchronous ones come back there. The
// counters, the active identity, the cached record and the lookup are only touched there, so a
// reset or an adoption is never seen half done. Every change of an observable property first sends
// `objectWillChange`.
class ProfileManager : public platform::reactive::ObservableObject {
public:
    enum class FavoritesState {
        unresolved,  // nothing known yet
        available,   // published from a profile record of the active identity
        invalidated, // the identity changed and nothing of the new user is published yet
    };

    // The last profile record published or written, with whom and which generation it is for.
    struct CachedProfile {
        UserProfileIdentity identity;
        std::uint64_t generation = 0;
        platform::cloud::RecordPtr record;
    };

    // The lookup in flight: every caller resolving the identity meanwhile waits for its task.
    struct IdentityLookup {
        platform::foundation::UUID token;
        platform::core::TaskHandle<UserProfileIdentity> task;
    };

    using AccountChangeCallback = std::function<platform::core::Task<void>()>;
    // What a write runs once its turn comes.
    using WriteOperation = std::function<platform::core::Task<bool>()>;
    // Gives the mutation of a write from the first base record it sees.
    using MutationBuilder = std::function<ProfileMutation(const platform::cloud::Record&)>;

    // An avatar image that could not be made: domain "ProfileManager", code -1, the localised
    // message as the one entry of its user information.
    class Error : public pelwarn::LocalizedError {
    public:
        static constexpr const char* kDomain = "ProfileManager";
        static Error smallAvatarFailed();
        static Error largeAvatarFailed();
        const char* domain() const { return kDomain; }
        int code() const { return -1; }
        std::map<std::string, std::string> userInfo() const { return {{"NSLocalizedDescription", what()}}; }

    private:
        explicit Error(std::string message) : pelwarn::LocalizedError(std::move(message)) {}
    };

    // The two avatar files of one avatar change.
    struct AvatarFiles {
        std::filesystem::path small;
        std::filesystem::path large;
    };

    static constexpr const char* kStaleRefreshLine =
        "ℹ️ ProfileManager.loadProfile: Discarded stale profile refresh";
    static constexpr const char* kLoadedLinePrefix = "✅ ProfileManager.loadProfile: Loaded profile, ";
    static constexpr const char* kUnknownEnvironment = "unknown-client";
    static constexpr const char* kConflictLine = "ℹ️ UserProfile: reapplied mutation after conflict";
    static constexpr const char* kRecreatedLine =
        "⚠️ UserProfile: recreated profile deleted during mutation";
    // How long a write may wait for its turn, and how many saves it tries.
    static constexpr std::chrono::seconds kWriteDeadline{35};
    static constexpr int kMaximumSaves = 5;
    // The avatar squares, in pixels (one pixel per point here), and their JPEG qualities.
    static constexpr int kSmallAvatarSide = 64;
    static constexpr int kLargeAvatarSide = 320;
    static constexpr double kSmallAvatarQuality = 0.8;
    static constexpr double kLargeAvatarQuality = 0.9;

    // With `observesAccountChanges`, every account-changed notification of the default centre
    // (from any thread) posts one account-change reset to the main executor.
    ProfileManager(std::shared_ptr<UserProfileCloudStore> store, std::shared_ptr<ProfileSyncOutbox> outbox,
                   bool observesAccountChanges);
    // Over the live store of the shared cloud manager, observing account changes.
    explicit ProfileManager(std::shared_ptr<ProfileSyncOutbox> outbox);
    // As above with an outbox of its own over the standard defaults.
    ProfileManager();
    // Removes the account observer. Tasks still running are left to finish.
    ~ProfileManager();
    ProfileManager(const ProfileManager&) = delete;
    ProfileManager& operator=(const ProfileManager&) = delete;

    // The observable properties and their publishers (each gives the current value at once).
    std::optional<UserProfileRecord> profile() const { return profile_.get(); }
    platform::reactive::AnyPublisher<std::optional<UserProfileRecord>> profilePublisher() const {
        return profile_.publisher();
    }
    std::vector<std::string> favorites() const { return favorites_.get(); }
    platform::reactive::AnyPublisher<std::vector<std::string>> favoritesPublisher() const {
        return favorites_.publisher();
    }
    FavoritesState favoritesState() const { return favoritesState_.get(); }
    platform::reactive::AnyPublisher<FavoritesState> favoritesStatePublisher() const {
        return favoritesState_.publisher();
    }
    std::unordered_set<MarivoltInterest> interests() const { return interests_.get(); }
    platform::reactive::AnyPublisher<std::unordered_set<MarivoltInterest>> interestsPublisher() const {
        return interests_.publisher();
    }
    // Publishes the set at once; writes nothing to the profile (setInterests writes).
    void publishInterests(const std::unordered_set<MarivoltInterest>& interests) { interests_ = interests; }
    bool isLoading() const { return isLoading_.get(); }
    platform::reactive::AnyPublisher<bool> isLoadingPublisher() const { return isLoading_.publisher(); }

    UserProfileCloudStore& store() const { return *store_; }
    ProfileSyncOutbox& profileSyncOutbox() const { return *outbox_; }
    const std::optional<UserProfileIdentity>& activeIdentity() const { return activeIdentity_; }
    const std::optional<CachedProfile>& cachedProfile() const { return cachedProfile_; }
    const std::optional<IdentityLookup>& identityLookup() const { return identityLookup_; }
    std::uint64_t identityGeneration() const { return identityGeneration_; }
    std::uint64_t profileRevision() const { return profileRevision_; }
    bool observesAccountChanges() const { return static_cast<bool>(accountObserver_); }

    // Awaited at the end of every account-change reset; empty for none.
    const AccountChangeCallback& onAccountChange() const { return onAccountChange_; }
    void setOnAccountChange(AccountChangeCallback callback) { onAccountChange_ = std::move(callback); }

    // The account as this manager sees it now: container, environment, identity generation and
    // the active user, if any.
    UserProfileAccountSession accountSession() const;
    // The main bundle's identifier, or "unknown-client" without one.
    static std::string environmentIdentifier();
    // The identity of a user of this application's container in this environment.
    static UserProfileIdentity identityForUser(std::string userRecordName);

    // The signed-in user's identity through the shared lookup: callers arriving while a lookup
    // runs wait for that one. Throws CloudKitError(accountNotAvailable) when the profile cannot
    // be written, identityChanged when the account changed meanwhile, the lookup's error, or
    // the cancellation error of the caller's own task.
    platform::core::Task<UserProfileIdentity> refreshProfile();
    // The identity of a session's user, when the session still matches this manager (container,
    // environment, generation) and its confirmed user, if any, is the one signed in; otherwise
    // identityChanged (without a lookup when the session is already stale).
    platform::core::Task<UserProfileIdentity> resolvedIdentity(UserProfileAccountSession session);
    // Asks the cloud for the current user again: identityChanged when the generation moved, or
    // when another user is signed in (who is adopted first).
    platform::core::Task<void> verifyIdentity(std::string userRecordName, std::uint64_t generation);

    // Fetches the signed-in user's profile record (creating it when the server has none), checks
    // that the user is still the one signed in and publishes it unless a newer state was published
    // meanwhile. With `expectedIdentity`, another resolved user is identityChanged.
    platform::core::Task<void>
    loadProfile(std::optional<UserProfileIdentity> expectedIdentity = std::nullopt);
    // Publishes a record for an identity and generation, when they are still the current ones.
    void applyLoadedProfile(const platform::cloud::RecordPtr& record, const UserProfileIdentity& identity,
                            std::uint64_t generation);
    // Loads the current user's profile and returns it; identityChanged when what is published
    // afterwards is not that user's.
    platform::core::Task<UserProfileRecord> currentProfile();
    // The interests named by their exact raw values; other strings are dropped.
    static std::unordered_set<MarivoltInterest> interests(const std::vector<std::string>& rawValues);

    // ---- Profile writes ------------------------------------------------------------------------

    // The write deadline's clock (the process's default clock unless set); it must outlive the
    // manager.
    platform::core::Clock& clock() const { return *clock_; }
    void setClock(platform::core::Clock& clock) { clock_ = &clock; }
    // The completion of the last requested write; invalid before the first.
    const platform::core::TaskHandle<void>& writeTail() const { return writeTail_; }

    // The profile write: once every earlier write has finished, resolves the identity (the expected
    // one, or the account session of the moment of the call), takes the newest record it knows,
    // applies the mutation to a copy and saves it, again on the server's record after a conflict,
    // a deletion or a transient failure (at most five saves). True when a changed record was
    // saved, false when the mutation changed nothing; either way the record is published.
    platform::core::Task<bool> performMutation(std::optional<UserProfileIdentity> expectedIdentity,
                                               MutationBuilder build);
    // Runs `operation` after every write requested before it, unless its turn comes at or after
    // `deadline` (CloudKitError timedOut) or the caller was cancelled meanwhile. Cancelling the
    // caller cancels this write alone.
    platform::core::Task<bool> enqueueWrite(platform::core::Clock::TimePoint deadline,
                                            WriteOperation operation);

    // ---- Operations of the screens -----------------------------------------------------------

    // Shows the favourite change at once, records it in the outbox for the active identity and
    // writes it; the outbox entry is completed when the write succeeds and kept when it fails.
    // Adding a scene wallpaper does nothing; without an active identity, accountNotAvailable.
    platform::core::Task<void> setFavorite(std::string id, bool present);
    platform::core::Task<void> addFavorite(std::string id);
    platform::core::Task<void> removeFavorite(std::string id);
    platform::core::Task<void> toggleFavorite(std::string id);
    // Moves the favourites at `offsets` before the one at `destination` and writes that order.
    platform::core::Task<void> reorderFavorites(std::vector<std::size_t> offsets, std::size_t destination);
    platform::core::Task<void> addLibraryItem(std::string id);
    platform::core::Task<void> addLibraryItem(std::string id, UserProfileIdentity identity);
    platform::core::Task<void> removeLibraryItem(std::string id);
    platform::core::Task<void> removeLibraryItem(std::string id, UserProfileIdentity identity);
    // Writes the sorted raw values; the published interests change with the saved record.
    platform::core::Task<void> setInterests(std::unordered_set<MarivoltInterest> interests);
    platform::core::Task<void> setInterests(std::unordered_set<MarivoltInterest> interests,
                                            UserProfileIdentity identity);
    platform::core::Task<void> setDisplayName(std::string name);
    // An empty text removes the value.
    platform::core::Task<void> setBio(std::string bio);
    platform::core::Task<void> setWebsite(std::string website);
    platform::core::Task<void> setPublic(bool isPublic);
    // Makes the two avatar squares of the image, writes them as the profile's avatar and removes
    // the files afterwards, also after a failure.
    platform::core::Task<void> setAvatar(platform::graphics::Image image);
    platform::core::Task<void> clearAvatar();
    bool isFavorite(const std::string& id) const;
    bool isInLibrary(const std::string& id) const;

    // The image filling a side x side square: scaled by the larger factor, centred, cropped.
    static platform::graphics::Image avatarSquare(const platform::graphics::Image& image, int side);
    // The JPEG data of both squares; Error when an image cannot be made or encoded.
    static std::pair<std::vector<std::uint8_t>, std::vector<std::uint8_t>>
    encodeAvatars(const platform::graphics::Image& image);
    // Creates "avatar-small-<uuid>.jpg" and "avatar-large-<uuid>.jpg" in `folder`, each
    // exclusively (an entry of that name, a link included, is refused) and readable by the user
    // alone; removes what it made and throws the file system's error when one cannot be written.
    static AvatarFiles writeAvatarFiles(const std::filesystem::path& folder, const std::string& uuid,
                                        const std::vector<std::uint8_t>& small,
                                        const std::vector<std::uint8_t>& large);
    // Where avatar files are made: the user's temporary folder unless set (tests).
    const std::filesystem::path& avatarFolder() const { return avatarFolder_; }
    void setAvatarFolder(std::filesystem::path folder) { avatarFolder_ = std::move(folder); }

    // ---- Public profiles ---------------------------------------------------------------------

    // Another user's profile record, checked as the own one is (a record that fails is
    // recordNotFound). Fails with a CloudKitError only.
    platform::core::Task<UserProfileRecord> fetchProfile(std::string userRecordName);
    platform::core::Task<UserProfileRecord> fetchProfile(platform::cloud::Reference userReference);
    // The signed-in user's own profile reloaded and published, or another user's fetched.
    platform::core::Task<UserProfileRecord> profile(std::string forUserRecordName);
    // The small or large avatar as an image, when the record's asset holds a decodable file.
    static std::optional<platform::graphics::Image> avatarImage(const UserProfileRecord& profile);
    static std::optional<platform::graphics::Image> largeAvatarImage(const UserProfileRecord& profile);

    // Switches to another user: both counters up, the cached record dropped, the published state
    // emptied and `invalidated`. Leaves the lookup and the callback alone.
    void adoptIdentity(const UserProfileIdentity& identity);
    // Forgets the user after an account change: cancels and drops the lookup, both counters up,
    // no identity and no cached record, the published state emptied and `invalidated`; then awaits
    // the account-change callback.
    platform::core::Task<void> resetForAccountChange();

private:
    // What the account observer's posted work holds: cleared when the manager goes.
    struct Liveness {
        ProfileManager* manager = nullptr;
    };

    void publishEmptyState();
    platform::core::Task<void> runLoad(std::optional<UserProfileIdentity> expectedIdentity);
    platform::core::Task<bool> runWrite(std::optional<UserProfileIdentity> expectedIdentity,
                                        UserProfileAccountSession session, MutationBuilder build);
    platform::core::Task<platform::cloud::RecordPtr> recreateProfile(const UserProfileIdentity& identity,
                                                                     std::uint64_t generation,
                                                                     platform::cloud::RecordPtr seed);
    platform::core::Task<void> write(std::optional<UserProfileIdentity> identity, ProfileMutation mutation);

    platform::reactive::Published<std::optional<UserProfileRecord>> profile_{*this, std::nullopt};
    platform::reactive::Published<std::vector<std::string>> favorites_{*this, {}};
    platform::reactive::Published<FavoritesState> favoritesState_{*this, FavoritesState::unresolved};
    platform::reactive::Published<std::unordered_set<MarivoltInterest>> interests_{*this, {}};
    platform::reactive::Published<bool> isLoading_{*this, false};
    std::shared_ptr<UserProfileCloudStore> store_;
    std::shared_ptr<ProfileSyncOutbox> outbox_;
    std::optional<CachedProfile> cachedProfile_;
    std::optional<UserProfileIdentity> activeIdentity_;
    std::uint64_t identityGeneration_ = 0;
    std::uint64_t profileRevision_ = 0;
    std::optional<IdentityLookup> identityLookup_;
    platform::foundation::NotificationObserverToken accountObserver_;
    AccountChangeCallback onAccountChange_;
    platform::core::Clock* clock_ = &platform::core::defaultClock();
    platform::core::TaskHandle<void> writeTail_;
    std::filesystem::path avatarFolder_;
    std::shared_ptr<Liveness> liveness_ = std::make_shared<Liveness>(Liveness{this});
};

const char* toString(ProfileManager::FavoritesState state);

} // namespace marivolt
