/*
 * Tests how wallpaper snapshots are written as files, set as desktop pictures and cleaned up
 * again. The fixture gives each manager a simulated desktop, a temporary folder and a worker that
 * counts finished items. apply() hands over an image, waits for the worker and then runs the main
 * executor, so that the checks after it see the finished result. The rule behind most of the tests
 * is that a file stays as long as some display shows it, while replaced and leftover ones are
 * deleted.
 */
#include "MarivoltWallpaper/Snapshots/SnapshotManager.hpp"

#include "PelwarnFoundation/Shared/SimpleError.hpp"
#include "Platform/core/MainExecutor.hpp"
#include "Platform/core/ThreadPool.hpp"
#include "Platform/foundation/FileIO.hpp"
#include "Platform/foundation/TemporaryDirectory.hpp"
#include "Platform/graphics/ImageDecoder.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <set>
#include <thread>

using namespace marivolt::wallpaper;
namespace fs = std::filesystem;
using platform::foundation::UUID;
using platform::graphics::Image;
using platform::graphics::PixelFormat;

namespace {

// The red value marks the image, so a decoded file can be traced back to the snapshot it came
// from.
Image solidImage(int width, int height, std::uint8_t red) {
    Image image(width, height, PixelFormat::RGBA8);
    image.fill({red, 10, 20, 255});
    return image;
}

// A worker that counts the items it finished, so a test knows when the background part is done.
class CountingWorker final : public platform::core::Executor {
public:
    void post(platform::core::Work work) override {
        // The count rises after work() returns, so a higher number means the item is complete, not
        // merely started. The task captures this, so the worker must outlive what it was given.
        pool_->post([this, work = std::move(work)] {
            work();
            finished++;
        });
    }
    bool isCurrent() const override { return pool_->isCurrent(); }
    std::string label() const override { return "snapshot-test"; }
    std::atomic<int> finished{0};

private:
    std::shared_ptr<platform::core::ThreadPool> pool_ = platform::core::ThreadPool::make(1, "snapshot-test");
};

// The members are initialised in the order written: support, folder and desktop are built from
// temp, which therefore has to come first. The simulated desktop keeps its own file outside the
// snapshot folder, out of reach of the cleanup.
struct SnapshotFixture : ::testing::Test {
    platform::foundation::TemporaryDirectory temp{"snapshots"};
    fs::path support = temp / "MarivoltWallpaper";
    fs::path folder = support / "Snapshots";
    std::shared_ptr<platform::host::SimulatedDesktopPicture> desktop =
        std::make_shared<platform::host::SimulatedDesktopPicture>(temp / "system/pictures.json");
    std::shared_ptr<CountingWorker> pool = std::make_shared<CountingWorker>();
    bool extensionPath = false;
    // These are atomic because didWrite may run on the worker's thread while the test reads them
    // on the main thread.
    std::atomic<int> writtenOffMain{0};
    std::atomic<int> writtenOnMain{0};

    // The default argument is evaluated on each call, so two screens made without a UUID argument
    // are different displays. Passing nullopt makes a display that cannot be identified.
    DisplayScreen screen(const std::string& name, std::optional<UUID> uuid = UUID()) {
        DisplayScreen result;
        result.localizedName = name;
        result.uuid = uuid;
        return result;
    }

    std::shared_ptr<SnapshotManager> make(std::optional<fs::path> at) {
        SnapshotManager::Environment environment;
        environment.worker = pool;
        environment.desktop = desktop;
        // The flag is read at the time of each call, so a test can switch it after the manager was
        // made.
        environment.isExtensionPathActive = [this] { return extensionPath; };
        environment.didWrite = [this](const fs::path&) {
            (platform::core::MainExecutor::isMainThread() ? writtenOnMain : writtenOffMain)++;
        };
        return SnapshotManager::make(std::move(at), environment);
    }

