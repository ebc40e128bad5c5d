// The editor's player in a real offscreen window, on real clips: a new player per asset, autoplay
// and looping, trimming with looping suspended, and the player view's trimming interface driven
// by synthesised mouse and key events.

#include "MarivoltEditor/Editor/EditorPlayer.hpp"
#include "MarivoltEditor/tests/session/SessionTestSupport.hpp"

#include "Platform/core/MainExecutor.hpp"
#include "Platform/graphics/ImageEncoder.hpp"
#include "Platform/ui/Application.hpp"
#include "Platform/ui/Event.hpp"
#include "Platform/ui/Renderer.hpp"
#include "Platform/ui/Window.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

namespace marivolt::test {
namespace {

using platform::graphics::Rect;
using platform::media::PlayerItem;
using platform::ui::Event;
using platform::ui::PlayerView;
using platform::ui::Window;

// Plays real clips in an EditorPlayer that fills a 640 by 360 window, and checks the state left by
// playing, looping, trimming and pointer events. A test makes a clip, hands it over with setAsset
// and usually pumps the loop in waitReady until the item can be trimmed. Input goes through the
// window's sendEvent, so it takes the window's own routing to the view. Loading and playback
// advance only as the loop is driven, which is why a driveUntil or driveFor stands between many
// actions and their checks.
class EditorPlayerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Comes first so that, if the macro leaves SetUp, window_ is still null.
        ENCODER_REQUIRE_FFMPEG();
        window_ = Window::make(Rect(0, 0, 640, 360), platform::ui::StyleMask::titled);
        player_ = std::make_shared<EditorPlayer>(Rect(0, 0, 640, 360));
        window_->contentView()->addSubview(player_);
        window_->makeKeyAndOrderFront();
    }
    void TearDown() override {
        // gtest runs TearDown even after a SetUp that was skipped or failed, so the window may
        // never have been made.
        if (window_) {
            window_->close();
        }
    }

    // Generates a silent H.264 test pattern of 320 by 180 at 25 frames per second, so 2 seconds
    // give 50 frames and one frame lasts 0.04 s. The time tolerances below build on that.
    std::filesystem::path clip(const std::string& name, double seconds) {
        return makeMedia(folder_, name,
                         {"-f", "lavfi", "-i",
                          "testsrc2=size=320x180:rate=25:duration=" + std::to_string(seconds), "-pix_fmt",
                          "yuv420p", "-c:v", "libx264", "-preset", "ultrafast"});
    }

    // Polls canBeginTrimming, which turns true once the item has loaded; on a timeout it returns
    // false, so callers assert it.
    bool waitReady() {
        return driveUntil([&] { return player_->canBeginTrimming(); }, nullptr, 20);
    }

    Event key(std::uint16_t code) {
        Event e;
        e.type = Event::Type::keyDown;
        e.keyCode = code;
        return e;
    }
    // Takes x and y in the player view's own coordinates and converts them to the window's, so the
    // rectangles and strip positions the view reports can be passed straight in.
    Event mouse(Event::Type type, double x, double y) {
        Event e;
        e.type = type;
        e.locationInWindow = player_->playerView()->convertPointToWindow({x, y});
        e.clickCount = 1;
        return e;
    }

    // Declared first and therefore destroyed last, after the player that reads the clips in it.
    TemporaryFolder folder_;
    std::shared_ptr<Window> window_;
    std::shared_ptr<EditorPlayer> player_;
};

TEST_F(EditorPlayerTest, ANewAssetGetsANewCappedPlayerAndNoneKeepsTheOldOne) {
    LogLines log;
    player_->setAsset(assetOf(clip("a.mp4", 2)));
    auto first = player_->player();
    ASSERT_TRUE(first);
    auto item = first->currentItem();
    // The clip is only 320 by 180, so 1280 by 720 can only be a cap set on the item, not a size
    // taken from the video.
    EXPECT_EQ(item->preferredMaximumResolution().width, 1280);
    EXPECT_EQ(item->preferredMaximumResolution().height, 720);
    EXPECT_FALSE(first->automaticallyWaitsToMinimizeStalling);
    EXPECT_FALSE(first->preventsDisplaySleepDuringVideoPlayback);
    EXPECT_EQ(first->audiovisualBackgroundPlaybackPolicy,
              platform::media::Player::BackgroundPlaybackPolicy::pauses);
    // Still loading: not trimmable, and the line says why.
    EXPECT_FALSE(player_->canBeginTrimming());
    // Holds only because the loop has not been driven since setAsset: the item has had no chance
    // to load, so its duration is still NaN. The canBeginTrimming call just above is what logs the
    // line.
    EXPECT_TRUE(log.has("Cannot trim: status=0, duration=nan")) << ::testing::PrintToString(log.lines());
    EXPECT_TRUE(player_->hasEndObserver());
    EXPECT_GT(first->rate(), 0) << "autoplay";
    ASSERT_TRUE(waitReady());

    player_->setAsset(nullptr);
    EXPECT_EQ(player_->player(), first) << "the view keeps the player it had";
    EXPECT_FALSE(player_->hasEndObserver());
    // The old player still has its loaded item, so it stays trimmable although its looping
    // observer is gone.
    EXPECT_TRUE(player_->canBeginTrimming());

    player_->setAsset(assetOf(clip("b.mp4", 2)));
    EXPECT_NE(player_->player(), first);
}

