// The container's creation order and start-up tasks, the iCloud user bootstrap, the default
// wallpaper's seeding and first playback, the corrupt-store notice and the product set-up.
#include "AppServicesFixture.hpp"

#include "Marivolt/Library/BundledDefaultMarivoltSeeder.hpp"
#include "PelwarnFoundation/Analytics/Analytics.hpp"
#include "Platform/foundation/Process.hpp"

#include <cstdlib>
#include <future>
#include <thread>

using namespace marivolt;
using namespace marivolt::testing;

namespace {

// The identifier serves both as the library key and as the CloudKit record name in the tests
// below.
constexpr const char* kDefault = Library::defaultMarivoltIdentifier;

// Matches a part of the message, so callers can leave out variable endings such as an error's
// description.
bool logged(ServicesHarness& h, const std::string& text) {
    for (const auto& entry : h.sink_->entries())
        if (entry.message.find(text) != std::string::npos)
            return true;
    return false;
}

// Counts entries, not occurrences: a message that contains the text twice counts once.
int loggedCount(ServicesHarness& h, const std::string& text) {
    int count = 0;
    for (const auto& entry : h.sink_->entries())
        if (entry.message.find(text) != std::string::npos)
            ++count;
    return count;
}

// Runs the main executor until `done` or a few seconds have passed.
bool settle(ServicesHarness&, const std::function<bool()>& done) {
    // Returns whether the condition came true, so callers that depend on it wrap the call in
    // EXPECT_TRUE. The bound turns a hang into a failure.
    return ServicesHarness::main().runUntil(done, std::chrono::seconds(10));
}

// Compared with the makers' record as a whole, so a manager made twice, skipped or made out of
// turn fails the test. An entry that names another one in its parentheses stands after it, as the
// catalog manager does after the library, the profile manager and the outbox.
const std::vector<std::string> kCreationOrder = {
    "submissionService",
    "dataStore",
    "profileSyncOutbox",
    "profileManager(outbox)",
    "library(store)",
    "catalogManager(library, profile, outbox)",
    "router",
    "clientManager(library, player)",
    "wallpaperPathController(player, bundle)",
    "onboardingManager(onboardingCompleted, effects)",
    "playlistManager",
};

// Reads the configuration back from disk, so the assertions cover what was saved and not just what
// the player manager holds in memory.
PlayerConfiguration storedConfiguration(ServicesHarness& h) {
    // A second store over the same suite file, as the agent reads it.
    foundation::UserDefaults reread("group.com.pelwarn.marivolt.tests", h.folder_.path() / "group.plist");
    return PlaybackStore(reread).configuration();
}

} // namespace

// ---- Creation -----------------------------------------------------------------------------------

TEST(Startup, CreationMakesEachManagerOnceInOrderAndDefersBothTasks) {
    ServicesHarness h;
    // Set before the creation because the onboarding manager takes its initial interests from here
    // while it is being made.
    h.preferences_.interests().set(RawValueSet<MarivoltInterest>{*MarivoltInterest::fromRawValue("anime")});
    h.plantProfile();
    h.clearLog();
    h.create();

    // Checked before the main executor gets a turn, so it sees only what the creation itself did.
    EXPECT_EQ(h.made_, kCreationOrder);
    // Nothing of either task has run yet.
    EXPECT_FALSE(h.library_->fetchMarivolt(kDefault));
    // The two start-up tasks are queued on the main executor and cannot begin until the test runs
    // it, which settle does below.
    EXPECT_FALSE(logged(h, "AppServices: Waiting for CloudKit availability check..."));
    EXPECT_EQ(h.onboarding_->initialInterests(), interestSet({"anime"}));
    EXPECT_EQ(h.services_->onboardingManager(), h.onboarding_);
    // The creation must have installed this hook; without it a change of iCloud account would not
    // reach the container.
    EXPECT_TRUE(h.profileManager_->onAccountChange());

    // The published user id marks the end of the bootstrap task; the entity in the store marks the
    // end of the seeding.
    EXPECT_TRUE(settle(h, [&] { return h.feedback_.userId() == std::optional<std::string>(kUser); }));
    // Waited for with a bound: the test does not depend on the seeding ending within the bootstrap.
    EXPECT_TRUE(settle(h, [&] { return static_cast<bool>(h.library_->fetchMarivolt(kDefault)); }));
    EXPECT_TRUE(logged(h, "AppServices: Waiting for CloudKit availability check..."));
    // Checked again after both tasks have run: they must use the existing managers and not cause
    // any to be made anew.
    EXPECT_EQ(h.made_, kCreationOrder);
}

