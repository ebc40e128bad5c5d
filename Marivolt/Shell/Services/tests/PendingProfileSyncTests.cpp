/*
 * Replays a user's queued profile changes against a fake cloud container and checks four things:
 * the log lines, the profile writes, what stays queued and the resulting profile. The first test
 * is a table in which each row prepares a fresh harness, runs syncPendingProfileChanges once and
 * compares the outcome. The second holds a write at the harness gate so that a newer change can be
 * queued while it is in flight. The last covers pending state kept in plain preferences with no
 * owning user, which is reported but not sent.
 */
#include "AppServicesFixture.hpp"

using namespace marivolt;
using namespace marivolt::testing;
using Pending = ProfileSyncOutbox::PendingChanges;
using Wallpaper = ServicesHarness::Wallpaper;
using Thumbnail = ServicesHarness::Thumbnail;

namespace {

// Stands for the local store's own error text in an expected line.
constexpr const char* kStoreError = "<store error>";

// The message given here is the text the warning lines quote after their colon, so changing it
// means changing every expected line that ends in it.
cloud::FaultInjector::Failure quotaFailure() {
    return {Code::quotaExceeded, std::nullopt, std::string("The profile quota is used up."), {}};
}

// One replay for the signed-in user after `prepare`; what it logged, what the outbox holds
// afterwards (read back from the defaults file) and whatever else `check` looks at.
struct SyncCase {
    // Shown through SCOPED_TRACE, so a failing expectation names its row.
    const char* title;
    // Runs before the log is cleared and the write count is taken, so whatever it logs or writes
    // does not count towards the row.
    std::function<void(ServicesHarness&)> prepare;
    // The complete list in order, not a subset: an extra, missing or reordered line fails the row.
    std::vector<ServiceLine> lines;
    // Compared with the whole stored entry, in the order additions, removals, favourites,
    // interests. An empty value means that the replay cleared everything.
    Pending pendingAfter;
    // `writes` is the number of modify attempts during the replay. Failed attempts count too, so a
    // row can expect more writes than it has "Synced" lines.
    std::function<void(ServicesHarness&, int writes)> check;
};

// Additions "a1" and "a2" with their files and a removal "r1" that the profile holds.
void plantLibraryWork(ServicesHarness& h) {
    // "kept" is never queued, so it shows that a replay removes only what was asked for.
    h.plantProfile({"r1", "kept"});
    h.signIn();
    h.addVideo("a1");
    h.addVideo("a2");
    h.plantPending({{"a1", "a2"}, {"r1"}, {}, std::nullopt});
}

// Equal to what plantLibraryWork queues. A row that expects it afterwards states that the replay
// left the queue untouched.
const Pending kLibraryWork{{"a1", "a2"}, {"r1"}, {}, std::nullopt};

// For rows in which the replay must stop before its first write, or has nothing to write.
void nothingWritten(ServicesHarness&, int writes) {
    EXPECT_EQ(writes, 0);
}

} // namespace

