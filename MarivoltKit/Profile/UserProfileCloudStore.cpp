/*
 * Finds or creates the public profile record that belongs to a user record name, and checks
 * ownership before handing such a record on. The static members build, check and copy records
 * without a cloud request; the live store adds the requests. fetchOrCreateProfile starts with a
 * fetch and passes to createProfile only on unknownItem; that builds a candidate, saves it through
 * saveProfileRecord and, when the save fails, may settle for a record already on the server. After
 * awaited requests the code returns to the main executor before going on.
 */
#include "MarivoltKit/Profile/UserProfileCloudStore.hpp"

#include "MarivoltKit/Cloud/CloudKitError.hpp"
#include "MarivoltKit/Cloud/CloudKitPolicyCalls.hpp"
#include "MarivoltKit/Records/UserProfileRecord.hpp"
#include "Platform/cloud/Container.hpp"
#include "Platform/cloud/RecordArchive.hpp"

#include <iostream>
#include <optional>

namespace marivolt {

namespace cloud = platform::cloud;
namespace core = platform::core;
using cloud::RecordID;
using cloud::RecordPtr;

namespace {

// Passes of createProfile's loop (attempts 0, 1 and 2), each with at most one save and one fetch
// of the profile.
constexpr int kAttempts = 3;

// The name depends on the user alone, so all devices of a user arrive at the same record and a
// second creation meets a conflict instead of making a duplicate.
RecordID profileRecordID(const std::string& userRecordName) {
    return RecordID(std::string(UserProfileRecord::kRecordNamePrefix) + userRecordName);
}

void writeLine(const std::string& line) {
    std::cout << line << '\n' << std::flush;
}

// The save failures after which the record may still have reached the server: look for it.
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
    // serverRecordChanged lands here too; createProfile tests for it separately.
    default:
        return false;
    }
}

// A list field of the legacy user record when every element is a reference.
std::optional<cloud::FieldValue> referenceList(const RecordPtr& record, const char* key) {
    if (!record)
        return std::nullopt;
    const cloud::FieldValue* value = record->valueForKey(key);
    if (!value || !value->list())
        return std::nullopt;
    // An empty list passes and is returned as such; a single element of another type drops the
    // whole list, not just that element.
    for (const auto& element : *value->list()) {
        if (!element.reference())
            return std::nullopt;
    }
    return *value;
}

} // namespace

void UserProfileCloudStore::validateProfileRecord(const cloud::Record& record,
                                                  const std::string& userRecordName) {
    validateProfileRecord(record, userRecordName, true);
}

void UserProfileCloudStore::validateProfileRecord(const cloud::Record& record,
                                                  const std::string& userRecordName,
                                                  bool acceptsCurrentUserPlaceholder) {
    const RecordID expected = profileRecordID(userRecordName);
    if (record.recordType() != UserProfileRecord::recordType || record.recordID() != expected)
        throw UserProfileStoreError::invalidRecord(expected.recordName, record.recordID().recordName);
    // A record whose user field is absent or not a reference passes this step; only a reference to
    // another user is refused.
    if (const cloud::FieldValue* user = record.valueForKey("user"); user && user->reference()) {
        const RecordID& referenced = user->reference()->recordID;
        if (referenced != RecordID(userRecordName))
            throw UserProfileStoreError::wrongUserReference(userRecordName, referenced.recordName);
    }
    const auto& creator = record.creatorUserRecordID();
    if (!creator)
        throw UserProfileStoreError::untrustedCreator(userRecordName, std::nullopt);
    // With the placeholder accepted, a creator passes under either the user's own name or
    // kCurrentUserDefaultName; without it, only under the former.
    if (creator->recordName != userRecordName &&
        !(acceptsCurrentUserPlaceholder && creator->recordName == cloud::Container::kCurrentUserDefaultName))
        throw UserProfileStoreError::untrustedCreator(userRecordName, creator->recordName);
}

