/*
 * Checks how the profile manager carries out single and queued writes when saves conflict, fail,
 * time out, are cancelled or meet a change of account. Each test plants a server record, arranges
 * the trouble through injected faults, held fetches or a save hook, and then starts the write.
 * Besides the result, the tests compare the number of fetches and saves and the printed lines,
 * which shows the path a write took and not only where it ended. Faults are armed after the
 * planting, since planting is a save as well.
 */
#include "ProfileWriteHarness.hpp"

#include <gtest/gtest.h>

using namespace marivolt;
using namespace profiletest;
using cloud::Record;
using Code = cloud::Error::Code;
using M = ProfileMutation;
using Names = std::vector<std::string>;

namespace {

// With the newline, a match must reach the end of the printed line.
const std::string kConflict = std::string(ProfileManager::kConflictLine) + "\n";
const std::string kRecreated = std::string(ProfileManager::kRecreatedLine) + "\n";

// Counts matches that do not overlap by stepping over each one. The line must not be empty, or the
// step would be zero.
int count(const std::string& text, const std::string& line) {
    int found = 0;
    for (auto at = text.find(line); at != std::string::npos; at = text.find(line, at + line.size()))
        ++found;
    return found;
}

} // namespace

TEST(ProfileWrite, WritesRunInOrderAndAFailureDoesNotBlockTheNext) {
    WriteHarness h;
    h.plant([](Record& r) { r.setValue("favorites", references({"w0"})); });
    h.load();
    // Armed after plant and load, so the one failure hits the first write's save.
    h.faults().failNext(1, Code::quotaExceeded, cloud::CallKind::modify);
    auto first = h.mutate(M::addFavorite("w1"));
    auto second = h.mutate(M::addFavorite("w2"));
    EXPECT_TRUE(h.manager->writeTail().isValid());
    auto firstError = h.errorOf(first);
    auto secondOutcome = h.outcomeOf(second);
    auto platformError = errorAs<cloud::Error>(firstError);
    ASSERT_TRUE(platformError);
    EXPECT_EQ(platformError->code(), Code::quotaExceeded);
    ASSERT_EQ(secondOutcome.error, nullptr) << CloudKitError::describe(secondOutcome.error);
    EXPECT_TRUE(*secondOutcome.value);
    // The second write's save came after the first one's failed save, on the unchanged record.
    EXPECT_EQ(h.store->saveRequests, 2);
    // "w1" is absent: the failed change is not carried into the next write, which starts again
    // from "w0".
    EXPECT_EQ(namesIn(h.stored(), "favorites"), (Names{"w0", "w2"}));
    EXPECT_EQ(h.manager->favorites(), (Names{"w0", "w2"}));
}

// The second write is requested at 0 s and the third at 34 s; the release comes at 36 s. The waits
// are thus 36 s and 2 s, and only the longer one is past the deadline. The first write began at
// once, so the time it spends in its held fetch does not make it fail.
TEST(ProfileWrite, AWriteWhoseTurnComesAfterTheDeadlineTimesOutWithoutARequest) {
    WriteHarness h;
    h.plant();
    // Nothing was loaded before, so the first write has to fetch and stops there, which keeps the
    // later ones waiting.
    h.store->holdsFetches = true;
    auto first = h.mutate(M::addFavorite("w1"));
    ASSERT_EQ(h.store->heldFetches.size(), 1u);
    auto second = h.queue(M::addFavorite("w2"));
    h.clock.advance(std::chrono::seconds(34));
    auto third = h.queue(M::addFavorite("w3"));
    h.clock.advance(std::chrono::seconds(2));
    // Switched off before the release, so that a later fetch is not held in turn.
    h.store->holdsFetches = false;
    h.store->releaseFetch();
    ASSERT_EQ(h.errorOf(first), nullptr);
    EXPECT_TRUE(isKitError(h.errorOf(second), CloudKitError::Kind::timedOut));
    // The third waited 2 s only: it runs.
    ASSERT_EQ(h.errorOf(third), nullptr);
    // The one fetch is the first write's: the timed-out write sends nothing and the third builds
    // on the record the first one saved.
    EXPECT_EQ(h.store->fetchRequests, 1);
    EXPECT_EQ(h.store->saveRequests, 2);
    EXPECT_EQ(namesIn(h.stored(), "favorites"), (Names{"w1", "w3"}));
}

