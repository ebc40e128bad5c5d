/*
 * Checks the rules for a user's profile record at two levels: validation, error texts and building
 * on records held in memory, then creation through a live store on a container kept in a temporary
 * folder. The fixture installs container settings, drops the shared container and only then builds
 * a manager and a store on it, in that order. A creation test plants a record or a fault, runs one
 * operation on the main executor and judges it by the outcome, the captured standard output and
 * the number of calls of each kind.
 */
#include "ProfileTestSupport.hpp"

#include "MarivoltKit/Cloud/CloudKitError.hpp"
#include "MarivoltKit/Profile/UserProfileCloudStore.hpp"
#include "MarivoltKit/Profile/UserProfileIdentity.hpp"
#include "Platform/cloud/Container.hpp"
#include "Platform/foundation/Json.hpp"
#include "Platform/foundation/TemporaryDirectory.hpp"

#include <gtest/gtest.h>

using namespace marivolt;
using namespace profiletest;
namespace cloud = platform::cloud;
namespace core = platform::core;
using cloud::CallKind;
using cloud::Record;
using cloud::RecordID;
using cloud::RecordPtr;
using cloud::Reference;
using Code = cloud::Error::Code;
using Case = UserProfileStoreError::Case;

namespace {

// The container settings never name a user, so this has to equal the name the local engine reports
// by itself. With any other name creation would stop with identityChanged.
constexpr const char* kUser = "_localUser";
// Written out instead of built from kUser, so a change to the naming rule makes these tests fail.
constexpr const char* kProfile = "profile-_localUser";

// The defaults give a record that passes validation, so a case overrides just the argument it is
// about.
RecordPtr profileRecord(const std::string& name = kProfile, std::optional<std::string> creator = kUser,
                        const std::string& type = "UserProfile", cloud::ZoneID zone = {}) {
    auto record = Record::make(type, RecordID(name, std::move(zone)));
    // The creator is a system field and is absent on a record that was never saved, so it is set
    // by hand. With nullopt the system fields stay untouched and the record has no creator.
    if (creator) {
        Record::SystemFields fields;
        fields.creatorUserRecordID = RecordID(*creator);
        record->setSystemFields(fields);
    }
    return record;
}

// ---------------------------------------------------------------------------------------------
// Validation, descriptions and building need no database.

struct ValidationCase {
    const char* title;
    // A function, so each record is built inside the loop, under the trace that names its case.
    std::function<RecordPtr()> make;
    std::optional<UserProfileStoreError> error; // none: the record passes
};

// A wrong type, name or zone gives the same invalidRecord error, which carries the expected and
// the actual record name. A wrong type or zone therefore shows kProfile twice. The order is
// visible where two rules are broken at once: a reference to another user on a record with no
// creator must report the reference, not the creator.
TEST(UserProfileValidation, ChecksTypeNameZoneUserReferenceAndCreatorInOrder) {
    // Changes the record it is given and hands the same one back, so a case can be written as one
    // expression.
    auto withUser = [](RecordPtr record, const char* user) {
        record->setValue("user", Reference(RecordID(user)));
        return record;
    };
    const std::vector<ValidationCase> cases = {
        {"the user's own profile", [&] { return withUser(profileRecord(), kUser); }, std::nullopt},
        {"no user field, created by the user", [] { return profileRecord(); }, std::nullopt},
        {"created by the current-user placeholder",
         [] { return profileRecord(kProfile, "__defaultOwner__"); }, std::nullopt},
        {"a user field that is no reference",
         [] {
             auto record = profileRecord();
             // Only a reference is compared with the user. A plain string in this field is
             // ignored, and the record passes on its creator.
             record->setValue("user", "_someoneElse");
             return record;
         },
         std::nullopt},
        {"a custom zone",
         [] {
             // The owner is the current-user placeholder, so the zone's name alone sets it apart
             // from the default zone.
             return profileRecord(kProfile, kUser, "UserProfile", {"Profiles", "__defaultOwner__"});
         },
         UserProfileStoreError::invalidRecord(kProfile, kProfile)},
        {"another record type", [] { return profileRecord(kProfile, kUser, "Users"); },
         UserProfileStoreError::invalidRecord(kProfile, kProfile)},
        {"another record name", [] { return profileRecord("profile-_mallory"); },
         UserProfileStoreError::invalidRecord(kProfile, "profile-_mallory")},
        {"a user reference to another user, even with no creator",
         [&] { return withUser(profileRecord(kProfile, std::nullopt), "_mallory"); },
         UserProfileStoreError::wrongUserReference(kUser, "_mallory")},
        {"no creator", [] { return profileRecord(kProfile, std::nullopt); },
         UserProfileStoreError::untrustedCreator(kUser, std::nullopt)},
        {"another creator", [&] { return withUser(profileRecord(kProfile, "_mallory"), kUser); },
         UserProfileStoreError::untrustedCreator(kUser, "_mallory")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        auto record = c.make();
        if (!c.error) {
            EXPECT_NO_THROW(UserProfileCloudStore::validateProfileRecord(*record, kUser));
            continue;
        }
        try {
            UserProfileCloudStore::validateProfileRecord(*record, kUser);
            // Reached only if validation let a bad record through. The failure is not fatal, so
            // the remaining cases still run.
            ADD_FAILURE() << "passed";
        } catch (const UserProfileStoreError& error) {
            EXPECT_EQ(error, *c.error) << error.what();
        }
    }
}

TEST(UserProfileValidation, DescriptionsShowBothNamesAndNoneForAnAbsentOne) {
    const std::vector<std::pair<UserProfileStoreError, std::string>> cases = {
        {UserProfileStoreError::invalidRecord("profile-u", "x"),
         "CloudKit returned an unexpected profile record (expected profile-u, got x)"},
        {UserProfileStoreError::wrongUserReference("u", "v"),
         "The profile belongs to a different iCloud user (expected u, got v)"},
        {UserProfileStoreError::wrongUserReference("u", std::nullopt),
         "The profile belongs to a different iCloud user (expected u, got none)"},
        {UserProfileStoreError::untrustedCreator("u", "v"),
         "The profile was created by an unexpected iCloud user (expected u, got v)"},
        {UserProfileStoreError::untrustedCreator("u", std::nullopt),
         "The profile was created by an unexpected iCloud user (expected u, got none)"},
        {UserProfileStoreError::identityChanged(),
         "The active iCloud account changed while updating the profile"},
        {UserProfileStoreError::retryLimitExceeded(),
         "The profile changed too many times while it was being updated"},
    };
    for (const auto& [error, text] : cases) {
        EXPECT_EQ(error.localizedDescription(), text) << toString(error.kind());
        // Code that only knows std::exception must see the same text as code that asks for the
        // localized description.
        EXPECT_EQ(std::string(error.what()), text);
    }
}

TEST(UserProfileIdentityTests, JsonNeedsEveryMemberAsAString) {
    UserProfileIdentity identity{"iCloud.com.pelwarn.Marivolt", "production", "_u1"};
    EXPECT_EQ(identity.profileRecordName(), "profile-_u1");
    EXPECT_EQ(UserProfileIdentity::fromJSON(identity.toJSON()), identity);
    // The result is held by value, so erasing a member here leaves the identity and the later
    // toJSON() call unaffected.
    auto missing = identity.toJSON();
    missing.erase("environmentIdentifier");
    EXPECT_THROW(UserProfileIdentity::fromJSON(missing), platform::foundation::JsonError);
    auto wrong = identity.toJSON();
    // A number is not converted to text: it fails with the same error type as a missing member.
    wrong["userRecordName"] = 7;
    EXPECT_THROW(UserProfileIdentity::fromJSON(wrong), platform::foundation::JsonError);
}

// An absent field and a value that is not a list both give an empty result, so an empty result
// alone does not prove that the field exists. An element that is no reference becomes "?" so that
// it spoils the comparison instead of being dropped.
std::vector<std::string> referenceNames(const Record& record, const char* key) {
    std::vector<std::string> names;
    const auto* value = record.valueForKey(key);
    if (value && value->list()) {
        for (const auto& element : *value->list())
            names.push_back(element.reference() ? element.reference()->recordID.recordName : "?");
    }
    return names;
}

// Fields are settled in layers: defaults, then the legacy user record's lists, then the seed, and
// last the "user" reference, which nothing overrides.
TEST(UserProfileBuilding, DefaultsLegacyListsSeedAndUserReference) {
    // Nothing to start from: empty lists, public, no submissions, pointing at the user.
    auto plain = UserProfileCloudStore::makeProfileRecord(kUser, nullptr, nullptr);
    EXPECT_EQ(plain->recordType(), "UserProfile");
    EXPECT_EQ(plain->recordID(), RecordID(kProfile));
    for (const char* key : {"library", "favorites", "interests"}) {
        // Both pointers are asserted before use, since a missing field or another value type would
        // otherwise be dereferenced as null.
        ASSERT_NE(plain->valueForKey(key), nullptr) << key;
        ASSERT_NE(plain->valueForKey(key)->list(), nullptr) << key;
        EXPECT_TRUE(plain->valueForKey(key)->list()->empty()) << key;
    }
    // A boolean field reads back as an integer: true is 1, and the false set in the seed below is
    // 0.
    EXPECT_EQ(*plain->valueForKey("public")->int64(), 1);
    EXPECT_EQ(*plain->valueForKey("submissionCount")->int64(), 0);
    EXPECT_EQ(*plain->valueForKey("user")->reference(),
              Reference(RecordID(kUser), cloud::ReferenceAction::none));

    // A legacy user record's reference lists are carried over; a list of something else is not.
    auto legacy = Record::make("Users", RecordID(kUser));
    legacy->setValue("library", std::vector<Reference>{Reference(RecordID("w1")), Reference(RecordID("w2"))});
    // Strings instead of references, so this list must not be carried over even though its key is
    // a known one.
    legacy->setValue("favorites", std::vector<std::string>{"w3"});
    auto carried = UserProfileCloudStore::makeProfileRecord(kUser, legacy, nullptr);
    EXPECT_EQ(referenceNames(*carried, "library"), (std::vector<std::string>{"w1", "w2"}));
    EXPECT_TRUE(referenceNames(*carried, "favorites").empty());

    // A seed's fields win over the defaults, but "user" always names the user.
    auto seed = Record::make("UserProfile", RecordID(kProfile));
    seed->setValue("public", false);
    seed->setValue("displayName", "Ada");
    seed->setValue("favorites", std::vector<Reference>{Reference(RecordID("w9"))});
    // Wrong in both parts, the name and the action. The built record must show kUser with action
    // none, so the whole reference is replaced and not just its name.
    seed->setValue("user", Reference(RecordID("_mallory"), cloud::ReferenceAction::deleteSelf));
    auto seeded = UserProfileCloudStore::makeProfileRecord(kUser, legacy, seed);
    EXPECT_EQ(*seeded->valueForKey("public")->int64(), 0);
    EXPECT_EQ(*seeded->valueForKey("displayName")->string(), "Ada");
    EXPECT_EQ(referenceNames(*seeded, "favorites"), (std::vector<std::string>{"w9"}));
    // The seed has no "library", so the legacy list w1, w2 stays, while its "favorites" replaced
    // the empty default.
    EXPECT_EQ(referenceNames(*seeded, "library"), (std::vector<std::string>{"w1", "w2"}));
    EXPECT_EQ(*seeded->valueForKey("user")->reference(),
              Reference(RecordID(kUser), cloud::ReferenceAction::none));
}

TEST(UserProfileBuilding, CopyIsIndependentAndKeepsSystemFields) {
    auto record = profileRecord();
    record->setValue("interests", std::vector<std::string>{"anime"});
    auto copy = UserProfileCloudStore::copyRecord(*record);
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy.get(), record.get());
    EXPECT_EQ(copy->recordID(), record->recordID());
    EXPECT_EQ(copy->creatorUserRecordID(), record->creatorUserRecordID());
    EXPECT_EQ(*copy->valueForKey("interests"), *record->valueForKey("interests"));
    // Changing the copy exposes shared storage: if the two records shared their fields, the
    // original would now read "nature".
    copy->setValue("interests", std::vector<std::string>{"nature"});
    EXPECT_EQ(*record->valueForKey("interests"), cloud::FieldValue(std::vector<std::string>{"anime"}));
}

// ---------------------------------------------------------------------------------------------
// Creation against the local engine, with faults planted in the container.

class UserProfileCreationTests : public ::testing::Test {
protected:
    // Set-up goes through start() so that a test can call it again with another account status.
    void SetUp() override { start(cloud::AccountStatus::available); }
    // The store is built on the manager, so it goes first. The default settings hold a sleep
    // callback that captures this fixture, so they are replaced before the fixture is destroyed.
    void TearDown() override {
        store_.reset();
        manager_.reset();
        cloud::Container::resetShared();
        cloud::Container::setDefaultSettings({});
    }

