// Downloads of catalog wallpapers into the library over the local cloud engine, and their profile
// sync with the profile calls answered by the test on a manual clock.

#include "CatalogManagerFixture.hpp"

#include "Marivolt/Library/tests/AgentOnXvfb.hpp"
#include "Marivolt/Model/PlaybackStore.hpp"
#include "Marivolt/PlayerManager/PlayerManager.hpp"

#include "MarivoltKit/Cloud/CloudKitError.hpp"
#include "MarivoltKit/Packages/PackageArchive.hpp"
#include "MarivoltKit/Profile/UserProfileStoreError.hpp"
#include "MarivoltKit/Records/MarivoltRecord.hpp"
#include "Platform/cloud/tests/AssetProxy.hpp"
#include "Platform/cloud/tests/ServerProcess.hpp"
#include "Platform/core/Clock.hpp"
#include "Platform/core/Continuation.hpp"
#include "Platform/foundation/Process.hpp"
#include "Platform/foundation/Sha256.hpp"
#include "Platform/foundation/UserDefaults.hpp"
#include "Platform/system/OperatingSystemVersion.hpp"
#include "Platform/ui/Alert.hpp"
#include "Platform/ui/Application.hpp"
#include "Platform/ui/tests/ApplicationEnding.hpp"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <csignal>
#include <fstream>
#include <map>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

// The application its tests make on first use ends when they have run.
[[maybe_unused]] static auto* const applicationEnding =
    ::testing::AddGlobalTestEnvironment(new platform::ui::test::ApplicationEnding());

namespace marivolt::catalogtest {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using marivolt::testing::AgentOnXvfb;
using marivolt::testing::Pixel;
using marivolt::testing::Screenshot;
using platform::system::OperatingSystemVersion;

// A file that cannot be opened reads as the empty string, so a test comparing contents before and
// after also covers a file that exists at neither time.
std::string readFile(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}
fs::path localPath(const std::string& url) {
    return url.starts_with("file://") ? fs::path(url.substr(7)) : fs::path(url);
}
void writeFile(const fs::path& file, const std::string& bytes) {
    fs::create_directories(file.parent_path());
    // The temporary stream closes with the statement, so the bytes can be read back as soon as
    // this returns.
    std::ofstream(file, std::ios::binary) << bytes;
}

// What a published wallpaper carries besides its thumbnail and asset.
struct Published {
    bool largeThumbnail = false;
    bool preview = false;
    bool largePreview = false;
    std::optional<std::string> category;
};

// Runs a real CatalogManager, DownloadManager and ProfileSyncOutbox against a cloud container kept
// in a local folder. Alerts, the profile write and the identity look-up are answered by functions
// that record what they were asked. A test calls makeDownloadingManager(), publishes a wallpaper,
// downloads it, and then reads the library, the outbox and the recorded calls.
class CatalogDownloadTest : public CatalogManagerTest {
protected:
    CatalogDownloadTest() {
        // One application serves all tests of the process, so only the first one makes it. The
        // platform variable has to be set before that, or Qt would look for a display.
        if (!platform::ui::Application::exists()) {
            ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
            // Static, because a Qt application keeps using argc and argv for as long as it lives.
            static int argc = 1;
            static char name[] = "MarivoltCatalogTests";
            static char* argv[] = {name, nullptr};
            platform::ui::Application::make(argc, argv);
        }
        cloud::ContainerSettings settings;
        settings.folder = folder_.path() / "kit-cloud";
        fs::create_directories(settings.folder);
        // Waits the container makes through this function take no time, so retries do not slow the
        // tests.
        settings.sleep = [](double) {};
        // The defaults are in place and the shared containers dropped before CloudKitManager is
        // made, so that it does not pick up a container with the folder of an earlier test.
        cloud::Container::setDefaultSettings(settings);
        cloud::Container::resetShared();
        cloudKit_ = std::make_unique<CloudKitManager>();
        // The function reads `context_` at each call, so a test can change or clear the account
        // after the managers are made.
        downloads_ = std::make_shared<DownloadManager>(*cloudKit_, [this] { return context_; });
        outbox_ = std::make_shared<ProfileSyncOutbox>(outboxDefaults_);
        context_.accountSession = {"iCloud.test", "client", 1, "owner"};
        context_.identity = owner_;
    }
    ~CatalogDownloadTest() override {
        // Tasks still queued may use the members below, so they run before anything is taken
        // apart.
        core::MainExecutor::shared().runUntilIdle();
        if (manager_)
            settle();
        // The order matters: the catalog manager holds the download manager, which was given a
        // reference to `*cloudKit_`. The shared containers and the defaults go last, so the next
        // test starts without this one's folder.
        manager_.reset();
        downloads_.reset();
        cloudKit_.reset();
        cloud::Container::resetShared();
        cloud::Container::setDefaultSettings({});
    }

    // Makes the manager under test. It takes `downloads_` as it is now, so a derived fixture that
    // replaces the download manager must do so before this call.
    void makeDownloadingManager() {
        CatalogManager::Services services;
        services.database = &database();
        services.discoverV3Loader = feedLoader(folder_.path() / "Store");
        services.downloadManager = downloads_;
        services.clock = &clock_;
        // Read at each question, so a test can take the runtime away from a manager that is
        // already running.
        services.hasSceneRuntime = [this] { return sceneRuntime_; };
        // Keeps the alert's text and finishes at once, so no download waits for somebody to
        // dismiss it.
        services.presentAlert = [this](std::shared_ptr<platform::ui::Alert> alert) -> core::Task<void> {
            alerts_.push_back(alert->messageText);
            co_return;
        };
        // Stands for the profile write. The id is noted before a failure is thrown, so `added_`
        // counts attempts, not successes.
        services.addLibraryItem = [this](std::string id, UserProfileIdentity identity) -> core::Task<void> {
            added_.push_back(id);
            // Looks into the outbox at the moment of the write. This is how a test can tell that
            // the addition was queued first, since it is gone again once the write succeeds.
            pendingAtAdd_ = outbox_->pendingChanges(identity).libraryAdditions.count(id) > 0;
            if (addFailure_)
                std::rethrow_exception(addFailure_);
            co_return;
        };
        services.resolvedIdentity = [this](UserProfileAccountSession) -> core::Task<UserProfileIdentity> {
            // Whole seconds on the manual clock since `start_`, noted before the answer is chosen,
            // so failed attempts are listed too.
            resolvedAt_.push_back(
                std::chrono::duration_cast<std::chrono::seconds>(clock_.now() - start_).count());
            // Answers are used up from the front. A null entry gives the owner, any other is
            // thrown, and an empty list means the identity is not known yet.
            if (resolveAnswers_.empty())
                throw std::runtime_error("The iCloud user is not known yet");
            auto answer = resolveAnswers_.front();
            resolveAnswers_.erase(resolveAnswers_.begin());
            if (answer)
                std::rethrow_exception(answer);
            co_return owner_;
        };
        manager_ = CatalogManager::make(library_, nullptr, outbox_, services);
        settle();
    }

