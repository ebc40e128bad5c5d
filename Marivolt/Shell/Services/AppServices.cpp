/*
 * Builds the container and carries out the operations on interests and library removals that need
 * several managers. A choice of interests is first applied locally and marked as pending, then a
 * task resolves the account's identity and hands the choice to the outbox for replay. Because
 * other operations can run during an await, an owned choice carries a token that is checked again
 * once the identity is known. Removals record their intent before the deletion and take it back if
 * the deletion fails.
 */
#include "Marivolt/Shell/Services/AppServices.hpp"

#include "Marivolt/AgentClient/ClientManager.hpp"
#include "Marivolt/Catalog/CatalogManager.hpp"
#include "Marivolt/Library/Library.hpp"
#include "Marivolt/PlayerManager/PlayerManager.hpp"
#include "Marivolt/Playlists/PlaylistManager.hpp"
#include "Marivolt/Shell/AppPreferences.hpp"
#include "Marivolt/Shell/Router.hpp"
#include "Marivolt/WallpaperPath/WallpaperPathController.hpp"
#include "MarivoltKit/Cloud/CloudKitManager.hpp"
#include "MarivoltKit/Profile/ProfileManager.hpp"
#include "MarivoltKit/Profile/SubmissionService.hpp"
#include "Platform/core/TaskHandle.hpp"
#include "Platform/foundation/UserDefaults.hpp"

