#pragma once

// What the publish form's tests share: a library over a store of the test's own, a local cloud
// engine with a signed-in account and the submission service over it, a router and the status
// overlay on a manual clock; wallpapers with real movies (made with the ffmpeg tool) and every
// status the overlay showed, in order.

#include "Marivolt/Library/Library.hpp"
#include "Marivolt/Shell/Router.hpp"
#include "Marivolt/WallpaperDetail/PublishMarivoltView.hpp"
#include "Marivolt/tests/VideoViewFixtures.hpp"
#include "MarivoltKit/Cloud/CloudKitManager.hpp"
#include "MarivoltKit/Profile/SubmissionService.hpp"
#include "MarivoltUI/Chrome/StatusOverlay.hpp"
#include "Platform/cloud/Container.hpp"
#include "Platform/cloud/Database.hpp"
#include "Platform/cloud/Predicate.hpp"
#include "Platform/cloud/Record.hpp"
#include "Platform/core/Clock.hpp"
#include "Platform/core/MainExecutor.hpp"
#include "Platform/core/Task.hpp"
#include "Platform/foundation/Paths.hpp"
#include "Platform/foundation/TemporaryDirectory.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace marivolt::publishtest {

namespace fs = std::filesystem;
namespace cloud = platform::cloud;
namespace core = platform::core;

inline void writeFile(const fs::path& file, const std::string& bytes) {
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << bytes;
}

inline std::string readFile(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// A 3-second H.264 movie, red for its first second and blue after, 160 x 100 at 24 frames a second.
inline fs::path redThenBlueClip(const fs::path& folder) {
    const auto path = folder / "red-then-blue.mp4";
    if (fs::exists(path))
        return path;
    fs::create_directories(folder);
    auto ok = testing::runTool({"ffmpeg", "-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                                "color=c=red:s=160x100:r=24:d=1", "-f", "lavfi", "-i",
                                "color=c=blue:s=160x100:r=24:d=2", "-filter_complex",
                                "[0:v][1:v]concat=n=2:v=1[v]", "-map", "[v]", "-c:v", "libx264", "-preset",
                                "ultrafast", "-pix_fmt", "yuv420p", path.string()});
    if (!ok)
        throw std::runtime_error("ffmpeg could not make " + path.string());
    return path;
}

class PublishTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!testing::ffmpegAvailable())
            GTEST_SKIP() << "the ffmpeg tool is not installed (scripts/setup installs it)";
        cloud::ContainerSettings settings;
        settings.folder = folder_.path() / "engine";
        settings.accountStatus = cloud::AccountStatus::available;
        settings.sleep = [](double) {};
        cloud::Container::setDefaultSettings(settings);
        cloud::Container::resetShared();
        manager_ = std::make_unique<CloudKitManager>();
        wait(core::spawnOnMain([this]() -> core::Task<void> { co_await manager_->checkAvailability(1); }));
        store_ = std::make_shared<DataStore>(DataStore::StorageOption::custom(storeFolder()), "Marivolt");
        services_.library = std::make_shared<Library>(store_, [](const std::exception&) {});
        services_.router = std::make_shared<Router>(false);
        services_.submissionService = std::make_shared<SubmissionService>(*manager_);
        services_.statusOverlay = std::make_shared<StatusOverlay>(clock_);
        statusSubscription_ = services_.statusOverlay->content.publisher().sink(
            [this](const std::optional<StatusContent>& content) { statuses_.push_back(content); });
        statuses_.clear();
    }
    void TearDown() override {
        statusSubscription_ = {};
        core::MainExecutor::shared().runUntilIdle();
        // A status shown to dismiss itself waits on the manual clock, its task holding the
        // overlay: the delay passes here, or the task, the overlay and its content stay for good.
        clock_.advance(std::chrono::duration_cast<core::Clock::Duration>(
            std::chrono::duration<double>(StatusOverlay::autoDismissSeconds + 1)));
        core::MainExecutor::shared().runUntilIdle();
        services_ = {};
        store_.reset();
        if (manager_)
            manager_->database().waitUntilIdle();
        manager_.reset();
        cloud::Container::resetShared();
        cloud::Container::setDefaultSettings({});
    }

    template <class T> core::TaskHandle<T> wait(core::TaskHandle<T> handle) {
        EXPECT_TRUE(core::MainExecutor::shared().runUntil([&] { return handle.isDone(); }, std::chrono::seconds(60)));
        core::MainExecutor::shared().runUntilIdle();
        return handle;
    }
    // Starts the form's flow and waits for its end.
    void publish(PublishMarivoltForm& form) {
        wait(form.publish()).result();
        manager_->database().waitUntilIdle();
        core::MainExecutor::shared().runUntilIdle();
    }

    fs::path storeFolder() const { return folder_.path() / "Store"; }
    fs::path assets() const { return storeFolder() / "Library" / "Assets"; }
    fs::path thumbnails() const { return storeFolder() / "Library" / "Thumbnails"; }
    fs::path smallPreview(const std::string& id) const { return thumbnails() / (id + "-preview.mov"); }
    fs::path largePreview(const std::string& id) const { return thumbnails() / (id + "-preview-large.mov"); }

    // A video wallpaper of the current format with its movie and both thumbnails; with
    // `previews` both preview files too (stand-in bytes: nothing reads them but the upload).
    std::shared_ptr<Marivolt> video(const std::string& id, bool previews, const std::string& type = "video") {
        auto entity = Marivolt::make(*store_->context());
        entity->setIdentifier(id);
        entity->setType(type);
        entity->setAppVersion(std::string("3"));
        entity->setChecksum("sum-" + id);
        entity->setTitle("Title " + id);
        entity->setTags(std::string("sea,sky"));
        entity->setCategoryIdentifier(std::string("abstract"));
        store_->context()->save();
        fs::create_directories(assets());
        fs::copy_file(redThenBlueClip(folder_.path() / "clips"), assets() / (id + ".mov"),
                      fs::copy_options::overwrite_existing);
        writeFile(thumbnails() / (id + ".heic"), "thumbnail");
        writeFile(thumbnails() / (id + "-large.heic"), "large thumbnail");
        if (previews) {
            writeFile(smallPreview(id), "small preview");
            writeFile(largePreview(id), "large preview");
        }
        return entity;
    }

    std::shared_ptr<PublishMarivoltForm> form(const std::shared_ptr<Marivolt>& entity) {
        services_.router->publishMarivolt = entity;
        return PublishMarivoltForm::make(entity, services_);
    }

    std::vector<SubmissionRecord> submissions() {
        std::vector<SubmissionRecord> out;
        const auto found = manager_->database().records(cloud::Query("Submission", cloud::Predicate::truePredicate()));
        for (const auto& [id, result] : found.matchResults)
            if (result.record)
                out.emplace_back(result.record);
        return out;
    }

    // The messages the overlay showed, the clears left out.
    std::vector<std::string> messages() const {
        std::vector<std::string> out;
        for (const auto& status : statuses_)
            if (status && status->message && (out.empty() || out.back() != *status->message))
                out.push_back(*status->message);
        return out;
    }

    platform::foundation::TemporaryDirectory folder_{"publish-form"};
    platform::foundation::Paths::ScopedOverride paths_{folder_.path() / "root"};
    core::ManualClock clock_;
    std::unique_ptr<CloudKitManager> manager_;
    std::shared_ptr<DataStore> store_;
    PublishServices services_;
    std::vector<std::optional<StatusContent>> statuses_;
    platform::reactive::AnyCancellable statusSubscription_;
};

} // namespace marivolt::publishtest