TEST(ProfileWrite, CancellingACallerCancelsItsWriteAlone) {
    WriteHarness h;
    h.plant();
    h.store->holdsFetches = true;
    auto first = h.mutate(M::addFavorite("w1"));
    auto second = h.queue(M::addFavorite("w2"));
    auto third = h.queue(M::addFavorite("w3"));
    // Cancelled while it still waits behind the first. The third stands behind the cancelled write
    // and must get its turn all the same.
    second.cancel();
    h.store->holdsFetches = false;
    h.store->releaseFetch();
    ASSERT_EQ(h.errorOf(first), nullptr);
    EXPECT_TRUE(errorAs<core::CancellationError>(h.errorOf(second)));
    ASSERT_EQ(h.errorOf(third), nullptr);
    EXPECT_EQ(namesIn(h.stored(), "favorites"), (Names{"w1", "w3"}));
}

TEST(ProfileWrite, AConflictIsReappliedOnTheServersRecord) {
    WriteHarness h;
    h.plant([](Record& r) { r.setValue("favorites", references({"w0"})); });
    h.load();
    // Another device changes the record; the cached one is stale now.
    h.editOnServer([](Record& r) {
        r.setValue("favorites", references({"w0", "other"}));
        r.setValue("displayName", "Elsewhere");
    });
    testing::internal::CaptureStdout();
    // The cached record holds only "w0", so the first save is refused. The change is then applied
    // to the server's "w0, other", and the second save gives "w0, other, w1".
    auto outcome = h.outcomeOf(h.mutate(M::addFavorite("w1")));
    const std::string out = testing::internal::GetCapturedStdout();
    ASSERT_EQ(outcome.error, nullptr) << CloudKitError::describe(outcome.error);
    EXPECT_TRUE(*outcome.value);
    EXPECT_EQ(count(out, kConflict), 1) << out;
    EXPECT_EQ(h.store->saveRequests, 2);
    // The server's record carried the conflict: nothing fetched.
    EXPECT_EQ(h.store->fetchRequests, 1);
    auto stored = h.stored();
    EXPECT_EQ(namesIn(stored, "favorites"), (Names{"w0", "other", "w1"}));
    EXPECT_EQ(*stored->valueForKey("displayName")->string(), "Elsewhere");
    // The name was set only on the server, so the manager must have published the record it saved
    // and not its old cached one.
    EXPECT_EQ(h.manager->profile()->displayName(), "Elsewhere");
}

TEST(ProfileWrite, FiveConflictsExceedTheRetryLimit) {
    WriteHarness h;
    h.plant();
    h.load();
    // Conflicts that carry no server record: each one fetches it.
    h.faults().failNext(5, Code::serverRecordChanged, cloud::CallKind::modify);
    testing::internal::CaptureStdout();
    auto error = h.errorOf(h.mutate(M::setDisplayName("Ada")));
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(isStoreError(error, UserProfileStoreError::Case::retryLimitExceeded))
        << CloudKitError::describe(error);
    EXPECT_EQ(count(out, kConflict), 5) << out;
    // The fifth conflict ends the write; there is no sixth save, although it would have met no
    // more faults.
    EXPECT_EQ(h.store->saveRequests, 5);
    // The cache is dropped with the failure, so the next write cannot start from a record that
    // kept conflicting.
    EXPECT_FALSE(h.manager->cachedProfile());
    EXPECT_EQ(h.stored()->valueForKey("displayName"), nullptr);
}

TEST(ProfileWrite, ARecordDeletedBeforeTheSaveIsRecreatedFromTheLastKnownRecord) {
    WriteHarness h;
    h.plant([](Record& r) {
        r.setValue("displayName", "Ada");
        r.setValue("favorites", references({"w0"}));
    });
    h.store->holdsFetches = true;
    auto write = h.mutate(M::addFavorite("w1"));
    ASSERT_EQ(h.store->heldFetches.size(), 1u);
    // The fetch was already made and its answer is held, so the write goes on with a record the
    // server no longer has.
    h.database().deleteRecord(cloud::RecordID(kProfile));
    h.store->holdsFetches = false;
    testing::internal::CaptureStdout();
    h.store->releaseFetch();
    auto outcome = h.outcomeOf(write);
    const std::string out = testing::internal::GetCapturedStdout();
    ASSERT_EQ(outcome.error, nullptr) << CloudKitError::describe(outcome.error);
    EXPECT_TRUE(*outcome.value);
    EXPECT_EQ(count(out, kRecreated), 1) << out;
    EXPECT_EQ(count(out, "✅ UserProfile: created missing profile profile-_localUser\n"), 1) << out;
    auto stored = h.stored();
    ASSERT_NE(stored, nullptr);
    // The name and "w0" survive only in the copy fetched before the deletion, so finding them
    // again shows that the new record was built from it.
    EXPECT_EQ(*stored->valueForKey("displayName")->string(), "Ada");
    EXPECT_EQ(namesIn(stored, "favorites"), (Names{"w0", "w1"}));
    ASSERT_TRUE(h.manager->cachedProfile());
    // The cache must carry the tag of the recreated record, or the next save would conflict.
    EXPECT_EQ(h.manager->cachedProfile()->record->recordChangeTag(), stored->recordChangeTag());
}

