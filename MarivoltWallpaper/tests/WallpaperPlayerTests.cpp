/*
 * Runs a MarivoltPlayer against recorded windows and contents and checks what the model, the
 * settings and the global playback state do to them. A change to the model takes effect when drain
 * runs the waiting main-thread work, while fades, snapshots and other timed work also need advance
 * to move the clock. Tests that need a special environment build the model and player by hand, and
 * the others call start. The number of contents the factory has made serves throughout as the
 * measure of whether something was reloaded.
 */
#include "MarivoltWallpaper/tests/PlayerFixture.hpp"

#include "Platform/foundation/FileIO.hpp"
#include "Platform/foundation/Process.hpp"
#include "Platform/foundation/SystemLog.hpp"
#include "Platform/foundation/URL.hpp"
#include "Platform/graphics/ImageEncoder.hpp"

using namespace marivolt;
using namespace marivolt::wallpaper;
using namespace marivolt::wallpaper::testing;
using namespace std::chrono_literals;

namespace {

struct WallpaperPlayerTest : PlayerFixture {
    void SetUp() override { configure({makeItem("A"), makeItem("B")}, PlaybackMode::loops(2)); }
};

// Notes which screen each snapshot was for and ignores the picture, so tests can count deliveries.
class RecordingSink final : public SnapshotSink {
public:
    void applySnapshot(const platform::graphics::Image&, const DisplayScreen& screen) override {
        screens.push_back(screen.localizedName);
    }
    std::vector<std::string> screens;
};

} // namespace

TEST_F(WallpaperPlayerTest, WindowFadesInAfterTheFirstTurnAndOutWhenPaused) {
    auto item = makeItem("A");
    model = std::make_shared<PlayerModel>(display, "Display", screen.frame, item, item.url, item.thumbnailUrl,
                                          PlaybackState::playing, false);
    player = MarivoltPlayer::make(screen, model, true, true, environment());
    // Making the player attaches its view but shows nothing. The window goes on screen only in the
    // first main-thread turn, which drain runs.
    EXPECT_EQ(window->alpha, 0);
    EXPECT_FALSE(window->onScreen);
    EXPECT_EQ(window->content, player->playerView());
    drain();
    EXPECT_TRUE(window->onScreen);
    // 200 ms falls in the middle of the fade, with wide bounds so that its exact curve doesn't
    // matter. After 450 ms in total the fade must be complete, which is why the later steps are
    // that long.
    advance(200ms);
    EXPECT_GT(window->alpha, 0.2);
    EXPECT_LT(window->alpha, 0.8);
    advance(250ms);
    EXPECT_EQ(window->alpha, 1);

    EXPECT_TRUE(window->occlusionWatching);

    setGlobalState(PlaybackState::paused);
    advance(450ms);
    EXPECT_EQ(window->alpha, 0);
    EXPECT_FALSE(window->onScreen);
    EXPECT_FALSE(window->occlusionWatching) << "a paused player has no use for its window's occlusion";
    setGlobalState(PlaybackState::playing);
    advance(450ms);
    EXPECT_EQ(window->alpha, 1);
    EXPECT_TRUE(window->occlusionWatching);

    // The global state is still playing, so this shows that disabling one display is enough to
    // take its window away.
    model->isIndividuallyDisabled = true;
    drain();
    advance(450ms);
    EXPECT_FALSE(window->onScreen);
}

// Without a compositor a window's alpha is drawn over black: the window goes on screen only with
// its first picture, at once, and leaves at once, so the desktop beneath never turns black.
TEST_F(WallpaperPlayerTest, WithoutACompositorTheWindowShowsWithItsFirstPictureAndNeverFades) {
    // Both switches are set before the player is made, so it finds no blending and a content
    // without a picture from its very first turn.
    windowsBlend = false;
    factory.newContentIsReady = false;
    auto item = makeItem("A");
    model = std::make_shared<PlayerModel>(display, "Display", screen.frame, item, item.url, item.thumbnailUrl,
                                          PlaybackState::playing, false);
    player = MarivoltPlayer::make(screen, model, true, true, environment());
    drain();
    advance(500ms);
    EXPECT_FALSE(window->onScreen) << "playing, but nothing to show yet";

    ASSERT_FALSE(factory.made.empty());
    factory.made.back()->ready = true;
    advance(20ms);
    drain();
    EXPECT_TRUE(window->onScreen) << "the first picture brings the window on screen";
    EXPECT_EQ(window->alpha, 1) << "with no fade from black";
    EXPECT_FALSE(window->isFading());

    // The clock isn't advanced between these changes and their checks, so even a short fade would
    // be caught.
    setGlobalState(PlaybackState::paused);
    EXPECT_FALSE(window->onScreen) << "off screen at once, with no fade to black";
    EXPECT_EQ(window->alpha, 0);
    setGlobalState(PlaybackState::playing);
    EXPECT_TRUE(window->onScreen) << "the picture is there already";
    EXPECT_EQ(window->alpha, 1);
}

