// The application's updater over a real defaults file: what is restored at launch, what each
// callback of the framework changes, and the launch's log lines.
#include "PelwarnProduct/Updater/Updater.hpp"

#include "Platform/core/Clock.hpp"
#include "Platform/core/MainExecutor.hpp"
#include "Platform/foundation/SystemLog.hpp"
#include "Platform/foundation/TemporaryDirectory.hpp"
#include "Platform/foundation/UserDefaults.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>

namespace pelwarn {
namespace {

using platform::foundation::UserDefaults;
// Together these two entries describe one stored update. A version without its build is not enough
// to restore it, as the case with only the version stored shows.
constexpr auto versionKey = Updater::availableUpdateVersionKey;
constexpr auto buildKey = Updater::availableUpdateBuildKey;

// Each test gets its own defaults file, manual clock and log in memory. The updaters from make()
// hold plain pointers to the defaults and the clock, so they have to be gone before the fixture
// is.
class UpdaterTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Threshold and sink belong to the whole process, so the old values are kept for TearDown.
        // The threshold must be read before it is changed, and it is lowered to debug so that the
        // updater's less important lines reach the sink too.
        threshold = platform::foundation::SystemLog::threshold();
        platform::foundation::SystemLog::setThreshold(platform::foundation::LogType::debug);
        previousSink = platform::foundation::SystemLog::setSink(log);
    }
    void TearDown() override {
        // Leftover tasks run first, while the defaults and this test's sink are still in place;
        // whatever they log then stays out of the sink that is put back next.
        platform::core::MainExecutor::shared().runUntilIdle();
        platform::foundation::SystemLog::setSink(previousSink);
        platform::foundation::SystemLog::setThreshold(threshold);
    }

    // An updater of a running bundle of that version; its feed is nowhere (no check runs
    // before the manual clock moves).
    std::unique_ptr<Updater> make(std::optional<std::string> version, std::optional<std::string> build) {
        Updater::Environment environment;
        environment.defaults = &defaults;
        // An empty optional stands for a bundle that lacks the entry, which is different from an
        // empty string.
        environment.running = Bundle::Info("com.pelwarn.Marivolt", std::move(version), std::move(build));
        environment.controller.bundle = folder.path() / "Marivolt.app";
        // The .invalid domain is reserved and resolves nowhere, so even a check started by mistake
        // would find no server.
        environment.controller.feedURL = "https://updates.pelwarn.invalid/feed.json";
        environment.controller.clock = &clock;
        environment.controller.downloadFolder = folder.path() / "downloads";
        return std::make_unique<Updater>(std::move(environment));
    }
    // An empty optional leaves its key untouched and does not remove it. A caller that needs the
    // key absent has to remove it first.
    void store(std::optional<std::string> version, std::optional<std::string> build) {
        if (version)
            defaults.set(*version, versionKey);
        if (build)
            defaults.set(*build, buildKey);
    }
    // Searches for a part of a message in everything logged since SetUp, not just since the last
    // step, so an expectation that a text is absent has to come before the step that logs it. The
    // entries are kept in a local variable so that both iterators belong to the same container.
    bool contains(const std::string& text) const {
        auto entries = log->entries();
        return std::any_of(entries.begin(), entries.end(),
                           [&](const auto& entry) { return entry.message.find(text) != std::string::npos; });
    }

    platform::foundation::TemporaryDirectory folder{"updater-tests"};
    UserDefaults defaults{"updater-tests", folder.path() / "defaults.plist"};
    platform::core::ManualClock clock;
    std::shared_ptr<platform::foundation::MemoryLogSink> log =
        std::make_shared<platform::foundation::MemoryLogSink>();
    std::shared_ptr<platform::foundation::LogSink> previousSink;
    platform::foundation::LogType threshold{};
};