// The first use may come from any thread, but the managers are made on the main executor. The test
// lets a worker and the main thread both ask early and expects one container from one round of
// creation.
TEST(Startup, SharedIsOneContainerFromTwoFirstUses) {
    ServicesHarness h;
    auto env = h.environment();
    env.makers = h.makers();
    // Must come before the first call of shared(), which builds the container from this
    // environment.
    AppServices::setSharedEnvironmentForTesting(env);

    const AppServices* fromThread = nullptr;
    std::thread other([&] { fromThread = AppServices::shared().get(); });
    // The other thread's call is made here, on the main executor.
    settle(h, [&] { return !h.made_.empty(); });
    const AppServices* fromMain = AppServices::shared().get();
    // The join also makes it sound to read `fromThread`, which the other thread writes without a
    // lock.
    other.join();
    EXPECT_EQ(fromThread, fromMain);
    EXPECT_EQ(AppServices::shared().get(), fromMain);
    EXPECT_EQ(h.made_, kCreationOrder);

    // Once made, a call from another thread does not need the main thread: here the main thread
    // waits for that thread without running its executor, as a caller joining a worker does.
    std::promise<const AppServices*> later;
    auto answered = later.get_future();
    std::thread worker([&] { later.set_value(AppServices::shared().get()); });
    // Blocks the main thread without running its executor. If shared() still hopped to the main
    // thread once the container exists, this wait would time out.
    const bool returned = answered.wait_for(std::chrono::seconds(2)) == std::future_status::ready;
    if (!returned)  // free the worker before failing, or the join below would never end
        ServicesHarness::main().runUntil([&] {
            return answered.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
        }, std::chrono::seconds(5));
    worker.join();
    EXPECT_TRUE(returned) << "a call from another thread waited for the main thread";
    EXPECT_EQ(answered.get(), fromMain);
    // The condition is never true, so this just runs the main executor for 200 ms. Work deferred
    // by the creation gets its turn while the harness still exists.
    ServicesHarness::main().runUntil([] { return false; }, std::chrono::milliseconds(200));
}

// ---- iCloud user bootstrap ----------------------------------------------------------------------

namespace {

// One bootstrap on a fresh harness. `returned` is both the expected result and the expected
// published id, so an empty value means that nothing may stay published.
struct BootstrapCase {
    const char* title;
    std::function<void(ServicesHarness&)> prepare;
    std::optional<std::string> returned;
    // Each text must be logged exactly once. Other messages are allowed.
    std::vector<std::string> warnings; // texts that must be logged
    // Checked only when true. A false value makes no claim about which interests are shown.
    bool localInterestsShown = false;
};

// Runs one bootstrap to its end and gives the record name, or nothing when no user was confirmed.
// The bootstrap must not throw: its failures show up as an empty result and a log line.
std::optional<std::string> bootstrap(ServicesHarness& h) {
    std::optional<cloud::RecordID> result;
    // Capturing by reference is sound here because run returns only after the coroutine has
    // finished, while `result` is still alive.
    auto error = h.run([&]() -> core::Task<void> {
        auto task = h.services_->loadAndReplayCurrentCloudKitUser();
        result = co_await std::move(task);
    });
    EXPECT_EQ(error, nullptr);
    if (!result)
        return std::nullopt;
    return result->recordName;
}

} // namespace

