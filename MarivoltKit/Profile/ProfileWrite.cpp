// The serialised profile writes: the chain of write tasks and the write that applies a mutation
// to the newest record it knows and saves it.

#include "MarivoltKit/Cloud/CloudKitError.hpp"
#include "MarivoltKit/Profile/ProfileManager.hpp"
#include "Platform/cloud/Error.hpp"
#include "Platform/core/MainExecutor.hpp"

#include <iostream>

namespace marivolt {

namespace cloud = platform::cloud;
namespace core = platform::core;

namespace {

void writeLine(const std::string& line) {
    std::cout << line << '\n' << std::flush;
}

// The platform error a failure carries, when it is a cloud failure at all.
std::optional<cloud::Error> cloudErrorOf(const std::exception_ptr& error) {
    // A stored exception can only be examined by throwing it again, so the type is sorted out by
    // the catch clauses. The pointer must hold an exception; the callers here pass one only after
    // testing it.
    try {
        std::rethrow_exception(error);
    } catch (const cloud::Error& platformError) {
        return platformError;
    } catch (const CloudKitError& kitError) {
        // A kit error counts only as operationFailed with a platform error inside. Other kinds,
        // such as accountNotAvailable, come back empty, and runWrite then passes them on without a
        // retry.
        if (kitError.kind() == CloudKitError::Kind::operationFailed && kitError.cloudError())
            return *kitError.cloudError();
    } catch (...) {
    }
    return std::nullopt;
}

// Tells "the record does not exist" from every other failure. Callers create a record on the first
// and rethrow the rest, so a network failure never leads to a creation.
bool isUnknownItem(const std::exception_ptr& error) {
    auto cloudError = cloudErrorOf(error);
    return cloudError && cloudError->code() == cloud::Error::Code::unknownItem;
}

// Codes after which runWrite reads the record again and retries. With serverResponseLost the save
// may have reached the server, which is why the retry starts from a fresh fetch and not from the
// old base.
bool isTransient(cloud::Error::Code code) {
    using Code = cloud::Error::Code;
    switch (code) {
    case Code::networkUnavailable:
    case Code::networkFailure:
    case Code::serviceUnavailable:
    case Code::requestRateLimited:
    case Code::zoneBusy:
    case Code::serverResponseLost:
        return true;
    default:
        return false;
    }
}

} // namespace

// Runs writes one at a time, in the order in which callers reach the main executor. Each write
// waits for the completion task of the one before: with A, B and C queued, B waits for A's
// completion and C for B's. The result or failure goes back to the caller that queued the write.
core::Task<bool> ProfileManager::enqueueWrite(core::Clock::TimePoint deadline, WriteOperation operation) {
    co_await core::resumeOnMain();
    // Nothing may suspend between this read of the tail and its replacement below. Otherwise two
    // callers could take the same predecessor and their writes would overlap.
    core::TaskHandle<void> predecessor = writeTail_;
    core::Clock* clock = clock_;
    auto body = [predecessor, deadline, clock, operation = std::move(operation)]() -> core::Task<bool> {
        // The completion task of the predecessor never fails.
        if (predecessor.isValid())
            co_await predecessor.value();
        // Both checks come after the wait, so a write that was cancelled or ran out of time in the
        // queue never starts. The deadline is not looked at again once the operation runs.
        co_await core::checkCancellation();
        if (clock->now() >= deadline)
            throw CloudKitError(CloudKitError::Kind::timedOut);
        co_return co_await operation();
    };
    core::TaskHandle<bool> write = core::spawnOnMain(std::move(body));
    // Swallows the outcome of the write, so a failed or cancelled write still releases its
    // successor. The failure itself is not lost: the caller awaits the write directly.
    auto completion = [write]() -> core::Task<void> {
        try {
            co_await write.value();
        } catch (...) {
        }
    };
    writeTail_ = core::spawnOnMain(std::move(completion));

    // The caller's cancellation reaches its own write only; the chain goes on.
    std::shared_ptr<core::CancellationState> caller = co_await core::currentCancellation();
    std::uint64_t handler = 0;
    if (caller)
        handler = caller->addHandler([write] { write.cancel(); });
    std::optional<bool> result;
    std::exception_ptr failure;
    // The failure is held back so that the cancellation handler is removed on both ways out,
    // before the rethrow.
    try {
        result = co_await write.value();
    } catch (...) {
        failure = std::current_exception();
    }
    if (caller)
        caller->removeHandler(handler);
    if (failure)
        std::rethrow_exception(failure);
    co_return *result;
}

// Queues a mutation and yields true when a record was saved, false when there was nothing to
// change. The session and the deadline are taken here and not when the write starts: time spent
// behind other writes counts against the deadline, and the write stays tied to the session of the
// call.
core::Task<bool> ProfileManager::performMutation(std::optional<UserProfileIdentity> expectedIdentity,
                                                 MutationBuilder build) {
    co_await core::resumeOnMain();
    UserProfileAccountSession session = accountSession();
    const core::Clock::TimePoint deadline =
        clock_->now() + std::chrono::duration_cast<core::Clock::Duration>(kWriteDeadline);
    WriteOperation operation = [this, expectedIdentity = std::move(expectedIdentity), session,
                                build = std::move(build)]() -> core::Task<bool> {
        co_return co_await runWrite(expectedIdentity, session, build);
    };
    co_return co_await enqueueWrite(deadline, std::move(operation));
}

// Gets a usable profile record after the known one was reported missing. It fetches first, since
// the record may exist again by now; a record found that way is validated and used, and the seed
// is ignored. Only unknownItem leads to a creation.
core::Task<cloud::RecordPtr> ProfileManager::recreateProfile(const UserProfileIdentity& identity,
                                                             std::uint64_t generation,
                                                             cloud::RecordPtr seed) {
    // Named copies: the caller's references may not outlive its suspension.
    const std::string user = identity.userRecordName;
    std::string recordName = identity.profileRecordName();
    cloud::RecordPtr record;
    // C++ forbids co_await inside a catch handler, so the failure is stored and dealt with after
    // the return to the main executor.
    std::exception_ptr failure;
    try {
        record = co_await store_->fetchProfileRecord(recordName);
    } catch (...) {
        failure = std::current_exception();
    }
    co_await core::resumeOnMain();
    if (failure) {
        if (!isUnknownItem(failure))
            std::rethrow_exception(failure);
        // Gives createProfile a way to stop once the identity generation has moved on, so that no
        // profile is made for an account that is no longer current.
        UserProfileCloudStore::EnsureCurrent ensureCurrent = [this, generation] {
            if (identityGeneration_ != generation)
                throw UserProfileStoreError::identityChanged();
        };
        std::string userRecordName = user;
        record = co_await store_->createProfile(userRecordName, seed, ensureCurrent);
        co_await core::resumeOnMain();
    } else {
        UserProfileCloudStore::validateProfileRecord(*record, user);
    }
    std::string userRecordName = user;
    co_await verifyIdentity(userRecordName, generation);
    co_return record;
}

// Performs one write in three phases: settle the identity, find a base record, then apply and save
// in a loop. It relies on enqueueWrite for running alone. After an await the identity is verified
// again before a record is cached or published, because other main-executor work may have run
// meanwhile.
core::Task<bool> ProfileManager::runWrite(std::optional<UserProfileIdentity> expectedIdentity,
                                          UserProfileAccountSession session, MutationBuilder build) {
    co_await core::resumeOnMain();
    UserProfileIdentity identity;
    // With an expected identity the profile is refreshed first, and a different user ends the
    // write before any save. Without one, the identity comes from the session captured at the
    // call.
    if (expectedIdentity) {
        identity = co_await refreshProfile();
        if (identity != *expectedIdentity)
            throw UserProfileStoreError::identityChanged();
    } else {
        identity = co_await resolvedIdentity(session);
    }
    const std::uint64_t generation = identityGeneration_;
    const std::string user = identity.userRecordName;
    const std::string recordName = identity.profileRecordName();
    auto verify = [this, user, generation]() -> core::Task<void> {
        std::string name = user;
        co_await verifyIdentity(name, generation);
    };

    // The base record: the cached one of this identity and generation, else the server's.
    cloud::RecordPtr base;
    // Identity and generation must both match. The same user under a newer generation does not
    // reuse the cached record.
    if (cachedProfile_ && cachedProfile_->identity == identity && cachedProfile_->generation == generation) {
        base = cachedProfile_->record;
    } else {
        std::exception_ptr failure;
        try {
            std::string name = recordName;
            base = co_await store_->fetchProfileRecord(name);
        } catch (...) {
            failure = std::current_exception();
        }
        co_await core::resumeOnMain();
        if (failure) {
            if (!isUnknownItem(failure))
                std::rethrow_exception(failure);
            UserProfileCloudStore::EnsureCurrent ensureCurrent = [this, generation] {
                if (identityGeneration_ != generation)
                    throw UserProfileStoreError::identityChanged();
            };
            std::string userRecordName = user;
            cloud::RecordPtr noSeed;
            base = co_await store_->createProfile(userRecordName, noSeed, ensureCurrent);
            co_await core::resumeOnMain();
        } else {
            UserProfileCloudStore::validateProfileRecord(*base, user);
        }
        co_await verify();
        cachedProfile_ = CachedProfile{identity, generation, base};
    }

    // Built once, from the first base, but applied anew on every pass. The mutation must therefore
    // also work on a newer record than the one it was built from.
    const ProfileMutation mutation = build(*base);
    int attempt = 0;
    for (;;) {
        co_await verify();
        // The mutation changes a copy, because the base is still needed unchanged: as the
        // published record when nothing changes, and as the seed if the profile has to be
        // recreated.
        cloud::RecordPtr copy = UserProfileCloudStore::copyRecord(*base);
        if (!copy->valueForKey("user"))
            copy->setValue("user", cloud::Reference(cloud::RecordID(user), cloud::ReferenceAction::none));
        // Nothing to change means no save: the base is published as the loaded profile and the
        // result is false.
        if (!mutation.apply(*copy)) {
            co_await verify();
            applyLoadedProfile(base, identity, generation);
            co_return false;
        }

        cloud::RecordPtr saved;
        std::exception_ptr failure;
        try {
            // Tested on every attempt, as the account may become unavailable between two saves.
            // The error thrown here carries no cloud error, so it ends the loop at once.
            if (!store_->canWriteUserProfile())
                throw CloudKitError(CloudKitError::Kind::accountNotAvailable);
            saved = co_await store_->saveProfileRecord(copy);
            co_await core::resumeOnMain();
            // Validation and identity check belong to the attempt: the saved record is published
            // only after both have passed.
            UserProfileCloudStore::validateProfileRecord(*saved, user);
            co_await verify();
        } catch (...) {
            failure = std::current_exception();
        }
        co_await core::resumeOnMain();
        if (!failure) {
            applyLoadedProfile(saved, identity, generation);
            co_return true;
        }

        // Only a cloud failure is retried, and only for the codes below.
        std::optional<cloud::Error> cloudError = cloudErrorOf(failure);
        if (!cloudError)
            std::rethrow_exception(failure);
        const auto code = cloudError->code();
        cloud::RecordPtr next;
        // Another writer got in first. The record carried by the error becomes the new base, or a
        // fetched one if the error has none, and the next pass applies the mutation on top of it,
        // which keeps the other writer's changes.
        if (code == cloud::Error::Code::serverRecordChanged) {
            next = cloudError->serverRecord();
            if (!next) {
                std::string name = recordName;
                next = co_await store_->fetchProfileRecord(name);
                co_await core::resumeOnMain();
            }
            UserProfileCloudStore::validateProfileRecord(*next, user);
            co_await verify();
            cachedProfile_ = CachedProfile{identity, generation, next};
            writeLine(kConflictLine);
        } else if (code == cloud::Error::Code::unknownItem) {
            // The record is gone from the server, so the cache is emptied before anything can
            // fail. The seed is the base without the mutation; the next pass applies that to the
            // recreated record.
            cachedProfile_.reset();
            next = co_await recreateProfile(identity, generation, base);
            cachedProfile_ = CachedProfile{identity, generation, next};
            writeLine(kRecreatedLine);
        } else if (isTransient(code)) {
            // The outcome of the save is unknown here, so the cached record can no longer be
            // relied on. Dropping it first makes the next write read the server even if the fetch
            // below fails.
            cachedProfile_.reset();
            std::exception_ptr fetchFailure;
            try {
                std::string name = recordName;
                next = co_await store_->fetchProfileRecord(name);
            } catch (...) {
                fetchFailure = std::current_exception();
            }
            co_await core::resumeOnMain();
            if (fetchFailure) {
                if (!isUnknownItem(fetchFailure))
                    std::rethrow_exception(fetchFailure);
                next = co_await recreateProfile(identity, generation, base);
                cachedProfile_ = CachedProfile{identity, generation, next};
            } else {
                UserProfileCloudStore::validateProfileRecord(*next, user);
                co_await verify();
            }
        } else {
            std::rethrow_exception(failure);
        }

        // Only failed saves that may be retried get here. With a limit of 3, the third such
        // failure throws, and the empty cache makes the next write start from the server.
        if (++attempt == kMaximumSaves) {
            cachedProfile_.reset();
            throw UserProfileStoreError::retryLimitExceeded();
        }
        base = next;
    }
}

} // namespace marivolt
