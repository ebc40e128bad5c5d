/*
 * Runs interest choices, their reconciliation with the profile, and library removals through the
 * container, with a new harness for each test or table row. A choice is first applied locally,
 * which marks it as pending and, for a confirmed user, records an owner; the update then queues it
 * in that user's outbox and writes it to the profile. Removals follow a similar path, with a set
 * of pending ids for those that have no owner. The expectations therefore compare several places
 * at once: preferences, outbox, profile record and log lines. Sign-in loads the profile, so a
 * profile has to be planted before it.
 */
#include "AppServicesFixture.hpp"

using namespace marivolt;
using namespace marivolt::testing;
using Pending = ProfileSyncOutbox::PendingChanges;
using StoredInterests = RawValueSet<MarivoltInterest>;

namespace {

// Goes through interestSet() so that expected values are made from raw names in the same way as
// the choices passed to the services.
StoredInterests stored(const Names& raw) {
    const auto set = interestSet(raw);
    return StoredInterests(set.begin(), set.end());
}

// The choice is taken by value and so lives in the coroutine's own frame, while the harness is a
// reference and must outlive the task. The lambdas that call this are plain functions, so their
// captures are not needed once the task has been returned.
core::Task<void> update(ServicesHarness& h, Interests chosen) {
    co_await h.services_->updateInterests(chosen);
}

// A choice of interests: what is stored and queued afterwards.
struct ChoiceCase {
    const char* title;
    // Runs on a new harness that is not signed in, so a case that needs a confirmed user signs in
    // itself.
    std::function<void(ServicesHarness&)> act;
    StoredInterests storedAfter;
    // True until the choice has been written to the profile, so only the cases that end in a write
    // expect false.
    bool pendingSyncAfter = true;
    // Whether a recorded owner is left over. It goes away with a successful write and stays when
    // an owned choice could not be queued.
    bool ownedAfter = false;
    // Compared as an ordered list: the choice "nature", "cute" is expected back as "cute",
    // "nature".
    Names profileInterestsAfter;
    // What the profile manager shows afterwards: the stored interests unless given.
    std::optional<Interests> shownAfter;
};

// A reconciliation after a profile load (stored interests "anime", the profile's "gaming").
struct ReconcileCase {
    const char* title;
    // Runs after sign-in has loaded the profile and before the reconciliation, so it can change
    // the account or the pending state in between.
    std::function<void(ServicesHarness&)> prepare;
    StoredInterests storedAfter;
    Interests shownAfter;
    Names profileInterestsAfter;
};

} // namespace