TEST_F(UpdaterTest, TheStoredUpdateIsRestoredOnlyWhileItIsNewerThanTheRunningVersion) {
    // Restored and kept are separate results, because an update that is not restored is not always
    // erased: with only the version stored, nothing is offered, yet the entry stays.
    struct Case {
        const char* name;
        std::optional<std::string> storedVersion, storedBuild, runningVersion, runningBuild;
        bool restored;
        bool entriesKept;
    };
    // Versions are compared first and by number: 1.10 is above 1.9 although its build 5 is below
    // 900, and 1.9 (999) loses to 2.0 (200). The build decides only between equal versions, so 2.0
    // (201) is kept and 2.0 (200) is cleared. Without a running version even 0.1 (1) is restored,
    // and so is "beta", which cannot be read as a number.
    const std::vector<Case> cases = {
        {"1.10 over 1.9", "1.10", "5", "1.9", "900", true, true},
        {"equal version, greater build", "2.0", "201", "2.0", "200", true, true},
        {"equal version and build", "2.0", "200", "2.0", "200", false, false},
        {"equal version, smaller build", "2.0", "199", "2.0", "200", false, false},
        {"older version, greater build", "1.9", "999", "2.0", "200", false, false},
        {"only the version stored", "3.0", std::nullopt, "2.0", "200", false, true},
        {"a bundle without a short version", "0.1", "1", std::nullopt, "200", true, true},
        {"a stored version that is no number", "beta", "x", "2.0", "200", true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // All cases share one defaults file and store() removes nothing. Without this a build left
        // by an earlier case could complete a version that is meant to stand alone.
        defaults.removeObject(versionKey);
        defaults.removeObject(buildKey);
        store(c.storedVersion, c.storedBuild);
        auto updater = make(c.runningVersion, c.runningBuild);
        EXPECT_EQ(updater->isUpdateAvailable.get(), c.restored);
        EXPECT_EQ(updater->availableVersion.get(), c.restored ? c.storedVersion : std::nullopt);
        // Read back from the file, as the next launch would.
        UserDefaults reread("updater-tests-reread", folder.path() / "defaults.plist");
        EXPECT_EQ(reread.string(versionKey).has_value(), c.entriesKept);
        // The build is expected only if the case stored one: with 3.0 alone the version is kept
        // and there is still no build to find.
        EXPECT_EQ(reread.string(buildKey).has_value(), c.entriesKept && c.storedBuild.has_value());
    }
    // The log collects the lines of all cases, so both can be checked after the loop: this one
    // comes from the first case, the next from the one with the older version.
    EXPECT_TRUE(contains("Restored available update: 1.10 (5) (current: 1.9 (900))"));
    EXPECT_TRUE(contains("Cleared update notification - already on version 2.0 (200) (stored: 1.9 (999))"));
}

TEST_F(UpdaterTest, CallbacksChangeTheStateInMainExecutorTasksAndAFailureKeepsWhatWasKnown) {
    auto updater = make("1.0", "100");
    // The callbacks as the framework calls them, on the delegate it was given.
    platform::update::UpdateItem item;
    item.displayVersionString = "1.2";
    item.versionString = "120";
    auto& impl = updater->delegate();

    // Counts the change notices from here on, so the creation of the updater is not included.
    int changes = 0;
    auto counted = updater->objectWillChange.sink([&](auto) { ++changes; });

    impl.didFindValidUpdate(item);
    EXPECT_FALSE(updater->isUpdateAvailable.get()); // not before the task runs
    platform::core::MainExecutor::shared().runUntilIdle();
    EXPECT_TRUE(updater->isUpdateAvailable.get());
    EXPECT_EQ(updater->availableVersion.get(), "1.2");
    EXPECT_EQ(defaults.string(versionKey), "1.2");
    EXPECT_EQ(defaults.string(buildKey), "120");
    // Two notices for the two values that changed: the flag and the version.
    EXPECT_EQ(changes, 2);

    impl.didAbortWithError(
        platform::update::UpdateError(platform::update::UpdateError::Kind::feedUnreachable, "no network"));
    // Nothing may be queued after a failure. Checked before the executor runs again, this shows
    // that no later task can take back the update already known.
    EXPECT_FALSE(platform::core::MainExecutor::shared().hasPending());
    EXPECT_TRUE(updater->isUpdateAvailable.get());
    EXPECT_EQ(defaults.string(versionKey), "1.2");
    EXPECT_TRUE(contains("no network"));

    // Once the install begins the stored update is out of date, so the flag, the version and both
    // keys go together.
    impl.willInstallUpdate(item);
    platform::core::MainExecutor::shared().runUntilIdle();
    EXPECT_FALSE(updater->isUpdateAvailable.get());
    EXPECT_EQ(updater->availableVersion.get(), std::nullopt);
    EXPECT_FALSE(defaults.object(versionKey));
    EXPECT_FALSE(defaults.object(buildKey));

    // Both tasks are queued before either runs, and they run in the order they were posted. The
    // later "not found" therefore wins; the other way round 1.2 would remain.
    impl.didFindValidUpdate(item);
    impl.didNotFindUpdate();
    platform::core::MainExecutor::shared().runUntilIdle();
    EXPECT_FALSE(updater->isUpdateAvailable.get());
    EXPECT_FALSE(defaults.object(versionKey));
}

TEST_F(UpdaterTest, StartFixesThePolicyAndLogsTheSettingsInForce) {
    // Stored before make(), because the restore happens while the updater is created and not when
    // it is started.
    store("1.2", "120");
    auto updater = make("1.0", "100");
    EXPECT_TRUE(updater->isUpdateAvailable.get()); // restored before anything starts
    EXPECT_FALSE(updater->controller().isStarted());
    updater->startUpdater();
    EXPECT_TRUE(updater->controller().isStarted());
    EXPECT_TRUE(updater->controller().automaticallyChecksForUpdates());
    EXPECT_FALSE(updater->controller().automaticallyDownloadsUpdates());
    // In seconds: 10800 / 3600 = 3 hours between checks.
    EXPECT_EQ(updater->controller().updateCheckInterval(), 10800);
    EXPECT_TRUE(contains("Automatic checks enabled: true"));
    EXPECT_TRUE(contains("Automatic downloads enabled: false"));
    EXPECT_TRUE(contains("Update check interval: 10800.0 seconds"));
    EXPECT_FALSE(contains("Last update check date:")); // a task after start() has returned
    // Runs the task that startUpdater() posted. The clock has not been fired, so no check has
    // taken place and the date is logged as "never".
    platform::core::MainExecutor::shared().runPending();
    EXPECT_TRUE(contains("Last update check date: never"));
}

} // namespace
} // namespace pelwarn