    // Can be called again in the middle of a test, and replaces the manager, the store and the
    // shared container. The folder stays the same, so a test that restarts must allow for records
    // saved earlier.
    void start(cloud::AccountStatus status) {
        store_.reset();
        manager_.reset();
        cloud::ContainerSettings settings;
        settings.folder = folder_.path();
        settings.accountStatus = status;
        // No real time passes. A planted delay ends up here, which gives a test a hook at the
        // moment the call is waiting. duringWait_ is looked up on each call, so it can be set
        // after start().
        settings.sleep = [this](double) {
            if (duringWait_)
                duringWait_();
        };
        cloud::Container::setDefaultSettings(settings);
        // Comes after the new defaults and before the manager is built, so that the manager does
        // not get a container made with the old settings.
        cloud::Container::resetShared();
        manager_ = std::make_unique<CloudKitManager>();
        runOnMain<bool>([this]() -> core::Task<bool> {
            co_await manager_->checkAvailability(1);
            // The value means nothing; runOnMain<bool> just needs one to return.
            co_return true;
        });
        store_ = std::make_unique<LiveUserProfileCloudStore>(*manager_);
        // The availability check makes calls of its own, which must not show up in a test's
        // counts.
        faults().reset();
    }

    cloud::Container& container() { return manager_->container(); }
    cloud::FaultInjector& faults() { return container().faults(); }

