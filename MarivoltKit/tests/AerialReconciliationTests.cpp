// Setting, selecting and keeping custom aerials in the system wallpaper store: the manager over a
// real store index and a real user catalog under the test's root, a wallpaper manager that counts
// the store reads and can play a service that rewrites the store after every write, and a settings
// application of the test's own that the running-application list sees.
#include "AerialStagingTestSupport.hpp"

#include "MarivoltKit/SystemWallpaper/WallpaperManager.hpp"
#include "Platform/core/Cancellation.hpp"
#include "Platform/foundation/Paths.hpp"
#include "Platform/foundation/Process.hpp"
#include "Platform/system/RunningApplication.hpp"

#include <unistd.h>

#include <atomic>

namespace marivolt::aerial_testing {
namespace {

namespace fs = std::filesystem;
using platform::core::Task;
using platform::foundation::Date;
using platform::foundation::UUID;
using ScreenWallpapers = AerialManager::ScreenWallpapers;

const std::string displayA = "9F6C2C6E-1111-4C3A-9E0B-5B1D2A3C4D5E";
const std::string displayB = "0A1B2C3D-2222-4E5F-8A9B-0C1D2E3F4A5B";

// The kit's wallpaper manager over the test's store, counting reads; with `rewriteAfterWrite` set
// it plays a wallpaper service that puts its own choice back after every selection write.
class ObservedWallpaperManager : public WallpaperManager {
public:
    std::atomic<int> reads{0};
    std::optional<ScreenWallpapers> rewriteAfterWrite;

    bool isConfiguredForAerials(const ScreenWallpapers& screenWallpapers) override {
        ++reads;
        return WallpaperManager::isConfiguredForAerials(screenWallpapers);
    }
    WallpaperConfigurationSnapshot configurationSnapshot() override {
        ++reads;
        return WallpaperManager::configurationSnapshot();
    }
    std::optional<LocationMap> choiceIdentifiersByLocation(const std::set<std::string>& displays) override {
        ++reads;
        return WallpaperManager::choiceIdentifiersByLocation(displays);
    }
    Task<void> setWallpapersForDisplays(ScreenWallpapers screenWallpapers) override {
        co_await WallpaperManager::setWallpapersForDisplays(screenWallpapers);
        if (rewriteAfterWrite) {
            co_await WallpaperManager::setWallpapersForDisplays(*rewriteAfterWrite);
        }
    }
};

// A program the running-application list takes for the system's settings application: a copy of
// sleep(1) as the executable of a "System Settings.app" bundle, listed in a table of its own.
class SettingsApplication {
public:
    explicit SettingsApplication(const fs::path& folder) : bundle_(folder / "System Settings.app") {
        const fs::path executable = bundle_ / "Contents/MacOS/System Settings";
        fs::create_directories(executable.parent_path());
        fs::copy_file("/bin/sleep", executable, fs::copy_options::overwrite_existing);
        fs::permissions(executable, fs::perms::owner_all);
        platform::foundation::PropertyList::Dictionary info{
            {"CFBundleExecutable", platform::foundation::PropertyList(std::string("System Settings"))},
            {"CFBundleIdentifier",
             platform::foundation::PropertyList(std::string("com.apple.systempreferences"))},
            {"CFBundleName", platform::foundation::PropertyList(std::string("System Settings"))}};
        platform::foundation::writeFileAtomically(
            bundle_ / "Contents/Info.plist",
            platform::foundation::writePropertyList(platform::foundation::PropertyList(info),
                                                    platform::foundation::PropertyListFormat::XML));
        executable_ = executable;
    }

    void open() {
        platform::foundation::Process::Configuration configuration;
        configuration.executable = executable_;
        configuration.arguments = {"30"};
        // A process of this test's simulated system, as its own applications are.
        configuration.environment = platform::foundation::Process::currentEnvironment();
        (*configuration.environment)["MARIVOLT_SYSTEM_ROOT"] = platform::foundation::Paths::systemRoot().string();
        process_.emplace(platform::foundation::Process::start(configuration));
        table->add("System Settings", executable_, ::getuid(), process_->pid());
        // The listing reads /proc/<pid>/exe, which names the copy once the child has exec'd it.
        ASSERT_TRUE(eventually([&] { return !workspace.runningApplications().empty(); }));
    }
    void close() {
        if (process_) {
            table->remove(process_->pid());
            process_.reset(); // killed and reaped
        }
    }

