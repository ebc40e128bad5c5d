// The application's updater reading the development backend's update feed: marivolt-productd
// started by the test, a scheduled check on the manual clock.
#include "ProductdProcess.hpp"

#include "PelwarnProduct/Updater/Updater.hpp"
#include "Platform/core/Clock.hpp"
#include "Platform/core/MainExecutor.hpp"
#include "Platform/foundation/TemporaryDirectory.hpp"
#include "Platform/foundation/UserDefaults.hpp"

#include <gtest/gtest.h>

#include <fstream>

namespace pelwarn {
namespace {

using namespace std::chrono_literals;

// Leaves every offer for later and writes down what was shown.
class LaterDriver final : public platform::update::UserDriver {
public:
    // Entries stand in call order, and the tests compare the whole vector, so one message too many
    // fails them just as a missing one does. The overrides with empty bodies leave no trace here.
    std::vector<std::string> shown;
    void showChecking(std::function<void()>) override { shown.push_back("checking"); }
    void dismissChecking() override {}
    void showUpToDate(const std::string& version) override { shown.push_back("up to date " + version); }
    void showUpdateFound(const platform::update::UpdateItem& item, const std::string&,
                         std::function<void(Choice)> reply) override {
        // The display version is recorded at once, but the answer is posted as a task, so the
        // framework gets its reply only after this call has returned. The task holds its own copy
        // of the reply, since the parameter is gone by then.
        shown.push_back("found " + item.displayVersionString);
        platform::core::MainExecutor::shared().post([reply] { reply(Choice::later); });
    }
    void showDownloading(const platform::update::UpdateItem&, std::function<void()>) override {}
    void showDownloadProgress(std::uint64_t, std::uint64_t) override {}
    void dismissDownloading() override {}
    void showReadyToInstall(const platform::update::UpdateItem&, std::function<void(bool)>) override {}
    // A failure of the feed or the connection ends up in the list with its text, so a comparison
    // that fails on it also prints the reason.
    void showError(const platform::update::UpdateError& error) override {
        shown.push_back("error " + error.localizedDescription());
    }
    void showPackageManaged(const platform::update::UpdateItem&, std::function<void(bool)>) override {}
};

// The order of the members matters. The folder is built first and destroyed last, because the
// server, the defaults file and the downloads all live inside it. An updater from make() holds
// plain pointers to the defaults and the clock, so it must not outlive the fixture; the tests keep
// it in a local variable.
class UpdaterFeedTest : public ::testing::Test {
protected:
    UpdaterFeedTest() : server(folder.path() / "productd") {
        std::filesystem::create_directories(folder.path() / "Marivolt.app/Contents");
        // The plist carries the same identifier, version 1.0 and build 100 that make() passes as
        // the running bundle, so both sources agree; change them together. The stream is a
        // temporary, so the file is closed and complete when this statement ends.
        std::ofstream(folder.path() / "Marivolt.app/Contents/Info.plist")
            << "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>CFBundleIdentifier</key>"
               "<string>com.pelwarn.Marivolt</string><key>CFBundleShortVersionString</key><string>1.0</"
               "string>"
               "<key>CFBundleVersion</key><string>100</string></dict></plist>";
    }

    // May be called more than once in a test. The updaters then share the defaults, the clock and
    // the driver, which is how a second one can play the next launch.
    std::unique_ptr<Updater> make() {
        Updater::Environment environment;
        environment.defaults = &defaults;
        environment.running = Bundle::Info("com.pelwarn.Marivolt", "1.0", "100");
        environment.controller.bundle = folder.path() / "Marivolt.app";
        environment.controller.feedURL = server.origin() + "/v1/updates/marivolt.json";
        // The feed is served by the process the test started, so the session is given that
        // process's own certificate file in addition.
        environment.controller.session.additionalTrustedCertificatesFile = server.certificateFile();
        environment.controller.clock = &clock;
        environment.controller.userDriver = driver;
        environment.controller.downloadFolder = folder.path() / "downloads";
        return std::make_unique<Updater>(std::move(environment));
    }
    // Runs the first scheduled check (due at once after start) to its end.
    void runScheduledCheck(Updater& updater) {
        // Time is not moved forward here; only what is already due on the manual clock is fired.
        // The updater must have been started before, or there is no check to wait for.
        clock.fireDue();
        ASSERT_TRUE(platform::core::MainExecutor::shared().runUntil(
            [&] {
                // Both halves are needed: no session is in progress before the check begins
                // either, and the date alone does not tell that the session has ended.
                return updater.controller().lastUpdateCheckDate() &&
                       !updater.controller().sessionInProgress();
            },
            10s));
        // The updater changes its state in tasks of the main executor, and some may still be
        // queued when the wait ends. They are run here, so the expectations after this call see
        // their results.
        platform::core::MainExecutor::shared().runUntilIdle();
    }
    // The executor is shared by the whole process. Tasks left over run now, while the members they
    // may use still exist, and not in the middle of the next test.
    void TearDown() override { platform::core::MainExecutor::shared().runUntilIdle(); }