    // A profile already on the server, made by the user.
    RecordPtr planted(std::function<void(Record&)> edit = {}) {
        auto record = Record::make("UserProfile", RecordID(kProfile));
        // The opposite of the default, so a test can tell an adopted record (0) from a freshly
        // built one (1).
        record->setValue("public", false);
        record->setValue("user", Reference(RecordID(kUser)));
        if (edit)
            edit(*record);
        // The saved record is returned, not the local one, because tests compare its change tag.
        auto saved = container().publicCloudDatabase().save(*record);
        faults().reset(); // count only the calls of the operation under test
        return saved;
    }
    // The stored profile, or null.
    RecordPtr stored() {
        RecordPtr record;
        try {
            // Any cloud error counts as no record, not just an unknown item.
            record = container().publicCloudDatabase().record(RecordID(kProfile));
        } catch (const cloud::Error&) {
        }
        // This clears the counts of the operation under test as well, so a test has to check them
        // before it calls stored().
        faults().reset();
        return record;
    }

    struct Created {
        Outcome<RecordPtr> outcome;
        std::string output; // standard output meanwhile
    };
    // Runs createProfile to its end with standard output captured. A thrown error is kept in the
    // outcome and does not escape, so the capture is closed in either case. Counts are not reset
    // here; start() and planted() have done that.
    Created create(RecordPtr seed = nullptr, UserProfileCloudStore::EnsureCurrent check = {}) {
        testing::internal::CaptureStdout();
        auto outcome = runOnMain<RecordPtr>(
            [&]() -> core::Task<RecordPtr> { co_return co_await store_->createProfile(kUser, seed, check); });
        return {outcome, testing::internal::GetCapturedStdout()};
    }

