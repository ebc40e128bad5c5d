// The wallpaper player in a real toolkit window on the offscreen platform, in a child process
// (the toolkit application is one per process).

#include "Marivolt/Model/PlaybackStore.hpp"
#include "MarivoltWallpaper/tests/PlayerFixture.hpp"
#include "Platform/core/Clock.hpp"
#include "Platform/foundation/Process.hpp"
#include "Platform/foundation/TemporaryDirectory.hpp"
#include "Platform/foundation/URL.hpp"
#include "MarivoltWallpaper/tests/TestPatternClip.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

using namespace marivolt;

// The parent process only prepares the input and judges the result: it writes a clip and a plist,
// starts the helper on them and reads back the one line it prints. Without ffmpeg there can be no
// clip, so the test skips instead of failing.
TEST(PlayerWindow, ClassicPlayerShowsItsWindowAndPlaysTheVideo) {
    if (!std::filesystem::exists("/usr/bin/ffmpeg")) {
        GTEST_SKIP() << "the ffmpeg tool is not installed (scripts/setup installs it)";
    }
    platform::foundation::TemporaryDirectory temp("player-window");
    auto clip = temp / "clip.mp4";
    ASSERT_TRUE(marivolt::wallpaper::testing::makeTestPatternClip(clip, "size=320x180:rate=24:duration=4"));

    auto suiteFile = temp / "player.window.plist";
    {
        // This scope ends the parent's store and suite before the helper opens the same plist.
        platform::foundation::UserDefaults suite("player.window", suiteFile);
        PlaybackStore store(suite);
        PlayerConfiguration config;
        config.playbackState = PlaybackState::playing;
        PlaylistItem item;
        item.marivoltId = "clip";
        item.title = "Clip";
        item.url = platform::foundation::URL::fileURL(clip).absoluteString();
        item.thumbnailUrl = item.url;
        item.appVersion = "1";
        config.mirrored.items = {item};
        store.save(config);
    }

    platform::foundation::Process::Configuration run;
    run.executable = std::string(MARIVOLT_TEST_HELPER_DIR) + "/player_window";
    run.arguments = {suiteFile.string(), "2.5"};
    // The child inherits the parent's environment, then has its data, config and runtime
    // directories moved under the temporary folder, so it does not pick up the user's own. With
    // DISPLAY erased it is not pointed at the session's X server either.
    auto environment = platform::foundation::Process::currentEnvironment();
    environment["QT_QPA_PLATFORM"] = "offscreen";
    environment["XDG_DATA_HOME"] = (temp / "data").string();
    environment["XDG_CONFIG_HOME"] = (temp / "config").string();
    environment["XDG_RUNTIME_DIR"] = temp.path().string();
    environment.erase("DISPLAY");
    run.environment = environment;
    auto result = platform::foundation::Process::run(run);
    ASSERT_TRUE(result.termination.succeeded()) << result.error;

    // No expectation below accepts -1, so a value that was never filled in cannot pass for a
    // result.
    int onScreen = -1, occluded = -1, revealed = -1, playing = -1;
    double alpha = -1, progress = -1;
    // sscanf returns how many fields it converted. A line that ends after "playing=1" gives 5, and
    // the test stops here and shows the output.
    ASSERT_EQ(std::sscanf(result.output.c_str(),
                          "onScreen=%d alpha=%lf occluded=%d revealed=%d playing=%d progress=%lf", &onScreen,
                          &alpha, &occluded, &revealed, &playing, &progress),
              6)
        << result.output;
    EXPECT_EQ(onScreen, 1);
    EXPECT_EQ(alpha, 1);
    EXPECT_EQ(occluded, 0);
    EXPECT_EQ(revealed, 1);
    EXPECT_EQ(playing, 1);
    EXPECT_GT(progress, 0.5) << "the video did not move";
}

// The fade steps on a repeating timer of the window's clock (here the manual default clock).
TEST(PlayerWindowFade, StepsStopWhenTheFadeEndsOrTheWindowGoes) {
    platform::core::ManualClock clock;
    platform::core::ScopedDefaultClock scopedClock(clock);
    // Taken before any window exists, so the later counts hold whatever was already pending on the
    // clock.
    const std::size_t idleTimers = clock.pendingTimerCount();

    {
        marivolt::wallpaper::testing::FakeWindow window;
        window.alpha = 0;
        window.fadeIn(1.0);
        EXPECT_TRUE(window.onScreen);
        EXPECT_TRUE(window.isFading());
        EXPECT_EQ(clock.pendingTimerCount(), idleTimers + 1);
        // The extra 100 ms past the one second fade leave room for a last step that falls just
        // after its end.
        clock.advance(std::chrono::milliseconds(1100));
        EXPECT_DOUBLE_EQ(window.alpha, 1.0);
        EXPECT_FALSE(window.isFading());
        EXPECT_EQ(clock.pendingTimerCount(), idleTimers) << "the step timer outlived its fade";
    }

    // Destroyed half way through a fade out: the steps end with the window.
    {
        auto window = std::make_unique<marivolt::wallpaper::testing::FakeWindow>();
        window->onScreen = true;
        window->fadeOut(1.0);
        clock.advance(std::chrono::milliseconds(500));
        // Strict bounds on both sides prove that the fade is still running when the window is
        // destroyed.
        EXPECT_GT(window->alpha, 0.0);
        EXPECT_LT(window->alpha, 1.0);
        window.reset();
    }
    EXPECT_EQ(clock.pendingTimerCount(), idleTimers) << "the fade of a destroyed window still fires";
    // Runs well past the 500 ms the fade had left, so a step that survived the window would fire
    // here.
    clock.advance(std::chrono::seconds(2));
    EXPECT_EQ(clock.pendingTimerCount(), idleTimers);
}
