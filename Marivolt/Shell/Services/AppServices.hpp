#pragma once

// The main application's container of managers, and the operations that span several of them:
// the interests the user chooses, removing a wallpaper from the library, and the replay of the
// profile changes waiting in the profile-sync outbox.
//
// Main executor only: every operation is called there and resumes there, so the operations
// interleave only at their awaits.

#include "Marivolt/Shell/OnboardingManager.hpp"
#include "MarivoltKit/Profile/ProfileSyncOutbox.hpp"
#include "MarivoltKit/Profile/UserProfileIdentity.hpp"
#include "MarivoltKit/Records/MarivoltInterest.hpp"
#include "Platform/core/Task.hpp"
#include "Platform/foundation/UUID.hpp"
#include "Platform/reactive/Published.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

namespace marivolt {

class AppPreferences;
class CatalogManager;
class ClientManager;
class CloudKitManager;
class Library;
class Marivolt;
class PlaylistManager;
class ProfileManager;
class Router;
class SubmissionService;
class WallpaperPathController;

// The generation counter of the iCloud user bootstrap.
struct CloudUserBootstrapGate {
    std::uint64_t generation = 0;
};

// Interests chosen for a confirmed iCloud user that are not in the outbox yet.
struct PendingInterestsOwnership {
    platform::foundation::UUID token;
    std::unordered_set<MarivoltInterest> interests;
    UserProfileAccountSession accountSession;
};

class AppServices : public platform::reactive::ObservableObject,
                    public std::enable_shared_from_this<AppServices> {
public:
    using Interests = std::unordered_set<MarivoltInterest>;

    // The long-lived managers, in the container's field order. The container holds each for its
    // whole life; an operation uses only the ones it names.
    struct Managers {
        std::shared_ptr<ClientManager> clientManager;
        std::shared_ptr<WallpaperPathController> wallpaperPathController;
        std::shared_ptr<CatalogManager> catalogManager;
        std::shared_ptr<Library> library;
        std::shared_ptr<Router> router;
        std::shared_ptr<SubmissionService> submissionService;
        std::shared_ptr<ProfileManager> profileManager;
        std::shared_ptr<ProfileSyncOutbox> profileSyncOutbox;
        std::shared_ptr<PlaylistManager> playlistManager;
        std::shared_ptr<OnboardingManager> onboardingManager;
    };

    // What the operations read besides the managers: the cloud access whose
    // `canWriteUserProfile` the interests reconciliation checks (CloudKitManager::shared() when
    // null) and the application's preference keys (AppPreferences::shared() when null). Both must
    // outlive the container.
    struct Environment {
        CloudKitManager* cloudKitManager = nullptr;
        AppPreferences* preferences = nullptr;
    };

    static std::shared_ptr<AppServices> make(Managers managers, Environment environment);
    static std::shared_ptr<AppServices> make(Managers managers);
    ~AppServices();
    AppServices(const AppServices&) = delete;
    AppServices& operator=(const AppServices&) = delete;

    // ---- Fields ----
    const std::shared_ptr<ClientManager>& clientManager() const { return managers_.clientManager; }
    const std::shared_ptr<WallpaperPathController>& wallpaperPathController() const {
        return managers_.wallpaperPathController;
    }
    const std::shared_ptr<CatalogManager>& catalogManager() const { return managers_.catalogManager; }
    const std::shared_ptr<Library>& library() const { return managers_.library; }
    const std::shared_ptr<Router>& router() const { return managers_.router; }
    const std::shared_ptr<SubmissionService>& submissionService() const {
        return managers_.submissionService;
    }
    const std::shared_ptr<ProfileManager>& profileManager() const { return managers_.profileManager; }
    const std::shared_ptr<ProfileSyncOutbox>& profileSyncOutbox() const {
        return managers_.profileSyncOutbox;
    }
    const std::shared_ptr<PlaylistManager>& playlistManager() const { return managers_.playlistManager; }
    const std::shared_ptr<OnboardingManager>& onboardingManager() const {
        return managers_.onboardingManager;
    }
    const CloudUserBootstrapGate& cloudUserBootstrapGate() const { return cloudUserBootstrapGate_; }
    const std::optional<PendingInterestsOwnership>& pendingInterestsOwnership() const {
        return pendingInterestsOwnership_;
    }

    CloudKitManager& cloudKitManager() const { return *cloudKitManager_; }
    AppPreferences& preferences() const { return *preferences_; }

    // ---- Interests and library removal ----

    // The onboarding overlay's step: answers an open feature introduction with `accepted`;
    // otherwise advances the flow, applies the profile manager's interests locally and starts
    // their update (a task that holds the container weakly).
    void completeOnboardingStep();
    // Shows and stores a choice of interests, marks it as not yet queued and, when the account
    // session has a confirmed user, records it as owned by that session.
    void applyInterestsLocally(const Interests& chosen);
    // Queues the owned choice in the outbox for the session's identity when it is still the
    // newest choice and the identity still matches, then replays; otherwise leaves the choice
    // marked as not yet queued. Never fails.
    platform::core::Task<void> updateInterests(Interests chosen);
    // After a profile load for a confirmed identity: decides whether the profile's interests or
    // the locally stored ones are shown (and stored).
    platform::core::Task<void> reconcileInterests(UserProfileIdentity identity);
    // Deletes a library wallpaper and queues its removal from the profile: in the outbox for the
    // session's identity when it can be resolved (then replays), else in the identity-less
    // pending removals. A failed deletion undoes this call's bookkeeping and is rethrown.
    platform::core::Task<void>
    deleteFromLibrary(std::string id, std::optional<UserProfileAccountSession> session = std::nullopt);

    // ---- Pending profile changes ----

    // Writes what the outbox holds for the identity, once it is confirmed as the current user:
    // favourites, library additions, library removals, interests, in that order; clears what was
    // written or has become pointless and keeps what failed. Logs each write's outcome. Never
    // fails.
    platform::core::Task<void> syncPendingProfileChanges(UserProfileIdentity identity);
    // Pending state the preferences hold without an iCloud owner: logged and kept device-local,
    // never written to a profile.
    void quarantineLegacyPendingProfileState();

private:
    AppServices(Managers managers, Environment environment);

    // Steps shared by applyInterestsLocally and updateInterests: the profile manager, the stored
    // interests and the onboarding flow.
    void showInterests(const Interests& chosen);
    Interests storedInterests() const;
    // Whether the library wallpaper's content and its thumbnail are on disk.
    bool hasAssetAndThumbnail(const std::string& id, Marivolt& marivolt) const;

    Managers managers_;
    CloudUserBootstrapGate cloudUserBootstrapGate_;
    std::optional<PendingInterestsOwnership> pendingInterestsOwnership_;
    CloudKitManager* cloudKitManager_ = nullptr;
    AppPreferences* preferences_ = nullptr;
};

} // namespace marivolt
