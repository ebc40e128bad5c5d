/*
 * Runs the migration on a store that wraps the live one and can hold a user lookup open, so a test
 * decides when and how waiting callers are answered. Migrations are spawned as tasks on the main
 * executor, and they advance only while a test pumps it. The tests then compare the callers'
 * outcomes with the completed flag in user defaults, the running task, the number of store calls
 * and the record in the database.
 */
#include "HeldProfileStore.hpp"
#include "ProfileTestSupport.hpp"

#include "MarivoltKit/Cloud/CloudKitError.hpp"
#include "MarivoltKit/Cloud/CloudKitManager.hpp"
#include "MarivoltKit/Profile/UserProfileCloudStore.hpp"
#include "MarivoltKit/Profile/UserProfileMigration.hpp"
#include "Platform/cloud/Container.hpp"
#include "Platform/cloud/Database.hpp"
#include "Platform/foundation/TemporaryDirectory.hpp"
#include "Platform/foundation/UserDefaults.hpp"

#include <gtest/gtest.h>

using namespace marivolt;
using namespace profiletest;
namespace cloud = platform::cloud;
namespace core = platform::core;
using cloud::CallKind;
using cloud::RecordID;
using Code = cloud::Error::Code;

namespace {

// Also the name given to held lookups, so it must belong to kProfile, the record looked up
// afterwards.
constexpr const char* kUser = "_localUser";
constexpr const char* kProfile = "profile-_localUser";

class UserProfileMigrationTests : public ::testing::Test {
public:
    void SetUp() override {
        cloud::ContainerSettings settings;
        settings.folder = folder_.path() / "engine";
        // Waits return at once, so retries or delays cost no time.
        settings.sleep = [](double) {};
        cloud::Container::setDefaultSettings(settings);
        // Must follow the new defaults and precede the manager, which would otherwise work on a
        // container with older settings.
        cloud::Container::resetShared();
        manager_ = std::make_unique<CloudKitManager>();
        runOnMain<bool>([this]() -> core::Task<bool> {
            co_await manager_->checkAvailability(1);
            co_return true;
        });
        store_ = std::make_shared<HeldProfileStore>(std::make_shared<LiveUserProfileCloudStore>(*manager_));
        // User lookups go straight to the live store by default; only the test on shared calls
        // turns holding on.
        store_->holdsUsers = false;
        migration_ = std::make_unique<UserProfileMigration>(store_, defaults_);
        // Discards the calls made by the availability check.
        faults().reset();
    }
    // Users go before what they use: the migration, then the store, then the manager.
    void TearDown() override {
        migration_.reset();
        store_.reset();
        manager_.reset();
        cloud::Container::resetShared();
        cloud::Container::setDefaultSettings({});
    }

    cloud::FaultInjector& faults() { return manager_->container().faults(); }
    cloud::Database& database() { return manager_->database(); }

    // Only spawns the task. The caller has to pump the executor, usually through outcomeOf(), and
    // an error stays in the handle until its result is read.
    core::TaskHandle<bool> startMigration() {
        return core::spawnOnMain([this]() -> core::Task<bool> {
            co_await migration_->migrate();
            co_return true;
        });
    }
    static Outcome<bool> outcomeOf(const core::TaskHandle<bool>& handle) {
        // Pumps the executor until the task is done, for at most ten seconds, so a migration that
        // hangs fails the test instead of blocking it.
        EXPECT_TRUE(
            core::MainExecutor::shared().runUntil([&] { return handle.isDone(); }, std::chrono::seconds(10)));
        Outcome<bool> outcome;
        try {
            // Rethrows what the task threw; the catch turns it into an outcome that tests can
            // inspect by type.
            outcome.value = handle.result();
        } catch (...) {
            outcome.error = std::current_exception();
        }
        return outcome;
    }
    Outcome<bool> exists() {
        return runOnMain<bool>(
            [this]() -> core::Task<bool> { co_return co_await migration_->profileRecordExists(); });
    }