TEST(Interests, ChoicesAsATable) {
    const std::vector<ChoiceCase> cases = {
        {"chosen without iCloud: stored, still pending, no owner",
         [](ServicesHarness& h) {
             // With nobody signed in there is no user to own the choice, so the pending flag is
             // all that remembers it.
             h.services_->applyInterestsLocally(interestSet({"cute"}));
             EXPECT_FALSE(h.services_->pendingInterestsOwnership());
             h.run([&h]() { return update(h, interestSet({"cute"})); });
         },
         stored({"cute"}),
         true,
         false,
         {},
         std::nullopt},
        {"chosen for a confirmed user: queued for that user and written",
         [](ServicesHarness& h) {
             // Sign-in comes first because the owner is recorded at the moment the choice is
             // applied.
             h.signIn();
             h.services_->applyInterestsLocally(interestSet({"nature", "cute"}));
             // Guards the dereference below. Inside a lambda it leaves only the lambda, so the
             // checks at the end of the loop still run.
             ASSERT_TRUE(h.services_->pendingInterestsOwnership());
             EXPECT_EQ(
                 h.services_->pendingInterestsOwnership()->accountSession.previouslyConfirmedUserRecordName,
                 std::optional<std::string>(kUser));
             h.run([&h]() { return update(h, interestSet({"nature", "cute"})); });
         },
         stored({"cute", "nature"}),
         false,
         false,
         {"cute", "nature"},
         std::nullopt},
        {"an update with another set than the owned one queues nothing",
         [](ServicesHarness& h) {
             h.signIn();
             // The owner is recorded for "cute" while the update brings "anime". The stored
             // interests follow the update, but as the sets differ nothing is queued, and both the
             // pending flag and the owner remain.
             h.services_->applyInterestsLocally(interestSet({"cute"}));
             h.run([&h]() { return update(h, interestSet({"anime"})); });
         },
         stored({"anime"}),
         true,
         true,
         {},
         std::nullopt},
        {"another user signed in before the identity is resolved: nothing queued",
         [](ServicesHarness& h) {
             h.signIn();
             h.services_->applyInterestsLocally(interestSet({"cute"}));
             // The account changes between the local choice and the update. The choice belongs to
             // the first user, so it must reach neither that user's outbox nor the one of "_bob".
             h.container().setUserRecordName("_bob");
             h.run([&h]() { return update(h, interestSet({"cute"})); });
             EXPECT_EQ(h.storedPending("_bob"), Pending{});
         },
         // The lookup found the other user, whose (empty) state is shown now.
         stored({"cute"}),
         true,
         true,
         {},
         Interests{}},
        {"the onboarding step applies the shown interests and updates them",
         [](ServicesHarness& h) {
             h.signIn();
             // Only the profile manager is given these interests. The step has to take them from
             // there, store them and send them on.
             h.profileManager_->publishInterests(interestSet({"gaming"}));
             h.services_->completeOnboardingStep();
             // completeOnboardingStep() gives no task to wait for, so the log line marks the end
             // of the write. The executor is then drained so that the remaining bookkeeping is
             // done before the checks.
             h.runUntil([&h] { return !h.serviceLines().empty(); });
             h.main().runUntilIdle();
             EXPECT_EQ(h.serviceLines(),
                       (std::vector<ServiceLine>{info("Synced pending interests to CloudKit profile")}));
         },
         stored({"gaming"}),
         false,
         false,
         {"gaming"},
         std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        ServicesHarness h;
        c.act(h);
        EXPECT_EQ(h.preferences_.interests().get(), c.storedAfter);
        EXPECT_EQ(h.profileManager_->interests(),
                  c.shownAfter.value_or(Interests(c.storedAfter.begin(), c.storedAfter.end())));
        EXPECT_EQ(h.preferences_.pendingInterestsSync().get(), c.pendingSyncAfter);
        EXPECT_EQ(h.services_->pendingInterestsOwnership().has_value(), c.ownedAfter);
        // Holds for the cases that did queue something too: an entry must be gone once it has been
        // written.
        EXPECT_EQ(h.storedPending(), Pending{});
        EXPECT_EQ(h.profileInterests(), c.profileInterestsAfter);
    }
}

// Two choices for a confirmed user while the first one's identity lookup is held back: the
// second wins, the first is never queued.
TEST(Interests, TheLaterOfTwoChoicesWinsWhenTheFirstLookupIsHeld) {
    ServicesHarness h;
    h.signIn();
    const int writesBefore = h.profileWrites();
    // The gate is closed and the next user lookup delayed before either choice is made, so the
    // test decides when that lookup may answer.
    h.gate_->setOpen(false);
    h.faults().delayNext(1, 1.0, cloud::CallKind::userRecordID);

    h.services_->applyInterestsLocally(interestSet({"anime"}));
    auto first = core::spawnOnMain([&h]() { return update(h, interestSet({"anime"})); });
    // The first update has to be waiting in its lookup before the second choice is applied.
    // Otherwise it might already have been queued, and the overlap would not be tested.
    h.runUntil([&] { return h.gate_->waitingCalls() == 1; });

    h.services_->applyInterestsLocally(interestSet({"fantasy", "sci-fi"}));
    auto second = core::spawnOnMain([&h]() { return update(h, interestSet({"fantasy", "sci-fi"})); });
    h.main().runUntilIdle();
    // With the gate closed neither update can finish, and nothing may be in the outbox while the
    // user is still unknown.
    EXPECT_FALSE(first.isDone());
    EXPECT_FALSE(second.isDone());
    EXPECT_EQ(h.storedPending(), Pending{});

    h.gate_->setOpen(true);
    EXPECT_EQ(h.finish(first), nullptr);
    EXPECT_EQ(h.finish(second), nullptr);
    EXPECT_EQ(h.profileInterests(), (Names{"fantasy", "sci-fi"}));
    // One write for two choices: "anime" never reached the profile, not even for a moment before
    // "fantasy" and "sci-fi" replaced it.
    EXPECT_EQ(h.profileWrites() - writesBefore, 1);
    EXPECT_EQ(h.serviceLines(),
              (std::vector<ServiceLine>{info("Synced pending interests to CloudKit profile")}));
    EXPECT_EQ(h.storedPending(), Pending{});
    EXPECT_FALSE(h.preferences_.pendingInterestsSync().get());
    EXPECT_FALSE(h.services_->pendingInterestsOwnership());
    EXPECT_EQ(h.preferences_.interests().get(), stored({"fantasy", "sci-fi"}));
}

TEST(Interests, ReconciliationAsATable) {
    const std::vector<ReconcileCase> cases = {
        {"nothing pending: the profile's interests replace the stored ones",
         [](ServicesHarness&) {},
         stored({"gaming"}),
         interestSet({"gaming"}),
         {"gaming"}},
        {"a local choice not yet queued is kept",
         [](ServicesHarness& h) { h.preferences_.pendingInterestsSync().set(true); },
         stored({"anime"}),
         interestSet({"anime"}),
         {"gaming"}},
        {"a profile that cannot be written keeps the stored ones",
         [](ServicesHarness& h) {
             h.container().setAccountStatus(cloud::AccountStatus::noAccount);
             // The new account status takes effect through this check, so the reconciliation meets
             // a profile it cannot write.
             h.checkAvailability();
         },
         stored({"anime"}),
         interestSet({"anime"}),
         {"gaming"}},
        {"another user confirmed keeps the stored ones",
         [](ServicesHarness& h) { h.container().setUserRecordName("_bob"); },
         stored({"anime"}),
         interestSet({"anime"}),
         {"gaming"}},
        {"interests in the outbox: they are written and then stored",
         [](ServicesHarness& h) { h.outbox_->enqueueInterests(interestSet({"nature"}), h.identity()); },
         stored({"nature"}),
         interestSet({"nature"}),
         {"nature"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        ServicesHarness h;
        h.plantProfile({}, Names{"gaming"});
        h.preferences_.interests().set(stored({"anime"}));
        h.signIn();
        // Confirms the starting point, with the profile's "gaming" loaded while "anime" is stored.
        // If the two were equal, the cases could not tell keeping from replacing.
        EXPECT_EQ(h.profileManager_->interests(), interestSet({"gaming"}));
        c.prepare(h);
        EXPECT_EQ(
            h.run([&h]() -> core::Task<void> { co_await h.services_->reconcileInterests(h.identity()); }),
            nullptr);
        EXPECT_EQ(h.preferences_.interests().get(), c.storedAfter);
        EXPECT_EQ(h.profileManager_->interests(), c.shownAfter);
        EXPECT_EQ(h.profileInterests(), c.profileInterestsAfter);
        EXPECT_EQ(h.storedPending(), Pending{});
    }
}

// A removal with a confirmed user: the wallpaper leaves the library and its removal is replayed
// into the profile record.
TEST(LibraryRemoval, AConfirmedUsersRemovalReachesTheProfile) {
    ServicesHarness h;
    // The profile lists two wallpapers but only "w1" is added to the library, so "w2" shows that
    // the removal takes out one entry and does not rewrite the list.
    h.plantProfile({"w1", "w2"});
    h.signIn();
    h.addVideo("w1");
    // Drops the lines logged during setup, as the log is compared as a whole below.
    h.clearLog();
    EXPECT_EQ(h.run([&h]() -> core::Task<void> { co_await h.services_->deleteFromLibrary("w1"); }), nullptr);
    EXPECT_EQ(h.library_->fetchMarivolt("w1"), nullptr);
    // The file name is appended without a separator, so this check relies on the assets path
    // ending in a slash.
    EXPECT_FALSE(fs::exists(h.library_->assetsUrl().path() + "w1.mov"));
    EXPECT_EQ(h.profileLibrary(), Names{"w2"});
    EXPECT_EQ(h.storedPending(), Pending{});
    // This set is for removals without an owner. One with a confirmed user goes through the outbox
    // and must leave nothing here.
    EXPECT_TRUE(h.preferences_.pendingProfileLibraryRemovalIds().get().empty());
    EXPECT_EQ(h.serviceLines(),
              (std::vector<ServiceLine>{info("Synced pending Marivolt w1 removal to CloudKit profile")}));
}

// Removals without an owner, and deletions the library refuses.
TEST(LibraryRemoval, BookkeepingAsATable) {
    struct RemovalCase {
        const char* title;
        bool signedIn = false;
        // Filled in before the deletion, to tell an id that was already pending from one the
        // deletion itself added.
        std::set<std::string> pendingBefore;
        std::optional<std::string> sessionUser; // a session naming this user instead of the current one
        std::string id;
        bool fails = false;
        std::set<std::string> pendingAfter;
    };
    const std::vector<RemovalCase> cases = {
        {"without a user the removal is remembered without an owner",
         false,
         {},
         std::nullopt,
         "w1",
         false,
         {"w1"}},
        {"a session naming another user: remembered without an owner",
         true,
         {},
         std::string("_bob"),
         "w1",
         false,
         {"w1"}},
        {"a refused deletion with a confirmed user leaves no outbox entry",
         true,
         {},
         std::nullopt,
         "missing",
         true,
         {}},
        {"a refused deletion without a user leaves no pending removal",
         false,
         {"other"},
         std::nullopt,
         "missing",
         true,
         {"other"}},
        {"a refused deletion of a removal already pending keeps it",
         false,
         {"missing"},
         std::nullopt,
         "missing",
         true,
         {"missing"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        ServicesHarness h;
        h.plantProfile({"w1"});
        if (c.signedIn)
            h.signIn();
        h.addVideo("w1");
        h.preferences_.pendingProfileLibraryRemovalIds().set(c.pendingBefore);
        std::optional<UserProfileAccountSession> session;
        if (c.sessionUser) {
            // The current session is copied and only its user name replaced, so the profile
            // manager's own session stays as it was. Without a sessionUser the optional remains
            // empty.
            session = h.profileManager_->accountSession();
            session->previouslyConfirmedUserRecordName = c.sessionUser;
        }
        const int writesBefore = h.profileWrites();
        auto error = h.run([&h, &c, session]() -> core::Task<void> {
            co_await h.services_->deleteFromLibrary(c.id, session);
        });
        if (c.fails) {
            EXPECT_NE(error, nullptr);
            // An exception_ptr can be read only by throwing it again. A null one must not be
            // rethrown, hence the inner check; the expectation above has already reported that
            // case.
            try {
                if (error)
                    std::rethrow_exception(error);
            } catch (const std::exception& e) {
                EXPECT_EQ(std::string(e.what()), "Unable to get Marivolt with id " + c.id);
            }
        } else {
            EXPECT_EQ(error, nullptr);
            EXPECT_EQ(h.library_->fetchMarivolt(c.id), nullptr);
        }
        // A refused deletion may take back only what it added itself. {"other"} stays {"other"}
        // when "missing" is refused, and a "missing" that was pending beforehand is still there
        // afterwards.
        EXPECT_EQ(h.preferences_.pendingProfileLibraryRemovalIds().get(), c.pendingAfter);
        EXPECT_EQ(h.storedPending(), Pending{});
        // The user named by the session is checked as well, as a removal that does not match the
        // signed-in user must not be queued for either of them.
        EXPECT_EQ(h.storedPending("_bob"), Pending{});
        EXPECT_EQ(h.profileWrites(), writesBefore);
        // The profile still lists "w1" even where the library has dropped it, since a removal
        // without an owner is only remembered and not sent.
        EXPECT_EQ(h.profileLibrary(), Names{"w1"});
    }
}
