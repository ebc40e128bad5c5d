// The player view with the agent's own content factory: real video views decoding a clip made
// with the ffmpeg tool, and real still-image views.

#include "Marivolt/Players/VideoView.hpp"
#include "MarivoltWallpaper/Players/PlayerView.hpp"
#include "MarivoltWallpaper/Players/StillImageView.hpp"
#include "Platform/core/Clock.hpp"
#include "Platform/core/MainExecutor.hpp"
#include "Platform/core/TaskHandle.hpp"
#include "Platform/foundation/FileIO.hpp"
#include "Platform/foundation/Process.hpp"
#include "Platform/foundation/TemporaryDirectory.hpp"
#include "Platform/foundation/URL.hpp"
#include "Platform/graphics/ImageEncoder.hpp"
#include "Platform/media/QueuePlayer.hpp"
#include "MarivoltWallpaper/tests/TestPatternClip.hpp"

#include <gtest/gtest.h>

using namespace marivolt;
using namespace marivolt::wallpaper;
using namespace std::chrono_literals;

namespace {

// Uses the view's default environment, changed only in its clock and the aerial flag. Content is
// built and decoded for real, while the times of reveals and probes stay under the test's control.
struct PlayerViewContentTest : ::testing::Test {
    // Declared before scoped, which refers to it: members are destroyed in reverse order, so the
    // clock outlives scoped.
    platform::core::ManualClock clock;
    platform::core::ScopedDefaultClock scoped{clock};
    platform::foundation::TemporaryDirectory temp{"player-view-content"};
    std::shared_ptr<PlayerView> view;

    void SetUp() override {
        auto environment = PlayerView::defaultEnvironment();
        environment.clock = &clock;
        environment.aerialCreationEnabled = [] { return true; };
        view = PlayerView::make("TST", false, environment);
        view->setFrame({{0, 0}, {160, 90}});
    }
    void TearDown() override {
        // The view goes first and the executor runs out after it, so queued work finishes while
        // the fixture's members are still alive.
        view->dispose();
        platform::core::MainExecutor::shared().runUntilIdle();
    }

    // Empty when the tool is missing or makes no clip, and the caller skips then. The clip has the
    // view's size of 160 by 90 and holds 72 frames, 24 a second for 3 s.
    std::optional<std::filesystem::path> clip() {
        if (!std::filesystem::exists("/usr/bin/ffmpeg")) {
            return std::nullopt;
        }
        auto file = temp / "clip.mp4";
        if (!marivolt::wallpaper::testing::makeTestPatternClip(file, "size=160x90:rate=24:duration=3")) {
            return std::nullopt;
        }
        return file;
    }

    // One file serves as both content and thumbnail, given as a file URL.
    PlaylistItem item(const std::string& id, const std::filesystem::path& file, MarivoltType type) {
        PlaylistItem result;
        result.marivoltId = id;
        result.title = id;
        result.url = platform::foundation::URL::fileURL(file).absoluteString();
        result.thumbnailUrl = result.url;
        result.type = std::move(type);
        return result;
    }

    // Moves the clock in small steps and lets the decoding threads keep ahead after each step.
    void play(double seconds, const std::function<bool()>& until = nullptr) {
        // Steps of a sixtieth of a second: 0.7 s becomes about 42 steps. Moving the whole span at
        // once would outrun the decoder, whose threads do not follow the manual clock.
        for (double t = 0; t < seconds; t += 1.0 / 60) {
            clock.advance(std::chrono::microseconds(16667));
            platform::core::MainExecutor::shared().runUntil(
                [&] {
                    auto video = std::dynamic_pointer_cast<VideoView>(view->contentView());
                    auto player = video ? video->player() : nullptr;
                    // Without a player or a loaded item there is no buffer to compare. Only a
                    // video that is still preparing is waited for; a still image lets the clock go
                    // on at once.
                    if (!player || !player->currentItem()) {
                        return !video || !video->isPreparing();
                    }
                    // An invalid time means nothing is buffered yet. The wait goes on until the
                    // buffer reaches past the play position or the 2 s limit is up.
                    auto buffered = player->bufferedUntil();
                    return buffered.isValid() && buffered > player->currentTime();
                },
                2s);
            // Tested after each step, so the clock stops at the step that met the condition.
            // Running out of time is not reported, and callers check the condition again.
            if (until && until()) {
                return;
            }
        }
    }
};

} // namespace

