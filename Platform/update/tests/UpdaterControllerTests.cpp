// The updater against a real loopback HTTPS server: a newer signed release found, downloaded,
// verified and installed into a bundle folder of the test, and hostile feeds, downloads and
// archives refused with the installed bundle unchanged.
#include "Platform/update/UpdaterController.hpp"

#include "Platform/core/MainExecutor.hpp"
#include "Platform/foundation/Json.hpp"
#include "Platform/foundation/TemporaryDirectory.hpp"
#include "Platform/foundation/UserDefaults.hpp"
#include "Platform/net/testing/TlsTestServer.hpp"
#include "Platform/ui/Alert.hpp"
#include "Platform/update/StandardUserDriver.hpp"
#include "Platform/update/UpdateStrings.hpp"
#include "UpdateFixtures.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

namespace platform::update {
namespace {

using namespace std::chrono_literals;
using net::testing::TlsTestServer;
using testing::Entry;
namespace fs = std::filesystem;

// Answers every dialog as told and writes down what was shown. Replies come on a later turn of
// the main executor, as a real dialog's would.
class RecordingDriver final : public UserDriver {
public:
    // The replies to give. Each is copied at the moment its dialog is shown, so a test sets them
    // before the session gets that far.
    Choice choice = Choice::install;
    bool installWhenReady = true;
    bool openPage = true;
    std::vector<std::string> shown;

    void showChecking(std::function<void()>) override { shown.push_back("checking"); }
    void dismissChecking() override {}
    void showUpToDate(const std::string& version) override { shown.push_back("up to date " + version); }
    void showUpdateFound(const UpdateItem& item, const std::string& current,
                         std::function<void(Choice)> reply) override {
        shown.push_back("found " + item.displayVersionString + " over " + current);
        later([reply, c = choice] { reply(c); });
    }
    void showDownloading(const UpdateItem&, std::function<void()>) override {
        shown.push_back("downloading");
    }
    // Left out of `shown`, so the list stays the same however many progress calls a download
    // makes.
    void showDownloadProgress(std::uint64_t, std::uint64_t) override {}
    void dismissDownloading() override {}
    void showReadyToInstall(const UpdateItem&, std::function<void(bool)> reply) override {
        shown.push_back("ready");
        later([reply, install = installWhenReady] { reply(install); });
    }
    void showError(const UpdateError& error) override {
        shown.push_back("error: " + error.localizedDescription());
    }
    void showPackageManaged(const UpdateItem&, std::function<void(bool)> reply) override {
        shown.push_back("package manager");
        later([reply, open = openPage] { reply(open); });
    }

private:
    // The work runs only while the test is running the main executor, as finish() does, and never
    // inside the show call itself.
    static void later(std::function<void()> work) { core::MainExecutor::shared().post(std::move(work)); }
};

// Keeps the delegate's calls apart from the dialogs, since a scheduled check can report here
// without showing anything. The mutex covers record() and all(); tests clear `calls` directly, but
// only between sessions.
class RecordingDelegate final : public UpdaterDelegate {
public:
    std::vector<std::string> calls;
    std::mutex mutex;
    void didFindValidUpdate(const UpdateItem& item) override {
        // Notes both numbers, the shown version and the build, as in "found 1.2 (120)".
        record("found " + item.displayVersionString + " (" + item.versionString + ")");
    }
    void didNotFindUpdate() override { record("not found"); }
    void didAbortWithError(const UpdateError& error) override {
        record("aborted: " + error.localizedDescription());
    }
    void willInstallUpdate(const UpdateItem& item) override {
        record("will install " + item.displayVersionString);
    }
    std::vector<std::string> all() {
        std::lock_guard lock(mutex);
        return calls;
    }

private:
    void record(std::string call) {
        std::lock_guard lock(mutex);
        calls.push_back(std::move(call));
    }
};

TlsTestServer::Answer answer(int status, std::string body) {
    TlsTestServer::Answer made;
    made.status = status;
    made.body = std::move(body);
    return made;
}

// The version and build are what the feed will claim; the entries are what the archive really
// holds. They are set separately, so a test can make the two disagree.
struct Release {
    std::string version = "1.2";
    std::string build = "120";
    std::vector<Entry> entries = testing::bundleEntries("com.pelwarn.Marivolt", "1.2", "120");
};

// Gives each test an installed version 1.0, a loopback server and a recording driver and delegate.
// The members are public because the functions in the Hostile cases reach them from outside the
// class.
class UpdaterControllerTest : public ::testing::Test {
public:
    void SetUp() override {
        fs::create_directories(apps);
        testing::writeBundle(apps, testing::bundleEntries("com.pelwarn.Marivolt", "1.0", "100"));
        // The installed copy's key: the pair's public half.
        auto info = bundle / "Contents/Info.plist";
        std::string plist = testing::infoPlist("com.pelwarn.Marivolt", "1.0", "100");
        // infoPlist() knows nothing of the key, so it is put in before the closing tag and the
        // plist that writeBundle() wrote is replaced.
        plist.insert(plist.find("</dict>"),
                     "<key>MarivoltUpdatePublicKey</key><string>" + keys.publicKeyBase64() + "</string>");
        // The temporary stream closes at the end of this statement, so the snapshot below reads
        // the complete file, key included.
        std::ofstream(info, std::ios::trunc) << plist;
        installed = testing::snapshot(bundle);
    }
    // Posted work can still refer to the fixture's members, so it is run here, before they are
    // destroyed.
    void TearDown() override { core::MainExecutor::shared().runUntilIdle(); }

