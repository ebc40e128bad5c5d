// The preview manager over the default catalog: silent looping players of seed previews, their
// looper entries, and the failures of a missing preview and a cancelled caller; the prepared
// speed-preview source.
#include "WallpaperDetailFixtures.hpp"

#include "Marivolt/WallpaperDetail/PreparedWallpaperPreview.hpp"
#include "PelwarnFoundation/Shared/SimpleError.hpp"
#include "Platform/core/Cancellation.hpp"
#include "Platform/foundation/CocoaError.hpp"
#include "Platform/media/MediaError.hpp"

#include <fstream>

namespace marivolt::detailtest {
namespace {

using platform::foundation::URL;

class PreviewManagerTest : public DefaultCatalogTest {};

TEST_F(PreviewManagerTest, ASeedPreviewLoopsSilentlyUntilItsPlayerIsReleased) {
    auto& manager = PreviewManager::shared();
    auto first = finish(request(kSeedPreview));
    ASSERT_TRUE(first.isDone());
    auto player = first.result();
    ASSERT_TRUE(player);
    EXPECT_EQ(player->volume, 0.0f);
    EXPECT_FALSE(player->automaticallyWaitsToMinimizeStalling);
    EXPECT_FALSE(player->preventsDisplaySleepDuringVideoPlayback);
    EXPECT_EQ(player->rate(), 0.0f) << "the user decides when to play";
    ASSERT_EQ(manager.loopers.count(player.get()), 1u);
    auto looper = manager.loopers.at(player.get());

    // A second request for the same record is another player with an entry of its own.
    auto second = finish(request(kSeedPreview)).result();
    ASSERT_TRUE(second);
    EXPECT_NE(second, player);
    EXPECT_EQ(manager.loopers.size(), 2u);

    // Two passes over the clip on the manual clock: the looper starts the item over.
    auto item = player->currentItem();
    ASSERT_TRUE(item);
    ASSERT_TRUE(testing::waitFor([&] { return item->status() != media::PlayerItem::Status::unknown; }));
    ASSERT_EQ(item->status(), media::PlayerItem::Status::readyToPlay);
    const double duration = item->duration().seconds();
    ASSERT_GT(duration, 0);
    player->play();
    playFor(clock, player, duration * 2.5);
    EXPECT_GE(looper->loopCount(), 2);
    EXPECT_GE(player->statistics().lastFramesOfLoops.size(), 2u);

    // Released: no entry, paused, empty; the other player keeps its looper.
    manager.release(player);
    EXPECT_EQ(manager.loopers.count(player.get()), 0u);
    EXPECT_EQ(player->rate(), 0.0f);
    EXPECT_TRUE(player->items().empty());
    EXPECT_EQ(manager.loopers.count(second.get()), 1u);
    manager.release(second);
    EXPECT_TRUE(manager.loopers.empty());
}

TEST_F(PreviewManagerTest, ARecordWithoutAPreviewMovieFailsAndRegistersNothing) {
    // A thumbnail record has an "image", no "resource"; the other name is no record at all.
    for (const char* name : {"seed-aurora-drift-thumbnail", "seed-no-such-wallpaper-preview"}) {
        auto handle = finish(request(name));
        ASSERT_TRUE(handle.isDone()) << name;
        try {
            handle.result();
            ADD_FAILURE() << name << " gave a player";
        } catch (const pelwarn::SimpleError& error) {
            EXPECT_EQ(error.message(), "Failed to fetch preview video") << name;
        }
        EXPECT_TRUE(PreviewManager::shared().loopers.empty()) << name;
    }
}

TEST_F(PreviewManagerTest, ACancelledCallerGetsTheCancellationAndNoPlayer) {
    auto handle = request(kSeedPreview);
    handle.cancel();
    finish(handle);
    ASSERT_TRUE(handle.isDone());
    EXPECT_THROW(handle.result(), core::CancellationError);
    EXPECT_TRUE(PreviewManager::shared().loopers.empty());
}

class PreparedPreviewTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!testing::ffmpegAvailable()) {
            GTEST_SKIP() << "the ffmpeg tool is not installed (scripts/setup installs it)";
        }
    }
    platform::foundation::TemporaryDirectory folder_{"prepared-preview"};
};

TEST_F(PreparedPreviewTest, APlayableVideoIsTheSourceItselfAndAnythingElseFails) {
    const auto clip = testing::makeClip(folder_.path(), 24, 0.5);
    const auto text = folder_.path() / "notes.mov";
    std::ofstream(text) << "not a movie";
    const auto sound = testing::makeSoundOnlyClip(folder_.path());

    auto prepared = finish(core::spawnOnMain(PreparedWallpaperPreview::prepare(URL::fileURL(clip)))).result();
    ASSERT_TRUE(prepared);
    EXPECT_EQ(prepared->url, URL::fileURL(clip)) << "the library's file, no copy";
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder_.path()), {}), 3) << "nothing written";

    // Not a movie, or no picture: the corrupt-file error with no file named.
    for (const auto& file : {text, sound}) {
        auto handle = finish(core::spawnOnMain(PreparedWallpaperPreview::prepare(URL::fileURL(file))));
        try {
            handle.result();
            ADD_FAILURE() << file << " was prepared";
        } catch (const platform::foundation::CocoaError& error) {
            EXPECT_EQ(error.code(), platform::foundation::CocoaError::fileReadCorruptFile) << file;
            EXPECT_FALSE(error.filePath()) << file;
        }
    }
    // A file that is not there at all: the loading error itself.
    auto missing = finish(
        core::spawnOnMain(PreparedWallpaperPreview::prepare(URL::fileURL(folder_.path() / "gone.mov"))));
    try {
        missing.result();
        ADD_FAILURE() << "a missing file was prepared";
    } catch (const media::MediaError& error) {
        EXPECT_EQ(error.code(), media::MediaError::Code::fileNotFound);
    }
}

TEST_F(PreparedPreviewTest, CancellingTheWaitingTaskCancelsThePreparation) {
    const auto clip = testing::makeClip(folder_.path(), 24, 0.5);
    auto handle = core::spawnOnMain(PreparedWallpaperPreview::prepare(URL::fileURL(clip)));
    handle.cancel();
    finish(handle);
    ASSERT_TRUE(handle.isDone());
    EXPECT_THROW(handle.result(), core::CancellationError);
}

} // namespace
} // namespace marivolt::detailtest
