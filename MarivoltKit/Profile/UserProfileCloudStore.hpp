#pragma once

#include "MarivoltKit/Cloud/CloudKitManager.hpp"
#include "MarivoltKit/Profile/UserProfileStoreError.hpp"
#include "Platform/cloud/Record.hpp"
#include "Platform/core/Task.hpp"

#include <functional>
#include <string>

namespace marivolt {

// Builds, validates, creates, adopts, fetches and copies the user's public profile record
// ("profile-<user record name>", type "UserProfile", default zone). The profile manager talks to
// it through this interface, so tests can hand it a store of their own. Call the members on the
// main executor; the asynchronous ones return there.
class UserProfileCloudStore {
public:
    using RecordPtr = platform::cloud::RecordPtr;
    // A check that throws when the caller's view of the account is no longer current.
    using EnsureCurrent = std::function<void()>;

    virtual ~UserProfileCloudStore() = default;

    // Whether the account may write the profile now.
    virtual bool canWriteUserProfile() const = 0;
    // The signed-in user's record identifier, asked of the cloud each time.
    virtual platform::core::Task<platform::cloud::RecordID> fetchUserRecordID() = 0;
    // The record of that name in the public database (15 s, 30 s); a missing one fails with the
    // platform's unknownItem. Nothing is validated.
    virtual platform::core::Task<RecordPtr> fetchProfileRecord(std::string recordName) = 0;
    // Creates the missing profile, or adopts the one another device or task created meanwhile.
    // `seed` (may be null) gives the new record its fields; `ensureCurrent` (may be empty) runs
    // before and after the current user is asked for.
    virtual platform::core::Task<RecordPtr> createProfile(std::string userRecordName, RecordPtr seed,
                                                          EnsureCurrent ensureCurrent) = 0;
    // The existing profile, else a created one.
    virtual platform::core::Task<RecordPtr> fetchOrCreateProfile(std::string userRecordName,
                                                                 RecordPtr seed) = 0;
    // Saves the record as an ordinary save (a record that already exists on the server is refused
    // with serverRecordChanged, which carries the server's record); throws
    // CloudKitError(accountNotAvailable) when the account may not write.
    virtual platform::core::Task<RecordPtr> saveProfileRecord(RecordPtr record) = 0;

    // Throws UserProfileStoreError unless the record is the named user's profile, created by that
    // user (or by the current-user placeholder), and its "user" reference, when it holds one,
    // names that user.
    static void validateProfileRecord(const platform::cloud::Record& record,
                                      const std::string& userRecordName);
    // As above; the current-user placeholder counts as the creator only when it may stand for the
    // named user (the signed-in user's own record), not for another user's.
    static void validateProfileRecord(const platform::cloud::Record& record,
                                      const std::string& userRecordName, bool acceptsCurrentUserPlaceholder);
    // An independent copy made through the record archive; a decode that gives no record throws
    // invalidRecord (actual "unarchive-failed"); archive and decode errors pass through.
    static RecordPtr copyRecord(const platform::cloud::Record& record);
    // A new, unsaved profile: the legacy record's "library" and "favorites" when they are lists of
    // references, no interests, public, no submissions; then every field of the seed; last "user"
    // pointing at the named user. Either record may be null.
    static RecordPtr makeProfileRecord(const std::string& userRecordName, const RecordPtr& legacyUserRecord,
                                       const RecordPtr& seed);
};

// The store over the process's cloud manager; it keeps no state besides the manager.
class LiveUserProfileCloudStore final : public UserProfileCloudStore {
public:
    explicit LiveUserProfileCloudStore(CloudKitManager& manager = CloudKitManager::shared())
        : manager_(manager) {}

    CloudKitManager& manager() const { return manager_; }

    bool canWriteUserProfile() const override { return manager_.canWriteUserProfile(); }
    platform::core::Task<platform::cloud::RecordID> fetchUserRecordID() override;
    platform::core::Task<RecordPtr> fetchProfileRecord(std::string recordName) override;
    platform::core::Task<RecordPtr> createProfile(std::string userRecordName, RecordPtr seed,
                                                  EnsureCurrent ensureCurrent) override;
    platform::core::Task<RecordPtr> fetchOrCreateProfile(std::string userRecordName, RecordPtr seed) override;
    platform::core::Task<RecordPtr> saveProfileRecord(RecordPtr record) override;

    // The lines written to standard output.
    static constexpr const char* kCreatedLine = "✅ UserProfile: created missing profile ";
    static constexpr const char* kAdoptedLine = "ℹ️ UserProfile: adopted profile created concurrently";
    static constexpr const char* kFetchedLine = "ℹ️ UserProfile: fetched profile created concurrently";

private:
    CloudKitManager& manager_;
};

} // namespace marivolt