    // Saves a video wallpaper `id` and its asset records in the cloud.
    void publish(const std::string& id, const Published& what = {},
                 const std::string& recordType = "Marivolt") {
        std::vector<cloud::RecordPtr> records;
        // Writes the bytes to a file under "published", wraps it in a record of its own and
        // returns the reference the wallpaper stores. The file stays there, and videoDigest()
        // later hashes it.
        auto asset = [&](const std::string& name, const char* type, const char* field,
                         const std::string& bytes) {
            const fs::path file = folder_.path() / "published" / name;
            writeFile(file, bytes);
            auto record = cloud::Record::make(type, cloud::RecordID(name));
            record->setValue(field, cloud::Asset(file));
            records.push_back(record);
            return cloud::Reference(record->recordID());
        };
        auto wallpaper = cloud::Record::make(recordType, cloud::RecordID(id));
        wallpaper->setValue("thumbnail", asset(id + "-thumb", "Thumbnail", "image", "thumbnail of " + id));
        if (recordType == MarivoltRecord::sceneRecordType) {
            // Needs makeSceneArchive() to have run, as the package and its checksum below are read
            // from `sceneArchive_`.
            wallpaper->setValue("asset",
                                asset(id + "-package", "Asset", "resource", readFile(sceneArchive_)));
        } else {
            std::string video = videoFile_.empty() ? "video of " + id : readFile(videoFile_);
            // Pads a short video to `videoBytes_` and leaves a longer one as it is. The bytes
            // depend on their position alone, so the same id always gives the same digest. The
            // term i / 4093 shifts the pattern, which would otherwise repeat every 256 bytes. With
            // "video of slow" the padding starts at i = 13 with 13 * 131 & 0xff = 0xa7.
            for (std::size_t i = video.size(); i < videoBytes_; ++i)
                video.push_back(static_cast<char>((i * 131 + i / 4093) & 0xff));
            wallpaper->setValue("asset", asset(id + "-video", "Asset", "resource", video));
        }
        if (what.largeThumbnail)
            wallpaper->setValue("largeThumbnail", asset(id + "-big", "Thumbnail", "image", "large of " + id));
        if (what.preview)
            wallpaper->setValue("preview", asset(id + "-pv", "Asset", "resource", "preview of " + id));
        if (what.largePreview)
            wallpaper->setValue("largePreview",
                                asset(id + "-lpv", "Asset", "resource", "large preview of " + id));
        // The setters write through to the wrapped record, so `wallpaper` itself receives these
        // fields before it is saved.
        MarivoltRecord fields(wallpaper);
        fields.setTitle(std::string("Wallpaper ") + id);
        fields.setCategoryIdentifier(what.category);
        if (recordType == MarivoltRecord::sceneRecordType) {
            fields.setType("shader");
            fields.setRuntimeABI(1);
            fields.setChecksum(MarivoltPackageArchive::sha256HexOfFile(sceneArchive_));
        } else {
            fields.setType("video");
            fields.setAppVersion(std::string("3"));
        }
        // The asset records are already in the list, so the wallpaper and everything it refers to
        // are saved in one call.
        records.push_back(wallpaper);
        (publishTo_ ? *publishTo_ : cloudKit_->database()).modifyRecords(records, {});
    }

    // A shader scene package; with a fragment shader, the runtime's rendition "s.frag" of it.
    void makeSceneArchive(const std::string& fragment = "") {
        const fs::path source = folder_.path() / "scene-source";
        // The manifest has to name the extra file that is packed below, so both depend on whether
        // a fragment shader was given.
        const std::string assets = fragment.empty() ? "[]" : R"(["s.frag"])";
        writeFile(source / "manifest.json",
                  R"({"schemaVersion":1,"type":"shader","runtimeABI":1,"entry":"s.metal","assets":)" +
                      assets + R"(,"shader":{"language":"msl"}})");
        writeFile(source / "s.metal", "kernel void k() {}");
        std::vector<std::string> files{"manifest.json", "s.metal"};
        if (!fragment.empty()) {
            writeFile(source / "s.frag", fragment);
            files.push_back("s.frag");
        }
        sceneArchive_ = folder_.path() / "scene.fepkg";
        MarivoltPackageArchive::write(source, files, sceneArchive_);
    }

    // Makes the download manager hand its downloads to the test, which releases them (each then
    // downloads from the cloud) and sees what they handed over.
    void holdDownloads() {
        // Each download parks a continuation in `held_` before it touches the cloud. A test waits
        // for that entry to know that the download has begun, acts, and then calls releaseHeld().
        // The payload is copied into `payloads_` on its way back to the manager.
        downloads_->setDownloadProvider(
            [this](std::string id,
                   DownloadManager::Progress progress) -> core::Task<DownloadedMarivoltPayload> {
                co_await core::withContinuation<void>(
                    [this](core::Continuation<void> continuation) { held_.push_back(continuation); });
                auto fetch = downloads_->downloadFromCloudKit(id, false, progress);
                auto payload = co_await std::move(fetch);
                payloads_.push_back(payload);
                co_return payload;
            });
    }
    void releaseHeld() {
        // The list is moved out and cleared first, because a resumed download can lead to another
        // one that parks itself in `held_` while the loop is running.
        auto held = std::move(held_);
        held_.clear();
        for (auto& continuation : held)
            continuation.resume();
    }

    // Drives the main executor until the task is done, for at most 20 seconds. A failed assertion
    // leaves only this function, not the calling test.
    void finish(const core::TaskHandle<void>& handle) {
        core::MainExecutor::shared().runUntil([&] { return handle.isDone(); }, 20s);
        ASSERT_TRUE(handle.isDone());
        // Asks for the result so that a failure of the task surfaces here instead of going
        // unnoticed.
        handle.result();
        // Lets work that the finished task left on the executor run before the test looks at the
        // outcome.
        core::MainExecutor::shared().runUntilIdle();
    }
    void download(const std::string& id) { finish(manager_->startDownload(id)); }

