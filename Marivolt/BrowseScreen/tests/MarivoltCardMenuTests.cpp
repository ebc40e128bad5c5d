// The wallpaper card's context menu over the real pieces: a data store in a temporary folder, the
// catalog manager's real download manager fetching from a record server of the build through an
// HTTPS server of the test's own on loopback, and the real profile manager on the local cloud
// engine.

#include "Marivolt/BrowseScreen/MarivoltCardStatusStore.hpp"
#include "Marivolt/BrowseScreen/MarivoltCardView.hpp"
#include "Marivolt/Catalog/tests/CatalogManagerFixture.hpp"
#include "MarivoltKit/Profile/ProfileManager.hpp"
#include "MarivoltKit/Profile/UserProfileCloudStore.hpp"
#include "MarivoltKit/Records/MarivoltRecord.hpp"
#include "Platform/cloud/tests/AssetProxy.hpp"
#include "Platform/cloud/tests/ServerProcess.hpp"
#include "Platform/core/Continuation.hpp"
#include "Platform/foundation/FileIO.hpp"
#include "Platform/foundation/NotificationCenter.hpp"
#include "Platform/foundation/UserDefaults.hpp"
#include "Platform/ui/Alert.hpp"
#include "Platform/ui/Application.hpp"
#include "Platform/ui/tests/ApplicationEnding.hpp"

#include <gtest/gtest.h>

#include <fstream>

// The application its tests make on first use ends when they have run.
[[maybe_unused]] static auto* const applicationEnding =
    ::testing::AddGlobalTestEnvironment(new platform::ui::test::ApplicationEnding());

namespace marivolt::catalogtest {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Titles = std::vector<std::string>;

constexpr const char* kUser = "_localUser";

Titles titlesOf(const platform::ui::Menu& menu) {
    Titles titles;
    for (const auto& item : menu.items)
        titles.push_back(item.title);
    return titles;
}

class CardMenuTest : public CatalogManagerTest {
protected:
    CardMenuTest() {
        if (!platform::ui::Application::exists()) {
            ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
            static int argc = 1;
            static char name[] = "MarivoltBrowseScreenTests";
            static char* argv[] = {name, nullptr};
            platform::ui::Application::make(argc, argv);
        }
        // The profile on the local engine, its container taken before the settings change.
        cloud::ContainerSettings local;
        local.folder = folder_.path() / "profile-cloud";
        fs::create_directories(local.folder);
        local.sleep = [](double) {};
        cloud::Container::setDefaultSettings(local);
        cloud::Container::resetShared();
        profileCloud_ = std::make_unique<CloudKitManager>();
        runOnMain([this]() -> core::Task<bool> {
            co_await profileCloud_->checkAvailability(1);
            co_return true;
        }());
        outbox_ = std::make_shared<ProfileSyncOutbox>(outboxDefaults_);
        profileManager_ = std::make_shared<ProfileManager>(
            std::make_shared<LiveUserProfileCloudStore>(*profileCloud_), outbox_, false);

        // The wallpapers on a record server, their assets through the HTTPS proxy.
        recordServer_.emplace(folder_.path() / "record-server");
        proxy_.emplace(folder_.path() / "proxy", recordServer_->port());
        cloud::ContainerSettings direct;
        direct.folder = folder_.path() / "publisher";
        direct.serverURL = recordServer_->url();
        direct.tokenFile = folder_.path() / "no-token.json";
        direct.sleep = [](double) {};
        publisher_ = cloud::Container::make(CloudKitManager::containerIdentifier, direct);
        cloud::ContainerSettings client;
        client.folder = folder_.path() / "kit-client";
        client.serverURL = proxy_->url();
        client.tokenFile = folder_.path() / "no-token.json";
        client.serverSession.trustedCertificatesFile = proxy_->certificateFile();
        client.serverSession.resolveOverrides = {"assets.test:" + std::to_string(proxy_->port()) +
                                                 ":127.0.0.1"};
        client.serverSession.timeoutIntervalForRequest = 5;
        client.sleep = [](double) {};
        cloud::Container::setDefaultSettings(client);
        cloud::Container::resetShared();
        downloadCloud_ = std::make_unique<CloudKitManager>();
        downloads_ =
            std::make_shared<DownloadManager>(*downloadCloud_, [] { return DownloadProfileContext{}; });

        CatalogManager::Services services;
        services.database = &database();
        services.discoverV3Loader = feedLoader(folder_.path() / "Store");
        services.downloadManager = downloads_;
        services.hasSceneRuntime = [] { return false; };
        services.presentAlert = [this](std::shared_ptr<platform::ui::Alert> alert) -> core::Task<void> {
            alerts_.push_back(alert->messageText);
            co_return;
        };
        manager_ = CatalogManager::make(library_, profileManager_, outbox_, services);
        settle();
        status_ = MarivoltCardStatusStore::make(store_->context(), downloads_);
    }
    ~CardMenuTest() override {
        // A favourite toggled last is published at once while its profile write is still on its
        // way to the cloud: the write ends here, not in a later test after this fixture is gone.
        if (profileManager_ && profileManager_->writeTail().isValid())
            core::MainExecutor::shared().runUntil([&] { return profileManager_->writeTail().isDone(); }, 20s);
        core::MainExecutor::shared().runUntilIdle();
        settle();
        status_.reset();
        manager_.reset();
        downloads_.reset();
        downloadCloud_.reset();
        profileManager_.reset();
        profileCloud_.reset();
        cloud::Container::resetShared();
        cloud::Container::setDefaultSettings({});
    }