    // Declared first and so destroyed last, after everything that works in the folder.
    platform::foundation::TemporaryDirectory folder_{"kit-profile-store"};
    std::unique_ptr<CloudKitManager> manager_;
    std::unique_ptr<LiveUserProfileCloudStore> store_;
    // Empty unless a test sets it, and then waits do nothing.
    std::function<void()> duringWait_;
};

TEST_F(UserProfileCreationTests, CreatesTheMissingProfileWithItsLine) {
    auto [outcome, output] = create();
    ASSERT_TRUE(outcome.value) << CloudKitError::describe(outcome.error);
    const RecordPtr& record = *outcome.value;
    EXPECT_EQ(record->recordID(), RecordID(kProfile));
    EXPECT_EQ(*record->valueForKey("public")->int64(), 1);
    EXPECT_EQ(*record->valueForKey("submissionCount")->int64(), 0);
    // The whole output is compared, so an extra line would fail as well as a missing one.
    EXPECT_EQ(output, "✅ UserProfile: created missing profile profile-_localUser\n");
    // The user record was looked for (none: unknown item), then one save.
    EXPECT_EQ(faults().callCount(CallKind::fetch), 1);
    EXPECT_EQ(faults().callCount(CallKind::modify), 1);
    auto onServer = stored();
    ASSERT_NE(onServer, nullptr);
    EXPECT_EQ(onServer->recordChangeTag(), record->recordChangeTag());
}

// The user record is fetched only for its legacy lists. With a seed that lookup is skipped, hence
// no fetch at all.
TEST_F(UserProfileCreationTests, ASeedIsCopiedAndNoUserRecordIsFetched) {
    auto seed = Record::make("UserProfile", RecordID(kProfile));
    seed->setValue("public", false);
    auto [outcome, output] = create(seed);
    ASSERT_TRUE(outcome.value) << CloudKitError::describe(outcome.error);
    EXPECT_EQ(*(*outcome.value)->valueForKey("public")->int64(), 0);
    EXPECT_EQ(faults().callCount(CallKind::fetch), 0);
}

// The conflict error brings the server's record along, so no second fetch is needed. The matching
// change tag and "public" at 0 show that the planted record came back and not the one that was
// built for saving.
TEST_F(UserProfileCreationTests, AConflictAdoptsTheServersRecordAfterValidation) {
    auto existing = planted();
    auto [outcome, output] = create();
    ASSERT_TRUE(outcome.value) << CloudKitError::describe(outcome.error);
    EXPECT_EQ((*outcome.value)->recordChangeTag(), existing->recordChangeTag());
    EXPECT_EQ(*(*outcome.value)->valueForKey("public")->int64(), 0);
    EXPECT_EQ(output, "ℹ️ UserProfile: adopted profile created concurrently\n");
    EXPECT_EQ(faults().callCount(CallKind::fetch), 1); // only the user record
}

TEST_F(UserProfileCreationTests, AConflictWithoutTheServersRecordFetchesIt) {
    auto existing = planted();
    // Planted after the record, because planted() saves too and its own save would use up the
    // fault. An injected conflict carries no server record, which forces the lookup.
    faults().failNext(1, Code::serverRecordChanged, CallKind::modify);
    auto [outcome, output] = create();
    ASSERT_TRUE(outcome.value) << CloudKitError::describe(outcome.error);
    EXPECT_EQ((*outcome.value)->recordChangeTag(), existing->recordChangeTag());
    EXPECT_EQ(output, "ℹ️ UserProfile: fetched profile created concurrently\n");
    // One fetch for the user record and one for the profile.
    EXPECT_EQ(faults().callCount(CallKind::fetch), 2);
}

TEST_F(UserProfileCreationTests, ATransientFailureLooksForTheRecordAndWritesNoLine) {
    for (Code code : {Code::networkUnavailable, Code::networkFailure, Code::serviceUnavailable,
                      Code::requestRateLimited, Code::zoneBusy, Code::serverResponseLost}) {
        SCOPED_TRACE(cloud::Error::codeName(code));
        // Each code gets a new manager, a new store and counts that start from zero.
        start(cloud::AccountStatus::available);
        // The save reached the server, its answer did not.
        auto existing = stored();
        // Planting over a profile that is still in the folder would itself end in a conflict, so
        // it is done only if none is found.
        if (!existing)
            existing = planted();
        faults().failNext(1, code, CallKind::modify);
        auto [outcome, output] = create();
        ASSERT_TRUE(outcome.value) << CloudKitError::describe(outcome.error);
        EXPECT_EQ((*outcome.value)->recordChangeTag(), existing->recordChangeTag());
        EXPECT_EQ(output, "");
        // The lookup settles the matter; the save is not sent a second time.
        EXPECT_EQ(faults().callCount(CallKind::modify), 1);
    }
}

// The single fetch is the one for the user record before the save, so the failure led to no search
// for a profile.
TEST_F(UserProfileCreationTests, OtherSaveFailuresAreThrownWithoutALookup) {
    faults().failNext(1, Code::quotaExceeded, CallKind::modify);
    auto [outcome, output] = create();
    auto error = outcome.errorAs<cloud::Error>();
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code(), Code::quotaExceeded);
    EXPECT_EQ(faults().callCount(CallKind::fetch), 1);
    EXPECT_EQ(output, "");
}

