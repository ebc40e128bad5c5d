#pragma once

// The main application's container of managers, and the operations that span several of them:
// the iCloud user bootstrap, the default wallpaper's seeding and first playback, the interests the
// user chooses, removing a wallpaper from the library, the replay of the profile changes waiting
// in the profile-sync outbox and the product set-up at launch.
//
// Main executor only: every operation is called there and resumes there, so the operations
// interleave only at their awaits.

#include "Marivolt/Model/PlaylistItem.hpp"
#include "Marivolt/Shell/OnboardingManager.hpp"
#include "Marivolt/Shell/Services/EditorAndOverlay.hpp"
#include "Marivolt/Shell/Services/ProductServices.hpp"
#include "MarivoltKit/Profile/ProfileSyncOutbox.hpp"
#include "MarivoltKit/Profile/UserProfileIdentity.hpp"
#include "MarivoltKit/Records/MarivoltInterest.hpp"
#include "Platform/cloud/Database.hpp"
#include "Platform/cloud/RecordID.hpp"
#include "Platform/core/Clock.hpp"
#include "Platform/core/Task.hpp"
#include "Platform/foundation/UUID.hpp"
#include "Platform/reactive/Cancellable.hpp"
#include "Platform/reactive/Published.hpp"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

namespace platform::foundation {
class UserDefaults;
}
namespace platform::ui {
class Alert;
}

namespace marivolt {

class AppPreferences;
class DataStore;
class PlayerManager;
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

    // How the creation makes each manager, one function a step, in the creation order. Each one
    // left empty makes the application's own (see create()).
    struct Makers {
        std::function<std::shared_ptr<SubmissionService>()> submissionService;
        std::function<std::shared_ptr<DataStore>()> dataStore;
        std::function<std::shared_ptr<ProfileSyncOutbox>()> profileSyncOutbox;
        std::function<std::shared_ptr<ProfileManager>(std::shared_ptr<ProfileSyncOutbox>)> profileManager;
        std::function<std::shared_ptr<Library>(std::shared_ptr<DataStore>)> library;
        std::function<std::shared_ptr<CatalogManager>(
            std::shared_ptr<Library>, std::shared_ptr<ProfileManager>, std::shared_ptr<ProfileSyncOutbox>)>
            catalogManager;
        std::function<std::shared_ptr<Router>()> router;
        std::function<std::shared_ptr<ClientManager>(std::shared_ptr<Library>,
                                                     std::shared_ptr<PlayerManager>)>
            clientManager;
        std::function<std::shared_ptr<WallpaperPathController>(std::shared_ptr<PlayerManager>,
                                                               std::filesystem::path mainBundle)>
            wallpaperPathController;
        std::function<std::shared_ptr<OnboardingManager>(
            std::string completionKey, Interests initialInterests, bool productionEffectsEnabled)>
            onboardingManager;
        std::function<std::shared_ptr<PlaylistManager>()> playlistManager;
    };

    // What the container reads besides the managers; every pointer left null is the process's
    // own and must outlive the container:
    // - the cloud access (CloudKitManager::shared()) and the application's preference keys
    //   (AppPreferences::shared());
    // - the standard defaults of the analytics bookkeeping (UserDefaults::standard());
    // - the feedback board and the notices (their shared() instances);
    // - the shared player manager (PlayerManager::shared());
    // - how an alert is shown (a Platform/ui alert when an application runs);
    // - the product identifier of the notice fetch (productIdentifier());
    // - the makers of create();
    // - the clock the status overlay dismisses its messages by.
    struct Environment {
        CloudKitManager* cloudKitManager = nullptr;
        AppPreferences* preferences = nullptr;
        platform::foundation::UserDefaults* standardDefaults = nullptr;
        FeedbackManager* feedbackManager = nullptr;
        NoticeManager* noticeManager = nullptr;
        std::function<std::shared_ptr<PlayerManager>()> playerManager;
        std::function<void(std::shared_ptr<platform::ui::Alert>)> presentAlert;
        std::optional<std::string> productIdentifier;
        Makers makers;
        // The clock of the status overlay's automatic dismissal (the default clock when null).
        platform::core::Clock* statusOverlayClock = nullptr;
    };

    // The process's container: made by the first call (on the main executor; a call from another
    // thread before it exists waits for the main executor to make it; once made, a call from any
    // thread returns it at once) and never released.
    static const std::shared_ptr<AppServices>& shared();
    // Tests: the environment shared() creates its container with (before its first use).
    static void setSharedEnvironmentForTesting(Environment environment);

    // Builds a container in the creation order: every manager, the library's route provider, the
    // corrupt-store notice, the product set-up, the account-change callback and the two start-up
    // tasks (the default wallpaper, the iCloud user bootstrap), which run on the main executor
    // after this returns. Main executor only.
    static std::shared_ptr<AppServices> create(Environment environment);

    // A container over managers made elsewhere; it starts nothing (tests of single operations).
    static std::shared_ptr<AppServices> make(Managers managers, Environment environment);
    static std::shared_ptr<AppServices> make(Managers managers);

    // The product identifier of the notice fetch: $MARIVOLT_PRODUCT_ID, else the standard
    // defaults' "MarivoltProductID", else "marivolt".
    static std::string productIdentifier();
    // The feedback board's log selection.
    static constexpr const char* feedbackLogPredicate =
        "(subsystem BEGINSWITH \"com.pelwarn.Marivolt\" OR subsystem BEGINSWITH "
        "\"com.pelwarn.Marivolt.Wallpaper\" OR process BEGINSWITH \"MarivoltDaemon\")";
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

    const std::shared_ptr<MarivoltEditor>& marivoltEditor() const { return marivoltEditor_; }
    const std::shared_ptr<StatusOverlay>& statusOverlay() const { return statusOverlay_; }