    MarivoltCardView::MenuServices services() { return {status_, manager_, profileManager_}; }
    std::shared_ptr<platform::ui::Menu> menu(const std::string& id) {
        return MarivoltCardView::makeContextMenu(id, services());
    }

    // The user's profile with these favourites, loaded by the profile manager.
    void loadProfile(const std::vector<std::string>& favorites) {
        auto record = cloud::Record::make("UserProfile", cloud::RecordID(std::string("profile-") + kUser));
        record->setValue("user", cloud::Reference(cloud::RecordID(kUser)));
        if (!favorites.empty())
            record->setValue("favorites", references(favorites));
        profileCloud_->database().save(*record);
        runOnMain([this]() -> core::Task<bool> {
            co_await profileManager_->loadProfile();
            co_return true;
        }());
        ASSERT_EQ(profileManager_->favorites(), favorites);
    }

    // A small video wallpaper `id` on the record server.
    void publish(const std::string& id) {
        std::vector<cloud::RecordPtr> records;
        auto asset = [&](const std::string& name, const char* type, const char* field,
                         const std::string& bytes) {
            const fs::path file = folder_.path() / "published" / name;
            fs::create_directories(file.parent_path());
            std::ofstream(file, std::ios::binary) << bytes;
            auto record = cloud::Record::make(type, cloud::RecordID(name));
            record->setValue(field, cloud::Asset(file));
            records.push_back(record);
            return cloud::Reference(record->recordID());
        };
        auto wallpaper = cloud::Record::make("Marivolt", cloud::RecordID(id));
        wallpaper->setValue("thumbnail", asset(id + "-thumb", "Thumbnail", "image", "thumbnail of " + id));
        wallpaper->setValue("asset", asset(id + "-video", "Asset", "resource", std::string(64 * 1024, 'v')));
        MarivoltRecord fields(wallpaper);
        fields.setTitle("Wallpaper " + id);
        fields.setType("video");
        fields.setAppVersion(std::string("3"));
        records.push_back(wallpaper);
        publisher_->publicCloudDatabase().modifyRecords(records, {});
    }

    // Holds each download until released; then it fetches from the server.
    void holdDownloads() {
        downloads_->setDownloadProvider(
            [this](std::string id,
                   DownloadManager::Progress progress) -> core::Task<DownloadedMarivoltPayload> {
                co_await core::withContinuation<void>(
                    [this](core::Continuation<void> continuation) { held_.push_back(continuation); });
                co_return co_await downloads_->downloadFromCloudKit(id, false, progress);
            });
    }
    void releaseHeld() {
        auto held = std::move(held_);
        held_.clear();
        for (auto& continuation : held)
            continuation.resume();
    }
    // Starts real downloads and waits until the status store has seen them.
    std::vector<core::TaskHandle<void>> startDownloads(const std::vector<std::string>& ids) {
        std::vector<core::TaskHandle<void>> handles;
        for (const auto& id : ids)
            handles.push_back(manager_->startDownload(id));
        EXPECT_TRUE(core::MainExecutor::shared().runUntil(
            [&] { return status_->downloadingIDs().size() == ids.size() && held_.size() == ids.size(); },
            10s));
        return handles;
    }
    void finish(const std::vector<core::TaskHandle<void>>& handles) {
        for (const auto& handle : handles) {
            ASSERT_TRUE(core::MainExecutor::shared().runUntil([&] { return handle.isDone(); }, 20s));
            handle.result();
        }
        core::MainExecutor::shared().runUntilIdle();
    }

    // A wallpaper of the library with this record name and identifier (either may be absent).
    void addToLibrary(std::optional<std::string> recordID, std::optional<std::string> identifier) {
        auto wallpaper = Marivolt::make(*store_->context());
        wallpaper->setRecordID(std::move(recordID));
        wallpaper->setIdentifier(std::move(identifier));
        wallpaper->setTitle(std::string("Local"));
        store_->context()->save();
    }