TEST_F(UserProfileCreationTests, ThreeConflictsWhoseRecordVanishedEndWithUnknownItem) {
    // No profile is planted, so each conflict is followed by a lookup that finds nothing, and the
    // loop gives up after the third attempt. The caller gets the last lookup's unknownItem,
    // neither the conflict nor retryLimitExceeded.
    faults().failNext(3, Code::serverRecordChanged, CallKind::modify);
    auto [outcome, output] = create();
    auto error = outcome.errorAs<cloud::Error>();
    ASSERT_TRUE(error) << CloudKitError::describe(outcome.error);
    EXPECT_EQ(error->code(), Code::unknownItem);
    EXPECT_EQ(faults().callCount(CallKind::modify), 3);
    EXPECT_EQ(faults().callCount(CallKind::fetch), 4); // the user record once, then each attempt's lookup
    // The active user is asked for again on each attempt, so an account switch between attempts
    // would be noticed.
    EXPECT_EQ(faults().callCount(CallKind::userRecordID), 3);
    EXPECT_EQ(output, "");
}

TEST_F(UserProfileCreationTests, TwoVanishedConflictsThenASaveCreates) {
    // The faults use up attempts one and two, and the third save, the last one allowed, goes
    // through.
    faults().failNext(2, Code::serverRecordChanged, CallKind::modify);
    auto [outcome, output] = create();
    ASSERT_TRUE(outcome.value) << CloudKitError::describe(outcome.error);
    EXPECT_EQ(faults().callCount(CallKind::modify), 3);
    EXPECT_EQ(output, "✅ UserProfile: created missing profile profile-_localUser\n");
}