TEST_F(WallpaperPlayerTest, RendererModePlayerNeverShowsItsWindow) {
    start(true, false);
    EXPECT_FALSE(window->onScreen);
    EXPECT_FALSE(player->playerView()->capturesSnapshots());
}

TEST_F(WallpaperPlayerTest, StillImageStandsInForANonAnimatedDesktop) {
    start();
    EXPECT_FALSE(player->showsStillImage());
    const std::size_t made = factory.made.size();
    // The first value of the animated pair after construction reloads nothing.
    EXPECT_EQ(made, 1u);

    // The picture and the flag change together before one drain, so the player goes to the still
    // image in a single reload. Going back to the video is the second, hence made + 2 at the end.
    model->desktopStillImage = std::string("file:///pictures/still.png");
    model->desktopAnimated = false;
    drain();
    EXPECT_EQ(player->loadedContent()->type.rawValue(), "marivolt.stillImage");
    EXPECT_EQ(player->loadedContent()->url, "file:///pictures/still.png");
    EXPECT_TRUE(player->showsStillImage());
    EXPECT_FALSE(current()->playing); // a still image pauses the player

    model->desktopAnimated = true;
    drain();
    EXPECT_EQ(player->loadedContent()->marivoltId, "A");
    EXPECT_EQ(factory.made.size(), made + 2);
}

TEST_F(WallpaperPlayerTest, UnchangedModelUpdateReloadsNothing) {
    start();
    auto item = model->originalContent.get();
    // Assigning an equal value still counts as an assignment to the model, and the player has to
    // notice that nothing differs. A needless reload would interrupt the running video.
    model->resolvedVideoURL = model->resolvedVideoURL.get();
    model->originalContent = item;
    drain();
    EXPECT_EQ(factory.made.size(), 1u);

    // The item is the same, but its resolved address is new. Content is therefore compared by what
    // is actually played, not by the item's id alone.
    model->resolvedVideoURL = std::string("file:///cache/A-copy.mov");
    drain();
    EXPECT_EQ(factory.made.size(), 2u);
    EXPECT_EQ(player->loadedContent()->url, "file:///cache/A-copy.mov");
}

TEST_F(WallpaperPlayerTest, PlaybackSpeedsAreClampedAndOneOnTheLockScreen) {
    speeds = PlaybackSpeedPreferences::make(suite);
    struct Case {
        double stored;
        double played;
    };
    // Speeds from 0.5 to 1.5 are played as stored. A value outside that range becomes 1.0 and not
    // the nearest limit: 0.4 plays at 1.0, not 0.5, and 2.0 at 1.0, not 1.5.
    const Case cases[] = {{0.5, 0.5}, {1.5, 1.5}, {1.25, 1.25}, {0.4, 1.0}, {2.0, 1.0}};
    start();
    for (const auto& c : cases) {
        settings.playbackSpeeds().set({{"A", c.stored}});
        drain();
        player->applyPlaybackSpeed();
        EXPECT_EQ(player->playerView()->playbackSpeed, c.played) << c.stored;
        EXPECT_EQ(current()->speeds.back(), c.played);
    }
    player->beginRemoteHosting();
    player->setHostMode("locked", std::nullopt);
    EXPECT_EQ(player->playerView()->playbackSpeed, 1.0);
}