    std::string origin() const { return "https://primary.test:" + std::to_string(server.port()); }

    // Serves the release at /Marivolt-1.2.tar.xz and a feed listing it (as `feed` edits it).
    void serve(const Release& release, const std::function<void(foundation::Json&)>& feed = {}) {
        // Packed first, because the size, hash and signature in the feed item are all computed
        // from these exact bytes. The member also lets later steps sign or cut the same bytes.
        archive = testing::archiveBytes(release.entries);
        foundation::Json item = {{"version", release.version},
                                 {"build", release.build},
                                 {"url", origin() + "/Marivolt-1.2.tar.xz"},
                                 {"size", archive.size()},
                                 {"sha256", testing::sha256Hex(archive)},
                                 {"signature", keys.sign(archive)},
                                 {"notes", "Faster and calmer."},
                                 {"page", "https://example.invalid/releases/1.2"}};
        // The edit comes after all fields are filled in, so a test can spoil one value while the
        // others still match the archive.
        if (feed)
            feed(item);
        foundation::Json document = {{"productId", "marivolt"},
                                     {"releases", foundation::Json::array({item})}};
        server.setAnswer("/feed.json", answer(200, foundation::writeJson(document)));
        server.setAnswer("/Marivolt-1.2.tar.xz", answer(200, archive));
    }

    // Each call builds a new controller on the same bundle, defaults and download folder, so a
    // second one can play the part of the next process.
    std::unique_ptr<UpdaterController> makeController(core::Clock* clock = nullptr) {
        UpdaterConfiguration configuration;
        configuration.bundle = bundle;
        configuration.feedURL = origin() + "/feed.json";
        configuration.session.trustedCertificatesFile = server.certificateFile();
        // Points the host name used in origin() at the loopback address, so the URLs keep a real
        // host name and need no DNS.
        configuration.session.resolveOverrides = {"primary.test:" + std::to_string(server.port()) +
                                                  ":127.0.0.1"};
        configuration.defaults = &defaults;
        configuration.clock = clock;
        configuration.downloadFolder = folder.path() / "downloads";
        configuration.userDriver = driverOverride ? driverOverride : std::shared_ptr<UserDriver>(driver);
        // Relaunching and opening a page are only written down; no program is started by them.
        configuration.relaunch = [this](const fs::path& executable) { relaunched.push_back(executable); };
        configuration.openURL = [this](const std::string& url) { opened.push_back(url); };
        return std::make_unique<UpdaterController>(&delegate, std::move(configuration));
    }