    // The iterator does not descend, so a subfolder counts as one name. It throws when the folder
    // does not exist, so a manager or touch() must have created it before.
    std::set<std::string> files() const {
        std::set<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder)) {
            names.insert(entry.path().filename().string());
        }
        return names;
    }

    // Applies one snapshot and waits (on the main thread) until its file is handled.
    void apply(SnapshotManager& manager, const DisplayScreen& on, std::uint8_t red) {
        // The count is noted before the call. Otherwise work finished earlier, or a very fast
        // worker, would make the wait wrong.
        int before = pool->finished;
        manager.applySnapshot(solidImage(8, 4, red), on);
        // The main executor keeps running during the wait, so work meant for the main thread is
        // not held up. A failed ASSERT leaves this helper only, and the calling test continues.
        ASSERT_TRUE(platform::core::MainExecutor::shared().runUntil([&] { return pool->finished > before; },
                                                                    std::chrono::seconds(10)));
        // The worker may have left work for the main thread just before its count rose; this runs
        // it before the test looks at the desktop.
        platform::core::MainExecutor::shared().runUntilIdle();
    }

    void touch(const fs::path& file) {
        fs::create_directories(file.parent_path());
        std::ofstream(file) << "x";
    }
};

} // namespace

TEST_F(SnapshotFixture, StartEmptiesTheFolderAndOldLayoutButKeepsOtherFilesAndCurrentPictures) {
    const std::string uuidName = UUID().uuidString();
    const std::string shownName = UUID().uuidString() + ".png";
    touch(folder / "stale.png");
    touch(folder / "nested" / "deep.txt");
    touch(folder / shownName);
    // The display is a random one that the manager has never heard of. Its picture must survive
    // the start simply because it is shown.
    desktop->setDesktopImage(folder / shownName, UUID().uuidString());

    struct Entry {
        std::string name;
        bool stays;
    };
    // In the parent folder only names of the form UUID plus ".png" are removed. The UUID may be in
    // either letter case, but the extension must be lower case, so the same name with ".PNG"
    // stays.
    const Entry parentEntries[] = {
        {uuidName + ".png", false}, {UUID().lowercaseString() + ".png", false},
        {uuidName + ".PNG", true},  {uuidName + ".jpg", true},
        {"wallpaper.png", true},    {"notes.txt", true},
    };
    for (const auto& entry : parentEntries) {
        touch(support / entry.name);
    }

    // The cleanup is complete when make returns, as the checks below run without waiting.
    auto manager = make(folder);
    ASSERT_EQ(manager->snapshotsDir(), folder);
    EXPECT_EQ(files(), std::set<std::string>{shownName});
    for (const auto& entry : parentEntries) {
        EXPECT_EQ(fs::exists(support / entry.name), entry.stays) << entry.name;
    }
}

TEST_F(SnapshotFixture, WritesOffTheMainThreadAndKeepsOnlyWhatDisplaysShow) {
    auto manager = make(folder);
    auto left = screen("Left");
    auto right = screen("Right");

    apply(*manager, left, 200);
    auto first = desktop->desktopImage(left.uuid->uuidString());
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(first->parent_path(), folder);
    EXPECT_EQ(first->extension(), ".png");
    EXPECT_TRUE(UUID::fromString(first->stem().string()).has_value()) << *first;
    // Parsing the name and writing it out again gives the upper-case form, so equality shows that
    // the file name already had it.
    EXPECT_EQ(first->stem().string(), UUID::fromString(first->stem().string())->uuidString()); // upper case
    auto bytes = platform::foundation::readFile(*first);
    auto decoded = platform::graphics::decodeImage(std::span<const std::uint8_t>(bytes.bytes()));
    EXPECT_EQ(decoded.width(), 8);
    // PNG loses nothing, so the red value must come back as exactly 200.
    EXPECT_EQ(decoded.pixel(3, 2).r, 200);

    // A second snapshot of the same display is a new file; the one it replaced is deleted.
    apply(*manager, left, 100);
    auto second = desktop->desktopImage(left.uuid->uuidString());
    ASSERT_TRUE(second.has_value());
    EXPECT_NE(*second, *first);
    EXPECT_FALSE(fs::exists(*first));
    EXPECT_TRUE(fs::exists(*second));

    // Another display keeps its own picture; many more snapshots leave one file per display.
    apply(*manager, right, 50);
    // Even rounds go to the right display and odd ones to the left, three and two in all, so both
    // have pictures replaced.
    for (int i = 0; i < 5; ++i) {
        apply(*manager, i % 2 ? left : right, std::uint8_t(i));
    }
    EXPECT_EQ(files().size(), 2u);
    EXPECT_TRUE(fs::exists(*desktop->desktopImage(left.uuid->uuidString())));
    EXPECT_TRUE(fs::exists(*desktop->desktopImage(right.uuid->uuidString())));
    EXPECT_EQ(writtenOnMain, 0);
    // Two for the left display, one for the right and five in the loop make 8, each reported from
    // outside the main thread.
    EXPECT_EQ(writtenOffMain, 8);
}