// Covers the order of a replay as well as its outcomes: favourites come first, then additions,
// removals and interests, and one failing item does not stop those after it.
TEST(PendingProfileSync, EdgeCasesAsATable) {
    const std::vector<SyncCase> cases = {
        {"nothing pending and no local choice: no write, no line",
         [](ServicesHarness& h) { h.signIn(); },
         {},
         {},
         nothingWritten},
        {"no account: refreshProfile fails, nothing written or said",
         [](ServicesHarness& h) {
             // The work is queued while the account is still good. The status changes only
             // afterwards, and checkAvailability makes the harness take notice of it before the
             // replay starts.
             plantLibraryWork(h);
             h.container().setAccountStatus(cloud::AccountStatus::noAccount);
             h.checkAvailability();
         },
         {},
         kLibraryWork,
         nothingWritten},
        {"the user lookup fails: nothing written or said",
         [](ServicesHarness& h) {
             plantLibraryWork(h);
             // One failure is enough: the replay gives up at the failed lookup, and the queue must
             // survive for a later attempt.
             h.faults().failNext(1, Code::networkUnavailable, cloud::CallKind::userRecordID);
         },
         {},
         kLibraryWork,
         nothingWritten},
        {"another user is signed in: nothing written or said",
         [](ServicesHarness& h) {
             plantLibraryWork(h);
             // The replay is still asked for with the harness's own identity while the container
             // now answers "_bob". The queued changes must not land in the other user's profile.
             h.container().setUserRecordName("_bob");
         },
         {},
         kLibraryWork,
         [](ServicesHarness& h, int writes) {
             EXPECT_EQ(writes, 0);
             // "r1" is still there although its removal is queued, and neither "a1" nor "a2" has
             // arrived.
             EXPECT_EQ(h.profileLibrary(), (Names{"r1", "kept"}));
         }},
        {"additions whose wallpaper left the library or lacks its content or thumbnail leave silently",
         [](ServicesHarness& h) {
             h.signIn();
             // Each entry fails for one reason: this one has no content, the next has content but
             // no thumbnail, and the scene has a thumbnail but no content. "gone" is queued below
             // without ever being added to the library.
             h.addWallpaper({"no-asset", std::nullopt, false, Thumbnail::heic, 1});
             h.addWallpaper({"no-thumbnail", std::nullopt, true, Thumbnail::none, 1});
             h.addWallpaper({"scene-no-package", std::string("shader"), false, Thumbnail::heic, 1});
             // All four leave the queue with neither a line nor a write, since the expected lines
             // and the expected entry are both empty.
             h.plantPending({{"gone", "no-asset", "no-thumbnail", "scene-no-package"}, {}, {}, std::nullopt});
         },
         {},
         {},
         [](ServicesHarness& h, int writes) {
             EXPECT_EQ(writes, 0);
             EXPECT_TRUE(h.profileLibrary().empty());
         }},
        {"additions with content and either thumbnail are written; a local scene is completed unwritten",
         [](ServicesHarness& h) {
             h.signIn();
             h.addWallpaper({"future-1", std::string("hologram"), true, Thumbnail::heic,
                             1}); // a kind this build does not know
             // The one scene in this row. It gets a "Synced" line and leaves the queue like the
             // others, yet is not written to the profile.
             h.addWallpaper({"scene-s", std::string("shader"), true, Thumbnail::jpg, 3});
             h.addWallpaper({"v-empty-type", std::string(""), true, Thumbnail::heic, 1});
             h.addVideo("v-heic");
             h.addWallpaper({"v-jpg", std::string("video"), true, Thumbnail::jpg, 1});
             h.plantPending(
                 {{"future-1", "scene-s", "v-empty-type", "v-heic", "v-jpg"}, {}, {}, std::nullopt});
         },
         {info("Synced pending Marivolt future-1 addition to CloudKit profile"),
          info("Synced pending Marivolt scene-s addition to CloudKit profile"),
          info("Synced pending Marivolt v-empty-type addition to CloudKit profile"),
          info("Synced pending Marivolt v-heic addition to CloudKit profile"),
          info("Synced pending Marivolt v-jpg addition to CloudKit profile")},
         {},
         [](ServicesHarness& h, int writes) {
             // Five lines but four writes: "scene-s" accounts for the difference and is missing
             // from the profile library below.
             EXPECT_EQ(writes, 4);
             EXPECT_EQ(h.profileLibrary(), (Names{"future-1", "v-empty-type", "v-heic", "v-jpg"}));
         }},
        {"a removal of a wallpaper back in the library is dropped; the others are written",
         [](ServicesHarness& h) {
             h.plantProfile({"back", "r1", "r2"});
             h.signIn();
             // "back" is in the local library again, so its queued removal is out of date and is
             // dropped without a line. "r1" is not in the library, so its removal goes through.
             // "r2" was never queued and stays.
             h.addVideo("back");
             h.plantPending({{}, {"back", "r1"}, {}, std::nullopt});
         },
         {info("Synced pending Marivolt r1 removal to CloudKit profile")},
         {},
         [](ServicesHarness& h, int writes) {
             EXPECT_EQ(writes, 1);
             EXPECT_EQ(h.profileLibrary(), (Names{"back", "r2"}));
         }},
        {"an unreadable local store defers every library item; favourites and interests are still written",
         [](ServicesHarness& h) {
             h.plantProfile({"r1"});
             h.signIn();
             h.addVideo("a1");
             h.plantPending({{"a1"}, {"r1"}, {{"f1", true}}, Names{"nature"}});
             // Comes last because addVideo above still needs a working store.
             h.makeStoreUnreadable();
         },
         {info("Synced pending favorite state for Marivolt f1"),
          warning("Deferred pending Marivolt a1 addition because the local library could not be read: " +
                  std::string(kStoreError)),
          warning("Deferred pending Marivolt r1 removal because the local library could not be read: " +
                  std::string(kStoreError)),
          info("Synced pending interests to CloudKit profile")},
         {{"a1"}, {"r1"}, {}, std::nullopt},
         [](ServicesHarness& h, int writes) {
             // The favourite and the interests. Whether a library item should still be added or
             // removed depends on the local library, so "a1" and "r1" wait while these two go
             // ahead.
             EXPECT_EQ(writes, 2);
             EXPECT_EQ(h.profileFavorites(), Names{"f1"});
             EXPECT_EQ(h.profileInterests(), Names{"nature"});
             EXPECT_EQ(h.profileLibrary(), Names{"r1"});
             // The written interests also become the device's own, because no newer local choice
             // is marked as waiting.
             EXPECT_EQ(h.preferences_.interests().get(),
                       (RawValueSet<MarivoltInterest>{MarivoltInterest::nature}));
         }},
        {"a failing addition: the next addition, the removal and the interests are still written",
         [](ServicesHarness& h) {
             plantLibraryWork(h);
             // Joins the queued library work, so one replay has additions, a removal and interests
             // to get through.
             h.outbox_->enqueueInterests(interestSet({"cute"}), h.identity());
             // The single failure hits the first modify call, which is the one for "a1".
             h.faults().failNext(1, quotaFailure(), cloud::CallKind::modify);
         },
         {warning("Failed to sync pending Marivolt a1 addition: The profile quota is used up."),
          info("Synced pending Marivolt a2 addition to CloudKit profile"),
          info("Synced pending Marivolt r1 removal to CloudKit profile"),
          info("Synced pending interests to CloudKit profile")},
         {{"a1"}, {}, {}, std::nullopt},
         [](ServicesHarness& h, int writes) {
             // The failed attempt for "a1", then "a2", "r1" and the interests.
             EXPECT_EQ(writes, 4);
             EXPECT_EQ(h.profileLibrary(), (Names{"kept", "a2"}));
             EXPECT_EQ(h.profileInterests(), Names{"cute"});
         }},
        {"a failing favourite: the next favourite and the removal are still written",
         [](ServicesHarness& h) {
             plantLibraryWork(h);
             // Replaces the queue planted by the line above: "a1" and "a2" stay in the local
             // library but are no longer queued, so no lines about them are expected.
             h.plantPending({{}, {"r1"}, {{"f1", true}, {"f2", true}}, std::nullopt});
             h.faults().failNext(1, quotaFailure(), cloud::CallKind::modify);
         },
         {warning("Failed to sync pending favorite state for Marivolt f1: The profile quota is used up."),
          info("Synced pending favorite state for Marivolt f2"),
          info("Synced pending Marivolt r1 removal to CloudKit profile")},
         // The profile manager keeps the failed favourite pending.
         {{}, {}, {{"f1", true}}, std::nullopt},
         [](ServicesHarness& h, int writes) {
             // The failed attempt for "f1", then "f2" and the removal of "r1".
             EXPECT_EQ(writes, 3);
             EXPECT_EQ(h.profileFavorites(), Names{"f2"});
             EXPECT_EQ(h.profileLibrary(), Names{"kept"});
         }},
        {"a failing removal and interests write stay pending",
         [](ServicesHarness& h) {
             h.plantProfile({"r1"});
             h.signIn();
             h.plantPending({{}, {"r1"}, {}, Names{"anime"}});
             // Two failures for two writes, the removal and then the interests, so nothing
             // succeeds and the entry must be the same afterwards.
             h.faults().failNext(2, quotaFailure(), cloud::CallKind::modify);
         },
         {warning("Failed to sync pending Marivolt r1 removal: The profile quota is used up."),
          warning("Failed to sync pending interests: The profile quota is used up.")},
         {{}, {"r1"}, {}, Names{"anime"}},
         [](ServicesHarness& h, int writes) {
             EXPECT_EQ(writes, 2);
             EXPECT_EQ(h.profileLibrary(), Names{"r1"});
         }},
        {"pending interests naming no interest: the set written lacks it and the entry is cleared",
         [](ServicesHarness& h) {
             h.signIn();
             // "sparkles" matches no known interest. It is left out of the written set and must
             // not keep the entry queued, or every later replay would write it again.
             h.plantPending({{}, {}, {}, Names{"nature", "sparkles"}});
         },
         {info("Synced pending interests to CloudKit profile")},
         {},
         [](ServicesHarness& h, int writes) {
             EXPECT_EQ(writes, 1);
             EXPECT_EQ(h.profileInterests(), Names{"nature"});
             EXPECT_EQ(h.preferences_.interests().get(),
                       (RawValueSet<MarivoltInterest>{MarivoltInterest::nature}));
         }},
        {"a local choice not yet queued: stored interests stay and are shown after the write",
         [](ServicesHarness& h) {
             h.signIn();
             h.preferences_.interests().set({MarivoltInterest::anime});
             // Marks "anime" as a choice made on this device that has not been queued yet. Without
             // the flag the replay would overwrite it with "nature", as the row above shows for
             // stored interests.
             h.preferences_.pendingInterestsSync().set(true);
             h.plantPending({{}, {}, {}, Names{"nature"}});
         },
         {info("Synced pending interests to CloudKit profile")},
         {},
         [](ServicesHarness& h, int writes) {
             EXPECT_EQ(writes, 1);
             EXPECT_EQ(h.profileInterests(), Names{"nature"});
             EXPECT_EQ(h.preferences_.interests().get(),
                       (RawValueSet<MarivoltInterest>{MarivoltInterest::anime}));
             // The profile now holds "nature", but the user goes on seeing the newer local choice.
             EXPECT_EQ(h.profileManager_->interests(), interestSet({"anime"}));
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        ServicesHarness h;
        c.prepare(h);
        // A copy, because the table is const and the store's error text is known only once this
        // row's harness exists.
        auto lines = c.lines;
        for (auto& line : lines) {
            if (const auto at = line.text.find(kStoreError); at != std::string::npos)
                line.text.replace(at, std::string(kStoreError).size(), h.storeReadFailure());
        }
        // Must follow prepare: signing in and planting may log lines of their own.
        h.clearLog();
        const int writesBefore = h.profileWrites();
        auto error = h.run(
            [&h]() -> core::Task<void> { co_await h.services_->syncPendingProfileChanges(h.identity()); });
        // Holds for the failing rows too: a replay reports failed items through the log and the
        // queue, not by throwing.
        EXPECT_EQ(error, nullptr);
        EXPECT_EQ(h.serviceLines(), lines);
        EXPECT_EQ(h.storedPending(), c.pendingAfter);
        c.check(h, h.profileWrites() - writesBefore);
    }
}

// Interests queued again while their write is held stay pending for the next replay.
TEST(PendingProfileSync, InterestsQueuedDuringTheirWriteStayPending) {
    // Guards against a finished write clearing a newer value: the entry may be cleared only if it
    // still holds what was written.
    ServicesHarness h;
    h.signIn();
    h.outbox_->enqueueInterests(interestSet({"cute"}), h.identity());
    h.gate_->setOpen(false);
    // The delay makes the write wait at the closed gate, which keeps it in flight for as long as
    // the test needs.
    h.faults().delayNext(1, 1.0, cloud::CallKind::modify);
    auto replay = core::spawnOnMain(
        [&h]() -> core::Task<void> { co_await h.services_->syncPendingProfileChanges(h.identity()); });
    // From here the write carrying "cute" has been sent and has not been answered.
    h.runUntil([&] { return h.gate_->waitingCalls() == 1; });
    h.outbox_->enqueueInterests(interestSet({"gaming"}), h.identity());
    h.gate_->setOpen(true);
    EXPECT_EQ(h.finish(replay), nullptr);
    EXPECT_EQ(h.profileInterests(), Names{"cute"});
    // "cute" reached the profile, while "gaming", queued during the write, is still waiting.
    EXPECT_EQ(h.storedPending().interests, Names{"gaming"});
    EXPECT_EQ(h.serviceLines(),
              (std::vector<ServiceLine>{info("Synced pending interests to CloudKit profile")}));
}

// State without an owner is logged on every quarantine and never shrinks or reaches a profile.
TEST(PendingProfileSync, LegacyStateIsQuarantinedEveryTimeAndKept) {
    ServicesHarness h;
    h.signIn();
    // These preferences carry no user name, so nothing tells whose profile they belong to.
    h.preferences_.pendingProfileLibraryRemovalIds().set({"old-1", "old-2"});
    h.preferences_.interests().set({MarivoltInterest::cute});
    h.preferences_.pendingInterestsSync().set(true);
    h.clearLog();
    const int writesBefore = h.profileWrites();
    h.services_->quarantineLegacyPendingProfileState();
    // The second call must give the same two lines again, which it can only do if the first left
    // the state in place.
    h.services_->quarantineLegacyPendingProfileState();
    const auto quarantined = info("Quarantined legacy profile removals with no iCloud owner");
    const auto kept = info("Kept legacy pending interests as device-local state");
    EXPECT_EQ(h.serviceLines(), (std::vector<ServiceLine>{quarantined, kept, quarantined, kept}));
    EXPECT_EQ(h.preferences_.pendingProfileLibraryRemovalIds().get(),
              (std::set<std::string>{"old-1", "old-2"}));
    EXPECT_TRUE(h.preferences_.pendingInterestsSync().get());
    EXPECT_EQ(h.profileManager_->interests(), interestSet({"cute"}));
    // The state was not moved into the outbox either, from where a later replay would send it.
    EXPECT_EQ(h.storedPending(), Pending{});
    EXPECT_EQ(h.profileWrites(), writesBefore);

    // Nothing to quarantine: nothing said.
    h.preferences_.pendingProfileLibraryRemovalIds().set({});
    // The interests themselves stay set to "cute". Clearing the flag alone silences the second
    // line.
    h.preferences_.pendingInterestsSync().set(false);
    h.clearLog();
    h.services_->quarantineLegacyPendingProfileState();
    EXPECT_TRUE(h.serviceLines().empty());
}