TEST_F(EditorPlayerTest, ALoopRestartsAtTheRealEndOfAOneSecondClip) {
    player_->setAsset(assetOf(clip("one.mp4", 1)));
    auto player = player_->player();
    int ends = 0;
    // A second observer, beside the editor's own, that only counts ends; its handle is kept for
    // the rest of the test.
    auto counting = player->currentItem()->observeDidPlayToEnd([&] { ++ends; });
    ASSERT_TRUE(driveUntil([&] { return ends >= 1; }, nullptr, 15));
    // Leaves time for the restart to show. A restarted clip is then at roughly 0.3 s, while one
    // stuck at its end would stand near 1.0 s and fail the 0.9 limit.
    driveFor(0.3);
    EXPECT_GT(player->rate(), 0) << "playing again after the end";
    EXPECT_LT(player->currentTime().seconds(), 0.9) << "from the start";

    // Looping off and on again: one observer, one restart per end.
    player_->setLoopingEnabled(false);
    player_->setLoopingEnabled(true);
    EXPECT_TRUE(player_->hasEndObserver());
    int before = ends;
    ASSERT_TRUE(driveUntil([&] { return ends > before; }, nullptr, 15));
    driveFor(0.3);
    EXPECT_GT(player->rate(), 0);
}

TEST_F(EditorPlayerTest, WithoutAutoplayANewPlayerIsPausedMutedAndDoesNotRestart) {
    // Set before setAsset, because the new player is checked for it straight after being made.
    player_->autoPlays = false;
    player_->setAsset(assetOf(clip("one.mp4", 1)));
    auto player = player_->player();
    EXPECT_EQ(player->rate(), 0);
    EXPECT_TRUE(player->isMuted);
    ASSERT_TRUE(waitReady());
    // Started by hand, since without autoplay nothing else would carry the clip to its end.
    player->play();
    int ends = 0;
    auto counting = player->currentItem()->observeDidPlayToEnd([&] { ++ends; });
    ASSERT_TRUE(driveUntil([&] { return ends >= 1; }, nullptr, 15));
    driveFor(0.3);
    EXPECT_EQ(player->rate(), 0) << "the end pauses it: looping needs autoplay too";
}

TEST_F(EditorPlayerTest, TrimmingSuspendsLoopingUntilEitherResult) {
    player_->setAsset(assetOf(clip("a.mp4", 2)));
    ASSERT_TRUE(waitReady());
    for (auto code : {platform::ui::KeyCode::returnKey, platform::ui::KeyCode::escape}) {
        // A fresh log for each key, so the message of the first round cannot satisfy the second.
        LogLines log;
        player_->beginTrimming();
        EXPECT_TRUE(player_->playerView()->isTrimming());
        EXPECT_FALSE(player_->isLoopingEnabled);
        EXPECT_FALSE(player_->hasEndObserver());
        window_->sendEvent(key(code));
        driveFor(0.05);
        EXPECT_FALSE(player_->playerView()->isTrimming());
        EXPECT_TRUE(player_->isLoopingEnabled);
        EXPECT_TRUE(player_->hasEndObserver());
        EXPECT_TRUE(
            log.has(code == platform::ui::KeyCode::returnKey ? "Trimming completed" : "Trimming cancelled"));
    }
    // Not ready: only the warning.
    LogLines log;
    // No waitReady here on purpose: the new item is still loading when trimming is requested, so
    // the request is refused.
    player_->setAsset(assetOf(clip("c.mp4", 2)));
    player_->beginTrimming();
    EXPECT_FALSE(player_->playerView()->isTrimming());
    EXPECT_TRUE(log.has("Cannot begin trimming - player not ready"));
}