TEST(ProfileWrite, ALostResponseWhoseRecordHoldsTheChangeFinishesUnchanged) {
    WriteHarness h;
    h.plant();
    h.load();
    // The save reaches the server, its answer does not.
    h.store->beforeSave = [&](const cloud::RecordPtr& record) {
        h.store->beforeSave = nullptr;
        // Saved directly on the database and then reported as lost: the server holds "w1" while
        // the manager sees a failure.
        h.database().save(*record);
        throw cloud::Error(Code::serverResponseLost, "lost");
    };
    testing::internal::CaptureStdout();
    auto outcome = h.outcomeOf(h.mutate(M::addFavorite("w1")));
    const std::string out = testing::internal::GetCapturedStdout();
    ASSERT_EQ(outcome.error, nullptr) << CloudKitError::describe(outcome.error);
    // False means that this write had nothing left to save: the server's record already holds the
    // id, so the lost save is not repeated.
    EXPECT_FALSE(*outcome.value);
    EXPECT_EQ(out.find("UserProfile:"), std::string::npos) << out;
    EXPECT_EQ(h.store->saveRequests, 1);
    EXPECT_EQ(h.manager->favorites(), Names{"w1"});
    ASSERT_TRUE(h.manager->cachedProfile());
    EXPECT_EQ(namesIn(h.manager->cachedProfile()->record, "favorites"), Names{"w1"});
}

TEST(ProfileWrite, AnAccountChangeDuringAWritePublishesNothingForTheOldUser) {
    WriteHarness h;
    h.plant();
    h.store->holdsFetches = true;
    auto write = h.mutate(M::addFavorite("w1"));
    ASSERT_EQ(h.store->heldFetches.size(), 1u);
    // The reset finishes while the write is still held at its fetch, so the write meets the new
    // state only when it resumes.
    auto reset = h.run([](ProfileManager& m) -> core::Task<void> { co_await m.resetForAccountChange(); });
    ASSERT_EQ(h.errorOf(reset), nullptr);
    h.store->holdsFetches = false;
    h.store->releaseFetch();
    EXPECT_TRUE(isStoreError(h.errorOf(write), UserProfileStoreError::Case::identityChanged));
    EXPECT_FALSE(h.manager->profile());
    EXPECT_FALSE(h.manager->cachedProfile());
    // The identity is checked again after the fetch and before the save, so the old user's change
    // never reaches the server.
    EXPECT_EQ(h.store->saveRequests, 0);
    EXPECT_TRUE(namesIn(h.stored(), "favorites").empty());
}