TEST_F(SnapshotFixture, ExtensionPathWritesWithoutSettingAndNeverDeletesTheShownPicture) {
    auto manager = make(folder);
    auto display = screen("Main");
    apply(*manager, display, 1);
    auto shown = *desktop->desktopImage(display.uuid->uuidString());

    // From here on snapshots are still written, but the desktop keeps the picture set by the first
    // one.
    extensionPath = true;
    apply(*manager, display, 2);
    apply(*manager, display, 3);
    EXPECT_EQ(desktop->desktopImage(display.uuid->uuidString()), shown);
    EXPECT_TRUE(fs::exists(shown));
    // The shown picture and the newest snapshot; the snapshot in between is gone.
    EXPECT_EQ(files().size(), 2u);

    // A picture that another process set on a display this manager never touched stays too.
    auto foreign = folder / (UUID().uuidString() + ".png");
    touch(foreign);
    desktop->setDesktopImage(foreign, UUID().uuidString());
    // With the flag off again, the fourth snapshot becomes the picture. The first is then shown
    // nowhere and is deleted, while the foreign file is still on a display and stays.
    extensionPath = false;
    apply(*manager, display, 4);
    EXPECT_TRUE(fs::exists(foreign));
    EXPECT_FALSE(fs::exists(shown));
}

TEST_F(SnapshotFixture, FailuresOnlyDisableOrSkipTheSnapshot) {
    auto manager = make(folder);
    // A display without a UUID is refused in the call itself, before any background work, as is an
    // empty image below.
    EXPECT_THROW(manager->applySnapshot(solidImage(2, 2, 1), screen("Nameless", std::nullopt)),
                 pelwarn::SimpleError);
    EXPECT_THROW(manager->saveSnapshot(Image(), UUID()), pelwarn::SimpleError);

    // A folder that cannot be made (a file stands in the way) disables snapshots.
    touch(temp / "blocked");
    // "blocked" is a regular file, so no folder can be created beneath it. The manager is still
    // made, and reports that it has no folder.
    auto disabled = make(temp / "blocked" / "Snapshots");
    EXPECT_EQ(disabled->snapshotsDir(), std::nullopt);
    // The exception is caught by hand because its message is checked as well as its type.
    try {
        disabled->saveSnapshot(solidImage(2, 2, 1), UUID());
        FAIL() << "saved without a folder";
    } catch (const pelwarn::SimpleError& error) {
        EXPECT_EQ(error.message(), "Snapshot directory not initialized");
    }
    auto display = screen("Main");
    int before = pool->finished;
    // saveSnapshot throws without a folder, but applySnapshot saves in the background, so the same
    // failure does not reach its caller.
    EXPECT_NO_THROW(disabled->applySnapshot(solidImage(2, 2, 1), display));
    // Without this wait the desktop would be empty simply because the worker had not run yet, and
    // the check below would prove nothing.
    ASSERT_TRUE(platform::core::MainExecutor::shared().runUntil([&] { return pool->finished > before; },
                                                                std::chrono::seconds(10)));
    platform::core::MainExecutor::shared().runUntilIdle();
    EXPECT_EQ(desktop->desktopImage(display.uuid->uuidString()), std::nullopt);
}