namespace marivolt {

namespace core = platform::core;

std::shared_ptr<AppServices> AppServices::make(Managers managers, Environment environment) {
    // weak_from_this() is empty until a shared_ptr owns the object, so handlers that hold the
    // container weakly can be installed only after construction.
    auto services = std::shared_ptr<AppServices>(new AppServices(std::move(managers), environment));
    services->installEditorHandlers();
    return services;
}

std::shared_ptr<AppServices> AppServices::make(Managers managers) {
    return make(std::move(managers), Environment{});
}

// Without a given function, the player manager is reached through a lambda, so
// PlayerManager::shared() is not called during construction; the other shared instances are taken
// here.
AppServices::AppServices(Managers managers, Environment environment)
    : managers_(std::move(managers)), marivoltEditor_(MarivoltEditor::make()),
      statusOverlay_(std::make_shared<StatusOverlay>(
          environment.statusOverlayClock ? *environment.statusOverlayClock : core::defaultClock())),
      cloudKitManager_(environment.cloudKitManager ? environment.cloudKitManager
                                                   : &CloudKitManager::shared()),
      preferences_(environment.preferences ? environment.preferences : &AppPreferences::shared()),
      standardDefaults_(environment.standardDefaults ? environment.standardDefaults
                                                     : &platform::foundation::UserDefaults::standard()),
      feedbackManager_(environment.feedbackManager ? environment.feedbackManager
                                                   : &FeedbackManager::shared()),
      noticeManager_(environment.noticeManager ? environment.noticeManager : &NoticeManager::shared()),
      playerManager_(environment.playerManager ? std::move(environment.playerManager)
                                               : [] { return PlayerManager::shared(); }),
      presentAlert_(std::move(environment.presentAlert)),
      productIdentifier_(environment.productIdentifier ? *environment.productIdentifier
                                                       : productIdentifier()) {}

AppServices::~AppServices() = default;

// ---- Interests ----------------------------------------------------------------------------------

AppServices::Interests AppServices::storedInterests() const {
    const auto stored = preferences_->interests().get();
    return Interests(stored.begin(), stored.end());
}

void AppServices::showInterests(const Interests& chosen) {
    managers_.profileManager->publishInterests(chosen);
    preferences_->interests().set(RawValueSet<MarivoltInterest>(chosen.begin(), chosen.end()));
    // Comes after the choice is published and stored; fewer than three interests past the first
    // run bring the interest page back.
    managers_.onboardingManager->updateFlow(chosen);
}

void AppServices::completeOnboardingStep() {
    auto& onboarding = *managers_.onboardingManager;
    const auto flow = onboarding.activeFlow.get();
    if (flow == OnboardingManager::Flow::collections || flow == OnboardingManager::Flow::iPhoneInterest) {
        onboarding.respondToFeatureIntroduction(OnboardingManager::FeatureIntroductionResponse::accepted);
        return;
    }
    // Goes before the interests are applied: updateFlow reads the level stored here, and its
    // request for more interests would be overwritten if advance ran last.
    onboarding.advance();
    const Interests chosen = managers_.profileManager->interests();
    applyInterestsLocally(chosen);
    core::spawnOnMain([weak = weak_from_this(), chosen]() -> core::Task<void> {
        if (auto self = weak.lock())
            co_await self->updateInterests(chosen);
    });
}

void AppServices::applyInterestsLocally(const Interests& chosen) {
    showInterests(chosen);
    preferences_->pendingInterestsSync().set(true);
    auto session = managers_.profileManager->accountSession();
    if (session.previouslyConfirmedUserRecordName) {
        // A fresh token marks each owned choice, so picking the same set twice still counts as two
        // choices.
        pendingInterestsOwnership_ = PendingInterestsOwnership{platform::foundation::UUID(), chosen, session};
    } else {
        pendingInterestsOwnership_.reset();
    }
}

core::Task<void> AppServices::updateInterests(Interests chosen) {
    showInterests(chosen);
    // Copied because the member can be replaced or cleared during the await below.
    const auto owned = pendingInterestsOwnership_;
    if (!owned || owned->interests != chosen) {
        preferences_->pendingInterestsSync().set(true);
        co_return;
    }
    std::optional<UserProfileIdentity> identity;
    try {
        identity = co_await managers_.profileManager->resolvedIdentity(owned->accountSession);
    } catch (...) {
        // The account, environment or generation moved on: the choice waits for a later sync.
    }
    if (!identity) {
        preferences_->pendingInterestsSync().set(true);
        co_return;
    }
    if (!pendingInterestsOwnership_ || pendingInterestsOwnership_->token != owned->token) {
        // A newer choice was made while the identity was resolved; that one is queued instead.
        preferences_->pendingInterestsSync().set(true);
        co_return;
    }
    // The outbox takes the choice before the pending mark is cleared, so it is recorded in at
    // least one place throughout. The ownership is cleared before the replay's await, because
    // clearing it afterwards could erase a newer choice made meanwhile.
    managers_.profileSyncOutbox->enqueueInterests(chosen, *identity);
    preferences_->pendingInterestsSync().set(false);
    pendingInterestsOwnership_.reset();
    co_await syncPendingProfileChanges(*identity);
}

core::Task<void> AppServices::reconcileInterests(UserProfileIdentity identity) {
    auto& profileManager = *managers_.profileManager;
    const Interests local = storedInterests();
    // A local choice not yet queued, or a profile that cannot be written, keeps the stored
    // interests in charge without a fetch.
    if (preferences_->pendingInterestsSync().get() || !cloudKitManager_->canWriteUserProfile()) {
        profileManager.publishInterests(local);
        co_return;
    }
    std::optional<UserProfileIdentity> confirmed;
    try {
        confirmed = co_await profileManager.refreshProfile();
    } catch (...) {
    }
    // A failed refresh leaves confirmed empty and ends here too; a different identity means the
    // loaded profile is not the one asked about.
    if (!confirmed || *confirmed != identity) {
        profileManager.publishInterests(local);
        co_return;
    }
    // Interests waiting in the outbox have yet to be written to the profile, so the stored set is
    // shown instead of the profile's.
    if (managers_.profileSyncOutbox->pendingChanges(identity).interests) {
        profileManager.publishInterests(local);
        co_await syncPendingProfileChanges(identity);
        co_return;
    }
    if (!profileManager.profile()) {
        profileManager.publishInterests(local);
        co_return;
    }
    // The profile wins only here; the manager already holds its interests, so only the preferences
    // are brought into line.
    const Interests shown = profileManager.interests();
    preferences_->interests().set(RawValueSet<MarivoltInterest>(shown.begin(), shown.end()));
}

// ---- Library removal ----------------------------------------------------------------------------

core::Task<void> AppServices::deleteFromLibrary(std::string id,
                                                std::optional<UserProfileAccountSession> given) {
    const UserProfileAccountSession session = given ? *given : managers_.profileManager->accountSession();
    std::optional<UserProfileIdentity> identity;
    if (session.previouslyConfirmedUserRecordName) {
        try {
            identity = co_await managers_.profileManager->resolvedIdentity(session);
        } catch (...) {
            // Not reported: the removal is remembered without an owner instead.
        }
    }

    std::optional<ProfileSyncOutbox::LibraryIntentRollbackToken> rollback;
    bool wasPendingWithoutOwner = false;
    if (identity) {
        rollback = managers_.profileSyncOutbox->enqueueLibraryRemoval(id, *identity);
    } else {
        auto pending = preferences_->pendingProfileLibraryRemovalIds().get();
        // insert gives false when the id was already waiting; that earlier request must survive if
        // this deletion fails, so the undo below skips it.
        wasPendingWithoutOwner = !pending.insert(id).second;
        preferences_->pendingProfileLibraryRemovalIds().set(pending);
    }

    std::exception_ptr failure;
    // Only the deletion is inside the try, so an error from the replay never triggers the undo.
    try {
        managers_.library->deleteMarivolt(id);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure) {
        if (identity)
            co_await syncPendingProfileChanges(*identity);
        co_return;
    }

    if (rollback) {
        managers_.profileSyncOutbox->rollback(*rollback);
    } else if (!identity && !wasPendingWithoutOwner) {
        // Read again rather than reused, so only this id is taken out of the set as it stands now.
        auto pending = preferences_->pendingProfileLibraryRemovalIds().get();
        pending.erase(id);
        preferences_->pendingProfileLibraryRemovalIds().set(pending);
    }
    std::rethrow_exception(failure);
}

} // namespace marivolt