    platform::foundation::TemporaryDirectory folder_{"kit-profile-migration"};
    // Its path lies in folder_, so it must be declared after it: members are initialized in the
    // order of declaration.
    platform::foundation::UserDefaults defaults_{"com.pelwarn.marivolt.tests",
                                                 folder_.path() / "defaults.plist"};
    std::unique_ptr<CloudKitManager> manager_;
    // Shared with the migration, so a test can still steer the store while the migration is using
    // it.
    std::shared_ptr<HeldProfileStore> store_;
    std::unique_ptr<UserProfileMigration> migration_;
};

TEST_F(UserProfileMigrationTests, CallersDuringOneMigrationShareItsOneStoreCall) {
    struct Case {
        const char* title;
        bool succeeds;
    };
    // The failing round comes first because a success sets the completed flag, which the failing
    // round must find unset. It also shows that a failed migration can be started again.
    for (const Case& test : {Case{"the lookup fails", false}, Case{"the lookup succeeds", true}}) {
        SCOPED_TRACE(test.title);
        store_->holdsUsers = true;
        // The counter runs on through both rounds, so each one compares with its own starting
        // value.
        const int before = store_->userRequests;
        auto first = startMigration();
        auto second = startMigration();
        EXPECT_TRUE(core::MainExecutor::shared().runUntil([&] { return !store_->heldUsers.empty(); },
                                                          std::chrono::seconds(10)));
        // One held request is not enough: the second caller must get its turn too, or a second
        // request from it would go unnoticed.
        core::MainExecutor::shared().runUntilIdle();
        EXPECT_TRUE(migration_->migrationTask());
        EXPECT_EQ(store_->userRequests, before + 1);
        if (test.succeeds) {
            // A single answer has to release both callers.
            store_->answerUser(kUser);
        } else {
            store_->failUser(std::make_exception_ptr(cloud::Error(Code::networkFailure, "offline")));
        }
        for (const auto* handle : {&first, &second}) {
            auto outcome = outcomeOf(*handle);
            if (test.succeeds) {
                EXPECT_TRUE(outcome.value) << CloudKitError::describe(outcome.error);
            } else {
                ASSERT_TRUE(outcome.errorAs<cloud::Error>());
                EXPECT_EQ(outcome.errorAs<cloud::Error>()->code(), Code::networkFailure);
            }
        }
        // Lets the remaining work finish, so that the migration has dropped its task before that
        // is checked.
        core::MainExecutor::shared().runUntilIdle();
        EXPECT_FALSE(migration_->migrationTask());
        EXPECT_EQ(store_->userRequests, before + 1);
        EXPECT_EQ(migration_->isMigrationCompleted(), test.succeeds);
    }
    // The profile was created once.
    auto profile = database().record(RecordID(kProfile));
    EXPECT_EQ(profile->recordType(), "UserProfile");
    EXPECT_TRUE(defaults_.boolean(UserProfileMigration::kCompletedKey));
    migration_->resetMigrationState();
    EXPECT_FALSE(migration_->isMigrationCompleted());
    // The key is removed, not stored as false.
    EXPECT_FALSE(defaults_.persistentDomain().count(UserProfileMigration::kCompletedKey));
}

TEST_F(UserProfileMigrationTests, AnExistingProfileIsKeptAndStillSetsTheFlag) {
    auto existing = cloud::Record::make("UserProfile", RecordID(kProfile));
    existing->setValue("user", cloud::Reference(RecordID(kUser)));
    existing->setValue("displayName", "Ada");
    auto saved = database().save(*existing);
    faults().reset();
    auto outcome = outcomeOf(startMigration());
    ASSERT_TRUE(outcome.value) << CloudKitError::describe(outcome.error);
    EXPECT_TRUE(migration_->isMigrationCompleted());
    auto after = database().record(RecordID(kProfile));
    // A same tag and no save at all show that the record was not even rewritten with equal
    // contents.
    EXPECT_EQ(after->recordChangeTag(), saved->recordChangeTag());
    EXPECT_EQ(faults().callCount(CallKind::modify), 0);
}

TEST_F(UserProfileMigrationTests, WithoutWritePermissionNothingIsAskedAndTheFlagStaysAbsent) {
    store_->canWrite = false;
    auto outcome = outcomeOf(startMigration());
    ASSERT_TRUE(outcome.errorAs<CloudKitError>());
    EXPECT_EQ(outcome.errorAs<CloudKitError>()->kind(), CloudKitError::Kind::accountNotAvailable);
    // The permission check comes before the user lookup.
    EXPECT_EQ(store_->userRequests, 0);
    EXPECT_FALSE(migration_->isMigrationCompleted());
    // A failed run must not leave a task behind for later callers to join.
    EXPECT_FALSE(migration_->migrationTask());
}

TEST_F(UserProfileMigrationTests, ProfileRecordExistsIsFalseOnlyForAnUnknownItem) {
    auto none = exists();
    ASSERT_TRUE(none.value) << CloudKitError::describe(none.error);
    // The outer value tells that an answer came, the inner one is the answer, so false differs
    // from an error.
    EXPECT_FALSE(*none.value);

    ASSERT_TRUE(outcomeOf(startMigration()).value);
    auto created = exists();
    ASSERT_TRUE(created.value) << CloudKitError::describe(created.error);
    EXPECT_TRUE(*created.value);

    // An unreachable server says nothing about the record, so the error must come through and not
    // be read as false.
    faults().failNext(1, Code::networkFailure, CallKind::fetch);
    auto failed = exists();
    ASSERT_TRUE(failed.errorAs<cloud::Error>()) << CloudKitError::describe(failed.error);
    EXPECT_EQ(failed.errorAs<cloud::Error>()->code(), Code::networkFailure);

    // Fails the step before the profile fetch: without a user there is no record name to look for.
    faults().failNext(1, Code::notAuthenticated, CallKind::userRecordID);
    auto noUser = exists();
    ASSERT_TRUE(noUser.errorAs<cloud::Error>()) << CloudKitError::describe(noUser.error);
    EXPECT_EQ(noUser.errorAs<cloud::Error>()->code(), Code::notAuthenticated);
}

} // namespace