TEST_F(UserProfileCreationTests, AConflictingRecordOfAnotherUserIsNotAdopted) {
    // Name, type and zone are right, so only the user reference can make validation refuse the
    // record.
    planted([](Record& record) { record.setValue("user", Reference(RecordID("_mallory"))); });
    auto [outcome, output] = create();
    auto error = outcome.errorAs<UserProfileStoreError>();
    ASSERT_TRUE(error) << CloudKitError::describe(outcome.error);
    EXPECT_EQ(*error, UserProfileStoreError::wrongUserReference(kUser, "_mallory"));
    EXPECT_EQ(output, "");
}

TEST_F(UserProfileCreationTests, AnAccountSwitchWhileTheUserIsAskedForStopsBeforeTheSave) {
    // The switch happens inside the delayed user request: when the answer arrives it names another
    // user than the one the profile is being created for.
    duringWait_ = [this] { container().setUserRecordName("_otherUser"); };
    faults().delayNext(1, 1.0, CallKind::userRecordID);
    auto [outcome, output] = create();
    auto error = outcome.errorAs<UserProfileStoreError>();
    ASSERT_TRUE(error) << CloudKitError::describe(outcome.error);
    EXPECT_EQ(error->kind(), Case::identityChanged);
    EXPECT_EQ(faults().callCount(CallKind::modify), 0);
}