    std::shared_ptr<platform::ipc::FakeProcessTable> table =
        std::make_shared<platform::ipc::FakeProcessTable>();
    platform::system::Workspace workspace{platform::system::Workspace::Options{table, {}, {}}};

private:
    fs::path bundle_;
    fs::path executable_;
    std::optional<platform::foundation::Process> process_;
};

class AerialReconciliationTest : public AerialStagingFixture {
protected:
    platform::core::ScopedContinuousClock continuous{clock};
    std::shared_ptr<ObservedWallpaperManager> store = std::make_shared<ObservedWallpaperManager>();
    std::unique_ptr<SettingsApplication> settings;
    std::unique_ptr<AerialManager> manager;
    std::vector<CustomAerialDefinition> aerials;
    ScreenWallpapers desired;
    // Called before each staging step (set by a test to stop a staging there).
    std::function<void(std::string_view)> stagingHook;

    void SetUp() override {
        AerialStagingFixture::SetUp();
        // The system keeps its store's folder; the store starts as the system's default one.
        fs::create_directories(fs::path(store->storePath()).parent_path());
        await(store->resetToDefaults());
        settings = std::make_unique<SettingsApplication>(temporary.path() / "Applications");
        auto environment = this->environment();
        environment.wallpaperManager = store;
        environment.workspace = &settings->workspace;
        environment.stagingStep = [this](std::string_view step) {
            if (stagingHook) {
                stagingHook(step);
            }
        };
        manager = std::make_unique<AerialManager>(AerialSystemMode::modern, std::move(environment));
        aerials = {source("M1", "v1", displayA), source("M2", "v1", displayB)};
        desired = {{displayA, "M1"}, {displayB, "M2"}};
    }
    void TearDown() override { settings->close(); }

    AerialReconciliationResult reconcile(std::optional<UUID> request = std::nullopt, bool lockScreen = true,
                                         const std::optional<ScreenWallpapers>& screens = std::nullopt,
                                         std::optional<AerialRequestTicket> ticket = std::nullopt) {
        auto handle = runOnClock(manager->validateAndRepair(aerials, screens.value_or(desired),
                                                            AerialReconcileReason::fileChanged, true,
                                                            lockScreen, request, std::move(ticket)));
        return handle.result();
    }

    // What another program writes for one display (the settings application, the service).
    void chooseOutside(const ScreenWallpapers& screens) {
        WallpaperManager outside;
        await(outside.setWallpapersForDisplays(screens));
    }

    std::string storeBytes() { return read(store->storePath()); }