    platform::foundation::TemporaryDirectory folder{"updater-feed"};
    testing::ProductdProcess server;
    platform::foundation::UserDefaults defaults{"updater-feed", folder.path() / "defaults.plist"};
    platform::core::ManualClock clock;
    std::shared_ptr<LaterDriver> driver = std::make_shared<LaterDriver>();
};

TEST_F(UpdaterFeedTest, AnEmptyFeedIsNoUpdateAndAStaleEntryGoes) {
    // Stored is 0.9 (90) and running is 1.0 (100), so the entry describes a version already
    // passed. No release is added to the server, so the check cannot write a new one.
    defaults.set("0.9", Updater::availableUpdateVersionKey);
    defaults.set("90", Updater::availableUpdateBuildKey);
    auto updater = make(); // 0.9 is older: removed at creation
    updater->startUpdater();
    runScheduledCheck(*updater);
    EXPECT_FALSE(updater->isUpdateAvailable.get());
    EXPECT_TRUE(driver->shown.empty()); // a scheduled check that finds nothing says nothing
    // Looked at after the check, so this also shows that an empty feed did not bring the entry
    // back.
    EXPECT_FALSE(defaults.object(Updater::availableUpdateVersionKey));
    // Asked for, it says so.
    updater->checkForUpdates();
    // The scheduled check has already set the last check date, so the date would say nothing about
    // this second check; the wait looks at the session alone.
    ASSERT_TRUE(platform::core::MainExecutor::shared().runUntil(
        [&] { return !updater->controller().sessionInProgress(); }, 10s));
    // The 1.0 is the running version from make(), as the feed has no entry to name.
    EXPECT_EQ(driver->shown, (std::vector<std::string>{"checking", "up to date 1.0"}));
}

TEST_F(UpdaterFeedTest, ANewerReleaseOnTheFeedIsPublishedAndStored) {
    // Releases have to be on the server before the check reads the feed. The driver answers
    // "later", so the test needs the entry only and not the archive it names.
    server.admin({"release", "add", "marivolt",
                  R"({"version": "1.2", "build": "120", "url": "https://127.0.0.1:1/Marivolt-1.2.tar.xz",
                      "size": 10, "sha256": ")" +
                      std::string(64, '0') + R"(", "signature": "AA==",
                      "notes": "Calmer."})"});
    // The older release is added last, so taking simply the latest addition would pick 0.9 (90),
    // which is below the running 1.0 (100). The check must choose 1.2 (120) by version.
    server.admin({"release", "add", "marivolt",
                  R"({"version": "0.9", "build": "90", "url": "https://x/a",
                      "size": 1, "sha256": ")" +
                      std::string(64, '1') + R"(", "signature": "AA=="})"});
    auto updater = make();
    updater->startUpdater();
    runScheduledCheck(*updater);
    // A single entry: a scheduled check shows the offer without a "checking" before it.
    EXPECT_EQ(driver->shown, std::vector<std::string>{"found 1.2"});
    EXPECT_TRUE(updater->isUpdateAvailable.get());
    EXPECT_EQ(updater->availableVersion.get(), "1.2");
    EXPECT_EQ(defaults.string(Updater::availableUpdateVersionKey), "1.2");
    EXPECT_EQ(defaults.string(Updater::availableUpdateBuildKey), "120");
    // The next launch restores it before any check.
    updater.reset();
    // This updater is never started and the clock is not fired for it, so 1.2 can come only from
    // the defaults that the first updater wrote.
    EXPECT_EQ(make()->availableVersion.get(), "1.2");
}

} // namespace
} // namespace pelwarn