TEST_F(UserProfileCreationTests, TheCallersCheckRunsAfterTheUserIsAskedFor) {
    // A type of its own, so the outcome can match only the exception thrown by the check.
    struct Stale : std::runtime_error {
        Stale() : std::runtime_error("stale") {}
    };
    int checks = 0;
    auto [outcome, output] = create(nullptr, [&] {
        // The check runs more than once. The first call passes; by the second the user has been
        // asked for once and nothing has been saved, so throwing there must prevent the save.
        if (++checks == 2)
            throw Stale();
    });
    EXPECT_TRUE(outcome.errorAs<Stale>());
    EXPECT_EQ(faults().callCount(CallKind::userRecordID), 1);
    EXPECT_EQ(faults().callCount(CallKind::modify), 0);
}

TEST_F(UserProfileCreationTests, WithoutWritePermissionNothingIsSent) {
    // Replaces the manager and store made by SetUp, whose account was available.
    start(cloud::AccountStatus::noAccount);
    ASSERT_FALSE(store_->canWriteUserProfile());
    auto [outcome, output] = create();
    auto error = outcome.errorAs<CloudKitError>();
    ASSERT_TRUE(error) << CloudKitError::describe(outcome.error);
    EXPECT_EQ(error->kind(), CloudKitError::Kind::accountNotAvailable);
    EXPECT_EQ(faults().callCount(CallKind::modify), 0);
    // Permission is tested before anything else, so not even the user is asked for.
    EXPECT_EQ(faults().callCount(CallKind::userRecordID), 0);

    // Saving directly has the same guard. The counts were not reset in between, so the final zero
    // covers both operations.
    auto saved = runOnMain<RecordPtr>([&]() -> core::Task<RecordPtr> {
        co_return co_await store_->saveProfileRecord(
            UserProfileCloudStore::makeProfileRecord(kUser, nullptr, nullptr));
    });
    auto saveError = saved.errorAs<CloudKitError>();
    ASSERT_TRUE(saveError);
    EXPECT_EQ(saveError->kind(), CloudKitError::Kind::accountNotAvailable);
    EXPECT_EQ(faults().callCount(CallKind::modify), 0);
}

TEST_F(UserProfileCreationTests, FetchOrCreateReturnsTheExistingProfileOrCreatesIt) {
    auto fetchOrCreate = [&] {
        return runOnMain<RecordPtr>([&]() -> core::Task<RecordPtr> {
            co_return co_await store_->fetchOrCreateProfile(kUser, nullptr);
        });
    };
    testing::internal::CaptureStdout();
    // The first call finds nothing and creates; the second must find that record. Output and
    // counts span both calls, so one line and one save prove that the second wrote nothing.
    auto created = fetchOrCreate();
    auto again = fetchOrCreate();
    auto output = testing::internal::GetCapturedStdout();
    ASSERT_TRUE(created.value) << CloudKitError::describe(created.error);
    ASSERT_TRUE(again.value) << CloudKitError::describe(again.error);
    EXPECT_EQ((*again.value)->recordChangeTag(), (*created.value)->recordChangeTag());
    EXPECT_EQ(output, "✅ UserProfile: created missing profile profile-_localUser\n");
    EXPECT_EQ(faults().callCount(CallKind::modify), 1);

    // A failed fetch does not mean that the profile is missing, so it has to reach the caller
    // instead of leading to a creation.
    faults().failNext(1, Code::networkFailure, CallKind::fetch);
    auto failed = fetchOrCreate();
    auto error = failed.errorAs<cloud::Error>();
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code(), Code::networkFailure);
}

} // namespace