    std::size_t installed() { return library_->marivoltCount(); }
    // The names in the manager's media cache, sorted because directory iteration has no fixed
    // order.
    std::vector<std::string> cached() {
        std::vector<std::string> out;
        for (const auto& entry : fs::directory_iterator(*manager_->cacheUrl().filePath()))
            out.push_back(entry.path().filename().string());
        std::sort(out.begin(), out.end());
        return out;
    }
    ProfileSyncOutbox::PendingChanges pending() { return outbox_->pendingChanges(owner_); }

    UserProfileIdentity owner_{"iCloud.test", "client", "owner"};
    // What the download manager is told about the account. The constructor fills it with a session
    // and the owner.
    DownloadProfileContext context_;
    // Kept in a file of the test's folder, so that tests can compare the stored bytes as well as
    // the pending changes.
    platform::foundation::UserDefaults outboxDefaults_{"outbox-tests", folder_.path() / "outbox.plist"};
    std::shared_ptr<ProfileSyncOutbox> outbox_;
    std::unique_ptr<CloudKitManager> cloudKit_;
    std::shared_ptr<DownloadManager> downloads_;
    core::ManualClock clock_;
    // Initialized from `clock_`, so it has to be declared after it. The recovery test sets it
    // again for each case.
    core::Clock::TimePoint start_ = clock_.now();
    bool sceneRuntime_ = true;
    fs::path sceneArchive_;
    std::vector<std::string> alerts_;
    std::vector<std::string> added_;
    // Whether the latest profile write found its own addition still queued in the outbox.
    bool pendingAtAdd_ = false;
    std::exception_ptr addFailure_;
    // Answers for the coming identity look-ups, first one next; a null pointer stands for success.
    std::vector<std::exception_ptr> resolveAnswers_;
    std::vector<long> resolvedAt_;
    std::vector<core::Continuation<void>> held_;
    std::vector<DownloadedMarivoltPayload> payloads_;
    // Where `publish` saves (none: the download manager's own database) and how long the video
    // it publishes is at least.
    cloud::Database* publishTo_ = nullptr;
    std::size_t videoBytes_ = 0;
    // The video that `publish` saves (none: made up of bytes).
    fs::path videoFile_;
};

TEST_F(CatalogDownloadTest, ARecordWithoutMediaInstallsAndRemovesOnlyItsTwoFiles) {
    makeDownloadingManager();
    publish("plain");
    holdDownloads();
    // Held only so that the payload passes through the test's provider and its temporary paths can
    // be checked afterwards.
    auto handle = manager_->startDownload("plain");
    core::MainExecutor::shared().runUntil([&] { return !held_.empty(); }, 5s);
    releaseHeld();
    finish(handle);

    ASSERT_EQ(payloads_.size(), 1u);
    const auto& payload = payloads_[0];
    EXPECT_FALSE(payload.largeThumbnailURL || payload.previewURL || payload.largePreviewURL);
    // The payload's own files are gone once the install is over, whether they were moved or
    // deleted.
    EXPECT_FALSE(fs::exists(payload.thumbnailURL));
    EXPECT_FALSE(fs::exists(payload.assetURL));
    EXPECT_EQ(installed(), 1u);
    EXPECT_EQ(readFile(localPath(library_->playlistItem("plain")->url)), "video of plain");
    // A record without a large thumbnail or previews puts nothing into the media cache.
    EXPECT_TRUE(cached().empty());
    EXPECT_TRUE(alerts_.empty());
    EXPECT_TRUE(downloads_->downloads().empty());
    EXPECT_EQ(logged("Successfully downloaded and saved marivolt plain"), 1);

    auto events = analytics_->named("marivolt_downloaded");
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ((*events[0].eventProperties)["marivolt_id"], "plain");
    // The wallpaper was published without a category, and the event says so with a word instead of
    // leaving the property out.
    EXPECT_EQ((*events[0].eventProperties)["category"], "unknown");
    EXPECT_EQ((*events[0].eventProperties)["content_type"], "video");

    // The known owner got the addition, queued before the write and taken out after it.
    EXPECT_EQ(added_, (std::vector<std::string>{"plain"}));
    EXPECT_TRUE(pendingAtAdd_);
    EXPECT_TRUE(pending().libraryAdditions.empty());
    EXPECT_EQ(logged("Synced downloaded Marivolt plain to CloudKit profile"), 1);
}

TEST_F(CatalogDownloadTest, MediaGoToTheCatalogCacheAndAnExistingCopyIsLeftAlone) {
    makeDownloadingManager();
    publish("full", {true, true, true, std::string("nature")});
    const fs::path cache = *manager_->cacheUrl().filePath();
    // Placed under the name the large preview would get: the asset's record name "full-lpv"
    // followed by "-preview-large.mov". The download must find it there and not write "large
    // preview of full" over it.
    writeFile(cache / "full-lpv-preview-large.mov", "kept");
    download("full");

    // Named after the media's own records ("full-big", "full-pv", "full-lpv"), not after the
    // wallpaper.
    EXPECT_EQ(cached(), (std::vector<std::string>{"full-big-large.heic", "full-lpv-preview-large.mov",
                                                  "full-pv-preview.mov"}));
    EXPECT_EQ(readFile(cache / "full-big-large.heic"), "large of full");
    EXPECT_EQ(readFile(cache / "full-pv-preview.mov"), "preview of full");
    EXPECT_EQ(readFile(cache / "full-lpv-preview-large.mov"), "kept");
    EXPECT_EQ(logged("Successfully downloaded and saved marivolt full"), 1);
    EXPECT_TRUE(alerts_.empty());
    auto events = analytics_->named("marivolt_downloaded");
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ((*events[0].eventProperties)["category"], "nature");
}

// Names that come from a record and would make a path: a media reference loses its copy, the
// wallpaper itself is refused by the library and its queued addition rolled back.
TEST_F(CatalogDownloadTest, UnsafeRecordNamesNameNoFile) {
    makeDownloadingManager();
    struct Case {
        const char* wallpaper;
        const char* preview;
        bool installs;
    };
    // In the first case only the preview's name is bad, so just that copy is lost. In the second
    // the wallpaper's own name is bad, so the whole install fails.
    for (const Case& c : {Case{"good", "../escape", true}, Case{"../bad", "fine", false}}) {
        SCOPED_TRACE(c.wallpaper);
        alerts_.clear();
        // Builds the payload by hand, so both names reach the manager without passing through the
        // cloud engine. The case is captured by value because the provider stays with the download
        // manager after the round ends.
        downloads_->setDownloadProvider(
            [this, c](std::string id, DownloadManager::Progress) -> core::Task<DownloadedMarivoltPayload> {
                DownloadedMarivoltPayload payload;
                payload.record = cloud::Record::make("Marivolt", cloud::RecordID(id));
                MarivoltRecord(payload.record).setType("video");
                MarivoltRecord(payload.record).setAppVersion(std::string("3"));
                payload.record->setValue("preview", cloud::Reference(cloud::RecordID(c.preview)));
                const fs::path dir = folder_.path() / "tmp";
                // Written anew for each download, since an install takes its temporary files away.
                writeFile(dir / "t", "t");
                writeFile(dir / "a", "a");
                writeFile(dir / "p", "p");
                payload.thumbnailURL = dir / "t";
                payload.assetURL = dir / "a";
                payload.previewURL = dir / "p";
                co_return payload;
            });
        download(c.wallpaper);
        // Where "../escape" plus the suffix "-preview.mov" would end up, one level above the cache
        // folder.
        EXPECT_FALSE(fs::exists(folder_.path() / "Store" / "escape-preview.mov"));
        // The temporary preview has to be removed even when it is not copied.
        EXPECT_FALSE(fs::exists(folder_.path() / "tmp" / "p"));
        if (c.installs) {
            EXPECT_TRUE(cached().empty());
            EXPECT_TRUE(loggedContaining("the referenced record name is not a safe file name"));
            EXPECT_TRUE(alerts_.empty());
        } else {
            EXPECT_EQ(cached(), (std::vector<std::string>{}));
            EXPECT_EQ(alerts_.size(), 1u);
            EXPECT_TRUE(loggedContaining("Failed to download marivolt ../bad: "));
            EXPECT_TRUE(pending().libraryAdditions.empty());
        }
    }
    // Counts over both rounds: "good" is installed and "../bad" is not.
    EXPECT_EQ(installed(), 1u);
}

TEST_F(CatalogDownloadTest, CancellingARunningDownloadInstallsAndQueuesNothing) {
    makeDownloadingManager();
    publish("slow");
    holdDownloads();
    auto handle = manager_->startDownload("slow");
    // Waits until the provider is reached, so the cancellation hits a running download and not one
    // that has yet to start.
    core::MainExecutor::shared().runUntil([&] { return !held_.empty(); }, 5s);
    downloads_->cancel("slow");
    // The transfer starts only now, in a task that was cancelled.
    releaseHeld();
    finish(handle);

    EXPECT_EQ(logged("Download cancelled for Marivolt slow"), 1);
    // A cancellation is logged but is not shown to the user as a failure.
    EXPECT_TRUE(alerts_.empty());
    EXPECT_EQ(installed(), 0u);
    // The whole outbox is empty, so neither an addition nor a removal was left behind.
    EXPECT_TRUE(pending().isEmpty());
    EXPECT_TRUE(added_.empty());
    EXPECT_TRUE(downloads_->downloads().empty());
}

TEST_F(CatalogDownloadTest, ASecondDownloadOfARunningOneFailsWhileTheFirstCompletes) {
    makeDownloadingManager();
    publish("twice");
    holdDownloads();
    auto first = manager_->startDownload("twice");
    core::MainExecutor::shared().runUntil([&] { return !held_.empty(); }, 5s);
    // Returns although the first download is still parked: the second is turned down at once and
    // does not wait for the first or join it.
    download("twice");
    EXPECT_EQ(alerts_.size(), 1u);
    EXPECT_TRUE(loggedContaining("Failed to download marivolt twice: "));
    EXPECT_FALSE(first.isDone());

    releaseHeld();
    finish(first);
    EXPECT_EQ(installed(), 1u);
    // Still the single alert of the refused request; the first download adds none.
    EXPECT_EQ(alerts_.size(), 1u);
    EXPECT_EQ(logged("Successfully downloaded and saved marivolt twice"), 1);
}

TEST_F(CatalogDownloadTest, AScenePlaysOnlyOnSystem26WithARuntime) {
    makeSceneArchive();
    makeDownloadingManager();
    publish("scene-a", {}, MarivoltRecord::sceneRecordType);
    struct Case {
        const char* name;
        OperatingSystemVersion version;
        bool runtime;
    };
    // Each case breaks one condition and meets the other: 25.9 is just below the required system
    // with a runtime present, and 26.0 is enough but has no runtime.
    for (const Case& c : {Case{"system 25.9", {25, 9, 0}, true}, Case{"no runtime", {26, 0, 0}, false}}) {
        SCOPED_TRACE(c.name);
        // Lasts for one round of the loop and is undone at its end.
        OperatingSystemVersion::ScopedOverride version(c.version);
        sceneRuntime_ = c.runtime;
        alerts_.clear();
        EXPECT_FALSE(manager_->supportsScenes());
        download("scene-a");
        EXPECT_EQ(alerts_.size(), 1u);
        EXPECT_EQ(installed(), 0u);
    }
}

TEST_F(CatalogDownloadTest, ASceneDownloadLeavesTheOutboxAndTheProfileAlone) {
    makeSceneArchive();
    // Declares that shader scenes can run, so the library accepts the package. The system version
    // and the runtime flag are conditions of their own.
    library_->setSceneSupport(
        std::make_shared<SceneSupport::Availability>(std::set<std::string, std::less<>>{"shader"}));
    makeDownloadingManager();
    publish("scene-b", {true, false, false, std::nullopt}, MarivoltRecord::sceneRecordType);
    // The bytes of the outbox's file, read after publishing and before the download. Comparing
    // them shows that the addition was not even queued and taken back.
    const auto before = readFile(folder_.path() / "outbox.plist");
    OperatingSystemVersion::ScopedOverride version({26, 0, 0});
    download("scene-b");

    EXPECT_TRUE(alerts_.empty()) << (alerts_.empty() ? "" : alerts_[0]);
    EXPECT_EQ(logged("Successfully downloaded and installed scene scene-b"), 1);
    EXPECT_EQ(installed(), 1u);
    EXPECT_EQ(readFile(folder_.path() / "outbox.plist"), before);
    EXPECT_TRUE(added_.empty());
    EXPECT_TRUE(resolvedAt_.empty());
    // A large thumbnail was published, yet a scene install copies no media into the catalog cache.
    EXPECT_TRUE(cached().empty());
    ASSERT_EQ(analytics_->named("marivolt_downloaded").size(), 1u);
}

TEST_F(CatalogDownloadTest, AFailedInstallLeavesTheOutboxAsItWas) {
    makeDownloadingManager();
    publish("refused");
    // A removal is already waiting for the same wallpaper. Undoing the failed download must bring
    // this removal back, not merely drop the new addition.
    outbox_->enqueueLibraryRemoval("refused", owner_);
    const auto before = pending();
    // Every write of a wallpaper entity fails.
    sqlite3* db = nullptr;
    // A second connection is enough, because the trigger is stored in the database and therefore
    // also fires for the library's own inserts.
    ASSERT_EQ(sqlite3_open(store_->storeURL().c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db,
                           "CREATE TRIGGER refuse BEFORE INSERT ON Marivolt BEGIN SELECT RAISE(ABORT, "
                           "'refused'); END;",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(db);
    download("refused");

    EXPECT_EQ(alerts_.size(), 1u);
    EXPECT_TRUE(loggedContaining("Failed to download marivolt refused: "));
    // Compares all pending changes, so the earlier removal has to be there again.
    EXPECT_EQ(pending(), before);
    EXPECT_EQ(installed(), 0u);
    EXPECT_TRUE(added_.empty());
}

// ---- Profile sync of downloads ----

TEST_F(CatalogDownloadTest, AnUnreachableProfileKeepsTheAdditionPendingWithoutRetrying) {
    makeDownloadingManager();
    publish("kept");
    addFailure_ = std::make_exception_ptr(std::runtime_error("The profile could not be reached"));
    download("kept");
    // Longer than the 20 seconds the identity recovery takes at most, so a scheduled second
    // attempt would show up in `added_`.
    clock_.advance(60s);

    EXPECT_EQ(installed(), 1u);
    // The addition stays queued although the wallpaper is installed: a failed profile write does
    // not undo the install.
    EXPECT_EQ(pending().libraryAdditions, (std::set<std::string>{"kept"}));
    EXPECT_EQ(added_.size(), 1u);
    EXPECT_EQ(logged("Deferred CloudKit profile sync for Marivolt kept: The profile could not be reached"),
              1);
}

TEST_F(CatalogDownloadTest, AnInstallWithoutAnyAccountIsOnlyLocal) {
    makeDownloadingManager();
    publish("local");
    // Cleared after the manager was made, which works because the download manager asks for the
    // context when it needs it.
    context_ = {};
    download("local");
    EXPECT_EQ(installed(), 1u);
    EXPECT_TRUE(added_.empty());
    // Without an account session there is nothing to resolve, so the deferred recovery is not
    // started either.
    EXPECT_TRUE(resolvedAt_.empty());
    EXPECT_EQ(logged("Installed Marivolt local locally; profile sync could not be safely attributed to an "
                     "iCloud account"),
              1);
}

TEST_F(CatalogDownloadTest, TheRecoveryAsksOnItsScheduleAndStopsWhereItShould) {
    makeDownloadingManager();
    const auto unknown = std::make_exception_ptr(std::runtime_error("not known yet"));
    const auto changed = std::make_exception_ptr(UserProfileStoreError::identityChanged());
    struct Case {
        const char* name;
        std::vector<std::exception_ptr> answers; // none left: not known
        std::vector<long> askedAt;
        bool writes;
        const char* last;
    };
    // The attempts come at 0, 1, 5 and 20 seconds, that is after waits of 1, 4 and 15. Two unknown
    // answers and then the owner put the success at second 5. Without an identity all four
    // attempts are used up, while a changed account ends the recovery after the first.
    const std::vector<Case> cases = {
        {"identity at the third attempt",
         {unknown, unknown, nullptr},
         {0, 1, 5},
         true,
         "Synced downloaded Marivolt w to CloudKit profile"},
        {"never an identity",
         {},
         {0, 1, 5, 20},
         false,
         "Installed Marivolt w locally; deferred profile identity remained unavailable"},
        {"the account changed",
         {changed},
         {0},
         false,
         "Stopped deferred profile sync for Marivolt w because the iCloud account changed"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        resolveAnswers_ = c.answers;
        resolvedAt_.clear();
        added_.clear();
        clearLog();
        // The clock runs on from case to case, so the start is taken again to let the recorded
        // seconds begin at 0.
        start_ = clock_.now();
        auto handle = core::spawnOnMain([this]() -> core::Task<void> {
            auto recover =
                manager_->recoverDownloadedMarivoltProfileSync("w", {"iCloud.test", "client", 1, "owner"});
            co_await std::move(recover);
        });
        core::MainExecutor::shared().runUntilIdle();
        // One second at a time, so an attempt is recorded at the second it falls due. Forty steps
        // go well past the last attempt, and a recovery that never ends fails the assertion below
        // instead of looping.
        for (int second = 0; second < 40 && !handle.isDone(); ++second)
            clock_.advance(1s);
        ASSERT_TRUE(handle.isDone());
        EXPECT_EQ(resolvedAt_, c.askedAt);
        EXPECT_EQ(added_.size(), c.writes ? 1u : 0u);
        EXPECT_EQ(pendingAtAdd_, c.writes);
        // Reset by hand, or a later case without a write would still see the value of an earlier
        // one.
        pendingAtAdd_ = false;
        EXPECT_TRUE(pending().isEmpty());
        EXPECT_EQ(logged(c.last), 1);
    }
}

// ---- Downloads from a record server of the build ----

// The same downloads from a marivolt-cloudd started by the test, the transfers going through an
// HTTPS server of the test's own in front of it that slows, cuts or stalls an asset on request.
// Wallpapers are published straight to the record server.
class CatalogServerDownloadTest : public CatalogDownloadTest {
protected:
    // 2,097,152 bytes, large enough for the tests to stall, cut or limit a transfer far from its
    // end.
    static constexpr std::size_t kVideoBytes = 2u << 20;

    // The base constructor has already set up a container on a local folder. This one replaces the
    // defaults, the shared containers and both managers with ones that talk to the proxy, before
    // any test makes the catalog manager.
    CatalogServerDownloadTest() {
        recordServer_.emplace(folder_.path() / "record-server");
        proxy_.emplace(folder_.path() / "proxy", recordServer_->port());
        // The publisher has its own folder and bypasses the proxy, so uploads do not count in the
        // bytes and ranges the proxy reports.
        cloud::ContainerSettings direct;
        direct.folder = folder_.path() / "publisher";
        direct.serverURL = recordServer_->url();
        direct.tokenFile = folder_.path() / "no-token.json";
        direct.sleep = [](double) {};
        publisher_ = cloud::Container::make(CloudKitManager::containerIdentifier, direct);
        publishTo_ = &publisher_->publicCloudDatabase();
        videoBytes_ = kVideoBytes;

        cloud::ContainerSettings client;
        client.folder = clientFolder();
        client.serverURL = proxy_->url();
        client.tokenFile = folder_.path() / "no-token.json";
        client.serverSession.trustedCertificatesFile = proxy_->certificateFile();
        // Maps the asset host's name to the loopback address at the proxy's port, so no name
        // server is involved.
        client.serverSession.resolveOverrides = {"assets.test:" + std::to_string(proxy_->port()) +
                                                 ":127.0.0.1"};
        // Well below the 20 seconds finish() waits, so a request without an answer fails before
        // the test gives up on it.
        client.serverSession.timeoutIntervalForRequest = 5;
        client.sleep = [](double) {};
        cloud::Container::setDefaultSettings(client);
        cloud::Container::resetShared();
        cloudKit_ = std::make_unique<CloudKitManager>();
        downloads_ = std::make_shared<DownloadManager>(*cloudKit_, [this] { return context_; });
    }
    // Repeats the base class's teardown because the servers are members of this class: they are
    // gone by the time the base destructor runs. Everything that may still talk to them has to end
    // here, and the base then finds null pointers.
    ~CatalogServerDownloadTest() override {
        core::MainExecutor::shared().runUntilIdle();
        if (manager_)
            settle();
        manager_.reset();
        downloads_.reset();
        cloudKit_.reset();
        cloud::Container::resetShared();
    }

    fs::path clientFolder() const { return folder_.path() / "kit-client"; }
    fs::path fetchFolder() const {
        return clientFolder() / (std::string(CloudKitManager::containerIdentifier) + ".fetched");
    }
    // The names in the engine's fetch folder.
    std::vector<std::string> fetchedFiles() const {
        std::vector<std::string> names;
        // With an error code, a folder that does not exist yet gives an empty list instead of an
        // exception.
        std::error_code none;
        for (const auto& entry : fs::directory_iterator(fetchFolder(), none))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
    // Taken from the published file, not from a download. The proxy uses this digest to pick out
    // the asset, and the engine names the partial file after it.
    std::string videoDigest(const std::string& id) const {
        return platform::foundation::Sha256::hashFile(folder_.path() / "published" / (id + "-video"))
            .hexString();
    }
    // Every file under the store's root with its size: what the library keeps.
    std::map<std::string, std::uintmax_t> libraryFiles() const {
        // Leaves out SQLite's shared-memory index, which holds no data of its own and can change
        // when the store is merely read.
        std::map<std::string, std::uintmax_t> files;
        for (const auto& entry : fs::recursive_directory_iterator(folder_.path() / "root"))
            if (entry.is_regular_file() && entry.path().extension() != ".sqlite-shm")
                files[entry.path().string()] = entry.file_size();
        return files;
    }

    // Declared before the proxy, so it is destroyed after it and the proxy never outlives the
    // server behind it.
    std::optional<cloudtest::ServerProcess> recordServer_;
    std::optional<cloudtest::AssetProxy> proxy_;
    std::shared_ptr<cloud::Container> publisher_;
};

TEST_F(CatalogServerDownloadTest, CancellingWhileTheTransferRunsInstallsAndQueuesNothing) {
    makeDownloadingManager();
    publish("slow");
    // 262,144 bytes, an eighth of the video.
    const std::size_t stallAt = 256 * 1024;
    proxy_->misbehaveOnce(cloudtest::AssetProxy::Misbehaviour::stall(stallAt).onAsset(videoDigest("slow")));
    const auto started = std::chrono::steady_clock::now();
    auto handle = manager_->startDownload("slow");
    // Once this many bytes have gone out the proxy stops sending, so the cancellation below always
    // falls in the middle of the transfer.
    ASSERT_TRUE(
        core::MainExecutor::shared().runUntil([&] { return proxy_->assetBytesSent() >= stallAt; }, 10s));
    EXPECT_EQ(downloads_->downloads().count("slow"), 1u);
    downloads_->cancel("slow");
    finish(handle);

    // The cancellation has to end the stalled transfer itself; the proxy would not send the rest.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);
    // Shows that the transfer was really broken off and not completed behind the cancelled task.
    EXPECT_LT(proxy_->assetBytesSent(), kVideoBytes);
    EXPECT_EQ(logged("Download cancelled for Marivolt slow"), 1);
    EXPECT_FALSE(loggedContaining("Failed to download marivolt slow"));
    EXPECT_TRUE(alerts_.empty());
    EXPECT_EQ(installed(), 0u);
    EXPECT_TRUE(pending().isEmpty());
    EXPECT_TRUE(added_.empty());
    EXPECT_TRUE(downloads_->downloads().empty());
    EXPECT_TRUE(analytics_->named("marivolt_downloaded").empty());
}

TEST_F(CatalogServerDownloadTest, ACutConnectionAlertsAndTheRetryResumesTheTransfer) {
    makeDownloadingManager();
    publish("cut");
    const std::string digest = videoDigest("cut");
    const auto before = libraryFiles();
    // The proxy closes the connection after 524,288 bytes, once. The second download meets a proxy
    // that behaves.
    proxy_->misbehaveOnce(cloudtest::AssetProxy::Misbehaviour::cut(512 * 1024).onAsset(digest));
    download("cut");

    ASSERT_EQ(alerts_.size(), 1u);
    EXPECT_EQ(alerts_[0], CloudKitError::describe(CloudKitError(CloudKitError::Kind::networkUnavailable)));
    EXPECT_EQ(logged("Failed to download marivolt cut: " + alerts_[0]), 1);
    EXPECT_EQ(installed(), 0u);
    // Same files and same sizes as before, so the failed download left nothing in the library's
    // folder.
    EXPECT_EQ(libraryFiles(), before);
    EXPECT_TRUE(pending().isEmpty());
    EXPECT_TRUE(downloads_->downloads().empty());
    // Only the video's resume data stays: the thumbnail fetched beside it reached nobody.
    EXPECT_EQ(fetchedFiles(), (std::vector<std::string>{digest + ".partial"}));

    download("cut");
    EXPECT_EQ(alerts_.size(), 1u);
    EXPECT_EQ(logged("Successfully downloaded and saved marivolt cut"), 1);
    EXPECT_EQ(installed(), 1u);
    // The first request asked for the whole asset and so had no range. The second starts at 512 *
    // 1024 = 524288, exactly where the connection was cut, and fetches the remaining 1,572,864
    // bytes.
    EXPECT_EQ(proxy_->assetRanges(digest), (std::vector<std::string>{"", "bytes=524288-"}));
    const std::string video = readFile(localPath(library_->playlistItem("cut")->url));
    EXPECT_EQ(video.size(), kVideoBytes);
    // The digest covers both parts, so a piece joined at the wrong place would show even if the
    // size were right.
    EXPECT_EQ(platform::foundation::Sha256::hash(video).hexString(), digest);
}

// A full disk: the download runs in a child process whose files may not grow past 256 KiB
// (SIGXFSZ ignored, so a write beyond fails with EFBIG as one on a full disk fails with ENOSPC).
// The child reports what it saw through its exit status; the library is looked at here.
TEST_F(CatalogServerDownloadTest, AFullDiskAlertsAndLeavesTheLibraryAsItWas) {
    makeDownloadingManager();
    publish("full");
    const auto before = libraryFiles();
    // The child inherits the manager and the library as they are. The limit is set after the fork,
    // so the parent and the servers it started can still write large files.
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::alarm(20); // the child never outlives a hung download
        // Has to come before the limit: by default the signal would kill the child at the first
        // write beyond it.
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit{256 * 1024, 256 * 1024};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        int status = 10;
        try {
            auto handle = manager_->startDownload("full");
            // Shorter than the alarm of 20 seconds, so a slow download is reported as status 11
            // and not as a killed child.
            core::MainExecutor::shared().runUntil([&] { return handle.isDone(); }, 15s);
            core::MainExecutor::shared().runUntilIdle();
            // Reports the first condition that fails. Test assertions made in the child would not
            // reach the parent, so the exit status carries the result, and leaving with _exit
            // skips the destructors that would take down what the parent still uses.
            if (!handle.isDone())
                status = 11;
            else if (alerts_.size() != 1)
                status = 12;

            else if (alerts_[0].find("The disk is full") == std::string::npos)
                status = 17;
            else if (logged("Failed to download marivolt full: " + alerts_[0]) != 1)
                status = 13;
            else if (installed() != 0)
                status = 14;
            else if (!downloads_->downloads().empty())
                status = 15;
            else
                status = 0;
        } catch (...) {
            status = 16;
        }
        ::_exit(status);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // A child stopped by the alarm has not exited, and the message then gives the signal's number.
    ASSERT_TRUE(WIFEXITED(status)) << "signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    EXPECT_EQ(WEXITSTATUS(status), 0) << "10: no answer, 11: not finished, 12: no single alert, 13: no "
                                         "failure line with the alert's text, 14: installed, 15: "
                                         "the operation left, 17: not the full disk's text";
    EXPECT_EQ(installed(), 0u);
    // The video is eight times the limit, so the failure comes during its transfer and before
    // anything reaches the library.
    EXPECT_EQ(libraryFiles(), before);
    // Nothing of the download is left behind, not even the thumbnail fetched beside the video.
    EXPECT_EQ(fetchedFiles(), (std::vector<std::string>{}));
    EXPECT_TRUE(pending().isEmpty());
}

// ---- Downloaded wallpapers played on the desktop ----

// A video wallpaper and a shader scene downloaded from the record server into the library and
// played through it by the built agent on an X server of the test's own.
class CatalogDownloadPlaysTest : public CatalogServerDownloadTest {
protected:
    void SetUp() override {
        // A tool that is not installed skips the test, while an agent that was not built fails it,
        // since it belongs to the build.
        if (auto missing = AgentOnXvfb::missingTool(); !missing.empty())
            GTEST_SKIP() << missing;
        if (::access("/usr/bin/ffmpeg", X_OK) != 0)
            GTEST_SKIP() << "the ffmpeg tool is not installed (scripts/setup installs it)";
        ASSERT_TRUE(fs::exists(AgentOnXvfb::builtAgent())) << "the agent is built with the tests";
        agent_.emplace(folder_.path() / "agent");
        ASSERT_TRUE(agent_->serverReady()) << "Xvfb did not start";
        // The clip is published byte for byte. Padding it to 2 MiB would change its digest, which
        // the test compares with the file.
        videoBytes_ = 0;
    }
    void TearDown() override {
        // Ends the player manager and the agent while the library and the test's folder still
        // exist.
        playerManager_.reset();
        agent_.reset();
    }

    // Hands a wallpaper of the library to the agent, as the screens do.
    void play(const std::string& id) {
        auto wallpaper = library_->fetchMarivolt(id);
        ASSERT_TRUE(wallpaper) << id;
        // Made at the first call and kept, so the second wallpaper goes through the same player
        // manager. Its defaults live in the suite file that belongs to the agent, and this file is
        // how the choice reaches the other process.
        if (!playerManager_)
            playerManager_ = PlayerManager::make(
                PlaybackStore(platform::foundation::UserDefaults("end-to-end.group", agent_->suiteFile())),
                false, [screens = agent_->screens()] { return screens; });
        library_->play(*wallpaper, std::nullopt, std::nullopt, std::nullopt, playerManager_, false);
        core::MainExecutor::shared().runUntilIdle();
    }

    // Screenshots `apart` from each other until `shows` holds for a pair (the first and the
    // second); the last pair taken when it never does within `limit`.
    std::pair<Screenshot, Screenshot>
    watch(const std::function<bool(const Screenshot&, const Screenshot&)>& shows,
          std::chrono::milliseconds apart, std::chrono::seconds limit) {
        std::pair<Screenshot, Screenshot> shots;
        const auto deadline = std::chrono::steady_clock::now() + limit;
        // Takes at least one pair however short the limit is, unless the agent is not running.
        do {
            // Stops at once when the agent has died instead of using up the limit. The pair is
            // then empty or the previous one, and callers check the agent before they judge the
            // shots.
            if (!agent_->agentRunning())
                break;
            shots.first = agent_->screenshot();
            std::this_thread::sleep_for(apart);
            shots.second = agent_->screenshot();
            if (shows(shots.first, shots.second))
                break;
        } while (std::chrono::steady_clock::now() < deadline);
        return shots;
    }

    std::optional<AgentOnXvfb> agent_;
    std::shared_ptr<PlayerManager> playerManager_;
};

// The share of samples within `tolerance` of a colour on every channel.
double shareNear(const Screenshot& shot, Pixel colour, double tolerance) {
    // All three channels have to match. With blue (32, 80, 208) and a tolerance of 40, a sample
    // (60, 100, 200) counts and (80, 80, 208) does not, as its red is 48 off. An empty screenshot
    // gives 0 and avoids a division by zero.
    std::size_t near = 0;
    for (const auto& p : shot.samples)
        near += std::abs(p.r - colour.r) <= tolerance && std::abs(p.g - colour.g) <= tolerance &&
                        std::abs(p.b - colour.b) <= tolerance
                    ? 1
                    : 0;
    return shot.empty() ? 0 : double(near) / double(shot.samples.size());
}

TEST_F(CatalogDownloadPlaysTest, ADownloadedVideoAndSceneArePlayedByTheAgent) {
    // A blue clip with a white bar sweeping across it (4 s, 160 x 90), and a scene that paints
    // the display red, its green rising with the scene's time.
    videoFile_ = folder_.path() / "clip.mp4";
    platform::foundation::Process::Configuration make;
    make.executable = "/usr/bin/ffmpeg";
    // The bar moves 80 pixels a second and starts again every 2 seconds, so two shots 250 ms apart
    // differ by about 20 pixels. It covers 32 of 160 columns, or 20 percent, when it is fully in
    // the picture.
    const std::string source = "color=c=0x2050d0:size=160x90:rate=24:duration=4[bg];"
                               "color=c=white:size=32x90:rate=24:duration=4[bar];"
                               "[bg][bar]overlay=x='mod(t*80,160)':shortest=1";
    make.arguments = {"-v",       "error",   "-f",        "lavfi",      "-i",
                      source,     "-c:v",    "libx264",   "-preset",    "ultrafast",
                      "-pix_fmt", "yuv420p", "-movflags", "+faststart", videoFile_.string()};
    ASSERT_TRUE(platform::foundation::Process::run(make).termination.succeeded());
    // Red is 0.9 * 255, about 230, and blue about 26, well clear of the limits 200 and 60 used
    // below. Green gains 0.075 in half a second, about 19 of 255, and starts again from 0 roughly
    // every 6.7 seconds.
    makeSceneArchive("#version 300 es\nprecision highp float;\nuniform float u_time;\nout vec4 color;\n"
                     "void main() { color = vec4(0.9, fract(u_time * 0.15), 0.1, 1.0); }\n");
    // The scene runtimes are those of the built application, which the agent starts.
    auto runtimes = std::make_shared<SceneSupport::Availability>(
        SceneSupport::Availability::find(SceneSupport::candidateBundles(AgentOnXvfb::builtApp())));
    ASSERT_TRUE(runtimes->kinds().count("shader")) << "the build has no shader runtime";
    library_->setSceneSupport(runtimes);
    library_->setSceneAvailability(
        [runtimes](const MarivoltType& type) { return runtimes->isAvailable(type); });
    // Holds for the whole test, as a scene is refused on a system below 26 whatever runtimes there
    // are.
    OperatingSystemVersion::ScopedOverride version({26, 0, 0});
    makeDownloadingManager();
    publish("clip");
    publish("scene-glow", {}, MarivoltRecord::sceneRecordType);

    download("clip");
    download("scene-glow");
    ASSERT_TRUE(alerts_.empty()) << alerts_[0];
    ASSERT_EQ(installed(), 2u);
    // The installed file has to be the clip itself, so what appears on screen can be put down to
    // it.
    EXPECT_EQ(platform::foundation::Sha256::hash(readFile(localPath(library_->playlistItem("clip")->url)))
                  .hexString(),
              platform::foundation::Sha256::hashFile(videoFile_).hexString());

    const Pixel blue{0x20, 0x50, 0xd0}, white{255, 255, 255};
    // Played before the agent starts, so the suite file already names the wallpaper when the agent
    // first reads it.
    play("clip");
    ASSERT_TRUE(fs::exists(agent_->suiteFile()));
    agent_->startAgent();

    // The video fills the display in its own colours, and the bar moves between two shots.
    auto [first, second] = watch(
        [&](const Screenshot& a, const Screenshot& b) {
            // Asks for all conditions in one pair. While the bar is leaving at the right edge,
            // less than 5 percent may be white; such a pair is passed over and the next one is
            // tried.
            return shareNear(a, blue, 40) > 0.5 && shareNear(b, blue, 40) > 0.5 &&
                   shareNear(a, white, 40) > 0.05 && a.differenceFrom(b) > 3;
        },
        250ms, 20s);
    ASSERT_TRUE(agent_->agentRunning()) << agent_->log();
    EXPECT_GT(shareNear(first, blue, 40), 0.5) << "the video's blue is not on screen\n" << agent_->log();
    EXPECT_GT(shareNear(first, white, 40), 0.05) << "the video's bar is not on screen\n" << agent_->log();
    EXPECT_GT(first.differenceFrom(second), 3) << "the video does not move on screen\n" << agent_->log();

    // The scene replaces it: red, little blue, and its green changes with time.
    play("scene-glow");
    // The agent is not started again, so it has to notice the new choice while it is running.
    std::tie(first, second) = watch(
        [](const Screenshot& a, const Screenshot& b) {
            // Averages over the whole display are enough here, because the scene paints every
            // pixel the same colour at a given time.
            return a.mean().r > 200 && a.mean().b < 60 && b.mean().r > 200 &&
                   std::abs(a.mean().g - b.mean().g) > 5;
        },
        500ms, 20s);
    ASSERT_TRUE(agent_->agentRunning()) << agent_->log();
    EXPECT_GT(first.mean().r, 200) << "the scene is not on screen\n" << agent_->log();
    EXPECT_LT(first.mean().b, 60) << "the scene is not on screen\n" << agent_->log();
    EXPECT_GT(std::abs(first.mean().g - second.mean().g), 5) << "the scene stands still\n" << agent_->log();
}

} // namespace
} // namespace marivolt::catalogtest