RecordPtr UserProfileCloudStore::copyRecord(const cloud::Record& record) {
    // The archive is decoded as untrusted bytes, as any archive would be.
    auto bytes = cloud::RecordArchive::archive(record);
    RecordPtr copy = cloud::RecordArchive::unarchive(bytes);
    if (!copy)
        throw UserProfileStoreError::invalidRecord(record.recordID().recordName, "unarchive-failed");
    return copy;
}

RecordPtr UserProfileCloudStore::makeProfileRecord(const std::string& userRecordName,
                                                   const RecordPtr& legacyUserRecord, const RecordPtr& seed) {
    auto record = cloud::Record::make(UserProfileRecord::recordType, profileRecordID(userRecordName));
    record->setValue("library",
                     referenceList(legacyUserRecord, "library").value_or(cloud::FieldValue::List{}));
    record->setValue("favorites",
                     referenceList(legacyUserRecord, "favorites").value_or(cloud::FieldValue::List{}));
    record->setValue("interests", cloud::FieldValue::List{});
    record->setValue("public", true);
    record->setValue("submissionCount", 0);
    // Seed values replace the defaults above: a seed with submissionCount 4 leaves 4, not 0, while
    // fields it lacks keep their defaults.
    if (seed) {
        for (const auto& [key, value] : seed->fields())
            record->setValue(key, value);
    }
    // Set after the seed's fields, so that a "user" field in the seed cannot make the new profile
    // point at somebody else.
    record->setValue("user", cloud::Reference(RecordID(userRecordName), cloud::ReferenceAction::none));
    return record;
}

core::Task<RecordID> LiveUserProfileCloudStore::fetchUserRecordID() {
    co_await core::resumeOnMain();
    RecordID current = co_await manager_.userRecordID();
    co_await core::resumeOnMain();
    co_return current;
}

core::Task<RecordPtr> LiveUserProfileCloudStore::fetchProfileRecord(std::string recordName) {
    co_await core::resumeOnMain();
    const RecordID profileID(std::move(recordName));
    auto fetched = co_await record(manager_.database(), profileID, CloudKitRequestPolicy::interactive);
    co_await core::resumeOnMain();
    co_return fetched;
}

core::Task<RecordPtr> LiveUserProfileCloudStore::saveProfileRecord(RecordPtr record) {
    co_await core::resumeOnMain();
    if (!canWriteUserProfile())
        throw CloudKitError(CloudKitError::Kind::accountNotAvailable);
    auto saved = co_await save(manager_.database(), std::move(record), CloudKitRequestPolicy::interactive);
    co_await core::resumeOnMain();
    co_return saved;
}