    // Runs main-thread work until the session has ended.
    void finish(UpdaterController& controller) {
        // A failed ASSERT leaves only this function, not the test that called it, so the checks
        // after finish() still run and may fail as well.
        ASSERT_TRUE(
            core::MainExecutor::shared().runUntil([&] { return !controller.sessionInProgress(); }, 20s));
        // Runs what was still queued when the session ended, so that no late reply or note reaches
        // the next check.
        core::MainExecutor::shared().runUntilIdle();
    }

    // Nothing but the installed bundle is left beside it, and no download.
    void expectNothingLeftBehind() {
        // The iterator lists dot names too, so a remaining ".Marivolt.app.previous" makes this
        // fail. The download folder may be empty or not exist at all.
        std::vector<std::string> names;
        for (const auto& item : fs::directory_iterator(apps))
            names.push_back(item.path().filename().string());
        EXPECT_EQ(names, std::vector<std::string>{"Marivolt.app"});
        EXPECT_TRUE(testing::snapshot(folder.path() / "downloads").empty());
    }

    // Declared first because the paths, server and defaults below are initialized from it. Members
    // are destroyed in reverse order, so it also outlives them.
    foundation::TemporaryDirectory folder{"update-tests"};
    fs::path apps = folder.path() / "Applications";
    fs::path bundle = apps / "Marivolt.app";
    std::map<std::string, std::string> installed;
    testing::KeyPair keys;
    TlsTestServer server{folder.path()};
    foundation::UserDefaults defaults{"update-tests", folder.path() / "defaults.plist"};
    std::shared_ptr<RecordingDriver> driver = std::make_shared<RecordingDriver>();
    // Null in the plain tests, which then use `driver`. A derived fixture sets it before calling
    // makeController().
    std::shared_ptr<UserDriver> driverOverride;
    RecordingDelegate delegate;
    std::string archive;
    std::vector<fs::path> relaunched;
    std::vector<std::string> opened;
};

// Follows one update from the check to the next start. The old bundle must survive the exchange
// untouched and go only once the updater has started again.
TEST_F(UpdaterControllerTest, ANewerSignedReleaseIsVerifiedExchangedKeptAsideAndRemovedAfterTheFirstStart) {
    Release release;
    serve(release);
    auto controller = makeController();
    controller->checkForUpdates();
    finish(*controller);

    EXPECT_EQ(driver->shown,
              (std::vector<std::string>{"checking", "found 1.2 over 1.0", "downloading", "ready"}));
    EXPECT_EQ(delegate.all(), (std::vector<std::string>{"found 1.2 (120)", "will install 1.2"}));
    // The new bundle at the installed path, set-user bits dropped; the old one beside it.
    auto now = testing::snapshot(bundle);
    EXPECT_EQ(now.at("Contents/Resources/notes.txt"), "file:release 1.2\n");
    EXPECT_EQ(now.at("Contents/Resources/Current"), "link:../MacOS");
    // The archive stores the executable as 04755, so a cleared bit here comes from the
    // installation. It is asked for separately because snapshots hold no permissions.
    EXPECT_EQ(fs::status(bundle / "Contents/MacOS/Marivolt").permissions() & fs::perms::set_uid,
              fs::perms::none);
    auto previous = apps / ".Marivolt.app.previous";
    // Compares with the picture from SetUp(), so the bundle kept aside has to be the complete old
    // one, with its public key.
    EXPECT_EQ(testing::snapshot(previous), installed);
    EXPECT_EQ(relaunched, std::vector<fs::path>{bundle / "Contents/MacOS/Marivolt"});
    EXPECT_TRUE(testing::snapshot(folder.path() / "downloads").empty());

    // The new bundle's first start removes the old one.
    auto next = makeController();
    // The controller of the first session is still alive; this one on the same bundle stands for
    // the relaunched program.
    next->startUpdater();
    EXPECT_FALSE(fs::exists(previous));
    expectNothingLeftBehind();
}

// The three hooks act at different stages. A change to the release is packed, hashed and signed,
// so only a check of the contents can refuse it. A change to the feed breaks its agreement with
// the archive. A change to the server replaces the answer while the feed still describes the
// original bytes.
struct Hostile {
    const char* name;
    std::function<void(UpdaterControllerTest&, Release&)> release;       // before serving
    std::function<void(foundation::Json&, UpdaterControllerTest&)> feed; // the feed's item
    std::function<void(UpdaterControllerTest&)> server;                  // after serving
    std::string message;
};

TEST_F(UpdaterControllerTest, HostileDownloadsAndArchivesAreRefusedWithTheBundleUnchanged) {
    using T = UpdaterControllerTest;
    // The extra entries follow a complete, valid bundle, so they are the only reason for a
    // refusal. They are captured by value because the returned function outlives this call.
    auto archiveWith = [](std::vector<Entry> extra) {
        return [extra](T&, Release& release) {
            release.entries.insert(release.entries.end(), extra.begin(), extra.end());
        };
    };
    // The archive exists only after serve(), so the new body is computed when the case runs and
    // not while the table is built.
    auto bodyOf = [](std::function<TlsTestServer::Answer(const std::string& archive)> answer) {
        return [answer](T& test) { test.server.setAnswer("/Marivolt-1.2.tar.xz", answer(test.archive)); };
    };
    testing::KeyPair other;
    // Messages may be partial, since the test searches for them within the shown error. In the
    // case of two links, y leads from Contents/a/b up to Contents. Read as text, y/../.. from
    // Contents/a/b ends at Contents/a, inside the bundle. Followed through y, it goes from
    // Contents to Marivolt.app and then to the folder around it, so links have to be resolved, not
    // just read.
    const std::vector<Hostile> cases = {
        {"wrong SHA-256",
         {},
         [](foundation::Json& item, T&) { item["sha256"] = std::string(64, 'a'); },
         {},
         strings::digestMismatch()},
        {"another key's signature",
         {},
         [&](foundation::Json& item, T& test) { item["signature"] = other.sign(test.archive); },
         {},
         strings::signatureInvalid()},
        {"a signature of other bytes",
         {},
         [](foundation::Json& item, T& test) { item["signature"] = test.keys.sign("other"); },
         {},
         strings::signatureInvalid()},
        {"one byte short",
         {},
         {},
         bodyOf([](const std::string& a) { return answer(200, a.substr(0, a.size() - 1)); }),
         "the download ended after"},
        {"one byte long",
         {},
         {},
         bodyOf([](const std::string& a) { return answer(200, a + "x"); }),
         strings::downloadTooLong(0).substr(0, 50)},
        {"cut mid-body",
         {},
         {},
         bodyOf([](const std::string& a) {
             auto cut = answer(200, a);
             // Ends the body halfway, unlike the case one byte short, where the answer itself is
             // complete but smaller than the feed's size. Both expect the same message.
             cut.truncateAfter = a.size() / 2;
             return cut;
         }),
         "the download ended after"},
        {"redirect to http",
         {},
         {},
         [](T& test) {
             // The expected message names the address itself, so the refusal is for the http
             // scheme and not for a failed connection.
             test.server.setAnswer(
                 "/Marivolt-1.2.tar.xz",
                 TlsTestServer::Answer::redirect(302, "http://127.0.0.1:1/Marivolt-1.2.tar.xz"));
         },
         strings::insecureAddress("http://127.0.0.1:1/Marivolt-1.2.tar.xz")},
        {"archive with ../x",
         archiveWith({{"Marivolt.app/../x", Entry::Type::file, "x"}}),
         {},
         {},
         "names a parent folder"},
        {"absolute name", archiveWith({{"/tmp/x", Entry::Type::file, "x"}}), {}, {}, "has an absolute name"},
        {"link to /etc",
         archiveWith({{"Marivolt.app/Contents/etc", Entry::Type::link, "/etc"}}),
         {},
         {},
         "is a link that leads outside the bundle"},
        {"link out by ..",
         archiveWith({{"Marivolt.app/Contents/up", Entry::Type::link, "../../.."}}),
         {},
         {},
         "is a link that leads outside the bundle"},
        // Each link stays inside by its text; the second leads out through the first.
        {"link out through another link",
         archiveWith({{"Marivolt.app/Contents/a", Entry::Type::folder, "", 0755},
                      {"Marivolt.app/Contents/a/b", Entry::Type::folder, "", 0755},
                      {"Marivolt.app/Contents/a/b/y", Entry::Type::link, "../.."},
                      {"Marivolt.app/Contents/a/b/x", Entry::Type::link, "y/../.."}}),
         {},
         {},
         "\"Marivolt.app/Contents/a/b/x\" is a link that leads outside the bundle"},
        {"device node",
         archiveWith({{"Marivolt.app/Contents/null", Entry::Type::device, ""}}),
         {},
         {},
         "is a device node or another special file"},
        {"another identifier",
         [](T&, Release& release) {
             // The feed still says 1.2 and the signature fits this archive; only the comparison
             // with the installed bundle's identifier can refuse it.
             release.entries = testing::bundleEntries("com.example.Other", "1.2", "120");
         },
         {},
         {},
         strings::bundleMismatch("identifier", "com.example.Other", "com.pelwarn.Marivolt")},
        {"another version",
         [](T&, Release& release) {
             // The archive is correctly signed, but its plist says 1.3 where the feed promised
             // 1.2. The message takes the value found first, then the one expected.
             release.entries = testing::bundleEntries("com.pelwarn.Marivolt", "1.3", "120");
         },
         {},
         {},
         strings::bundleMismatch("version", "1.3", "1.2")},
    };
    for (const auto& hostile : cases) {
        SCOPED_TRACE(hostile.name);
        // The driver and the delegate serve all cases, so the lists are emptied to keep one case's
        // entries from satisfying the next.
        driver->shown.clear();
        delegate.calls.clear();
        Release release;
        if (hostile.release)
            hostile.release(*this, release);
        // A case without a feed edit passes an empty function, which serve() skips. Wrapping the
        // empty member in a lambda would throw std::bad_function_call when called.
        serve(release, hostile.feed ? [&](foundation::Json& item) { hostile.feed(item, *this); }
                                    : std::function<void(foundation::Json&)>{});
        if (hostile.server)
            hostile.server(*this);
        auto controller = makeController();
        controller->checkForUpdates();
        finish(*controller);
        ASSERT_FALSE(driver->shown.empty());
        // Only the last entry is compared, because the dialogs before it depend on how far the
        // update got before it was refused.
        EXPECT_NE(driver->shown.back().find(hostile.message), std::string::npos) << driver->shown.back();
        EXPECT_NE(delegate.all().back().find("aborted: "), std::string::npos);
        EXPECT_TRUE(relaunched.empty());
        EXPECT_EQ(testing::snapshot(bundle), installed);
        expectNothingLeftBehind();
    }
}

TEST_F(UpdaterControllerTest, FeedsThatCannotBeReadAbortTheCheck) {
    struct Case {
        const char* name;
        TlsTestServer::Answer answer;
        std::string message;
    };
    auto huge = answer(200, "{}");
    // Announces 1,073,741,824 bytes while the body has two, so the refusal has to come from the
    // announced length, not from counting received bytes.
    huge.advertisedLength = std::uint64_t{1} << 30;
    // The feed {"releases": 3} is valid JSON of the wrong shape, and it must end in the same
    // message as text that is no JSON at all.
    const std::vector<Case> cases = {
        {"1 GB feed", huge, strings::feedTooLarge()},
        {"not JSON", answer(200, "<html>maintenance</html>"), strings::feedUnreadable()},
        {"no releases", answer(200, "{\"releases\": 3}"), strings::feedUnreadable()},
        {"server error", answer(503, "busy"), strings::feedUnreachable("HTTP status 503")},
        {"redirect to http", TlsTestServer::Answer::redirect(301, "http://127.0.0.1:1/feed.json"),
         strings::insecureAddress("http://127.0.0.1:1/feed.json")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        driver->shown.clear();
        delegate.calls.clear();
        server.setAnswer("/feed.json", c.answer);
        auto controller = makeController();
        controller->checkForUpdates();
        finish(*controller);
        // The whole list is compared, so a failed check shows exactly one error and offers
        // nothing.
        EXPECT_EQ(driver->shown, (std::vector<std::string>{"checking", "error: " + c.message}));
        EXPECT_EQ(delegate.all(), std::vector<std::string>{"aborted: " + c.message});
        EXPECT_EQ(testing::snapshot(bundle), installed);
    }
}

TEST_F(UpdaterControllerTest, RedirectsOnHttpsAreFollowedWhetherAbsoluteOrRelative) {
    Release release;
    serve(release, [&](foundation::Json& item) { item["url"] = origin() + "/releases/latest"; });
    // A relative target replaces the last part of the path: v1.2/archive seen from
    // /releases/latest becomes /releases/v1.2/archive. The next redirect starts with a slash and
    // so counts from the root of the server.
    server.setAnswer("/releases/latest", TlsTestServer::Answer::redirect(302, "v1.2/archive"));
    server.setAnswer("/releases/v1.2/archive", TlsTestServer::Answer::redirect(301, "/Marivolt-1.2.tar.xz"));
    auto controller = makeController();
    controller->checkForUpdates();
    finish(*controller);
    EXPECT_EQ(driver->shown,
              (std::vector<std::string>{"checking", "found 1.2 over 1.0", "downloading", "ready"}));
    EXPECT_EQ(testing::snapshot(bundle).at("Contents/Resources/notes.txt"), "file:release 1.2\n");
}

TEST_F(UpdaterControllerTest, OlderAndEqualReleasesAreNoUpdate) {
    // Version 0.9 comes with build 200, above the installed 100, so a higher build alone must not
    // turn an older version into an update. The second pair equals the installed copy in both
    // numbers.
    for (auto [version, build] : {std::pair{"0.9", "200"}, std::pair{"1.0", "100"}}) {
        SCOPED_TRACE(version);
        driver->shown.clear();
        delegate.calls.clear();
        Release release;
        release.version = version;
        release.build = build;
        // The archive still holds version 1.2, which does not matter here: the session ends at the
        // feed and downloads nothing.
        serve(release);
        auto controller = makeController();
        controller->checkForUpdates();
        finish(*controller);
        EXPECT_EQ(driver->shown, (std::vector<std::string>{"checking", "up to date 1.0"}));
        EXPECT_EQ(delegate.all(), std::vector<std::string>{"not found"});
    }
}

// The update is still found and offered. Only after the user has chosen to install does the
// package manager's notice take the place of the download.
TEST_F(UpdaterControllerTest, ABundleThisUserCannotReplaceIsLeftToThePackageManager) {
    // As a package manager leaves it: owned by root in a folder the user cannot write. Root
    // writes anywhere, so there the bundle goes to another owner instead.
    if (::geteuid() == 0)
        ASSERT_EQ(::chown(bundle.c_str(), 65534, 65534), 0);
    else
        fs::permissions(apps, fs::perms(0555));
    Release release;
    serve(release);
    auto controller = makeController();
    controller->checkForUpdates();
    finish(*controller);
    EXPECT_EQ(driver->shown, (std::vector<std::string>{"checking", "found 1.2 over 1.0", "package manager"}));
    // The address is the "page" of the feed item, opened because the driver answers yes to the
    // notice.
    EXPECT_EQ(opened, std::vector<std::string>{"https://example.invalid/releases/1.2"});
    EXPECT_EQ(testing::snapshot(bundle), installed);
    // Nothing was fetched but the feed.
    for (const auto& request : server.requests())
        EXPECT_EQ(request.find("tar.xz"), std::string::npos);
    // Gives write access back, since without it the temporary folder could not be emptied when the
    // fixture is destroyed.
    fs::permissions(apps, fs::perms(0755));
}

TEST_F(UpdaterControllerTest, ASkippedVersionIsNotOfferedAgainByScheduledChecks) {
    Release release;
    serve(release);
    driver->choice = UserDriver::Choice::skip;
    auto controller = makeController();
    controller->checkForUpdatesInBackground();
    finish(*controller);
    // No "checking" comes first: a background check shows nothing until it has something to offer.
    EXPECT_EQ(driver->shown, std::vector<std::string>{"found 1.2 over 1.0"});
    driver->shown.clear();
    delegate.calls.clear();
    controller->checkForUpdatesInBackground();
    finish(*controller);
    EXPECT_TRUE(driver->shown.empty());
    // The release is still in the feed and still newer, yet the delegate hears "not found",
    // because a skipped version counts as no update for a scheduled check.
    EXPECT_EQ(delegate.all(), std::vector<std::string>{"not found"});
    // Asked for, it is shown again.
    controller->checkForUpdates();
    finish(*controller);
    EXPECT_EQ(driver->shown, (std::vector<std::string>{"checking", "found 1.2 over 1.0"}));
}

// Time moves only when the test advances the clock, so each check can be pinned to the second. The
// cases build on each other: the stored date of one controller decides when the next one checks.
TEST_F(UpdaterControllerTest, ScheduledChecksRunEveryIntervalAfterTheLastOneOnTheClock) {
    server.setAnswer("/feed.json", answer(200, "{\"releases\": []}"));
    core::ManualClock clock;
    // Counts all requests since the server started, so the expected numbers below are running
    // totals.
    auto feedRequests = [&] {
        auto all = server.requests();
        return std::count_if(all.begin(), all.end(),
                             [](const std::string& r) { return r.find("/feed.json") != r.npos; });
    };
    {
        // Automatic checks off: none at all.
        auto controller = makeController(&clock);
        // Set before startUpdater(), so that starting has no check to schedule. This controller is
        // gone at the end of the block, before the next one uses the same clock and defaults.
        controller->setAutomaticallyChecksForUpdates(false);
        controller->startUpdater();
        clock.advance(std::chrono::hours(24));
        EXPECT_EQ(feedRequests(), 0);
        EXPECT_FALSE(controller->lastUpdateCheckDate());
    }
    auto controller = makeController(&clock);
    controller->setUpdateCheckInterval(10800);
    controller->startUpdater();
    // Never checked: the first check comes at once.
    clock.fireDue();
    finish(*controller);
    EXPECT_EQ(feedRequests(), 1);
    auto first = controller->lastUpdateCheckDate();
    ASSERT_TRUE(first);
    // The date has to come from the manual clock's wall time, not from the system's.
    EXPECT_DOUBLE_EQ(first->timeIntervalSince1970(),
                     std::chrono::duration<double>(clock.wallNow().time_since_epoch()).count());
    // One second before the interval of 10800 is over. No session runs, so finish() returns
    // without waiting, and the count stays at 1 until the next second passes.
    clock.advance(std::chrono::seconds(10799));
    finish(*controller);
    EXPECT_EQ(feedRequests(), 1);
    clock.advance(std::chrono::seconds(1));
    finish(*controller);
    EXPECT_EQ(feedRequests(), 2);
    // The new date lies exactly one interval after the first.
    EXPECT_DOUBLE_EQ(controller->lastUpdateCheckDate()->timeIntervalSince(*first), 10800);

    // A new process reads the stored date back: its next check is due an interval after it.
    controller.reset();
    // An hour goes by with no controller at all. It still counts towards the interval, which runs
    // from the stored date and not from the new start.
    clock.advance(std::chrono::seconds(3600));
    auto relaunchedController = makeController(&clock);
    relaunchedController->setUpdateCheckInterval(10800);
    relaunchedController->startUpdater();
    // 10800 - 3600 - 1 = 7199 seconds bring the clock to one second before the check is due. Were
    // the interval counted from the start, the check after the next second would not come yet.
    clock.advance(std::chrono::seconds(10800 - 3600 - 1));
    finish(*relaunchedController);
    EXPECT_EQ(feedRequests(), 2);
    clock.advance(std::chrono::seconds(1));
    finish(*relaunchedController);
    EXPECT_EQ(feedRequests(), 3);
    EXPECT_TRUE(driver->shown.empty()); // scheduled checks that find nothing say nothing
}

} // namespace
} // namespace platform::update

namespace platform::update {
namespace {

// The framework's own dialogs, answered by their buttons as a user would.
class StandardDialogsTest : public UpdaterControllerTest {
protected:
    // The base prepares the bundle first. Setting the override here is early enough, since
    // makeController() reads it only when a test calls it.
    void SetUp() override {
        UpdaterControllerTest::SetUp();
        standard = std::make_shared<StandardUserDriver>("Marivolt");
        driverOverride = standard;
    }
    // The alert on screen once its message is `title`.
    ui::Alert& waitForAlert(const std::string& title) {
        // Runs the main executor while it waits, so the session goes on in the meantime. There may
        // be no alert between two dialogs, hence the null test before the title is read. EXPECT is
        // used because ASSERT works only in functions that return void. Callers press a button as
        // their last use of the reference.
        EXPECT_TRUE(core::MainExecutor::shared().runUntil(
            [&] { return standard->currentAlert() && standard->currentAlert()->messageText == title; }, 20s))
            << title;
        return *standard->currentAlert();
    }

