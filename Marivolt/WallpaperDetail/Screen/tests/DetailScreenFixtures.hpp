/*
 * Builds the ground the detail screen tests stand on: one process-wide offscreen application, a
 * fresh set of services per test, and helpers that push the main executor forward by hand. Tests
 * run on the thread that also serves the main executor, so asynchronous work there moves on when a
 * helper such as drain, finish or runUntil is called. The fixture points the shared cloud
 * container at a temporary folder and then builds the managers on it from the bottom up; its
 * teardown waits for running downloads and lets go in the opposite direction. Hosted puts a view
 * through layout and updates in a window, and expectMatchesGolden judges the picture taken of it.
 */
#pragma once

// What the detail screen tests share: the build's default catalog in a local cloud engine of the
// test's own, with the real download manager, data store, library and catalog manager over it;
// views hosted in an offscreen window; pictures against tests/golden.

#include "Marivolt/Catalog/CatalogManager.hpp"
#include "Marivolt/Library/Library.hpp"
#include "Marivolt/PlayerManager/PlayerManager.hpp"
#include "Marivolt/WallpaperDetail/Screen/DownloadMarivoltButton.hpp"
#include "MarivoltKit/Cloud/CloudKitManager.hpp"
#include "MarivoltKit/DefaultCatalog/DefaultCatalog.hpp"
#include "MarivoltKit/Downloads/DownloadManager.hpp"
#include "Platform/cloud/Container.hpp"
#include "Platform/core/MainExecutor.hpp"
#include "Platform/core/TaskHandle.hpp"
#include "Platform/core/ThreadPool.hpp"
#include "Platform/declarative/Hosting.hpp"
#include "Platform/foundation/Paths.hpp"
#include "Platform/foundation/TemporaryDirectory.hpp"
#include "Platform/foundation/UserDefaults.hpp"
#include "Platform/graphics/ImageDecoder.hpp"
#include "Platform/graphics/ImageEncoder.hpp"
#include "Platform/ui/Alert.hpp"
#include "Platform/ui/Application.hpp"
#include "Platform/ui/Renderer.hpp"
#include "Platform/ui/View.hpp"
#include "Platform/ui/Window.hpp"
#include "Platform/ui/tests/ApplicationEnding.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace marivolt::screentest {

namespace core = platform::core;
namespace cloud = platform::cloud;
namespace dv = platform::declarative;
namespace fs = std::filesystem;

// Where the build leaves the default catalog; CatalogFixture skips its tests when seed.json is not
// in here.
inline fs::path seedFolder() {
    return fs::path(MARIVOLT_BINARY_DIR) / "Resources" / DefaultCatalog::kSeedFolderName;
}

// Makes the application on the first call and does nothing on later ones, so each test may call
// it. The platform variable is set before the application is made, and its last argument of 1
// replaces a value inherited from the shell, so the tests need no display.
inline void ensureApplication() {
    if (!platform::ui::Application::exists()) {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        // Static storage keeps argc and argv valid after this function returns, for as long as the
        // application may look at them.
        static int argc = 1;
        static char name[] = "MarivoltWallpaperDetailScreenTests";
        static char* argv[] = {name, nullptr};
        platform::ui::Application::make(argc, argv);
        platform::ui::test::endApplicationAfterTests();
    }
}

inline void drain() {
    core::MainExecutor::shared().runUntilIdle();
}

// Waits up to 30 seconds and hands the handle back in either case, so a caller checks isDone()
// before it relies on the result, as install does.
template <class T> core::TaskHandle<T> finish(core::TaskHandle<T> handle) {
    core::MainExecutor::shared().runUntil([&] { return handle.isDone(); }, std::chrono::seconds(30));
    return handle;
}

// Asks the condition once more after the wait and returns that answer, so false means it did not
// hold when the time was up. The condition is called repeatedly and has to bear that; some tests
// use this to update the hosted view on each round.
inline bool runUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    core::MainExecutor::shared().runUntil(done, limit);
    return done();
}

// A view hosted in an offscreen window of the given size.
struct Hosted {
    std::shared_ptr<platform::ui::Window> window;
    std::shared_ptr<dv::HostingView> hosting;
    // The colour scheme is in the environment before the root view is set, so the view's first
    // build already sees it. The closing update() means that a test finds the screen built, with
    // its first round of queued work done, as soon as the constructor returns.
    Hosted(dv::AnyView view, double width, double height, dv::ColorScheme scheme = dv::ColorScheme::dark) {
        window = platform::ui::Window::make(platform::graphics::Rect(0, 0, width, height));
        hosting = std::make_shared<dv::HostingView>();
        hosting->setFrame({0, 0, width, height});
        window->setContentView(hosting);
        dv::EnvironmentValues environment;
        environment.set<dv::ColorSchemeKey>(scheme);
        hosting->setEnvironment(environment);
        hosting->setRootView(std::move(view));
        window->orderFront();
        update();
    }
    // Swaps the screen for an empty view and updates while the window is still open, so that what
    // the screen does on leaving runs before the window closes.
    ~Hosted() {
        hosting->setRootView(dv::AnyView(dv::EmptyView()));
        update();
        window->close();
    }
    // Two rounds, because building the view can queue work on the main executor and that work can
    // change state again: the second drain runs it and the second updateNow shows its effect.
    // Longer chains need further calls, which is why tests call this in loops.
    void update() {
        drain();
        hosting->updateNow();
        drain();
        hosting->updateNow();
    }
    platform::graphics::Image picture(double scale = 2) { return platform::ui::Renderer::renderToImage(*hosting, scale); }
};