core::Task<RecordPtr> LiveUserProfileCloudStore::createProfile(std::string userRecordName, RecordPtr seed,
                                                               EnsureCurrent ensureCurrent) {
    co_await core::resumeOnMain();
    // Arguments of awaited calls are named values: g++ 12 destroys some temporaries in a statement
    // with a co_await twice.
    const RecordID profileID = profileRecordID(userRecordName);
    const RecordID userID(userRecordName);
    // Calling an empty std::function throws, so the optional check is wrapped once here.
    auto checkCurrent = [&] {
        if (ensureCurrent)
            ensureCurrent();
    };

    // The user's own record of an older version may carry the library and favourites.
    RecordPtr legacy;
    // With a seed the legacy record is not read: library and favorites then come from the seed or
    // start empty.
    if (!seed) {
        // A catch handler cannot contain co_await, so the error is kept and judged after the
        // return to the main executor; the later requests do the same.
        std::optional<cloud::Error> failure;
        try {
            legacy = co_await record(manager_.database(), userID, CloudKitRequestPolicy::interactive);
        } catch (const cloud::Error& error) {
            failure = error;
        }
        co_await core::resumeOnMain();
        // unknownItem only means there is nothing to carry over: legacy stays null and both lists
        // start empty.
        if (failure && failure->code() != cloud::Error::Code::unknownItem)
            throw *failure;
    }

    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        RecordPtr candidate = makeProfileRecord(userRecordName, legacy, seed);
        co_await core::checkCancellation();
        checkCurrent();
        if (!canWriteUserProfile())
            throw CloudKitError(CloudKitError::Kind::accountNotAvailable);
        // The account can change while a request is pending. The current user is therefore asked
        // for in each pass, and cancellation, the caller's check and write access are tested again
        // after the answer, right before the save.
        RecordID current = co_await manager_.userRecordID();
        co_await core::resumeOnMain();
        co_await core::checkCancellation();
        checkCurrent();
        if (current != userID)
            throw UserProfileStoreError::identityChanged();
        if (!canWriteUserProfile())
            throw CloudKitError(CloudKitError::Kind::accountNotAvailable);

        std::optional<cloud::Error> saveFailure;
        RecordPtr saved;
        try {
            saved = co_await saveProfileRecord(candidate);
        } catch (const cloud::Error& error) {
            saveFailure = error;
        }
        co_await core::resumeOnMain();
        if (!saveFailure) {
            validateProfileRecord(*saved, userRecordName);
            writeLine(kCreatedLine + profileID.recordName);
            co_return saved;
        }

        const auto code = saveFailure->code();
        const bool conflict = code == cloud::Error::Code::serverRecordChanged;
        // A conflict that carries the server's record needs no fetch. That record must pass
        // validation, and the candidate is dropped, not merged into it, so its seed fields are not
        // applied.
        if (conflict && saveFailure->serverRecord()) {
            RecordPtr server = saveFailure->serverRecord();
            validateProfileRecord(*server, userRecordName);
            writeLine(kAdoptedLine);
            co_return server;
        }
        if (!conflict && !isTransient(code))
            throw *saveFailure;

        // The record may be on the server already (made by another device, or by this save before
        // its answer was lost): fetch it.
        std::optional<cloud::Error> fetchFailure;
        RecordPtr fetched;
        try {
            fetched = co_await record(manager_.database(), profileID, CloudKitRequestPolicy::interactive);
        } catch (const cloud::Error& error) {
            fetchFailure = error;
        }
        co_await core::resumeOnMain();
        if (!fetchFailure) {
            validateProfileRecord(*fetched, userRecordName);
            // After a transient failure the record found may come from this very save, so the line
            // about a concurrent creation is kept for conflicts.
            if (conflict)
                writeLine(kFetchedLine);
            co_return fetched;
        }
        // unknownItem in attempt 0 or 1 leads to another pass; in attempt 2, or with a different
        // fetch error, the fetch's error is thrown and not the save's.
        if (fetchFailure->code() != cloud::Error::Code::unknownItem || attempt == kAttempts - 1)
            throw *fetchFailure;
        // Gone again (deleted after the conflict): try once more.
    }
    throw cloud::Error(cloud::Error::Code::unknownItem,
                       cloud::Error::defaultDescription(cloud::Error::Code::unknownItem));
}

core::Task<RecordPtr> LiveUserProfileCloudStore::fetchOrCreateProfile(std::string userRecordName,
                                                                      RecordPtr seed) {
    co_await core::resumeOnMain();
    const RecordID profileID = profileRecordID(userRecordName);
    std::optional<cloud::Error> failure;
    RecordPtr fetched;
    try {
        fetched = co_await record(manager_.database(), profileID, CloudKitRequestPolicy::interactive);
    } catch (const cloud::Error& error) {
        failure = error;
    }
    co_await core::resumeOnMain();
    if (!failure) {
        validateProfileRecord(*fetched, userRecordName);
        co_return fetched;
    }
    // Only unknownItem shows that the profile is absent. After a network failure, for example, it
    // may well exist, so nothing is created.
    if (failure->code() != cloud::Error::Code::unknownItem)
        throw *failure;
    EnsureCurrent noCheck;
    co_return co_await createProfile(std::move(userRecordName), std::move(seed), std::move(noCheck));
}

} // namespace marivolt