    platform::foundation::UserDefaults outboxDefaults_{"card-menu-tests", folder_.path() / "outbox.plist"};
    std::shared_ptr<ProfileSyncOutbox> outbox_;
    std::unique_ptr<CloudKitManager> profileCloud_;
    std::shared_ptr<ProfileManager> profileManager_;
    std::optional<cloudtest::ServerProcess> recordServer_;
    std::optional<cloudtest::AssetProxy> proxy_;
    std::shared_ptr<cloud::Container> publisher_;
    std::unique_ptr<CloudKitManager> downloadCloud_;
    std::shared_ptr<DownloadManager> downloads_;
    std::shared_ptr<MarivoltCardStatusStore> status_;
    std::vector<core::Continuation<void>> held_;
    std::vector<std::string> alerts_;
};

TEST_F(CardMenuTest, ItemsFollowLibraryDownloadAndFavouriteState) {
    struct Case {
        const char* id;
        bool inLibrary, downloading, favorite;
        Titles items;
    };
    const std::vector<Case> cases = {
        {"none", false, false, false, {"Download", "Favorite"}},
        {"fav", false, false, true, {"Download", "Unfavorite"}},
        {"kept", true, false, false, {"Favorite"}},
        {"kept-fav", true, false, true, {"Unfavorite"}},
        {"loading", false, true, false, {"Cancel Download", "Favorite"}},
        {"kept-loading-fav", true, true, true, {"Cancel Download", "Unfavorite"}},
    };
    std::vector<std::string> favorites, downloading;
    for (const auto& c : cases) {
        if (c.inLibrary)
            addToLibrary(std::string(c.id), std::string(c.id) + "-local");
        if (c.favorite)
            favorites.push_back(c.id);
        if (c.downloading) {
            publish(c.id);
            downloading.push_back(c.id);
        }
    }
    loadProfile(favorites);
    holdDownloads();
    auto handles = startDownloads(downloading);
    for (const auto& c : cases)
        EXPECT_EQ(titlesOf(*menu(c.id)), c.items) << c.id;
    // Cancelling is the download manager's: the held downloads end cancelled, nothing installed.
    menu("loading")->performActionForItem(0);
    menu("kept-loading-fav")->performActionForItem(0);
    releaseHeld();
    finish(handles);
    EXPECT_TRUE(status_->downloadingIDs().empty());
    EXPECT_TRUE(alerts_.empty());
    EXPECT_EQ(titlesOf(*menu("loading")), (Titles{"Download", "Favorite"}));
}

// A wallpaper counts by record name and by identifier; empty texts never count; the first menu
// knows the library without any change notification.
TEST_F(CardMenuTest, DownloadedIDsComeFromRecordNamesAndIdentifiers) {
    addToLibrary(std::string("rec-R"), std::string("id-I"));
    addToLibrary(std::string(""), std::string("id-J"));
    addToLibrary(std::nullopt, std::string("id-K"));
    addToLibrary(std::string("rec-L"), std::string(""));
    core::MainExecutor::shared().runUntilIdle();
    // A store made after those saves has heard of none of them.
    status_ = MarivoltCardStatusStore::make(store_->context(), downloads_);
    EXPECT_FALSE(status_->hasLoadedDownloadedIDs());
    EXPECT_TRUE(status_->downloadedIDs().empty());
    for (const char* id : {"rec-R", "id-I", "id-J", "id-K", "rec-L"})
        EXPECT_EQ(titlesOf(*menu(id)), (Titles{"Favorite"})) << id;
    EXPECT_TRUE(status_->hasLoadedDownloadedIDs());
    EXPECT_EQ(status_->downloadedIDs(),
              (MarivoltCardStatusStore::IDs{"id-I", "id-J", "id-K", "rec-L", "rec-R"}));
    EXPECT_EQ(titlesOf(*menu("")), (Titles{"Download", "Favorite"}));
}

// Once loaded, the set is fetched again for changes of Marivolt entities only, and when a
// download ends (at once, unsaved changes included), not when one starts.
TEST_F(CardMenuTest, RefreshesOnMarivoltChangesAndEndedDownloads) {
    menu("x");
    int refreshes = 0;
    auto counting = status_->downloadedIDsPublisher().sink([&](const auto&) { ++refreshes; });
    refreshes = 0;

    auto catalog = Catalog::make(*store_->context());
    store_->context()->save();
    core::MainExecutor::shared().runUntilIdle();
    EXPECT_EQ(refreshes, 0) << "a change of Catalog entities only";

    addToLibrary(std::string("saved"), std::nullopt);
    core::MainExecutor::shared().runUntilIdle();
    EXPECT_EQ(refreshes, 1);
    EXPECT_TRUE(status_->downloadedIDs().count("saved"));

    refreshes = 0;
    auto pending = Marivolt::make(*store_->context());
    pending->setRecordID(std::string("unsaved"));
    DownloadManager::Operations one{{"started", nullptr}};
    status_->updateDownloadingIDs(one);
    EXPECT_EQ(refreshes, 0) << "a download that starts";
    status_->updateDownloadingIDs({});
    EXPECT_EQ(refreshes, 1) << "a download that ends";
    EXPECT_TRUE(status_->downloadedIDs().count("unsaved"));
    store_->context()->rollback();

    platform::foundation::Notification bare{platform::store::kObjectsDidChangeNotification, std::nullopt};
    EXPECT_FALSE(MarivoltCardStatusStore::changeTouchesMarivolts(bare));
    auto info = std::make_shared<platform::foundation::NotificationUserInfo>();
    (*info)[platform::store::kInsertedObjectsKey] = std::string("not a set");
    (*info)[platform::store::kRefreshedObjectsKey] = platform::store::ManagedObjectSet{catalog};
    EXPECT_FALSE(MarivoltCardStatusStore::changeTouchesMarivolts({"n", std::nullopt, info}));
    (*info)[platform::store::kUpdatedObjectsKey] = platform::store::ManagedObjectSet{catalog, pending};
    EXPECT_TRUE(MarivoltCardStatusStore::changeTouchesMarivolts({"n", std::nullopt, info}));
}

// "Download" downloads over HTTPS and installs; the menu built meanwhile offers "Cancel
// Download", which after the end does nothing; the next menu has no download item.
TEST_F(CardMenuTest, DownloadThenCancelAfterTheEndDoesNothing) {
    publish("w1");
    loadProfile({});
    holdDownloads();
    auto first = menu("w1");
    ASSERT_EQ(titlesOf(*first), (Titles{"Download", "Favorite"}));
    first->performActionForItem(0);
    ASSERT_TRUE(core::MainExecutor::shared().runUntil([&] { return !held_.empty(); }, 10s));
    core::MainExecutor::shared().runUntilIdle();
    auto during = menu("w1");
    ASSERT_EQ(titlesOf(*during), (Titles{"Cancel Download", "Favorite"}));

    releaseHeld();
    ASSERT_TRUE(
        core::MainExecutor::shared().runUntil([&] { return status_->downloadedIDs().count("w1") > 0; }, 20s));
    core::MainExecutor::shared().runUntilIdle();
    EXPECT_EQ(library_->marivoltCount(), 1u);
    EXPECT_TRUE(status_->downloadingIDs().empty());
    EXPECT_EQ(titlesOf(*menu("w1")), (Titles{"Favorite"}));

    during->performActionForItem(0); // "Cancel Download" of a finished download
    core::MainExecutor::shared().runUntilIdle();
    EXPECT_TRUE(downloads_->downloads().empty());
    EXPECT_EQ(library_->marivoltCount(), 1u);
    EXPECT_EQ(logged("Download cancelled for Marivolt w1"), 0);
    EXPECT_TRUE(alerts_.empty());
    EXPECT_EQ(proxy_->assetBytesSent() > 0, true);
}

// "Favorite" and "Unfavorite" toggle the profile manager's published favourites; a menu keeps
// the state it was built with.
TEST_F(CardMenuTest, FavouriteItemsToggleThePublishedFavourites) {
    loadProfile({"a"});
    auto favorite = menu("b");
    ASSERT_EQ(titlesOf(*favorite), (Titles{"Download", "Favorite"}));
    favorite->performActionForItem(1);
    ASSERT_TRUE(core::MainExecutor::shared().runUntil(
        [&] {
            return profileManager_->favorites() == std::vector<std::string>{"a", "b"};
        },
        10s));
    EXPECT_EQ(titlesOf(*favorite).back(), "Favorite");
    auto unfavorite = menu("a");
    ASSERT_EQ(titlesOf(*unfavorite).back(), "Unfavorite");
    unfavorite->performActionForItem(1);
    ASSERT_TRUE(core::MainExecutor::shared().runUntil(
        [&] { return profileManager_->favorites() == std::vector<std::string>{"b"}; }, 10s));
    EXPECT_EQ(titlesOf(*menu("b")).back(), "Unfavorite");
    // The item's closure lives as long as the item: a copy of the items still runs it.
    auto items = menu("a")->items;
    items.back().action();
    ASSERT_TRUE(core::MainExecutor::shared().runUntil(
        [&] {
            return profileManager_->favorites() == std::vector<std::string>{"b", "a"};
        },
        10s));
}

} // namespace
} // namespace marivolt::catalogtest