TEST_F(EditorPlayerTest, TheTrimBarsHandlesAndReturnSetTheKeptSpanThatThePlayerThenPlays) {
    player_->setAsset(assetOf(clip("four.mp4", 4)));
    ASSERT_TRUE(waitReady());
    auto view = player_->playerView();
    std::optional<PlayerView::TrimResult> result;
    // Calls the view directly rather than EditorPlayer::beginTrimming, so the result reaches this
    // test and looping is not suspended; the playback check below needs the loop.
    view->beginTrimming([&](PlayerView::TrimResult r) { result = r; });
    ASSERT_TRUE(view->isTrimming());
    EXPECT_TRUE(driveUntil([&] { return view->stripFrameCount() > 0; }, nullptr, 10)) << "a strip of frames";
    auto strip = view->trimStripRect();
    double y = strip.origin.y + strip.size.height / 2;
    // Drag the start handle to 1 s and the end handle to 3 s.
    window_->sendEvent(mouse(Event::Type::leftMouseDown, view->stripX(0) - 5, y));
    // The start handle lies left of its strip position and the end handle right of its own.
    // Keeping the same 5 point offset at press and release makes the edge itself land on the
    // target time.
    window_->sendEvent(mouse(Event::Type::leftMouseDragged, view->stripX(1.0) - 5, y));
    window_->sendEvent(mouse(Event::Type::leftMouseUp, view->stripX(1.0) - 5, y));
    window_->sendEvent(mouse(Event::Type::leftMouseDown, view->stripX(4.0) + 5, y));
    window_->sendEvent(mouse(Event::Type::leftMouseDragged, view->stripX(3.0) + 5, y));
    window_->sendEvent(mouse(Event::Type::leftMouseUp, view->stripX(3.0) + 5, y));
    EXPECT_NEAR(view->trimStartSeconds(), 1.0, 0.05);
    EXPECT_NEAR(view->trimEndSeconds(), 3.0, 0.05);
    window_->sendEvent(key(platform::ui::KeyCode::returnKey));
    ASSERT_EQ(result, PlayerView::TrimResult::okButton);
    auto item = player_->player()->currentItem();
    // The trim is stored on the item: the reverse end time is the start of the kept span and the
    // forward end time is its end.
    EXPECT_NEAR(item->reversePlaybackEndTime().seconds(), 1.0, 0.05);
    EXPECT_NEAR(item->forwardPlaybackEndTime().seconds(), 3.0, 0.05);

    // The player plays the kept span only, looping back to its start.
    double lowest = 10, highest = 0;
    int ends = 0;
    auto counting = item->observeDidPlayToEnd([&] { ++ends; });
    // Samples the position until one end has passed and the time is below 1.5 s, which after an
    // end near 3.0 s is reached only by looping back to 1.0 s.
    driveUntil(
        [&] {
            double t = player_->player()->currentTime().seconds();
            lowest = std::min(lowest, t);
            highest = std::max(highest, t);
            return ends >= 1 && t < 1.5;
        },
        nullptr, 15);
    EXPECT_EQ(ends, 1);
    // The 0.05 s margin is just over one frame of 0.04 s.
    EXPECT_GE(lowest, 0.95);
    EXPECT_LE(highest, 3.05);

    // Escape, and the Cancel button: no change.
    for (bool button : {false, true}) {
        result.reset();
        view->beginTrimming([&](PlayerView::TrimResult r) { result = r; });
        // Moves the start towards 0.5 s so there is a change to discard; had it been kept, the
        // reverse end time would no longer be near 1.0. The grab at 1.0 s relies on the bar
        // reopening on the kept span.
        window_->sendEvent(mouse(Event::Type::leftMouseDown, view->stripX(1.0) - 5, y));
        window_->sendEvent(mouse(Event::Type::leftMouseDragged, view->stripX(0.5) - 5, y));
        if (button) {
            auto cancel = view->cancelButtonRect();
            window_->sendEvent(mouse(Event::Type::leftMouseDown, cancel.origin.x + 4, cancel.origin.y + 4));
        } else {
            window_->sendEvent(key(platform::ui::KeyCode::escape));
        }
        EXPECT_EQ(result, PlayerView::TrimResult::cancelButton);
        EXPECT_NEAR(item->reversePlaybackEndTime().seconds(), 1.0, 0.05);
        EXPECT_NEAR(item->forwardPlaybackEndTime().seconds(), 3.0, 0.05);
    }
}