TEST(ProfileWrite, OutcomesOfOneWriteAsATable) {
    // Prepare sets up the server and the faults, the mutation is the single write, and check gets
    // the harness together with the outcome.
    struct Case {
        const char* title;
        std::function<void(WriteHarness&)> prepare;
        M mutation;
        std::function<void(WriteHarness&, const Outcome<bool>&)> check;
    };
    const std::vector<Case> cases = {
        {"an id already present saves nothing and publishes the base record",
         [](WriteHarness& h) { h.plant([](Record& r) { r.setValue("favorites", references({"w1"})); }); },
         M::addFavorite("w1"),
         [](WriteHarness& h, const Outcome<bool>& o) {
             ASSERT_TRUE(o.value);
             EXPECT_FALSE(*o.value);
             EXPECT_EQ(h.store->saveRequests, 0);
             EXPECT_EQ(h.manager->favorites(), Names{"w1"});
             // The profile is published once, although nothing was saved.
             EXPECT_EQ(h.manager->profileRevision(), 1u);
         }},
        {"a missing profile is created, then changed", [](WriteHarness&) {}, M::addLibraryItem("w1"),
         [](WriteHarness& h, const Outcome<bool>& o) {
             ASSERT_TRUE(o.value && *o.value) << CloudKitError::describe(o.error);
             EXPECT_EQ(namesIn(h.stored(), "library"), Names{"w1"});
         }},
        {"a record without a user reference gets one on its save",
         [](WriteHarness& h) {
             // Built by hand because plant() would add the user reference.
             auto record = Record::make("UserProfile", cloud::RecordID(kProfile));
             h.database().save(*record);
         },
         M::setDisplayName("Ada"),
         [](WriteHarness& h, const Outcome<bool>& o) {
             ASSERT_TRUE(o.value && *o.value) << CloudKitError::describe(o.error);
             EXPECT_EQ(h.stored()->valueForKey("user")->reference()->recordID.recordName, kUser);
         }},
        {"a transient failure refetches and saves again without a line",
         [](WriteHarness& h) {
             h.plant();
             // Armed after plant(), whose own save would otherwise use up the fault.
             h.faults().failNext(1, Code::zoneBusy, cloud::CallKind::modify);
         },
         M::setBio(std::string("hi")),
         [](WriteHarness& h, const Outcome<bool>& o) {
             ASSERT_TRUE(o.value && *o.value) << CloudKitError::describe(o.error);
             // Fetch, failed save, second fetch, second save: two of each, since no load came
             // before.
             EXPECT_EQ(h.store->saveRequests, 2);
             EXPECT_EQ(h.store->fetchRequests, 2);
             EXPECT_EQ(*h.stored()->valueForKey("bio")->string(), "hi");
         }},
        {"another cloud failure is passed on with the cache kept",
         [](WriteHarness& h) {
             h.plant();
             h.faults().failNext(1, Code::permissionFailure, cloud::CallKind::modify);
         },
         M::setPublic(false),
         [](WriteHarness& h, const Outcome<bool>& o) {
             auto error = errorAs<cloud::Error>(o.error);
             ASSERT_TRUE(error);
             EXPECT_EQ(error->code(), Code::permissionFailure);
             // A permission failure says nothing against the fetched record, so it stays cached,
             // and the save is not tried again.
             EXPECT_TRUE(h.manager->cachedProfile());
             EXPECT_EQ(h.store->saveRequests, 1);
         }},
        {"no write permission fails before the save",
         [](WriteHarness& h) {
             h.plant();
             // Loaded while writing is still allowed, so the refusal concerns the write and not
             // the fetch.
             h.load();
             h.store->canWrite = false;
         },
         M::setPublic(false),
         [](WriteHarness& h, const Outcome<bool>& o) {
             EXPECT_TRUE(isKitError(o.error, CloudKitError::Kind::accountNotAvailable));
             EXPECT_EQ(h.store->saveRequests, 0);
         }},
        {"a fetched record of another user is refused",
         [](WriteHarness& h) {
             // This edit replaces the reference to the local user that plant() has just set.
             h.plant([](Record& r) { r.setValue("user", cloud::Reference(cloud::RecordID("_bob"))); });
         },
         M::setPublic(false),
         [](WriteHarness& h, const Outcome<bool>& o) {
             EXPECT_TRUE(isStoreError(o.error, UserProfileStoreError::Case::wrongUserReference));
             EXPECT_EQ(h.store->saveRequests, 0);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        // A fresh harness for each case starts the counters at zero and gives it an empty server
        // folder.
        WriteHarness h;
        c.prepare(h);
        testing::internal::CaptureStdout();
        auto outcome = h.outcomeOf(h.mutate(c.mutation));
        const std::string out = testing::internal::GetCapturedStdout();
        // No case here conflicts or recreates the record.
        EXPECT_EQ(out.find("mutation"), std::string::npos) << out;
        // A fatal assertion inside check leaves only that function, so the remaining cases still
        // run; the trace names the case that failed.
        c.check(h, outcome);
    }
}

// The expected identity is compared before any request, so a write meant for "_bob" ends without a
// fetch. In the account change test the same error comes only after the fetch.
TEST(ProfileWrite, AnExpectedIdentityOfAnotherUserIsRefused) {
    WriteHarness h;
    h.plant();
    auto error = h.errorOf(h.mutate(M::setPublic(false), ProfileManager::identityForUser("_bob")));
    EXPECT_TRUE(isStoreError(error, UserProfileStoreError::Case::identityChanged));
    EXPECT_EQ(h.store->fetchRequests, 0);
}