    // The same object as driverOverride, kept under its own type because the tests need
    // currentAlert().
    std::shared_ptr<StandardUserDriver> standard;
};

TEST_F(StandardDialogsTest, TheOfferTheDownloadAndTheInstallAreAnsweredThroughTheirButtons) {
    Release release;
    serve(release);
    auto controller = makeController();
    controller->checkForUpdates();
    auto& offer = waitForAlert(strings::updateAvailableTitle("Marivolt"));
    // The order matters: pressButton() takes the index in this list, so 0 installs, 1 skips and 2
    // puts off.
    EXPECT_EQ(offer.buttonTitles(),
              (std::vector<std::string>{"Install Update", "Skip This Version", "Later"}));
    EXPECT_NE(offer.informativeText.find("Marivolt 1.2 is available; you have 1.0."), std::string::npos);
    EXPECT_NE(offer.informativeText.find("Faster and calmer."), std::string::npos);
    offer.pressButton(0);
    // This wait spans the download and its verification, which run between the two alerts.
    auto& ready = waitForAlert(strings::readyToInstallTitle());
    EXPECT_EQ(ready.buttonTitles(), (std::vector<std::string>{"Install and Relaunch", "Later"}));
    // The verified update must wait for consent; nothing is relaunched until the button below is
    // pressed.
    EXPECT_TRUE(relaunched.empty());
    ready.pressButton(0);
    finish(*controller);
    EXPECT_EQ(relaunched, std::vector<fs::path>{bundle / "Contents/MacOS/Marivolt"});
    EXPECT_EQ(testing::snapshot(apps / ".Marivolt.app.previous"), installed);
}

TEST_F(StandardDialogsTest, LaterKeepsTheBundleAndAFailureIsShownWithItsReason) {
    Release release;
    serve(release);
    auto controller = makeController();
    controller->checkForUpdates();
    waitForAlert(strings::updateAvailableTitle("Marivolt")).pressButton(0);
    // Button 1 is "Later". The download is already complete by then, so the check below for
    // leftovers also shows that it is deleted.
    waitForAlert(strings::readyToInstallTitle()).pressButton(1);
    finish(*controller);
    EXPECT_TRUE(relaunched.empty());
    EXPECT_EQ(testing::snapshot(bundle), installed);
    expectNothingLeftBehind();

    // The same controller is used again: once a session has ended, another check can start, here
    // with a feed that cannot be read.
    server.setAnswer("/feed.json", answer(200, "not json"));
    controller->checkForUpdates();
    auto& failed = waitForAlert(strings::errorTitle());
    EXPECT_EQ(failed.informativeText, strings::feedUnreadable());
    failed.pressButton(0);
    finish(*controller);
    // Answering the error closes the alert, and the driver keeps no reference to it.
    EXPECT_EQ(standard->currentAlert(), nullptr);
}

} // namespace
} // namespace platform::update