// A successful bootstrap confirms the user more than once. The test first measures how many
// lookups a success takes, so that the last row can switch users at exactly the final one without
// fixing the number in the test.
TEST(Bootstrap, OutcomesOverTheCloudStandIn) {
    // The last user lookup of a successful bootstrap is its second confirmation.
    int lookupsOfASuccess = 0;
    {
        ServicesHarness h;
        h.plantProfile();
        // Taken after the profile is planted, so lookups made by the set-up are left out. The last
        // row takes its own starting count at the same point.
        const int before = h.faults().callCount(cloud::CallKind::userRecordID);
        bootstrap(h);
        lookupsOfASuccess = h.faults().callCount(cloud::CallKind::userRecordID) - before;
    }
    // With a single lookup the last row would switch users at the first confirmation and would not
    // test the second.
    ASSERT_GT(lookupsOfASuccess, 1);

    const std::vector<BootstrapCase> cases = {
        {"signed in: the record name is published",
         [](ServicesHarness& h) { h.plantProfile(); },
         kUser,
         {},
         false},
        {"no account: local interests, nothing published",
         [](ServicesHarness& h) {
             h.container().setAccountStatus(cloud::AccountStatus::noAccount);
             h.checkAvailability();
         },
         std::nullopt,
         {"AppServices: CloudKit not available, skipping user data load"},
         true},
        {"the user lookup fails: local interests, nothing published",
         [](ServicesHarness& h) {
             h.faults().failNext(1, Code::networkFailure, cloud::CallKind::userRecordID);
         },
         std::nullopt,
         {"AppServices: Failed to confirm the active iCloud identity: "},
         true},
        {"the profile load fails: the replay goes on and the user is published",
         [](ServicesHarness& h) {
             h.plantProfile();
             // Only a fetch fails; the user lookups succeed. A profile that cannot be loaded is
             // therefore no reason to withhold the user id.
             h.faults().failNext(1, Code::networkFailure, cloud::CallKind::fetch);
         },
         kUser,
         {"AppServices: Failed to load profile: "},
         false},
        {"another user at the second confirmation: nothing published",
         [lookupsOfASuccess](ServicesHarness& h) {
             h.plantProfile();
             const int first = h.faults().callCount(cloud::CallKind::userRecordID);
             // Runs as calls pass the gate. If a success takes two lookups, the first pass leaves
             // the user alone and the second, when the count has risen by two, switches to
             // "_otherUser".
             h.gate_->onPass = [&h, first, lookupsOfASuccess] {
                 if (h.faults().callCount(cloud::CallKind::userRecordID) - first == lookupsOfASuccess)
                     h.container().setUserRecordName("_otherUser");
             };
             h.faults().setLatency(0.001);
         },
         std::nullopt,
         {"AppServices: iCloud account changed during bootstrap; external identity was not published"},
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        ServicesHarness h;
        h.preferences_.interests().set(
            RawValueSet<MarivoltInterest>{*MarivoltInterest::fromRawValue("cute")});
        // An id left from earlier. The rows that publish nobody expect it to be gone, so a
        // bootstrap that merely does nothing would fail them.
        h.feedback_.setUserId("stale");
        c.prepare(h);
        h.clearLog();
        const auto returned = bootstrap(h);
        // The latency was needed only for the bootstrap; it is switched off before the results are
        // read.
        h.faults().setLatency(0);
        EXPECT_EQ(returned, c.returned);
        // The feedback board, the analytics and the stored defaults must all agree with the
        // returned value, whether that is a name or nothing.
        EXPECT_EQ(h.feedback_.userId(), c.returned);
        EXPECT_EQ(pelwarn::Analytics::userId(), c.returned);
        EXPECT_EQ(h.defaults_.string("analyticsLastUserId"), c.returned);
        for (const auto& text : c.warnings)
            EXPECT_EQ(loggedCount(h, text), 1) << text;
        if (c.localInterestsShown) {
            EXPECT_EQ(h.profileManager_->interests(), interestSet({"cute"}));
        }
    }
}

// The first bootstrap is overtaken while its user lookup is still unanswered. It must neither
// publish a user nor log a failure, and the one that replaces it publishes the new user.
TEST(Bootstrap, AnAccountChangeDuringTheFirstBootstrapStartsASecondThatPublishesTheNewUser) {
    ServicesHarness h({.observesAccountChanges = true});
    h.plantProfile();
    // The first bootstrap's user lookup is held at the gate.
    h.gate_->setOpen(false);
    // The delay sends the lookup to the closed gate, where it stays until the test opens it.
    h.faults().delayNext(1, 0.001, cloud::CallKind::userRecordID);
    h.clearLog();
    h.create();
    // Makes sure that the first bootstrap is really in the middle of its lookup before the account
    // changes.
    h.runUntil([&] { return h.gate_->waitingCalls() == 1; });
    EXPECT_EQ(h.services_->cloudUserBootstrapGate().generation, 1u);

    // The test signs another user in; the profile manager hears the change.
    h.container().setUserRecordName("_secondUser");
    // The held lookup is answered only now, after the user has changed.
    h.gate_->setOpen(true);
    EXPECT_TRUE(settle(h, [&] { return h.feedback_.userId() == std::optional<std::string>("_secondUser"); }));
    EXPECT_EQ(pelwarn::Analytics::userId(), std::optional<std::string>("_secondUser"));
    // The generation goes from 1 to 3 while the reload is logged once, so it advances twice over
    // this one change.
    EXPECT_EQ(h.services_->cloudUserBootstrapGate().generation, 3u);
    EXPECT_EQ(loggedCount(h, "AppServices: iCloud account changed; reloading profile state"), 1);
    // The overtaken bootstrap ended quietly.
    EXPECT_EQ(loggedCount(h, "AppServices: Failed to confirm the active iCloud identity"), 0);
    EXPECT_EQ(loggedCount(h, "external identity was not published"), 0);
}

// ---- Default wallpaper --------------------------------------------------------------------------

namespace {

// Turns the URL text stored in a queue item into a path. The text must be a valid URL, since the
// parse result is dereferenced unchecked.
fs::path filePath(const std::string& url) {
    return fs::path(foundation::URL::parse(url)->path());
}

// Seeds without creating the container's start-up tasks and runs the main executor until it is
// idle, so callers can look at the store and the configuration straight away.
void seed(ServicesHarness& h) {
    h.services_->seedBundledDefaultMarivoltLocally();
    ServicesHarness::main().runUntilIdle();
}

} // namespace

// What waits for the seeding runs once the entity is in the store.
TEST(DefaultWallpaper, AFreshInstallationSeedsAndPlaysTheDefaultWallpaperMirrored) {
    ServicesHarness h;
    h.create();
    bool ranAfterSeeding = false, entityWasThere = false;
    // Registered before the main executor has run, so the seeding cannot have finished yet and the
    // callback has to wait.
    h.services_->afterDefaultMarivoltSeeding([&] {
        ranAfterSeeding = true;
        // Looked up inside the callback. A check made after the test has settled would pass even
        // if the callback had run too early.
        entityWasThere = static_cast<bool>(h.library_->fetchMarivolt(kDefault));
    });
    EXPECT_TRUE(
        settle(h, [&] { return logged(h, "Started bundled default Marivolt in mirrored playback"); }));
    EXPECT_TRUE(settle(h, [&] { return ranAfterSeeding; }));
    EXPECT_TRUE(entityWasThere);
    EXPECT_FALSE(h.services_->isAwaitingDefaultMarivoltSeeding());

    auto entry = h.library_->fetchMarivolt(kDefault);
    ASSERT_TRUE(entry);
    // The wallpaper needs its content and all four images on disk; an entity without them would
    // appear in the library but could not be shown.
    for (const auto& url : {h.library_->assetURL(*entry), h.library_->thumbnailURL(kDefault),
                            h.library_->largeThumbnailURL(kDefault), h.library_->previewURL(kDefault),
                            h.library_->largePreviewURL(kDefault)})
        EXPECT_TRUE(fs::is_regular_file(fs::path(url.path()))) << url.path();

    // Read from the saved file, then compared with the player manager at the end, so the two
    // cannot drift apart unnoticed.
    const auto stored = storedConfiguration(h);
    EXPECT_EQ(stored.playbackState, PlaybackState::playing);
    EXPECT_EQ(stored.mode, DisplayMode::mirrored);
    // An assertion, because the lines below index the first item.
    ASSERT_EQ(stored.mirrored.items.size(), 1u);
    EXPECT_EQ(stored.mirrored.items[0].marivoltId, kDefault);
    EXPECT_EQ(stored.mirrored.index, 0);
    EXPECT_FALSE(stored.mirrored.sourcePlaylistId);
    EXPECT_TRUE(fs::is_regular_file(filePath(stored.mirrored.items[0].url)));
    EXPECT_EQ(h.playerManager_->configuration.get().mirrored, stored.mirrored);
}

// Seeding and starting are separate decisions. The wallpaper may be put into the library and yet
// not started, because something playable is already configured.
TEST(DefaultWallpaper, WhatIsAlreadyConfiguredDecidesWhetherItStarts) {
    struct Case {
        const char* title;
        std::function<void(ServicesHarness&)> prepare;
        // Whether the default ends up as the only mirrored item and is playing.
        bool started;
        // Whether the default's entity is in the library afterwards. Only an earlier removal by
        // the user prevents it.
        bool seeded;
    };
    // Dereferences the item, so the wallpaper must already have been added to the library.
    auto itemOf = [](ServicesHarness& h, const std::string& id) { return *h.library_->playlistItem(id); };
    const std::vector<Case> cases = {
        {"the user removed it: neither seeded nor played",
         [](ServicesHarness& h) { BundledDefaultMarivoltSeeder::recordRemoval(&h.preferences_); }, false,
         false},
        {"a display's queue plays a library wallpaper while the mirrored queue is empty",
         [itemOf](ServicesHarness& h) {
             h.addVideo("A");
             auto configuration = h.playerManager_->configuration.get();
             // In this mode each display has its own queue. Looking at the empty mirrored queue
             // alone would wrongly suggest that nothing is configured.
             configuration.mode = DisplayMode::individual;
             PlayerQueue queue;
             queue.items = {itemOf(h, "A")};
             configuration.individual[foundation::UUID()] = queue;
             h.playerManager_->commit(configuration);
         },
         false, true},
        {"the configured wallpaper's file was deleted: the default replaces the mirrored queue",
         [itemOf](ServicesHarness& h) {
             h.addVideo("A");
             auto configuration = h.playerManager_->configuration.get();
             configuration.mirrored.items = {itemOf(h, "A")};
             h.playerManager_->commit(configuration);
             // Leaves the entity and the queue item in place and takes away only the file. A
             // configured item counts only if it can still be played.
             fs::remove(filePath(itemOf(h, "A").url));
         },
         true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        ServicesHarness h;
        c.prepare(h);
        seed(h);
        EXPECT_EQ(static_cast<bool>(h.library_->fetchMarivolt(kDefault)), c.seeded);
        const auto stored = storedConfiguration(h);
        // All three conditions are needed: a default that is queued but not playing, or queued
        // next to other items, does not count as started.
        const bool playsDefault = stored.mirrored.items.size() == 1 &&
                                  stored.mirrored.items[0].marivoltId == kDefault &&
                                  stored.playbackState == PlaybackState::playing;
        EXPECT_EQ(playsDefault, c.started);
    }
}

// The major version is the first non-empty part between dots, read as a whole number, or 0 when it
// is not one. So ".4" gives 4, "+3.1" gives 3 and "3a.1" gives 0.
TEST(DefaultWallpaper, MajorVersionAndTheChecksumRule) {
    const std::vector<std::pair<std::string, std::int64_t>> versions = {{"", 0},     {"abc", 0},  {"2.9", 2},
                                                                        {"+3.1", 3}, {"-1", -1},  {"3..1", 3},
                                                                        {".4", 4},   {"3a.1", 0}, {"--3", 0}};
    for (const auto& [text, major] : versions)
        EXPECT_EQ(AppServices::majorVersion(text), major) << '"' << text << '"';

    // At major version 3 a missing or empty checksum makes the item unplayable. "2.9" and "abc",
    // which read as 2 and 0, are accepted without one.
    ServicesHarness h;
    h.addVideo("A");
    auto item = *h.library_->playlistItem("A");
    struct Case {
        std::string appVersion;
        std::optional<std::string> checksum;
        bool playable;
    };
    for (const auto& c : std::vector<Case>{{"3.0", "", false},
                                           {"3.0", std::nullopt, false},
                                           {"3.0", "abc", true},
                                           {"2.9", "", true},
                                           {"abc", std::nullopt, true}}) {
        // Only the version and the checksum change between rows; the id and the file stay those of
        // "A", so they cannot be the cause of a refusal.
        item.appVersion = c.appVersion;
        item.checksum = c.checksum;
        EXPECT_EQ(h.services_->isPlayableLibraryItem(item), c.playable) << c.appVersion;
    }
    // Copies the item as the last row left it, which was playable. The unknown id is then the only
    // reason for the refusal.
    auto unknown = item;
    unknown.marivoltId.assign(1, 'B'); // GCC 12 sees a false overlap in assigning a literal here
    EXPECT_FALSE(h.services_->isPlayableLibraryItem(unknown));
}

// The default joins the profile only if the cloud has a record for it. A missing record and a
// failed lookup both leave the profile alone, but they are logged differently so that they can be
// told apart.
TEST(DefaultWallpaper, TheProfileGetsTheDefaultWhenItsRecordExists) {
    struct Case {
        const char* title;
        std::function<void(ServicesHarness&)> prepare;
        bool added;
        // May be just the start of a message. The row for a removed wallpaper uses a short text
        // with a count of 0, which rules out every line that contains it.
        std::string line;
        int lines = 1; // how often the line is logged
    };
    // The default catalog holds the default wallpaper's record; an environment without it is the
    // catalog whose service leaves the record out.
    const std::vector<Case> cases = {
        {"the record exists", [](ServicesHarness&) {}, true,
         "Ensured default Marivolt exists in CloudKit profile library", 1},
        {"no such record here (code 11)",
         [](ServicesHarness& h) { h.faults().dropRecord(cloud::RecordID(kDefault)); }, false,
         "Skipping default Marivolt profile seed because record does not exist in this CloudKit environment",
         1},
        {"the user removed it: nothing is asked",
         [](ServicesHarness& h) { BundledDefaultMarivoltSeeder::recordRemoval(&h.preferences_); }, false,
         "default Marivolt", 0},
        {"the lookup fails",
         [](ServicesHarness& h) { h.faults().failRecord(cloud::RecordID(kDefault), Code::networkFailure); },
         false, "Skipping default Marivolt profile seed because record lookup failed: ", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        ServicesHarness h;
        h.plantProfile();
        h.signIn();
        c.prepare(h);
        // Planting the profile and signing in come first, so only lines from the seeding are
        // counted.
        h.clearLog();
        h.run([&]() -> core::Task<void> {
            auto task = h.services_->seedDefaultMarivoltInProfile(ServicesHarness::identity());
            co_await std::move(task);
        });
        const auto library = h.profileLibrary();
        // Looks for the default alone; whatever else the planted profile holds does not matter.
        EXPECT_EQ(std::find(library.begin(), library.end(), kDefault) != library.end(), c.added);
        EXPECT_EQ(loggedCount(h, c.line), c.lines);
    }
}

// A service may answer without mentioning the record at all, which is not an error in itself. The
// lookup has to turn that silence into the same error as an explicit "not found".
TEST(DefaultWallpaper, ARecordTheServiceLeavesOutIsNotFound) {
    ServicesHarness h; // the default catalog holds the record
    h.faults().dropRecord(cloud::RecordID(kDefault));
    auto error = h.run([&]() -> core::Task<void> {
        auto task = AppServices::record(h.database(), cloud::RecordID(kDefault));
        // The record is discarded; only the error handed back by run is of interest.
        co_await std::move(task);
    });
    ASSERT_TRUE(error);
    try {
        // Thrown again to get at its type. An exception other than cloud::Error would escape the
        // catch below and fail the test.
        std::rethrow_exception(error);
    } catch (const cloud::Error& failure) {
        EXPECT_EQ(failure.code(), Code::unknownItem);
    }
}

// ---- A damaged store ----------------------------------------------------------------------------

TEST(Startup, ADamagedStoreIsToldOnceAndTheDefaultIsSeededIntoTheNewOne) {
    ServicesHarness h({.corruptStore = true});
    // The damaged file has been moved aside already when the harness opens its store, before the
    // container exists. The creation only has to tell the user.
    ASSERT_TRUE(h.store_->movedAsideStoreURL());
    h.create();
    ASSERT_EQ(h.alerts_.size(), 1u);
    const std::string folder = h.store_->movedAsideStoreURL()->parent_path().string();
    // The message must name the folder, since that is how the user can find the old library.
    EXPECT_NE(h.alerts_[0]->informativeText.find(folder), std::string::npos) << h.alerts_[0]->informativeText;
    EXPECT_TRUE(fs::exists(*h.store_->movedAsideStoreURL()));
    EXPECT_TRUE(settle(h, [&] { return static_cast<bool>(h.library_->fetchMarivolt(kDefault)); }));
    // The entity exists, as the line above shows, yet the count stays at 0, so an otherwise empty
    // library still reads as empty.
    EXPECT_EQ(h.library_->marivoltCount(), 0u); // the default wallpaper is not counted
    // Repeated after the start-up tasks have run: they must not bring up a second notice.
    EXPECT_EQ(h.alerts_.size(), 1u);
}

// ---- Product set-up -----------------------------------------------------------------------------

TEST(ProductSetup, TheFeedbackBoardHoldsTheConfigurationAndItsProviderGivesTheDiagnostics) {
    ::setenv("MARIVOLT_DITTO", MARIVOLT_BINARY_DIR "/host-tools/ditto", 1);
    // Made after the environment variable is set. The variable stays set until the attachments
    // have been collected, because the diagnostics are packed during that call.
    ServicesHarness h;
    h.create();
    // The notice fetch has not run inside the creation.
    EXPECT_TRUE(h.noticeTransport_.bodies().empty());

    const auto& config = h.feedback_.config();
    ASSERT_TRUE(config);
    EXPECT_EQ(config->api, API::prod);
    EXPECT_EQ(config->productId, "marivolt");
    // Creation alone gives the board no user; the id arrives later, from the bootstrap.
    EXPECT_FALSE(config->userId);
    EXPECT_EQ(
        config->logPredicate,
        std::optional<std::string>(
            R"((subsystem BEGINSWITH "com.pelwarn.Marivolt" OR subsystem BEGINSWITH "com.pelwarn.Marivolt.Wallpaper" OR process BEGINSWITH "MarivoltDaemon"))"));
    EXPECT_EQ(config->logHours, 2);
    EXPECT_EQ(config->maxLogEntries, 800);
    EXPECT_EQ(config->maxLogAttachmentBytes, 2000000);
    EXPECT_EQ(config->automaticAttachmentProviders.size(), 1u);

    std::vector<pelwarn::FeedbackUploadAttachment> attachments;
    // Asks the board for its attachments, which runs the one provider registered above and so must
    // give exactly one file.
    h.run([&]() -> core::Task<void> {
        auto task = h.feedback_.collectAutomaticAttachments();
        attachments = co_await std::move(task);
    });
    ::unsetenv("MARIVOLT_DITTO");
    ASSERT_EQ(attachments.size(), 1u);
    EXPECT_EQ(attachments[0].filename, "wallpaper-diagnostics.zip");
    const fs::path zip = h.folder_.path() / "attachment.zip";
    ServicesHarness::write(zip, attachments[0].data.toString());
    foundation::Process::Configuration python;
    // A separate zip reader checks the archive. testzip returns None only when every entry's
    // checksum matches, and a missing or malformed JSON file raises an error, so the script exits
    // with a failure status.
    python.executable = "/usr/bin/python3";
    python.arguments = {
        "-c",
        "import sys, zipfile, json; z = zipfile.ZipFile(sys.argv[1]); "
        "assert z.testzip() is None; "
        "print(sorted(n for n in z.namelist() if n.endswith('wallpaper-diagnostics.json'))[0]); "
        "json.loads(z.read([n for n in z.namelist() if n.endswith('wallpaper-diagnostics.json')][0]))",
        zip.string()};
    const auto result = foundation::Process::run(python);
    EXPECT_TRUE(result.termination.succeeded()) << result.output << result.error;
    EXPECT_NE(result.output.find("wallpaper-diagnostics.json"), std::string::npos);

    // The fetch was deferred at creation and needs the main executor to run. It must be sent
    // exactly once, with the product and the bundle's version.
    EXPECT_TRUE(settle(h, [&] { return !h.noticeTransport_.bodies().empty(); }));
    EXPECT_EQ(h.noticeTransport_.bodies(),
              std::vector<std::string>{R"({"productId":"marivolt","appVersion":"4.2.0"})"});
}

// An empty version must not be sent as an empty string: the expected body has no "appVersion" key
// at all.
TEST(ProductSetup, ABundleWithoutAShortVersionStillFetchesTheNotice) {
    ServicesHarness h({.shortVersion = ""});
    h.create();
    EXPECT_TRUE(h.noticeTransport_.bodies().empty());
    EXPECT_TRUE(settle(h, [&] { return !h.noticeTransport_.bodies().empty(); }));
    EXPECT_EQ(h.noticeTransport_.bodies(), std::vector<std::string>{R"({"productId":"marivolt"})"});
}

// ---- Status overlay -----------------------------------------------------------------------------

TEST(StatusOverlay, AutoDismissRemovesOnlyTheMessageItShowed) {
    // Time moves only when the test advances it, so the dismissal can be checked to a fraction of
    // a second without waiting.
    core::ManualClock clock;
    StatusOverlay overlay(clock);
    auto& main = ServicesHarness::main();
    // Moves the clock and then lets the main executor handle whatever has come due. Advancing
    // alone would leave the dismissal pending.
    auto pass = [&](double seconds) {
        clock.advance(
            std::chrono::duration_cast<core::Clock::Duration>(std::chrono::duration<double>(seconds)));
        main.runUntilIdle();
    };

    overlay.show("checkmark.circle.fill", 1.7f, "Done", StatusStyle::success, true);
    // Lets the dismissal begin its wait at the current time, before the clock moves.
    main.runUntilIdle();
    ASSERT_TRUE(overlay.content.get());
    // show limits the progress it is given, so 1.7 is stored as 1.0. updateProgress, used further
    // down, does not.
    EXPECT_EQ(overlay.content.get()->progress, std::optional<float>(1.0f));
    // At 2.4 seconds the message is still there and at 2.6 it is gone, so the dismissal falls
    // between the two.
    pass(2.4);
    EXPECT_TRUE(overlay.content.get());
    pass(0.2);
    EXPECT_FALSE(overlay.content.get());

    // A message that replaces an auto-dismissed one stays past the first one's time.
    overlay.show(std::nullopt, std::nullopt, "First", StatusStyle::info, true);
    main.runUntilIdle();
    pass(2.0);
    // Replaces "First" 2.0 seconds in. The next step reaches 3.0 seconds, past the time at which
    // "First" would have gone, so its dismissal has to notice that the content is no longer its
    // own.
    overlay.show("paperplane", 0.0f, "Publishing marivolt...", StatusStyle::info, false);
    pass(1.0);
    ASSERT_TRUE(overlay.content.get());
    EXPECT_EQ(overlay.content.get()->message, std::optional<std::string>("Publishing marivolt..."));
    overlay.updateProgress(-0.5f); // stored as given; the view draws it clamped
    EXPECT_EQ(overlay.content.get()->progress, std::optional<float>(-0.5f));
    // Without auto-dismissal the message has no end of its own, however long it stays.
    pass(10);
    EXPECT_TRUE(overlay.content.get());

    overlay.content = std::nullopt;
    // A late progress report must not bring back an overlay that has already been cleared.
    overlay.updateProgress(0.5f);
    EXPECT_FALSE(overlay.content.get());
}