// A picture against tests/golden/<name>.png, per premultiplied channel within 8 levels, at most
// 0.4 % of the pixels off; MARIVOLT_UPDATE_GOLDEN=1 writes the golden picture anew.
inline void expectMatchesGolden(const platform::graphics::Image& image, const std::string& name) {
    const auto path = fs::path(MARIVOLT_WALLPAPER_DETAIL_SCREEN_SOURCE_DIR) / "tests/golden" / (name + ".png");
    // The presence of the variable is what counts, so a value of 0 also rewrites the picture. The
    // comparison below still runs afterwards, against the file just written.
    if (std::getenv("MARIVOLT_UPDATE_GOLDEN")) {
        fs::create_directories(path.parent_path());
        auto bytes = platform::graphics::encodePNG(image);
        // The temporary stream is closed at the end of this statement, so the bytes are on file
        // before the path is opened again for reading.
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
    std::ifstream in(path, std::ios::binary);
    ASSERT_TRUE(in) << "missing golden picture " << path;
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto golden = platform::graphics::decodeImage(bytes);
    // The loops below index both pictures by the size of the new one, so a different size has to
    // end the comparison here. A fatal assertion returns from this function alone; the calling
    // test goes on.
    ASSERT_EQ(golden.width(), image.width()) << name;
    ASSERT_EQ(golden.height(), image.height()) << name;
    int differing = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            auto a = image.pixel(x, y), b = golden.pixel(x, y);
            // Weights a colour channel by alpha, and yields alpha itself for c == 3. For example
            // 200 at alpha 128 becomes 200 * 128 / 255 = 100, and a fully transparent pixel gives
            // 0 throughout, so its hidden colour cannot count as a difference.
            auto pm = [](platform::graphics::Rgba8 p, int c) { return (c == 3 ? 255 : (&p.r)[c]) * p.a / 255; };
            for (int c = 0; c < 4; ++c)
                if (std::abs(pm(a, c) - pm(b, c)) > 8) {
                    // A pixel counts once, however many of its channels are off.
                    ++differing;
                    break;
                }
        }
    // The allowance is cut to a whole number: a picture of 200 by 100 pixels may have 80 that
    // differ.
    EXPECT_LE(differing, int(0.004 * image.width() * image.height())) << name << ": " << differing << " pixels differ";
}

// The default catalog in a local cloud engine, the real download manager over it, a library over
// a store in a temporary folder, the catalog manager over both, and a player manager over a suite
// of the test's own.
class CatalogFixture : public ::testing::Test {
protected:
    // The order matters: the container's settings come before anything that uses the shared
    // container, the cloud manager before the download manager built on it, and the library and
    // download manager before the catalog manager. A skip returns early with the pointers still
    // null, which TearDown has to cope with.
    void SetUp() override {
        ensureApplication();
        if (!fs::exists(seedFolder() / "seed.json"))
            GTEST_SKIP() << "the default catalog is not built (target MarivoltDefaultCatalog)";
        cloud::ContainerSettings settings;
        settings.folder = folder_.path() / "cloud";
        settings.seedFolder = seedFolder();
        // Waits requested through this hook return at once, so they cost the tests no time.
        settings.sleep = [](double) {};
        fs::create_directories(settings.folder);
        cloud::Container::setDefaultSettings(settings);
        // Drops the shared container left from before, so that the next use makes one with the
        // settings above.
        cloud::Container::resetShared();
        cloudKit_ = std::make_unique<CloudKitManager>();
        downloads_ = std::make_shared<DownloadManager>(*cloudKit_, [] { return DownloadProfileContext{}; });
        store_ = std::make_shared<DataStore>(DataStore::StorageOption::custom(folder_.path() / "Store"), "Marivolt");
        library_ = std::make_shared<Library>(store_, [](const std::exception&) {});
        CatalogManager::Services services;
        services.database = &cloudKit_->database();
        services.downloadManager = downloads_;
        services.openURL = [](const std::string&) { return true; };
        // Keeps the alert's text for the test and finishes at once, as there is nobody to dismiss
        // a dialog.
        services.presentAlert = [this](std::shared_ptr<platform::ui::Alert> alert) -> core::Task<void> {
            alerts_.push_back(alert->messageText);
            co_return;
        };
        catalog_ = CatalogManager::make(library_, nullptr, nullptr, services);
        const auto& startup = catalog_->startupTask();
        // Startup is run here so that the tests begin with a catalog manager that is no longer
        // busy with it.
        core::MainExecutor::shared().runUntil([&] { return startup.isDone(); }, std::chrono::seconds(30));
        // Preferences go to a file in the test's folder, and one made-up display with a fixed
        // identifier stands for the machine's own, so results do not depend on where the tests
        // run.
        playerManager_ = PlayerManager::make(
            PlaybackStore(platform::foundation::UserDefaults("detail-tests.group", folder_.path() / "group.plist")),
            false, [] {
                DisplayScreen screen;
                screen.uuid = platform::foundation::UUID::fromString("6F1D3A52-2C1B-4E8E-9A4B-0D3C5E7F9A11");
                screen.localizedName = "Test Display";
                screen.width = 1920;
                screen.height = 1080;
                return std::vector<ScreenRef>{std::make_shared<const DisplayScreen>(screen)};
            });
    }
    // Downloads are waited for while the catalog manager and the database still exist; then the
    // managers are released, users before what they use, and the container last. The empty
    // settings keep the next test from inheriting a folder that is about to be deleted.
    void TearDown() override {
        drain();
        waitForAbandonedDownloads();
        catalog_.reset();
        downloads_.reset();
        cloudKit_.reset();
        cloud::Container::resetShared();
        cloud::Container::setDefaultSettings({});
    }

