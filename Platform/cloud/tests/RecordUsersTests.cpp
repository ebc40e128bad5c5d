#include "CloudTestSupport.hpp"

using namespace cloudtest;

namespace {

// Two users of one store, on every engine: reads need no account, writes need one, a user
// changes only the records it created, and the writer is always the signed-in user.
class RecordUsersTests : public TwoUserFixture {};
CLOUD_ENGINES(RecordUsersTests);

TEST_P(RecordUsersTests, ReadsNeedNoAccountAndWritesNeedOne) {
    ASSERT_FALSE(alice.name.empty());
    EXPECT_NE(alice.name, bob.name);
    auto stored = alice.database().save(*Record::make("Submission", RecordID("s1")));
    EXPECT_EQ(stored->creatorUserRecordID(), RecordID(alice.name));
    EXPECT_EQ(alice.container->accountStatus(), AccountStatus::available);
    EXPECT_EQ(alice.container->userRecordID(), RecordID(alice.name));

    auto reader = anonymous();
    auto& database = reader->publicCloudDatabase();
    EXPECT_NO_THROW(database.record(RecordID("s1")));
    EXPECT_EQ(names(database.records(Query("Submission", Predicate()))), std::vector<std::string>{"s1"});
    EXPECT_EQ(codeOf([&] { database.save(*Record::make("Submission", RecordID("s2"))); }),
              Error::Code::notAuthenticated);
    EXPECT_EQ(codeOf([&] { database.deleteRecord(RecordID("s1")); }), Error::Code::notAuthenticated);
    EXPECT_EQ(reader->accountStatus(), AccountStatus::noAccount);
    EXPECT_EQ(codeOf([&] { reader->userRecordID(); }), Error::Code::notAuthenticated);
    EXPECT_EQ(codeOf([&] { alice.database().record(RecordID("s2")); }), Error::Code::unknownItem);
    EXPECT_NO_THROW(alice.database().record(RecordID("s1")));
}

TEST_P(RecordUsersTests, UsersChangeOnlyTheirOwnRecordsAndTheWriterIsTheSignedInUser) {
    auto record = Record::make("Submission", RecordID("s1"));
    record->setValue("title", "Alice's");
    auto mine = alice.database().save(*record);
    auto& theirs = bob.database();
    mine->setValue("title", "Bob's");
    EXPECT_EQ(codeOf([&] { theirs.save(*mine); }), Error::Code::permissionFailure);
    EXPECT_EQ(codeOf([&] { theirs.deleteRecord(RecordID("s1")); }), Error::Code::permissionFailure);
    EXPECT_EQ(codeOf([&] {
                  theirs.modifyRecords({mine}, {RecordID("s1")}, SavePolicy::ifServerRecordUnchanged, true);
              }),
              Error::Code::partialFailure);
    EXPECT_EQ(codeOf([&] { theirs.modifyRecords({mine}, {}, SavePolicy::allKeys); }),
              Error::Code::partialFailure);
    auto now = alice.database().record(RecordID("s1"));
    EXPECT_EQ(*now->valueForKey("title")->string(), "Alice's");
    EXPECT_EQ(now->recordChangeTag(), "1");

    // A record claiming Alice as creator and modifier is Bob's when Bob saves it; then Alice
    // cannot change or delete it.
    auto forged = Record::make("Submission", RecordID("s2"));
    Record::SystemFields claimed;
    claimed.creatorUserRecordID = RecordID(alice.name);
    claimed.lastModifiedUserRecordID = RecordID(alice.name);
    forged->setSystemFields(claimed);
    auto saved = theirs.save(*forged);
    EXPECT_EQ(saved->creatorUserRecordID(), RecordID(bob.name));
    EXPECT_EQ(saved->lastModifiedUserRecordID(), RecordID(bob.name));
    auto fetched = alice.database().record(RecordID("s2"));
    EXPECT_EQ(fetched->creatorUserRecordID(), RecordID(bob.name));
    EXPECT_EQ(codeOf([&] { alice.database().deleteRecord(RecordID("s2")); }), Error::Code::permissionFailure);
    fetched->setValue("title", "Alice's now");
    EXPECT_EQ(codeOf([&] { alice.database().save(*fetched); }), Error::Code::permissionFailure);
    // The creator changes its own record; the modifier is the creator again.
    saved->setValue("title", "Bob's own");
    EXPECT_EQ(theirs.save(*saved)->lastModifiedUserRecordID(), RecordID(bob.name));
}

// A user's profile name is the user's: another user can neither take it first (of the profile
// type or any other) nor change it, so the owner can always make its profile.
TEST_P(RecordUsersTests, AUsersProfileNameIsReservedForThatUser) {
    const std::string profile = "profile-" + alice.name;
    for (const char* type : {"UserProfile", "Submission"}) {
        auto squat = Record::make(type, RecordID(profile));
        squat->setValue("displayName", "not me");
        EXPECT_EQ(codeOf([&] { bob.database().save(*squat); }), Error::Code::permissionFailure) << type;
        auto response = bob.database().modifyRecordResults({squat}, {});
        ASSERT_TRUE(response.saveResults[0].second.error);
        EXPECT_EQ(response.saveResults[0].second.error->code(), Error::Code::permissionFailure);
    }
    EXPECT_EQ(codeOf([&] { alice.database().record(RecordID(profile)); }), Error::Code::unknownItem);
    auto mine = Record::make("UserProfile", RecordID(profile));
    mine->setValue("displayName", "me");
    EXPECT_EQ(alice.database().save(*mine)->creatorUserRecordID(), RecordID(alice.name));
    // Bob's own profile is his to make; a longer name that begins with his is not his.
    EXPECT_NO_THROW(bob.database().save(*Record::make("UserProfile", RecordID("profile-" + bob.name))));
    EXPECT_EQ(codeOf([&] { bob.database().save(*Record::make("UserProfile", RecordID(profile + "X"))); }),
              Error::Code::permissionFailure);
}

// A user's submissions are listed by "author == <the user>": nobody places a submission in
// another user's listing, neither by a new record nor by changing the author of their own.
TEST_P(RecordUsersTests, ASubmissionsAuthorIsItsCreator) {
    auto byAuthor = [&](const Person& person) {
        return names(person.container->publicCloudDatabase().records(
            Query("Submission",
                  Predicate::fromFormat("author == %@", {FieldValue(Reference(RecordID(person.name)))}))));
    };
    auto submission = [](const std::string& name, std::optional<FieldValue> author) {
        auto record = Record::make("Submission", RecordID(name));
        if (author)
            record->setValue("author", *author);
        return record;
    };
    const FieldValue alicesName(Reference(RecordID(alice.name)));
    const FieldValue bobsName(Reference(RecordID(bob.name)));
    EXPECT_NO_THROW(alice.database().save(*submission("mine", alicesName)));

    struct Case {
        const char* what;
        RecordPtr record;
    };
    const Case forged[] = {
        {"another user as author", submission("forged", alicesName)},
        {"the author's name as text", submission("text", FieldValue(alice.name))},
        {"an author in another zone",
         submission("zoned", FieldValue(Reference(RecordID(bob.name, ZoneID{"z", bob.name}))))},
    };
    for (const auto& c : forged) {
        EXPECT_EQ(codeOf([&] { bob.database().save(*c.record); }), Error::Code::permissionFailure) << c.what;
        EXPECT_EQ(codeOf([&] { bob.database().record(c.record->recordID()); }), Error::Code::unknownItem)
            << c.what;
    }
    // Bob's own submission, then its author changed to Alice: refused, the record unchanged.
    auto own = bob.database().save(*submission("own", bobsName));
    own->setValue("author", alicesName);
    EXPECT_EQ(codeOf([&] { bob.database().save(*own); }), Error::Code::permissionFailure);
    // A submission without an author is no one's listing and stays allowed.
    EXPECT_NO_THROW(bob.database().save(*submission("unnamed", std::nullopt)));

    EXPECT_EQ(byAuthor(alice), std::vector<std::string>{"mine"});
    EXPECT_EQ(byAuthor(bob), std::vector<std::string>{"own"});
}

TEST_P(RecordUsersTests, ARevokedSignInIsRefusedAtItsNextWrite) {
    alice.database().save(*Record::make("Submission", RecordID("s1")));
    revoke(alice);
    EXPECT_EQ(codeOf([&] { alice.database().save(*Record::make("Submission", RecordID("s2"))); }),
              Error::Code::notAuthenticated);
    EXPECT_EQ(codeOf([&] { alice.database().deleteRecord(RecordID("s1")); }), Error::Code::notAuthenticated);
    EXPECT_EQ(alice.container->accountStatus(), AccountStatus::noAccount);
    // Nothing changed, and the other user goes on.
    EXPECT_NO_THROW(bob.database().record(RecordID("s1")));
    EXPECT_EQ(codeOf([&] { bob.database().record(RecordID("s2")); }), Error::Code::unknownItem);
    EXPECT_NO_THROW(bob.database().save(*Record::make("Submission", RecordID("s3"))));
}

} // namespace