    CloudKitManager& cloudKitManager() const { return *cloudKitManager_; }
    AppPreferences& preferences() const { return *preferences_; }

    // ---- iCloud user bootstrap ----

    // Confirms the current iCloud user, loads the profile, replays what is pending, seeds the
    // default wallpaper into the profile, settles the interests and, when the user is confirmed a
    // second time and no newer bootstrap has started, publishes the user's record name to the
    // feedback board and analytics. None when no user was confirmed or a newer bootstrap began.
    platform::core::Task<std::optional<platform::cloud::RecordID>> loadAndReplayCurrentCloudKitUser();
    // The profile manager's account-change callback: overtakes every running bootstrap, checks the
    // account again and starts a new bootstrap.
    platform::core::Task<void> reloadCloudKitUserDataAfterAccountChange();
    // Sets the feedback board's and the analytics user identifier (none clears both).
    void publishExternalIdentity(const std::optional<std::string>& userRecordName);

    // ---- Default wallpaper ----

    // Seeds the bundled default wallpaper into the library and, when nothing playable is
    // configured, plays it mirrored on every display.
    void seedBundledDefaultMarivoltLocally();
    void startBundledDefaultMarivoltIfNeeded();
    // Starts that seeding on a later turn of the main executor (the container's start-up does).
    void seedBundledDefaultMarivoltLocallyLater();
    // Whether a seeding started that way has not run yet: until it has (seeded, already there or
    // failed), a lookup of the default wallpaper may not find it.
    bool isAwaitingDefaultMarivoltSeeding() const { return seedingScheduled_ && !seededDefaultLocally_; }
    // Runs `action` on the main thread once that seeding has run: at once when none is awaited.
    void afterDefaultMarivoltSeeding(std::function<void()> action);
    // Whether the current item of the mirrored queue or of a display's queue is playable.
    bool hasPlayableConfiguredWallpaper() const;
    // Its file exists, the library has its entry, and an item of version 3 or later has a checksum.
    bool isPlayableLibraryItem(const PlaylistItem& item) const;
    // The first "."-separated piece of a version as a signed decimal integer; 0 when it is not one.
    static std::int64_t majorVersion(std::string_view version);
    // Adds the default wallpaper to the identity's profile library unless the user removed it,
    // the profile has it or this cloud environment has no such record.
    platform::core::Task<void> seedDefaultMarivoltInProfile(UserProfileIdentity identity);
    platform::core::Task<bool> defaultMarivoltExistsInCurrentCloudKitEnvironment();
    // One record by identifier through the database's own fetch; a fetch that gives neither record
    // nor error throws the internal error (code 1).
    static platform::core::Task<platform::cloud::RecordPtr> record(platform::cloud::Database& database,
                                                                   platform::cloud::RecordID id);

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

    // ---- Saving and publishing drafts ----

    // The editor's save-and-publish handler (MarivoltEditor::onDidCreate) and the export
    // observers; both hold the container weakly and do nothing once it is gone. Installed once
    // when the container is made.
    void installEditorHandlers();
    // The handler for one finished draft: saves it into the library (a failure is shown, printed
    // and thrown to the editor), records the creation and, with `publish`, publishes the saved
    // wallpaper in main-executor tasks that report each stage in the status overlay.
    static void saveAndPublishDraft(const std::weak_ptr<AppServices>& container, const MarivoltDraft& draft,
                                    bool publish);
    // Mirrors the editor's export state (start, progress, end, failure) in the status overlay.
    void setupEditorObservers();

    // ---- Product set-up ----

    // The analytics bookkeeping and observers, the feedback board's configuration, the record of
    // this opening and the notice fetch (a task of its own). Called once by create().
    void setupProduct();

private:
    AppServices(Managers managers, Environment environment);
    void build(const Makers& makers);
    void tellAboutMovedStore(const std::filesystem::path& movedTo);
    void applyLocalInterests();
    bool isCurrentBootstrap(std::uint64_t generation) const {
        return cloudUserBootstrapGate_.generation == generation;
    }
    bool userRemovedDefaultMarivolt() const;

    // Steps shared by applyInterestsLocally and updateInterests: the profile manager, the stored
    // interests and the onboarding flow.
    void showInterests(const Interests& chosen);
    Interests storedInterests() const;
    // Whether the library wallpaper's content and its thumbnail are on disk.
    bool hasAssetAndThumbnail(const std::string& id, Marivolt& marivolt) const;

    Managers managers_;
    std::shared_ptr<MarivoltEditor> marivoltEditor_;
    std::shared_ptr<StatusOverlay> statusOverlay_;
    // The export observers' subscriptions and their two flags: a start was shown whose end is not
    // yet, and the running export is a create run.
    std::vector<platform::reactive::AnyCancellable> editorCancellables_;
    bool exportStarted_ = false;
    bool seedingScheduled_ = false;
    bool seededDefaultLocally_ = false;
    std::vector<std::function<void()>> afterDefaultSeeding_;
    bool startedAsCreate_ = false;
    CloudUserBootstrapGate cloudUserBootstrapGate_;
    std::optional<PendingInterestsOwnership> pendingInterestsOwnership_;
    CloudKitManager* cloudKitManager_ = nullptr;
    AppPreferences* preferences_ = nullptr;
    platform::foundation::UserDefaults* standardDefaults_ = nullptr;
    FeedbackManager* feedbackManager_ = nullptr;
    NoticeManager* noticeManager_ = nullptr;
    std::function<std::shared_ptr<PlayerManager>()> playerManager_;
    std::function<void(std::shared_ptr<platform::ui::Alert>)> presentAlert_;
    std::string productIdentifier_;
};

} // namespace marivolt