    // A screen that went away leaves its thumbnails' and previews' downloads, which run on until
    // their record fetch returns: the container's reset below frees the database they fetch from.
    void waitForAbandonedDownloads() {
        // Null when SetUp skipped the test, and then there is nothing to wait for.
        if (!catalog_)
            return;
        auto cache = catalog_->mediaCache();
        const bool none = runUntil(
            [&] {
                // The count is asked for on the thread pool and waited for here, at most 5
                // seconds; a late answer counts as not yet done and the question is put again.
                auto count = core::spawn(core::ThreadPool::shared(), cache->runningDownloadCount());
                return count.wait(std::chrono::seconds(5)) && count.result() == 0;
            },
            std::chrono::seconds(20));
        // A non-fatal check, so the rest of the teardown still runs when a download hangs.
        EXPECT_TRUE(none) << "a media download still running at the end of the test";
        cloudKit_->database().waitUntilIdle();
    }

    // Call this after SetUp, since the library and player manager are taken as they are now. The
    // catalog manager and hasChoices_ are read at each call, so a test may change hasChoices_
    // after the button was made.
    DownloadButtonModel::Services buttonServices() {
        DownloadButtonModel::Services services;
        services.library = library_;
        services.catalogManager = [this] { return catalog_; };
        services.playerManager = playerManager_;
        services.hasChoices = [this] { return hasChoices_; };
        services.presentError = [this](const std::exception& error) { playErrors_.push_back(error.what()); };
        return services;
    }

    // The library's entity of a record name, if any.
    std::shared_ptr<Marivolt> entity(const std::string& recordName) {
        // The name is passed as an argument instead of being written into the predicate, so it
        // needs no quoting.
        auto request = Marivolt::fetchRequest().where("recordID == %@", {platform::store::PredicateArgument(recordName)});
        auto found = store_->context()->fetch(request);
        return found.empty() ? nullptr : found.front();
    }
    // Downloads a wallpaper into the library the way the button does, and waits for it.
    void install(const std::string& recordName) {
        // The assertions below leave install alone, not the test that called it; such a test goes
        // on after a failure here unless it checks for one.
        auto handle = finish(catalog_->startDownload(recordName));
        ASSERT_TRUE(handle.isDone());
        // Runs what the finished download left queued on the main executor before the library is
        // asked.
        drain();
        ASSERT_TRUE(entity(recordName)) << recordName << " is not in the library";
    }

    // Declared first and so destroyed last: paths_ is initialised from it, and the store and
    // managers below are gone before the folder is removed.
    platform::foundation::TemporaryDirectory folder_{"wallpaper-detail-screen"};
    platform::foundation::Paths::ScopedOverride paths_{folder_.path() / "root"};
    std::unique_ptr<CloudKitManager> cloudKit_;
    std::shared_ptr<DownloadManager> downloads_;
    std::shared_ptr<DataStore> store_;
    std::shared_ptr<Library> library_;
    std::shared_ptr<CatalogManager> catalog_;
    std::shared_ptr<PlayerManager> playerManager_;
    bool hasChoices_ = false;
    std::vector<std::string> playErrors_;
    std::vector<std::string> alerts_;
};

inline constexpr const char* kWallpaper = "seed-aurora-drift";

} // namespace marivolt::screentest
