/*
 * Finds out which cloud user is signed in, loads that user's profile record and publishes it with
 * its favorites and interests. A load confirms the identity, fetches or recreates the record, asks
 * for the user once more, and only then merges in the outbox's pending changes and publishes.
 * State is handled on the main executor, but it can change at every await. Code therefore notes
 * `identityGeneration_` or `profileRevision_` before waiting and compares afterwards; a mismatch
 * means the result belongs to an earlier state and is dropped.
 */
#include "MarivoltKit/Profile/ProfileManager.hpp"

#include "MarivoltKit/Cloud/CloudKitError.hpp"
#include "MarivoltKit/Cloud/CloudKitManager.hpp"
#include "PelwarnFoundation/Bundle/Bundle.hpp"
#include "Platform/cloud/Container.hpp"
#include "Platform/cloud/Error.hpp"
#include "Platform/core/MainExecutor.hpp"
#include "Platform/foundation/NotificationCenter.hpp"

#include <algorithm>
#include <iostream>

namespace marivolt {

namespace cloud = platform::cloud;
namespace core = platform::core;
namespace foundation = platform::foundation;

namespace {

void writeLine(const std::string& line) {
    std::cout << line << '\n' << std::flush;
}

// Whether a failure says that the record is not on the server.
bool isUnknownItem(const std::exception_ptr& error) {
    // Rethrowing is the way to learn the type of a stored exception, so `error` must not be null.
    // A kit error counts by its own kind or by the platform error it carries; other types give
    // false, which makes `runLoad` pass the failure on.
    try {
        std::rethrow_exception(error);
    } catch (const cloud::Error& platformError) {
        return platformError.code() == cloud::Error::Code::unknownItem;
    } catch (const CloudKitError& kitError) {
        if (kitError.kind() == CloudKitError::Kind::recordNotFound)
            return true;
        return kitError.cloudError() && kitError.cloudError()->code() == cloud::Error::Code::unknownItem;
    } catch (...) {
    }
    return false;
}

} // namespace

const char* toString(ProfileManager::FavoritesState state) {
    switch (state) {
    case ProfileManager::FavoritesState::unresolved:
        return "unresolved";
    case ProfileManager::FavoritesState::available:
        return "available";
    case ProfileManager::FavoritesState::invalidated:
        return "invalidated";
    }
    // Reached only by a value outside the enumerators.
    return "unresolved";
}

ProfileManager::ProfileManager(std::shared_ptr<UserProfileCloudStore> store,
                               std::shared_ptr<ProfileSyncOutbox> outbox, bool observesAccountChanges)
    : store_(std::move(store)), outbox_(std::move(outbox)) {
    if (!observesAccountChanges)
        return;
    // The handler runs on whichever thread posts; it only queues the reset on the main executor,
    // and the queued work does nothing once the manager is gone.
    std::weak_ptr<Liveness> weak = liveness_;
    accountObserver_ = foundation::NotificationCenter::defaultCenter().addObserver(
        std::string(cloud::Container::kAccountChangedNotification), std::nullopt, nullptr,
        [weak](const foundation::Notification&) {
            auto reset = [weak]() -> core::Task<void> {
                // Checked when the work runs and not when it is queued, because the manager may be
                // destroyed in between.
                auto liveness = weak.lock();
                if (!liveness || !liveness->manager)
                    co_return;
                co_await liveness->manager->resetForAccountChange();
            };
            core::spawnOnMain(std::move(reset));
        });
}

ProfileManager::ProfileManager(std::shared_ptr<ProfileSyncOutbox> outbox)
    : ProfileManager(std::make_shared<LiveUserProfileCloudStore>(CloudKitManager::shared()),
                     std::move(outbox), true) {}

ProfileManager::ProfileManager() : ProfileManager(std::make_shared<ProfileSyncOutbox>()) {}

// The observer goes first so that no new resets are asked for; clearing `manager` then turns those
// already queued into no-ops.
ProfileManager::~ProfileManager() {
    if (accountObserver_)
        foundation::NotificationCenter::defaultCenter().removeObserver(accountObserver_);
    liveness_->manager = nullptr;
}

std::string ProfileManager::environmentIdentifier() {
    return pelwarn::Bundle::main().bundleIdentifier().value_or(kUnknownEnvironment);
}

UserProfileIdentity ProfileManager::identityForUser(std::string userRecordName) {
    return {CloudKitManager::containerIdentifier, environmentIdentifier(), std::move(userRecordName)};
}

// A snapshot of who was signed in at this moment, to be handed to `resolvedIdentity` later. The
// user name stays unset while no identity is confirmed, and then only the generation and the two
// identifiers tie the session to the account.
UserProfileAccountSession ProfileManager::accountSession() const {
    UserProfileAccountSession session;
    session.containerIdentifier = CloudKitManager::containerIdentifier;
    session.environmentIdentifier = environmentIdentifier();
    session.generation = identityGeneration_;
    if (activeIdentity_)
        session.previouslyConfirmedUserRecordName = activeIdentity_->userRecordName;
    return session;
}

// `invalidated` lets observers tell favorites that were withdrawn from a loaded list that is
// empty. The counters are left to the callers, which raise them first.
void ProfileManager::publishEmptyState() {
    profile_ = std::nullopt;
    favorites_.set({});
    favoritesState_ = FavoritesState::invalidated;
    interests_.set({});
}

// Switches to another user. Raising the generation makes work and sessions begun under the former
// user fail their next comparison, and the cached record goes because it must not seed the new
// user's profile.
void ProfileManager::adoptIdentity(const UserProfileIdentity& identity) {
    ++identityGeneration_;
    ++profileRevision_;
    activeIdentity_ = identity;
    cachedProfile_.reset();
    publishEmptyState();
}

// Unlike `adoptIdentity`, this leaves no active identity: the next `refreshProfile` has to ask who
// is signed in.
core::Task<void> ProfileManager::resetForAccountChange() {
    co_await core::resumeOnMain();
    // Dropping the lookup makes the next caller start a new one instead of joining a request made
    // for the old account.
    if (identityLookup_) {
        identityLookup_->task.cancel();
        identityLookup_.reset();
    }
    ++identityGeneration_;
    ++profileRevision_;
    activeIdentity_.reset();
    cachedProfile_.reset();
    publishEmptyState();
    // Nothing of the manager is touched after this point, so the wait is safe even if the
    // manager goes meanwhile.
    AccountChangeCallback callback = onAccountChange_;
    if (callback)
        co_await callback();
}

// Confirms the signed-in user with the store. Concurrent callers share one lookup: the first
// starts it and the others await the same task. Throws `identityChanged` if the generation moves
// during the wait.
core::Task<UserProfileIdentity> ProfileManager::refreshProfile() {
    co_await core::resumeOnMain();
    if (!store_->canWriteUserProfile())
        throw CloudKitError(CloudKitError::Kind::accountNotAvailable);
    const std::uint64_t generation = identityGeneration_;

    core::TaskHandle<UserProfileIdentity> task;
    // Set only in the call that started the lookup, and so marks its owner.
    std::optional<foundation::UUID> ownToken;
    if (identityLookup_) {
        task = identityLookup_->task;
    } else {
        ownToken.emplace();
        // Captures the store and not `this`, so the lookup can finish even if the manager has
        // gone.
        auto lookup = [store = store_]() -> core::Task<UserProfileIdentity> {
            cloud::RecordID current = co_await store->fetchUserRecordID();
            co_await core::resumeOnMain();
            co_return identityForUser(current.recordName);
        };
        task = core::spawnOnMain(std::move(lookup));
        identityLookup_ = IdentityLookup{*ownToken, task};
    }

    std::optional<UserProfileIdentity> resolved;
    std::exception_ptr failure;
    try {
        resolved = co_await task.value();
    } catch (...) {
        // Kept instead of thrown at once, because the lookup must be cleared after a failure too;
        // otherwise later callers would join a task that has already failed.
        failure = std::current_exception();
    }
    // The owner drops its own lookup only: a reset may have started another meanwhile.
    if (ownToken && identityLookup_ && identityLookup_->token == *ownToken)
        identityLookup_.reset();

    if (failure) {
        // A reset cancels the lookup, so after an account change the waiter is told of the change
        // and not of the cancellation.
        if (identityGeneration_ != generation)
            throw UserProfileStoreError::identityChanged();
        std::rethrow_exception(failure);
    }
    co_await core::checkCancellation();
    if (identityGeneration_ != generation)
        throw UserProfileStoreError::identityChanged();
    // The first confirmation leaves the generation alone, so a session taken before it stays
    // valid. A different user goes through `adoptIdentity`: a session of generation 4 then meets 5
    // and is refused.
    if (!activeIdentity_)
        activeIdentity_ = *resolved;
    else if (*activeIdentity_ != *resolved)
        adoptIdentity(*resolved);
    co_return *resolved;
}

// Turns an earlier snapshot into a confirmed identity, or throws `identityChanged`. The session is
// compared before the request, to spare it when already outdated, and again after it, because the
// wait may have brought another user.
core::Task<UserProfileIdentity> ProfileManager::resolvedIdentity(UserProfileAccountSession session) {
    co_await core::resumeOnMain();
    if (session.containerIdentifier != CloudKitManager::containerIdentifier ||
        session.environmentIdentifier != environmentIdentifier() || session.generation != identityGeneration_)
        throw UserProfileStoreError::identityChanged();
    UserProfileIdentity identity = co_await refreshProfile();
    if (session.generation != identityGeneration_)
        throw UserProfileStoreError::identityChanged();
    if (session.previouslyConfirmedUserRecordName &&
        *session.previouslyConfirmedUserRecordName != identity.userRecordName)
        throw UserProfileStoreError::identityChanged();
    co_return identity;
}

// Asks the store again who is signed in, after work done for `userRecordName`. On a mismatch it
// adopts the new user and still throws, so the caller's result for the old one is not published.
core::Task<void> ProfileManager::verifyIdentity(std::string userRecordName, std::uint64_t generation) {
    co_await core::resumeOnMain();
    if (identityGeneration_ != generation)
        throw UserProfileStoreError::identityChanged();
    cloud::RecordID current = co_await store_->fetchUserRecordID();
    co_await core::resumeOnMain();
    co_await core::checkCancellation();
    if (identityGeneration_ != generation)
        throw UserProfileStoreError::identityChanged();
    if (current.recordName == userRecordName)
        co_return;
    adoptIdentity(identityForUser(current.recordName));
    throw UserProfileStoreError::identityChanged();
}

// Raw values this build does not know are left out, and duplicates merge in the set.
std::unordered_set<MarivoltInterest> ProfileManager::interests(const std::vector<std::string>& rawValues) {
    std::unordered_set<MarivoltInterest> result;
    for (const auto& raw : rawValues) {
        if (auto interest = MarivoltInterest::fromRawValue(raw))
            result.insert(*interest);
    }
    return result;
}

// Publishes a record if it still belongs to the active identity and generation; otherwise, or for
// a null record, it returns without a change. There is no await inside, so no other main-executor
// work can run between the check and the last assignment.
void ProfileManager::applyLoadedProfile(const cloud::RecordPtr& record, const UserProfileIdentity& identity,
                                        std::uint64_t generation) {
    if (!record || !activeIdentity_ || *activeIdentity_ != identity || identityGeneration_ != generation)
        return;
    // Makes other loads in flight outdated: if two loads noted revision 7, the first to publish
    // raises it to 8 and the second drops its record.
    ++profileRevision_;
    cachedProfile_ = CachedProfile{identity, generation, record};

    UserProfileRecord wrapper(record);
    std::vector<std::string> favorites;
    for (const auto& reference : wrapper.favorites())
        favorites.push_back(reference.recordID.recordName);
    // This device's favourite changes the record does not hold yet, in the outbox's order.
    for (const auto& [id, present] : outbox_->pendingChanges(identity).favoriteStates) {
        // With a, b on the server and b removed, c added here, the result is a, c. An id starting
        // with "scene-" is not added from the outbox, though a pending removal still applies to
        // it.
        if (present) {
            if (id.rfind("scene-", 0) != 0 &&
                std::find(favorites.begin(), favorites.end(), id) == favorites.end())
                favorites.push_back(id);
        } else {
            std::erase(favorites, id);
        }
    }

    profile_ = wrapper;
    favorites_ = favorites;
    favoritesState_ = FavoritesState::available;
    interests_ = interests(wrapper.interests());
}

core::Task<void> ProfileManager::loadProfile(std::optional<UserProfileIdentity> expectedIdentity) {
    co_await core::resumeOnMain();
    isLoading_ = true;
    std::exception_ptr failure;
    try {
        co_await runLoad(std::move(expectedIdentity));
    } catch (...) {
        // Held back so that `isLoading_` is cleared on failure as well as on success.
        failure = std::current_exception();
    }
    isLoading_ = false;
    if (failure)
        std::rethrow_exception(failure);
}

core::Task<void> ProfileManager::runLoad(std::optional<UserProfileIdentity> expectedIdentity) {
    UserProfileIdentity identity = co_await refreshProfile();
    if (expectedIdentity && *expectedIdentity != identity)
        throw UserProfileStoreError::identityChanged();

    // Noted after `refreshProfile`, which may itself raise both counters by adopting a new user;
    // earlier values would make this load look outdated.
    const std::uint64_t generation = identityGeneration_;
    const std::uint64_t revision = profileRevision_;
    cloud::RecordPtr cached;
    // Only a record of the same identity and generation may serve to rebuild the profile;
    // otherwise `cached` stays null.
    if (cachedProfile_ && cachedProfile_->identity == identity && cachedProfile_->generation == generation)
        cached = cachedProfile_->record;

    cloud::RecordPtr record;
    std::exception_ptr failure;
    // Arguments of awaited calls are named values (see the README).
    std::string recordName = identity.profileRecordName();
    std::string userRecordName = identity.userRecordName;
    try {
        record = co_await store_->fetchProfileRecord(recordName);
        UserProfileCloudStore::validateProfileRecord(*record, identity.userRecordName);
    } catch (...) {
        failure = std::current_exception();
    }
    // A `co_await` is not allowed inside a catch handler, so the failure is stored and both
    // outcomes return to the main executor here.
    co_await core::resumeOnMain();
    if (failure) {
        if (!isUnknownItem(failure))
            std::rethrow_exception(failure);
        // Deleted on the server (or never made): make it again, from the last published record
        // of this identity when there is one.
        UserProfileCloudStore::EnsureCurrent ensureCurrent = [this, generation] {
            if (identityGeneration_ != generation)
                throw UserProfileStoreError::identityChanged();
        };
        record = co_await store_->createProfile(userRecordName, cached, ensureCurrent);
        co_await core::resumeOnMain();
    }

    co_await verifyIdentity(userRecordName, generation);
    // Compared after the last await of this function, so nothing can slip in before publishing.
    // Being overtaken is no error: the call returns normally and leaves the published state as it
    // is.
    if (profileRevision_ != revision) {
        writeLine(kStaleRefreshLine);
        co_return;
    }
    applyLoadedProfile(record, identity, generation);
    writeLine(kLoadedLinePrefix + std::to_string(favorites_.get().size()) + " favorites");
}

// Loads the profile afresh and returns what was published.
core::Task<UserProfileRecord> ProfileManager::currentProfile() {
    co_await core::resumeOnMain();
    UserProfileAccountSession session = accountSession();
    UserProfileIdentity identity = co_await resolvedIdentity(std::move(session));
    std::optional<UserProfileIdentity> expected = identity;
    co_await loadProfile(std::move(expected));
    // `loadProfile` may return without publishing its own record, so the published value is read
    // back and its user compared.
    std::optional<UserProfileRecord> published = profile_.get();
    if (!published || published->userRecordName() != identity.userRecordName)
        throw UserProfileStoreError::identityChanged();
    co_return *published;
}

} // namespace marivolt