TEST_F(WallpaperPlayerTest, SnapshotsBecomeTheDesktopPictureOnlyWithoutAerialCreation) {
    auto sink = std::make_shared<RecordingSink>();
    // Both rounds share one sink. With creation on, no snapshot arrives; with it off, one does, so
    // a total of one entry confirms that the first round added nothing late.
    for (bool aerialCreation : {true, false}) {
        SCOPED_TRACE(aerialCreation);
        settings.enableAerialCreation().set(aerialCreation);
        auto env = environment();
        env.snapshotSink = sink;
        auto item = makeItem("A");
        model = std::make_shared<PlayerModel>(display, "Display", screen.frame, item, item.url,
                                              item.thumbnailUrl, PlaybackState::playing, false);
        player = MarivoltPlayer::make(screen, model, true, true, env);
        drain();
        advance(600ms);
        EXPECT_EQ(sink->screens.size(), aerialCreation ? 0u : 1u);
        // Ends this round's player before the setting changes, so it can't deliver a snapshot in
        // the next round.
        player->destroy();
    }
    EXPECT_EQ(sink->screens, std::vector<std::string>{"Display"});
}

TEST_F(WallpaperPlayerTest, AManualSnapshotIsLoggedAndReachesTheDesktopPicture) {
    auto sink = std::make_shared<RecordingSink>();
    settings.enableAerialCreation().set(false);
    auto env = environment();
    env.snapshotSink = sink;
    auto log = std::make_shared<platform::foundation::MemoryLogSink>();
    // The log sink is shared by the whole process. The previous one is put back before the checks,
    // so that a failing check can't leave the test's sink installed.
    auto previous = platform::foundation::SystemLog::setSink(log);
    auto item = makeItem("A");
    model = std::make_shared<PlayerModel>(display, "Display", screen.frame, item, item.url, item.thumbnailUrl,
                                          PlaybackState::playing, false);
    player = MarivoltPlayer::make(screen, model, true, true, env);
    drain();
    advance(600ms);
    // The player has already taken a snapshot of its own by now. Counting from here isolates the
    // manual one, and clearing the log does the same for its lines.
    const auto before = sink->screens.size();
    log->clear();
    player->triggerSnapshotCapture();
    drain();
    advance(600ms);
    platform::foundation::SystemLog::setSink(previous);
    int lines = 0;
    // Compares the end of the message, so a prefix doesn't matter, and includes the player's id,
    // so another player's line wouldn't count. Each match adds 1.
    for (const auto& entry : log->entries())
        lines += entry.message.ends_with("[Player " + player->id() +
                                         "]: Triggering manual snapshot capture on PlayerView");
    EXPECT_EQ(lines, 1);
    EXPECT_EQ(sink->screens.size(), before + 1) << "the capture is handed on";
    player->destroy();
}

TEST_F(WallpaperPlayerTest, DestroyIsFinalAndLaterWorkChangesNothing) {
    start();
    // Holds on to the content, so its dispose count can still be read after the player has let go
    // of it.
    auto content = current();
    // The change is left waiting on purpose: its handler is due in the drain after destroy and
    // must find nothing to do. The second destroy must not dispose of the content again.
    model->globalPlaybackState = PlaybackState::paused; // its handler runs after destroy
    player->destroy();
    player->destroy();
    drain();
    EXPECT_TRUE(player->isDestroyed());
    EXPECT_EQ(content->disposes, 1);
    EXPECT_EQ(window->content, nullptr);
    EXPECT_FALSE(window->onScreen);
    EXPECT_EQ(window->alpha, 0);
    // A model change, a wake event and 10 s on the clock would each give a living player reason to
    // act. One content made and no timer left show that the destroyed one reacts to none of them.
    model->originalContent = makeItem("B");
    events->send(platform::system::SystemEvent::didWake);
    drain();
    advance(10s);
    EXPECT_EQ(factory.made.size(), 1u);
    EXPECT_EQ(clock.pendingTimerCount(), 0u);
}