    static AerialReconciliationResult expected(bool assets, bool selection, bool repaired, bool paused,
                                               std::string message) {
        return AerialReconciliationResult{assets, selection, repaired, paused, std::move(message)};
    }
};

TEST_F(AerialReconciliationTest, StagesSelectsAndThenConfirmsTheStoreUnchanged) {
    // The first run finds nothing staged or selected: it repairs by staging and selecting.
    const auto first = reconcile();
    EXPECT_TRUE(first.assetsChanged);
    EXPECT_TRUE(first.selectionChanged);
    EXPECT_TRUE(first.repaired);
    EXPECT_TRUE(store->isConfiguredForAerials(desired));
    const auto ids = manager->currentManifestAerialIDs();
    EXPECT_EQ(ids.marivolt, (std::set<std::string>{"M1", "M2"}));
    EXPECT_EQ(ids.valid, (std::set<std::string>{"M1", "M2", "S1", "S2"}));
    EXPECT_EQ(manager->repairBudget, AerialRepairBudget{});

    // Nothing changed since: the store is confirmed and nothing is written again.
    const std::string before = storeBytes();
    EXPECT_EQ(reconcile(), expected(false, false, false, false, "Desired wallpaper state already valid"));
    EXPECT_EQ(storeBytes(), before);
    EXPECT_TRUE(manager->selectionGuard.established.has_value());
}

TEST_F(AerialReconciliationTest, SkipsAndEarlyOutcomes) {
    reconcile();
    chooseOutside({{displayA, "S1"}}); // the store is now off the desired state
    const auto guardBefore = manager->selectionGuard;
    const auto budgetBefore = manager->repairBudget;
    const std::string storeBefore = storeBytes();

    // Lock Screen Support off: skipped even with a broken store, guard and budget untouched.
    EXPECT_EQ(reconcile(UUID(), false),
              expected(false, false, false, true, "Lock Screen Support disabled; reconciliation skipped"));
    EXPECT_EQ(manager->selectionGuard, guardBefore);
    EXPECT_EQ(manager->repairBudget, budgetBefore);
    EXPECT_EQ(storeBytes(), storeBefore);

    // No desired screens with playback active: staged, and the store is not read at all.
    store->reads = 0;
    EXPECT_EQ(reconcile(std::nullopt, true, ScreenWallpapers{}),
              expected(false, false, false, false, "No desired wallpaper selection"));
    EXPECT_EQ(store->reads.load(), 0);

    // Playback inactive.
    auto inactive =
        runOnClock(manager->validateAndRepair(aerials, desired, AerialReconcileReason::playerStateChanged,
                                              false, true, std::nullopt, std::nullopt));
    EXPECT_EQ(inactive.result(),
              expected(false, false, false, true, "Playback inactive; reconciliation skipped"));
    EXPECT_EQ(storeBytes(), storeBefore);
}

TEST_F(AerialReconciliationTest, ANewRequestIdentifierIsLoggedOnce) {
    const UUID request;
    const std::string line =
        "Wallpaper request " + request.uuidString() + " clears any paused Lock Screen sync";
    reconcile(request);
    reconcile(request);
    EXPECT_EQ(logs.containing(line).size(), 1u);
    reconcile(std::nullopt);
    EXPECT_EQ(logs.containing("Wallpaper request none clears any paused Lock Screen sync").size(), 1u);
}

TEST_F(AerialReconciliationTest, RepairsTwicePerSignatureAndRequestThenPauses) {
    reconcile();
    // From here on the service puts the system's aerial back on display A after every write.
    store->rewriteAfterWrite = ScreenWallpapers{{displayA, "S1"}};
    chooseOutside({{displayA, "S1"}});
    const UUID request;

    for (int attempt = 1; attempt <= 2; ++attempt) {
        SCOPED_TRACE(attempt);
        const auto result = reconcile(request);
        EXPECT_TRUE(result.selectionChanged);
        EXPECT_FALSE(result.repaired);
        EXPECT_FALSE(result.pausedForUserIntent);
        // The classification's detail and the selection's message, joined.
        EXPECT_TRUE(result.message.ends_with("; Wallpaper selection did not validate after refresh"))
            << result.message;
        EXPECT_GT(result.message.size(),
                  std::string("; Wallpaper selection did not validate after refresh").size());
        EXPECT_EQ(manager->repairBudget.attemptCount, attempt);
        EXPECT_TRUE(manager->ambiguousRepairAttempted);
    }
    EXPECT_TRUE(logs.has("Wallpaper repair did not validate after selection: selectionChanged=true, message="
                         "Wallpaper selection did not validate after refresh"));
    const auto diagnostics = AerialRecoveryFailureDiagnostics::lastFailureJSON();
    ASSERT_TRUE(diagnostics);
    EXPECT_NE(diagnostics->toString().find("\"selectionVerification\""), std::string::npos);

    const std::string before = storeBytes();
    EXPECT_EQ(reconcile(request), expected(false, false, false, true, AerialManager::repairPausedMessage));
    EXPECT_EQ(storeBytes(), before);
    EXPECT_FALSE(manager->ambiguousRepairAttempted);
    // Screens in ascending order: display B's identifier sorts first.
    EXPECT_TRUE(logs.has("Wallpaper repair attempt limit reached for signature: modern|" + displayB + "=M2;" +
                         displayA + "=M1|M1;M2"));

    // A new request identifier allows two more.
    const UUID next;
    EXPECT_FALSE(reconcile(next).pausedForUserIntent);
    EXPECT_FALSE(reconcile(next).pausedForUserIntent);
    EXPECT_TRUE(reconcile(next).pausedForUserIntent);
    EXPECT_EQ(logs.containing("Wallpaper repair attempt 2/2 for signature").size(), 2u);
}

TEST_F(AerialReconciliationTest, ARepairStoppedDuringStagingGivesItsAttemptBack) {
    reconcile();
    store->rewriteAfterWrite = ScreenWallpapers{{displayA, "S1"}};
    chooseOutside({{displayA, "S1"}});
    reconcile(); // one attempt used
    ASSERT_EQ(manager->repairBudget.attemptCount, 1);

    struct Case {
        const char* name;
        bool cancel; // else superseded by a newer request
    };
    for (const Case c : {Case{"cancelled", true}, Case{"superseded", false}}) {
        SCOPED_TRACE(c.name);
        auto generation = AerialRequestGeneration::make();
        const auto ticket = generation->next();
        bool armed = true;
        stagingHook = [&, cancel = c.cancel](std::string_view step) {
            if (step == "hardened.check" && std::exchange(armed, false)) {
                if (cancel) {
                    throw platform::core::CancellationError();
                }
                generation->next(); // the staging finds itself superseded after its preparation
            }
        };
        auto handle = runOnClock(manager->validateAndRepair(
            aerials, desired, AerialReconcileReason::fileChanged, true, true, std::nullopt, ticket));
        EXPECT_FALSE(failureText(handle).empty());
        EXPECT_FALSE(armed);
        EXPECT_EQ(manager->repairBudget.attemptCount, 1);
        EXPECT_TRUE(manager->ambiguousRepairAttempted);
    }
    // Both stopped attempts were given back: two more run before the pause.
    stagingHook = nullptr;
    EXPECT_FALSE(reconcile().pausedForUserIntent);
    EXPECT_TRUE(reconcile().pausedForUserIntent);
}

TEST_F(AerialReconciliationTest, AWriteIsRecentForFifteenSeconds) {
    struct Case {
        double secondsAgo;
        bool recent;
    };
    for (const Case c : {Case{0, true}, Case{14.9, true}, Case{15, false}, Case{60, false}}) {
        SCOPED_TRACE(c.secondsAgo);
        const auto now = std::chrono::duration<double>(clock.wallNow().time_since_epoch()).count();
        manager->lastWallpaperWriteDate = Date::fromUnixTime(now - c.secondsAgo);
        EXPECT_EQ(manager->hasRecentWrite(), c.recent);
    }
    manager->lastWallpaperWriteDate.reset();
    EXPECT_FALSE(manager->hasRecentWrite());
}

TEST_F(AerialReconciliationTest, YieldsToASettingsChoiceOnlyWithoutARecentWrite) {
    const UUID request;
    reconcile(request);
    settings->open();
    chooseOutside({{displayA, "S1"}});

    // Marivolt wrote the store 14.9 s ago: the settings application's running is no reason to yield.
    const auto now = std::chrono::duration<double>(clock.wallNow().time_since_epoch()).count();
    manager->lastWallpaperWriteDate = Date::fromUnixTime(now - 14.9);
    const std::set<std::string> ours{"M1", "M2"};
    const std::set<std::string> valid{"M1", "M2", "S1", "S2"};
    EXPECT_FALSE(manager->yieldToSystemSettingsChoice(desired, ours, valid));
    EXPECT_TRUE(logs.has("Wallpaper selection left Marivolt: systemSettingsRunning=true, recentWrite=true, "
                         "yielded=false"));
    EXPECT_FALSE(manager->selectionGuard.yieldedToUser);

    // 15 s: it yields, and every later run keeps the user's choice without touching the store.
    manager->lastWallpaperWriteDate = Date::fromUnixTime(now - 15);
    const std::string before = storeBytes();
    EXPECT_EQ(reconcile(request), expected(false, false, false, true, AerialManager::yieldMessage));
    EXPECT_TRUE(manager->selectionGuard.yieldedToUser);
    EXPECT_TRUE(logs.has(std::string(AerialManager::yieldMessage) + ": reason=fileChanged, wallpaper="));
    settings->close();
    EXPECT_EQ(reconcile(request), expected(false, false, false, true, AerialManager::yieldMessage));
    EXPECT_EQ(storeBytes(), before);

    // A new request (a wallpaper applied) resumes: the store is repaired.
    const auto resumed = reconcile(UUID());
    EXPECT_TRUE(resumed.repaired);
    EXPECT_TRUE(store->isConfiguredForAerials(desired));
}

TEST_F(AerialReconciliationTest, TheReapplyPauseHoldsBackItsSignatureOnly) {
    reconcile();
    const std::string signature = manager->repairSignature(desired, {"M1", "M2"});
    for (int i = 0; i < AerialSelectionGuard::pauseAfterReasserts + 1; ++i) {
        manager->selectionGuard.recordReassert(
            signature,
            Date::fromUnixTime(std::chrono::duration<double>(clock.wallNow().time_since_epoch()).count()));
    }
    ASSERT_TRUE(manager->selectionGuard.pausedUntil);
    manager->selectionGuard.hasObservedRequest = true;
    manager->selectionGuard.recoveryRequestID.reset();
    const auto paused = reconcile();
    EXPECT_TRUE(paused.pausedForUserIntent);
    EXPECT_TRUE(paused.message.starts_with("Automatic Lock Screen re-apply paused until 2026-01-01 00:"))
        << paused.message;
    EXPECT_TRUE(paused.message.ends_with(" +0000 after 9 re-applies within 60 s")) << paused.message;
    // Another selection is another signature.
    EXPECT_FALSE(reconcile(std::nullopt, true, ScreenWallpapers{{displayA, "M1"}}).pausedForUserIntent);
}

// ---- setting and selecting ----

TEST_F(AerialReconciliationTest, SetCustomAerialsSelectsTheLastDefinitionOfEachScreen) {
    const std::vector<CustomAerialDefinition> request{source("M1", "v1", displayA),
                                                      source("M2", "v1", displayA), source("M3", "v1", "")};
    EXPECT_TRUE(runOnClock(manager->setCustomAerials(request)).result());
    // The later definition of display A is shown; the one without a screen is staged only.
    EXPECT_TRUE(store->isConfiguredForAerials({{displayA, "M2"}}));
    EXPECT_EQ(manager->currentManifestAerialIDs().marivolt, (std::set<std::string>{"M1", "M2", "M3"}));
    const auto locations = store->choiceIdentifiersByLocation({displayA});
    ASSERT_TRUE(locations);
    for (const auto& [location, choices] : *locations) {
        EXPECT_EQ(choices.count("aerial:M3"), 0u) << location;
    }
    EXPECT_TRUE(logs.has("Requested custom aerial update for modern mode: M1@screen:" + displayA));
    // The same request again changes nothing.
    EXPECT_FALSE(runOnClock(manager->setCustomAerials(request)).result());
    EXPECT_TRUE(logs.has("Wallpaper selection already matches desired displays: " + displayA + "=M2"));
}

TEST_F(AerialReconciliationTest, ASupersededSelectionLeavesTheStoreUntouched) {
    reconcile();
    const std::string before = storeBytes();
    auto generation = AerialRequestGeneration::make();
    manager->activeRequestTicket = generation->next();
    generation->next();
    auto handle = runOnClock(manager->selectCustomAerialsUnlocked({{displayA, "M2"}}));
    EXPECT_THROW((void)handle.result(), AerialRequestSupersededError);
    EXPECT_EQ(storeBytes(), before);
}

TEST_F(AerialReconciliationTest, RemovingTheSelectionKeepsTheSystemsAerialsOnly) {
    EXPECT_TRUE(runOnClock(manager->setCustomAerials(aerials)).result());
    struct Case {
        const char* name;
        ScreenWallpapers store;
        bool missingManifest;
        AerialReconciliationResult result;
    };
    const auto reset = expected(false, true, false, false, "Reset custom aerial wallpaper selection");
    const auto kept = expected(false, false, false, false, "Kept the user's wallpaper selection");
    const Case cases[] = {
        {"system aerials only", {{displayA, "S1"}, {displayB, "S2"}}, false, kept},
        {"a Marivolt aerial left", {{displayA, "S1"}, {displayB, "M2"}}, false, reset},
        {"a stale aerial the manifest does not hold", {{displayA, "GONE"}}, false, reset},
        {"a system aerial but no manifest", {{displayA, "S1"}, {displayB, "S2"}}, true, reset},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        await(WallpaperManager().resetToDefaults());
        chooseOutside(c.store);
        if (c.missingManifest) {
            fs::rename(AerialManager::modernEntriesPath(), temporary.path() / "entries.json.aside");
        }
        const std::string before = storeBytes();
        const auto result = runOnClock(manager->selectCustomAerials({})).result();
        EXPECT_EQ(result, c.result);
        if (result.selectionChanged) {
            EXPECT_FALSE(store->isConfiguredForAerials({{displayA, "S1"}}));
            EXPECT_FALSE(store->holdsUserSelection({"S1", "S2", "M1", "M2", "GONE"}));
        } else {
            EXPECT_EQ(storeBytes(), before);
        }
        if (c.missingManifest) {
            fs::rename(temporary.path() / "entries.json.aside", AerialManager::modernEntriesPath());
        }
    }
}

TEST_F(AerialReconciliationTest, NotingAMatchAfterOurOwnWriteAlwaysTakesANewBaseline) {
    reconcile();
    settings->open();
    chooseOutside({{displayA, "S1"}});
    manager->noteSelectionMatched({{displayA, "S1"}}, true);
    ASSERT_TRUE(manager->selectionGuard.established);
    EXPECT_EQ(manager->selectionGuard.established->displays, std::set<std::string>{displayA});
    EXPECT_FALSE(manager->selectionGuard.yieldedToUser);
    EXPECT_FALSE(logs.has("Hidden wallpaper choice"));
}

} // namespace
} // namespace marivolt::aerial_testing
