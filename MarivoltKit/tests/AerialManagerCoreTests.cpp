// The aerial manager's core on a temporary system root and home: the gate's order, the envelope's
// failure records, the repair signature, the watched files, the advertised archive URL and the
// request check.
#include "AerialManagerTestSupport.hpp"

#include "MarivoltKit/Aerials/AerialError.hpp"
#include "MarivoltKit/SystemWallpaper/WallpaperManager.hpp"
#include "Platform/foundation/PropertyList.hpp"
#include "Platform/foundation/UserDefaults.hpp"

using namespace marivolt;
using namespace marivolt::aerial_testing;
using platform::core::Task;
namespace fs = std::filesystem;

namespace {

// Each test gets its own fixture object, and most build their managers inside the body, because
// mode and system version are what they vary. Operations run as tasks on other threads or on the
// test's clock, so results are read through handles, and whatever a body shares with the test is
// captured by reference and must outlive the wait.
class AerialManagerCoreTest : public AerialManagerFixture {
protected:
    // The default location, the same one a manager writes to without being told, so a missing file
    // here means that no record was made.
    fs::path diagnosticsFile() const { return AerialRecoveryFailureDiagnostics::defaultFileURL(); }
};

// The test holds the gate itself while three waiters queue up, then releases once. From there the
// waiters drive each other: each one acquires, notes its number and releases for the next, so a
// single release has to produce 1, 2, 3.
TEST_F(AerialManagerCoreTest, WaitersResumeInArrivalOrderEachAfterThePreviousReleased) {
    AerialOperationGate gate;
    std::mutex mutex;
    std::vector<int> order;
    std::atomic<int> holding{0};
    await(gate.acquire()); // the running operation
    std::vector<platform::core::TaskHandle<void>> waiters;
    for (int i = 1; i <= 3; ++i) {
        auto waiter = [&, i]() -> Task<void> {
            co_await gate.acquire();
            // Only one holder at a time.
            EXPECT_EQ(holding.fetch_add(1), 0);
            {
                std::lock_guard lock(mutex);
                order.push_back(i);
            }
            // Has to come before release. The next waiter may run at once on another thread, and
            // it would see the count still at 1 and report a second holder.
            holding.fetch_sub(1);
            gate.release();
        };
        waiters.push_back(platform::core::spawn(platform::core::ThreadPool::shared(), waiter));
        // Arrival order is what the test fixes: each waiter is queued before the next starts.
        for (int spin = 0; gate.waiterCount() < static_cast<std::size_t>(i) && spin < 5000; ++spin) {
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        // The holder isn't counted, just those in the queue: after the first round the gate is
        // held and the count is 1.
        ASSERT_EQ(gate.waiterCount(), static_cast<std::size_t>(i));
    }
    EXPECT_TRUE(order.empty());
    gate.release();
    for (auto& waiter : waiters) {
        // The time limit makes a lost wake-up fail the test instead of hanging it.
        ASSERT_TRUE(waiter.wait(std::chrono::seconds(5)));
    }
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
    // The last waiter's release finds nobody queued, so the gate must open instead of being handed
    // on.
    EXPECT_FALSE(gate.isLocked());
}

// performGated has three duties when a body throws: pass the error on to the caller, release the
// gate, and write the diagnostic record in modern mode but not in legacy mode. The same error is
// thrown in both modes so that the mode is the one difference.
TEST_F(AerialManagerCoreTest, FailuresAreRecordedExceptCancellationAndInLegacyMode) {
    // A failing operation in modern mode writes the record, with the step it reached.
    auto modern = makeManager(AerialSystemMode::modern);
    auto failing = [&]() -> Task<bool> {
        // The body sets the step itself, and the record must carry the step as it stood at the
        // moment of the throw.
        modern->diagnosticStep = AerialRecoveryFailureDiagnostics::Step::catalogPublication;
        throw AerialError::invalidManifest("broken");
        // Never reached, but needed: without a co_return the lambda would be no coroutine, and the
        // error would be thrown while calling it instead of when the task is awaited.
        co_return false;
    };
    auto handle = runOnClock(modern->performGated<bool>(failing));
    EXPECT_NE(failureText(handle).find("broken"), std::string::npos);
    auto record = AerialRecoveryFailureDiagnostics::loadRecord(diagnosticsFile());
    ASSERT_TRUE(record);
    EXPECT_EQ(record->step, AerialRecoveryFailureDiagnostics::Step::catalogPublication);
    EXPECT_EQ(record->errorKind, "invalidManifest");
    EXPECT_FALSE(modern->operationGate().isLocked());
    // Removes the modern manager's record; otherwise the check after the legacy run would find
    // this file.
    fs::remove(diagnosticsFile());

    // The same failure in legacy mode writes nothing.
    auto legacy = makeManager(AerialSystemMode::legacy);
    auto legacyFailing = []() -> Task<bool> {
        throw AerialError::invalidManifest("broken");
        co_return false;
    };
    EXPECT_FALSE(failureText(runOnClock(legacy->performGated<bool>(legacyFailing))).empty());
    EXPECT_FALSE(fs::exists(diagnosticsFile()));
    EXPECT_FALSE(legacy->operationGate().isLocked());
}

// Covers cancellation of a caller that is still queued. The gate is handed to it all the same, so
// it has to notice the cancellation after acquiring, skip the body and release. If it left without
// releasing, later operations would wait forever.
TEST_F(AerialManagerCoreTest, ACancelledHolderReleasesTheGateWithoutARecord) {
    auto manager = makeManager(AerialSystemMode::modern);
    await(manager->operationGate().acquire()); // another operation runs
    std::atomic<bool> bodyRan{false};
    auto body = [&]() -> Task<bool> {
        bodyRan = true;
        co_return true;
    };
    auto handle =
        platform::core::spawn(platform::core::ThreadPool::shared(), manager->performGated<bool>(body));
    // The cancellation must meet a caller that is already waiting. Cancelled earlier, the task
    // might end before it ever reached the gate, and the handover wouldn't be tested.
    for (int spin = 0; manager->operationGate().waiterCount() == 0 && spin < 5000; ++spin) {
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    // Cancel first, release second: the other way round, the caller could get the gate and run the
    // body before the cancellation arrived.
    handle.cancel();
    manager->operationGate().release(); // the cancelled caller now holds the gate
    ASSERT_TRUE(handle.wait(std::chrono::seconds(5)));
    EXPECT_THROW(handle.result(), platform::core::CancellationError);
    EXPECT_FALSE(bodyRan);
    EXPECT_FALSE(manager->operationGate().isLocked());
    EXPECT_FALSE(fs::exists(diagnosticsFile()));
}

// Follows one request from its ticket to being overtaken. performValidation must set the ticket
// before the body runs and hand the body its signature; when the second check throws, it must
// clear the ticket and the restart flag, release the gate and write no record, since being
// superseded is not a failure to diagnose.
TEST_F(AerialManagerCoreTest, ASupersededValidationClearsItsTicketAndRestartFlagWithoutARecord) {
    auto manager = makeManager(AerialSystemMode::modern);
    auto generation = AerialRequestGeneration::make();
    const AerialRequestTicket ticket = generation->next();
    const std::vector<CustomAerialDefinition> staged{definition("w2"), definition("w1")};
    std::string seenSignature;
    auto body = [&](std::string signature) -> Task<AerialReconciliationResult> {
        seenSignature = signature;
        EXPECT_EQ(manager->activeRequestTicket, ticket);
        manager->checkRequestCurrent(); // still current
        // Set before the newer request arrives, so the operation ends with a restart already made.
        // The flag belongs to this operation and is cleared, but the restart has to survive in the
        // selection guard.
        manager->operationRestartedServices = true;
        // Issuing the next ticket is enough to make the held one stale: its value is 1 and the
        // current value becomes 2, so the check right after throws and the co_return isn't
        // reached.
        generation->next(); // a newer request arrives
        manager->checkRequestCurrent();
        co_return AerialReconciliationResult{};
    };
    auto handle = runOnClock(manager->performValidation(staged, {{"d2", "w2"}, {"d1", "w1"}}, ticket, body));
    EXPECT_THROW(handle.result(), AerialRequestSupersededError);
    // Wallpapers and screens were both passed in as 2 before 1, yet the signature is sorted, so
    // the same state gives the same text whatever the order of the input.
    EXPECT_EQ(seenSignature, "modern|d1=w1;d2=w2|w1;w2");
    EXPECT_FALSE(manager->activeRequestTicket);
    EXPECT_FALSE(manager->operationRestartedServices);
    // The restart it made is still counted for its signature.
    EXPECT_EQ(manager->selectionGuard.restartSignature, seenSignature);
    EXPECT_FALSE(manager->operationGate().isLocked());
    EXPECT_FALSE(fs::exists(diagnosticsFile()));
    EXPECT_TRUE(
        logs.has("Wallpaper request 1 superseded by a newer request; stopping before the next live change"));
    // Every line of the class carries its dove.
    for (const auto& line : logs.containing("superseded")) {
        EXPECT_NE(line.find(AerialManager::logEmoji), std::string::npos) << line;
    }

    // Without a ticket the check never fails.
    manager->activeRequestTicket.reset();
    EXPECT_NO_THROW(manager->checkRequestCurrent());
}

// A signature has three parts split by bars: mode, screen pairs, identifiers. Empty parts keep
// their bars, so "modern||" can't be confused with a signature that has one part filled. Pairs are
// sorted by screen, not by wallpaper: in the last row d1=w2 comes before d2=w1.
TEST_F(AerialManagerCoreTest, RepairSignatures) {
    struct Case {
        AerialSystemMode mode;
        AerialManager::ScreenWallpapers screens;
        std::set<std::string> identifiers;
        std::string expected;
    };
    const std::vector<Case> cases{
        {AerialSystemMode::legacy, {}, {}, "legacy||"},
        {AerialSystemMode::modern, {}, {}, "modern||"},
        {AerialSystemMode::modern, {{"B", "y"}, {"A", "x"}}, {}, "modern|A=x;B=y|"},
        {AerialSystemMode::legacy, {}, {"zeta", "alpha"}, "legacy||alpha;zeta"},
        {AerialSystemMode::modern, {{"d2", "w1"}, {"d1", "w2"}}, {"w2", "w1"}, "modern|d1=w2;d2=w1|w1;w2"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(makeManager(c.mode)->repairSignature(c.screens, c.identifiers), c.expected);
    }
}

// Both modes begin with the wallpaper store and its folder, then go on with their own catalog
// paths. The system version changes the list in modern mode, from 7 to 9; legacy mode has 6 even
// on OS 27.
TEST_F(AerialManagerCoreTest, WatchedFilesByModeAndVersion) {
    struct Case {
        AerialSystemMode mode;
        std::int64_t os;
        std::size_t count;
    };
    for (const auto& c : std::vector<Case>{{AerialSystemMode::legacy, 27, 6},
                                           {AerialSystemMode::modern, 26, 7},
                                           {AerialSystemMode::modern, 27, 9}}) {
        setOS(c.os);
        auto manager = makeManager(c.mode);
        const auto urls = manager->monitoredURLs();
        // An assertion and not an expectation, because the lines below index into the list and
        // must not run on a shorter one.
        ASSERT_EQ(urls.size(), c.count);
        const fs::path index = manager->wallpaperManager().storePath();
        EXPECT_EQ(urls[0], index);
        EXPECT_EQ(urls[1], index.parent_path());
        for (const auto& url : urls) {
            // Everything watched lives in the simulated system.
            EXPECT_TRUE(url.string().starts_with(platform::foundation::Paths::systemRoot().string())) << url;
        }
        if (c.mode == AerialSystemMode::legacy) {
            EXPECT_EQ(urls[2], AerialManager::legacyEntriesPath());
            EXPECT_EQ(urls[5], AerialManager::legacySnapshotsDirectory());
        } else {
            EXPECT_EQ(urls[2], AerialManager::modernEntriesPath());
            EXPECT_EQ(urls[4], AerialManager::modernManifestDirectory());
        }
        // The two paths added on OS 27 stand at the end, so the places of the seven before them
        // don't shift.
        if (c.count == 9) {
            EXPECT_EQ(urls[7], AerialManager::manifestSourcePath());
            EXPECT_EQ(urls[8], AerialManager::aerialPreferencesPath());
        }
    }
}

// The defaults suite is used while no preference file exists. Once there is one, the file alone
// decides, even if it yields nothing. The suite keeps its URL to the end of the test, so every
// empty answer after the first file is written shows that the suite wasn't asked.
TEST_F(AerialManagerCoreTest, ThePreferenceFileHidesTheDefaultsSuite) {
    auto manager = makeManager(AerialSystemMode::modern);
    const std::string advertised = "https://example.test/a/resources-1-2-3.tar";
    EXPECT_FALSE(manager->currentRemoteResourceURL());

    platform::foundation::UserDefaults defaults("com.apple.wallpaper.aerial");
    defaults.set(platform::foundation::PropertyList(advertised), "remoteResourceURL");
    ASSERT_TRUE(manager->currentRemoteResourceURL());
    EXPECT_EQ(manager->currentRemoteResourceURL()->absoluteString(), advertised);

    auto writePreferences = [](const platform::foundation::PropertyList::Dictionary& dictionary) {
        fs::create_directories(AerialManager::aerialPreferencesPath().parent_path());
        platform::foundation::writeFileAtomically(
            AerialManager::aerialPreferencesPath(),
            platform::foundation::writePropertyList(platform::foundation::PropertyList(dictionary),
                                                    platform::foundation::PropertyListFormat::XML));
    };
    // A file without the key answers for itself: no URL, whatever the suite holds.
    writePreferences({{"other", platform::foundation::PropertyList("x")}});
    EXPECT_FALSE(manager->currentRemoteResourceURL());
    // A file that is not a property list, or a URL without a path, gives none either.
    writeText(AerialManager::aerialPreferencesPath(), "not a property list");
    EXPECT_FALSE(manager->currentRemoteResourceURL());
    // Replaces the broken file with a readable one whose URL has no path, hence no archive to
    // fetch.
    writePreferences({{"remoteResourceURL", platform::foundation::PropertyList("https://example.test")}});
    EXPECT_FALSE(manager->currentRemoteResourceURL());
    writePreferences({{"remoteResourceURL",
                       platform::foundation::PropertyList("https://example.test/b/resources-2-0-0.tar")}});
    ASSERT_TRUE(manager->currentRemoteResourceURL());
    // The /b/ path proves that the answer is the file's, as the suite still holds the URL under
    // /a/.
    EXPECT_EQ(manager->currentRemoteResourceURL()->path(), "/b/resources-2-0-0.tar");
}

// Checks both sides of the boundary: 25 gives legacy, 26 modern. Forcing legacy wins over the
// version, shown on 26, where the choice would otherwise be modern.
TEST_F(AerialManagerCoreTest, TheModeIsModernFromOS26UnlessLegacyIsForced) {
    setOS(25);
    EXPECT_EQ(AerialManager::preferredMode(false), AerialSystemMode::legacy);
    setOS(26);
    EXPECT_EQ(AerialManager::preferredMode(false), AerialSystemMode::modern);
    EXPECT_EQ(AerialManager::preferredMode(true), AerialSystemMode::legacy);
}

} // namespace