TEST_F(EditorPlayerTest, TheControlBarShowsUnderThePointerAndPlaysPausesAndMutes) {
    player_->setAsset(assetOf(clip("a.mp4", 2)));
    ASSERT_TRUE(waitReady());
    auto view = player_->playerView();
    auto player = player_->player();
    EXPECT_FALSE(view->controlsVisible());
    window_->sendEvent(mouse(Event::Type::mouseMoved, 100, 100));
    EXPECT_TRUE(view->controlsVisible());
    auto play = view->playButtonRect();
    ASSERT_GT(player->rate(), 0);
    window_->sendEvent(mouse(Event::Type::leftMouseDown, play.origin.x + 4, play.origin.y + 4));
    window_->sendEvent(mouse(Event::Type::leftMouseUp, play.origin.x + 4, play.origin.y + 4));
    EXPECT_EQ(player->rate(), 0);
    window_->sendEvent(mouse(Event::Type::leftMouseDown, play.origin.x + 4, play.origin.y + 4));
    window_->sendEvent(mouse(Event::Type::leftMouseUp, play.origin.x + 4, play.origin.y + 4));
    EXPECT_GT(player->rate(), 0);
    auto mute = view->muteButtonRect();
    // Compared with the state before the click, so the check does not depend on whether the player
    // starts muted.
    bool muted = player->isMuted;
    window_->sendEvent(mouse(Event::Type::leftMouseDown, mute.origin.x + 4, mute.origin.y + 4));
    window_->sendEvent(mouse(Event::Type::leftMouseUp, mute.origin.x + 4, mute.origin.y + 4));
    EXPECT_NE(player->isMuted, muted);
    // The scrubber seeks: its middle is the clip's middle.
    auto track = view->scrubberRect();
    double middle = track.origin.x + track.size.width / 2;
    window_->sendEvent(mouse(Event::Type::leftMouseDown, middle, track.origin.y + 4));
    window_->sendEvent(mouse(Event::Type::leftMouseUp, middle, track.origin.y + 4));
    // Half of the 2 s clip is 1.0 s; the margin is wide because the player is running.
    EXPECT_NEAR(player->currentTime().seconds(), 1.0, 0.1);
    // Outside the 640 by 360 view, so it counts as the pointer leaving.
    window_->sendEvent(mouse(Event::Type::mouseMoved, 700, 500));
    EXPECT_FALSE(view->controlsVisible()) << "the pointer left";
}

TEST_F(EditorPlayerTest, TheTrimBarIsDrawnOverTheVideoWithItsHandlesAtTheKeptSpan) {
    player_->setAsset(assetOf(clip("four.mp4", 4)));
    ASSERT_TRUE(waitReady());
    auto view = player_->playerView();
    view->beginTrimming({});
    ASSERT_TRUE(driveUntil([&] { return view->stripFrameCount() == 8; }, nullptr, 10));
    // At scale 1 a point is a pixel, so the view's rectangles index the image directly.
    auto image = platform::ui::Renderer::renderToImage(*player_, 1, platform::graphics::Color{0, 0, 0, 1});
    // Optional: with the variable set, the picture is also written to that path for viewing; the
    // checks are the same either way.
    if (const char* out = std::getenv("MARIVOLT_EDITOR_PLAYER_PNG")) {
        auto png = platform::graphics::encodePNG(image);
        std::ofstream(out, std::ios::binary)
            .write(reinterpret_cast<const char*>(png.data()), std::streamsize(png.size()));
    }
    auto strip = view->trimStripRect();
    int y = int(strip.origin.y + strip.size.height / 2);
    auto handle = image.pixel(int(view->stripX(0)) - 5, y);
    EXPECT_GT(handle.r, 200);
    EXPECT_GT(handle.g, 150);
    EXPECT_LT(handle.b, 60) << "the start handle's yellow";
    auto end = image.pixel(int(view->stripX(4.0)) + 5, y);
    EXPECT_GT(end.r, 200);
    EXPECT_LT(end.b, 60) << "the end handle's yellow";
    auto trim = view->trimButtonRect();
    auto button = image.pixel(int(trim.origin.x + 3), int(trim.origin.y + trim.size.height / 2));
    EXPECT_GT(button.r, 200);
    EXPECT_LT(button.b, 60) << "the Trim button";
    window_->sendEvent(key(platform::ui::KeyCode::escape));
}

TEST_F(EditorPlayerTest, PlaybackPausesWhileTheApplicationIsHiddenAndResumesAfter) {
    player_->setAsset(assetOf(clip("a.mp4", 2)));
    ASSERT_TRUE(waitReady());
    auto player = player_->player();
    ASSERT_GT(player->rate(), 0);
    auto& application = platform::ui::Application::shared();
    // Shared by the whole process, so each hide must be undone. The checks after it are EXPECTs,
    // which do not leave the test before unhide.
    application.hide();
    driveFor(0.05);
    EXPECT_TRUE(PlayerView::applicationIsInBackground());
    EXPECT_EQ(player->rate(), 0);
    application.unhide();
    driveFor(0.05);
    EXPECT_FALSE(PlayerView::applicationIsInBackground());
    EXPECT_GT(player->rate(), 0);

    // A player the user paused stays paused when the application comes back.
    player->pause();
    application.hide();
    driveFor(0.05);
    application.unhide();
    driveFor(0.05);
    // The rate is 0 while hidden in both cases, so resuming has to depend on whether the player
    // was running before the hide.
    EXPECT_EQ(player->rate(), 0);
}

} // namespace
} // namespace marivolt::test
