#pragma once

// What the wallpaper detail tests share: the default catalog of the build loaded into a local
// cloud engine of the test's own with a catalog manager over it (so previews come the way the
// application fetches them), players on a manual clock, and the waits for the decoding threads.

#include "Marivolt/Catalog/CatalogManager.hpp"
#include "Marivolt/Library/Library.hpp"
#include "Marivolt/WallpaperDetail/PreviewManager.hpp"
#include "Marivolt/tests/VideoViewFixtures.hpp"
#include "MarivoltKit/Cloud/CloudKitManager.hpp"
#include "MarivoltKit/DefaultCatalog/DefaultCatalog.hpp"
#include "Platform/cloud/Container.hpp"
#include "Platform/core/Clock.hpp"
#include "Platform/core/MainExecutor.hpp"
#include "Platform/core/TaskHandle.hpp"
#include "Platform/foundation/Paths.hpp"
#include "Platform/foundation/TemporaryDirectory.hpp"
#include "Platform/media/PlayerItem.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>

namespace marivolt::detailtest {

namespace core = platform::core;
namespace media = platform::media;

inline std::filesystem::path seedFolder() {
    return std::filesystem::path(MARIVOLT_BINARY_DIR) / "Resources" / DefaultCatalog::kSeedFolderName;
}

// Waits for a spawned task and gives its handle back.
template <class T> core::TaskHandle<T> finish(core::TaskHandle<T> handle) {
    core::MainExecutor::shared().runUntil([&] { return handle.isDone(); }, std::chrono::seconds(30));
    return handle;
}

// Moves the clock in small steps, letting the player's decoder keep ahead after each.
inline void playFor(core::ManualClock& clock, const std::shared_ptr<media::Player>& player, double seconds,
                    double step = 1.0 / 30) {
    for (double t = 0; t < seconds - 1e-9; t += step) {
        clock.advance(testing::seconds(std::min(step, seconds - t)));
        testing::waitFor([&] {
            auto item = player->currentItem();
            if (!item || item->status() == media::PlayerItem::Status::failed) {
                return true;
            }
            auto buffered = player->bufferedUntil();
            return buffered.isValid() && buffered > player->currentTime();
        });
    }
}

// The default catalog in a local cloud engine of the test's own, a library over a store in a
// temporary folder and the catalog manager over both (the current one while the test runs).
class DefaultCatalogTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!std::filesystem::exists(seedFolder() / "seed.json")) {
            GTEST_SKIP() << "the default catalog is not built (target MarivoltDefaultCatalog)";
        }
        platform::cloud::ContainerSettings settings;
        settings.folder = folder_.path() / "cloud";
        settings.seedFolder = seedFolder();
        std::filesystem::create_directories(settings.folder);
        container_ = platform::cloud::Container::make(CloudKitManager::containerIdentifier, settings);
        store_ = std::make_shared<DataStore>(DataStore::StorageOption::custom(folder_.path() / "Store"),
                                             "Marivolt");
        library_ = std::make_shared<Library>(store_, [](const std::exception&) {});
        CatalogManager::Services services;
        services.database = &container_->publicCloudDatabase();
        services.openURL = [](const std::string&) { return true; };
        catalog_ = CatalogManager::make(library_, nullptr, nullptr, services);
        const auto& startup = catalog_->startupTask();
        core::MainExecutor::shared().runUntil([&] { return startup.isDone(); }, std::chrono::seconds(30));
        PreviewManager::shared().playerConfiguration.clock = &clock;
        PreviewManager::shared().playerConfiguration.decoderThreads = 1;
    }
    void TearDown() override {
        PreviewManager::shared().loopers.clear();
        PreviewManager::shared().playerConfiguration = {};
        core::MainExecutor::shared().runUntilIdle();
    }

    // A preview player of the record through the manager, or the error it failed with.
    core::TaskHandle<std::shared_ptr<media::QueuePlayer>> request(const std::string& recordName) {
        return core::spawnOnMain(
            PreviewManager::shared().previewAsset(platform::cloud::RecordID(recordName)));
    }

    platform::foundation::TemporaryDirectory folder_{"wallpaper-detail"};
    platform::foundation::Paths::ScopedOverride paths_{folder_.path() / "root"};
    std::shared_ptr<platform::cloud::Container> container_;
    std::shared_ptr<DataStore> store_;
    std::shared_ptr<Library> library_;
    std::shared_ptr<CatalogManager> catalog_;
    core::ManualClock clock;
};

inline constexpr const char* kSeedPreview = "seed-aurora-drift-preview";

} // namespace marivolt::detailtest

#include "Platform/core/Continuation.hpp"
#include "Platform/ui/Application.hpp"
#include "Platform/ui/View.hpp"
#include "Platform/ui/Window.hpp"
#include "Platform/ui/tests/ApplicationEnding.hpp"

#include <cstdlib>
#include <map>

namespace marivolt::detailtest {

// The application object on Qt's offscreen platform, made once per test program.
inline void ensureApplication() {
    if (!platform::ui::Application::exists()) {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        static int argc = 1;
        static char name[] = "MarivoltWallpaperDetailTests";
        static char* argv[] = {name, nullptr};
        platform::ui::Application::make(argc, argv);
        platform::ui::test::endApplicationAfterTests();
    }
}

// Runs the main executor's work, notifications included.
inline void drain() {
    core::MainExecutor::shared().runUntilIdle();
}

// An offscreen window shown with a plain content view.
inline std::shared_ptr<platform::ui::Window> shownWindow() {
    auto window = platform::ui::Window::make(platform::graphics::Rect(0, 0, 320, 200));
    window->setContentView(std::make_shared<platform::ui::View>(platform::graphics::Rect(0, 0, 320, 200)));
    window->orderFront();
    drain();
    return window;
}

// A preview loader whose answers the test gives, one record at a time; the waits ignore
// cancellation, as a fetch that has already started would.
class GatedLoader {
public:
    using PlayerPtr = std::shared_ptr<media::Player>;
    std::function<core::Task<PlayerPtr>(platform::cloud::RecordID)> loader() {
        return [this](platform::cloud::RecordID id) { return wait(this, id.recordName); };
    }
    bool isWaiting(const std::string& name) const { return pending_.count(name) > 0; }
    void deliver(const std::string& name, PlayerPtr player) { take(name).resume(std::move(player)); }
    void fail(const std::string& name, std::exception_ptr error) {
        take(name).resumeThrowing(std::move(error));
    }
    int requests = 0;

private:
    static core::Task<PlayerPtr> wait(GatedLoader* self, std::string name) {
        ++self->requests;
        auto body = [self, name](core::Continuation<PlayerPtr> c) {
            self->pending_.insert_or_assign(name, c);
        };
        co_return co_await core::withContinuation<PlayerPtr>(body);
    }
    core::Continuation<PlayerPtr> take(const std::string& name) {
        auto found = pending_.find(name);
        if (found == pending_.end()) {
            throw std::logic_error("no request for " + name);
        }
        auto c = found->second;
        pending_.erase(found);
        return c;
    }
    std::map<std::string, core::Continuation<PlayerPtr>> pending_;
};

} // namespace marivolt::detailtest