TEST_F(WallpaperPlayerTest, LockScreenStillFromTheStillImageOrTheVideosFirstFrame) {
    start();
    // Runs the request on the main executor and waits for up to 20 s, since decoding a picture or
    // a video takes real time. An empty result means that the Lock Screen needs no still of its
    // own.
    auto still = [&](int width, int height) {
        auto task = platform::core::spawnOnMain(
            [this, width, height] { return player->lockScreenSnapshot(width, height); });
        EXPECT_TRUE(task.wait(std::chrono::seconds(20)));
        return task.result();
    };
    EXPECT_EQ(still(100, 100), std::nullopt); // the Lock Screen follows the desktop

    // A still image stands in: decoded with its longer side at most the larger bound.
    platform::graphics::Image picture(400, 200, platform::graphics::PixelFormat::RGBA8);
    picture.fill({10, 200, 30, 255});
    auto file = temp / "lock.png";
    auto png = platform::graphics::encodePNG(picture);
    platform::foundation::writeFileAtomically(file, platform::foundation::Data(png));
    model->lockScreenStillImage = platform::foundation::URL::fileURL(file).absoluteString();
    model->lockScreenAnimated = false;
    drain();
    // The larger bound applies to the longer side: 400 by 200 with bounds of 100 and 60 is scaled
    // by a quarter to 100 by 50.
    auto fromImage = still(100, 60);
    ASSERT_TRUE(fromImage.has_value());
    EXPECT_EQ(fromImage->width(), 100);
    EXPECT_EQ(fromImage->height(), 50);

    // A Lock Screen video that is not on screen here gives its first frame.
    if (!std::filesystem::exists("/usr/bin/ffmpeg")) {
        GTEST_SKIP() << "the ffmpeg tool is not installed (scripts/setup installs it)";
    }
    auto clip = temp / "lock.mp4";
    platform::foundation::Process::Configuration make;
    make.executable = "/usr/bin/ffmpeg";
    make.arguments = {"-v",       "error",   "-f",
                      "lavfi",    "-i",      "testsrc=size=160x90:rate=10:duration=0.5",
                      "-pix_fmt", "yuv420p", clip.string()};
    ASSERT_TRUE(platform::foundation::Process::run(make).termination.succeeded());
    // Turning animation back on ends the still image's role, so the next request has to take its
    // picture from the Lock Screen's own video.
    model->lockScreenAnimated = true;
    auto lockItem = makeItem("L");
    lockItem.url = platform::foundation::URL::fileURL(clip).absoluteString();
    model->lockScreenContent = lockItem;
    drain();
    // The clip is 160 by 90, so a bound of 80 halves it to 80 by 45 and keeps its proportions.
    auto frame = still(80, 80);
    ASSERT_TRUE(frame.has_value());
    EXPECT_EQ(frame->width(), 80);
    EXPECT_EQ(frame->height(), 45);
}

TEST_F(WallpaperPlayerTest, ScreenFrameChangesMoveTheWindow) {
    start();
    EXPECT_EQ(window->windowFrame, screen.frame);
    model->screenFrame = platform::graphics::Rect{{1920, 0}, {1280, 1080}};
    drain();
    EXPECT_EQ(window->windowFrame, (platform::graphics::Rect{{1920, 0}, {1280, 1080}}));
}

TEST(WallpaperPlayerFrames, ModelFramesFlipToToolkitFramesOverThePrimaryDisplay) {
    using platform::graphics::Rect;
    struct Case {
        const char* name;
        Rect screenFrame;
        Rect windowFrame;
    };
    // The model measures y upwards from the bottom of the primary display and the toolkit
    // downwards from its top, so y becomes 1080 - (y + height) while x and the size stay. The
    // shorter display on the right gives 1080 - 720 = 360, the one below 1080 - (-1200 + 1200) =
    // 1080, and the one above 1080 - (1080 + 800) = -800.
    const Case cases[] = {
        {"the primary display", {{0, 0}, {1920, 1080}}, {{0, 0}, {1920, 1080}}},
        {"right of it, shorter, bottoms aligned", {{1920, 0}, {1280, 720}}, {{1920, 360}, {1280, 720}}},
        {"below it", {{0, -1200}, {1600, 1200}}, {{0, 1080}, {1600, 1200}}},
        {"above it", {{200, 1080}, {1280, 800}}, {{200, -800}, {1280, 800}}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(MarivoltPlayer::windowFrameFor(c.screenFrame, 1080), c.windowFrame) << c.name;
    }
}
