/*
 * Runs the creation of the user's profile as one shared task and remembers its success in the
 * defaults. migrate starts performMigration or joins the one under way; performMigration checks
 * write access, asks for the user and leaves finding or creating the record to the store. The
 * existence check goes to the cloud and does not consult the flag.
 */
#include "MarivoltKit/Profile/UserProfileMigration.hpp"

#include "MarivoltKit/Cloud/CloudKitError.hpp"
#include "MarivoltKit/Profile/UserProfileCloudStore.hpp"
#include "Platform/cloud/Error.hpp"
#include "Platform/core/MainExecutor.hpp"
#include "Platform/foundation/UserDefaults.hpp"

namespace marivolt {

namespace cloud = platform::cloud;
namespace core = platform::core;

UserProfileMigration& UserProfileMigration::shared() {
    static UserProfileMigration migration(std::make_shared<LiveUserProfileCloudStore>(),
                                          platform::foundation::UserDefaults::standard());
    return migration;
}

UserProfileMigration::UserProfileMigration(std::shared_ptr<UserProfileCloudStore> store,
                                           platform::foundation::UserDefaults& defaults)
    : store_(std::move(store)), defaults_(defaults) {}

bool UserProfileMigration::isMigrationCompleted() const {
    return defaults_.boolean(kCompletedKey);
}

void UserProfileMigration::resetMigrationState() {
    defaults_.removeObject(kCompletedKey);
}

core::Task<void> UserProfileMigration::migrate() {
    co_await core::resumeOnMain();
    // Nothing is awaited between this test and the assignment of migrationTask_, so on the main
    // executor two callers cannot both start a task. The handle is copied because the starter
    // resets the field when the task ends.
    if (migrationTask_) {
        // A joining caller leaves the field to the one that started the task.
        core::TaskHandle<void> running = *migrationTask_;
        co_await running.value();
        co_return;
    }
    auto task = core::spawnOnMain([this]() -> core::Task<void> { co_await performMigration(); });
    migrationTask_ = task;
    std::exception_ptr failure;
    try {
        co_await task.value();
    } catch (...) {
        failure = std::current_exception();
    }
    // Reached after success and failure alike, so the field is cleared before the error goes on
    // and a later call can start afresh.
    co_await core::resumeOnMain();
    migrationTask_.reset();
    if (failure) {
        std::rethrow_exception(failure);
    }
}

core::Task<void> UserProfileMigration::performMigration() {
    if (!store_->canWriteUserProfile()) {
        throw CloudKitError(CloudKitError::Kind::accountNotAvailable);
    }
    cloud::RecordID user = co_await store_->fetchUserRecordID();
    co_await core::resumeOnMain();
    std::string userRecordName = user.recordName;
    cloud::RecordPtr noSeed;
    co_await store_->fetchOrCreateProfile(userRecordName, noSeed);
    co_await core::resumeOnMain();
    // Set only once the store has returned a profile; a failure before this leaves the flag as it
    // was.
    defaults_.set(true, kCompletedKey);
}

core::Task<bool> UserProfileMigration::profileRecordExists() {
    co_await core::resumeOnMain();
    cloud::RecordID user = co_await store_->fetchUserRecordID();
    co_await core::resumeOnMain();
    std::string recordName = "profile-" + user.recordName;
    std::exception_ptr failure;
    try {
        co_await store_->fetchProfileRecord(recordName);
    } catch (const cloud::Error& error) {
        // Only unknownItem answers false; other errors are kept and rethrown, so a lost connection
        // is not taken for a missing profile.
        if (error.code() != cloud::Error::Code::unknownItem) {
            failure = std::current_exception();
        } else {
            co_return false;
        }
    }
    co_await core::resumeOnMain();
    if (failure) {
        std::rethrow_exception(failure);
    }
    co_return true;
}

} // namespace marivolt