TEST_F(PlayerViewContentTest, RealVideoIsRevealedOnceItPlaysAndIsNotReportedStalled) {
    auto file = clip();
    if (!file) {
        GTEST_SKIP() << "the ffmpeg tool is not installed (scripts/setup installs it)";
    }
    view->setPlaybackState(PlaybackState::playing);
    view->setItem(item("clip", *file, MarivoltType::video()), false);
    auto video = std::dynamic_pointer_cast<VideoView>(view->contentView());
    ASSERT_TRUE(video);
    EXPECT_EQ(video->alphaValue(), 0);

    play(4.0, [&] { return view->pendingReveal() == nullptr; });
    EXPECT_EQ(view->pendingReveal(), nullptr);
    EXPECT_EQ(view->visibleContent.get().get(), video.get());
    EXPECT_EQ(view->visiblePlayer.get(), video->player());
    EXPECT_TRUE(video->hasBeenRevealed());

    // Playing for real: the probe sees the time move.
    auto probe = platform::core::spawnOnMain([this] { return view->isStalled(600ms); });
    // The probe waits 600 ms on the manual clock, so the video has to be stepped past that; 0.7 s
    // leaves some room.
    play(0.7, [&] { return probe.isDone(); });
    ASSERT_TRUE(probe.isDone());
    EXPECT_FALSE(probe.result());

    // Paused, the probe does not even look.
    view->setPaused(true);
    auto paused = platform::core::spawnOnMain([this] { return view->isStalled(600ms); });
    // No clock step here: the task can end only because a paused view answers before any wait.
    platform::core::MainExecutor::shared().runUntilIdle();
    ASSERT_TRUE(paused.isDone());
    EXPECT_FALSE(paused.result());
}

TEST_F(PlayerViewContentTest, StillImageIsRevealedOnTheFirstPollOnceDecodedAndScenesAreRefused) {
    platform::graphics::Image picture(64, 32, platform::graphics::PixelFormat::RGBA8);
    picture.fill({200, 10, 10, 255});
    auto file = temp / "still.png";
    platform::foundation::writeFileAtomically(
        file, platform::foundation::Data(platform::graphics::encodePNG(picture)));
    view->setItem(StillImageView::playlistItem(file), false);
    auto still = std::dynamic_pointer_cast<StillImageView>(view->contentView());
    ASSERT_TRUE(still);
    // Decoding does not depend on the manual clock, so it is awaited first. The 20 ms after it
    // then cover just the first reveal poll.
    ASSERT_TRUE(platform::core::MainExecutor::shared().runUntil([&] { return still->isLoaded(); }, 10s));
    clock.advance(20ms);
    EXPECT_EQ(view->pendingReveal(), nullptr);
    EXPECT_EQ(view->visibleContent.get()->kind().rawValue(), StillImageView::kindName);

    // No scene factory is set, so there is nothing to build a shader with. The view also drops the
    // image it showed before, leaving neither content nor item.
    view->setItem(item("scene", file, MarivoltType::shader()), false);
    EXPECT_EQ(view->contentView(), nullptr);
    EXPECT_EQ(view->item(), std::nullopt);
}

TEST_F(PlayerViewContentTest, ScenesComeFromTheInstalledSceneFactory) {
    platform::graphics::Image picture(64, 32, platform::graphics::PixelFormat::RGBA8);
    picture.fill({10, 200, 10, 255});
    auto file = temp / "poster.png";
    platform::foundation::writeFileAtomically(
        file, platform::foundation::Data(platform::graphics::encodePNG(picture)));
    std::vector<std::string> asked;
    // Shader scenes have a runtime here, rive scenes do not.
    PlayerView::setSceneContentFactory([&](const PlaylistItem& item) -> std::shared_ptr<PlayableView> {
        asked.push_back(item.marivoltId);
        // Returning null is how the factory declines a kind. The request is recorded before that,
        // so refused scenes are listed too.
        if (item.type != MarivoltType::shader())
            return nullptr;
        return std::make_shared<StillImageView>(item.thumbnailUrl);
    });
    auto shader = item("scene-a", file, MarivoltType::shader());
    // The factory passes this string on unchanged, and here a plain path replaces the file URL
    // that item() filled in.
    shader.thumbnailUrl = file.string();
    view->setItem(shader, false);
    EXPECT_TRUE(std::dynamic_pointer_cast<StillImageView>(view->contentView()));
    // A kind without a runtime is refused, as the build without scenes refuses every scene.
    view->setItem(item("scene-b", file, MarivoltType::rive()), false);
    EXPECT_EQ(view->contentView(), nullptr);
    EXPECT_EQ(view->item(), std::nullopt);
    EXPECT_EQ(asked.front(), "scene-a");
    EXPECT_EQ(asked.at(1), "scene-b");
    // The factory is set for the class, not for one view, and refers to the local list of
    // requests. It has to be removed before the test returns, or a later scene would write to a
    // vector that is gone.
    PlayerView::setSceneContentFactory(nullptr);
    view->setItem(item("scene-c", file, MarivoltType::shader()), false);
    EXPECT_EQ(view->contentView(), nullptr);
    // Zero shows that the scene was refused without asking the removed factory.
    EXPECT_EQ(std::count(asked.begin(), asked.end(), "scene-c"), 0);
}
