// A real player and a remote display host showing it at once, in a child process (the toolkit
// application is one per process).

#include "Marivolt/Model/PlaybackStore.hpp"
#include "Platform/foundation/Process.hpp"
#include "Platform/foundation/TemporaryDirectory.hpp"
#include "Platform/foundation/URL.hpp"
#include "MarivoltWallpaper/tests/TestPatternClip.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

using namespace marivolt;

// The helper does the playing and hosting and prints its measurements; this process prepares the
// clip and the plist and checks the printed line.
TEST(RemoteDisplayHostPlayback, TheContextAndThePlayerShowOneDecodeOfTheClip) {
    if (!std::filesystem::exists("/usr/bin/ffmpeg")) {
        GTEST_SKIP() << "the ffmpeg tool is not installed (scripts/setup installs it)";
    }
    platform::foundation::TemporaryDirectory temp("remote-host");
    auto clip = temp / "clip.mp4";
    ASSERT_TRUE(marivolt::wallpaper::testing::makeTestPatternClip(clip, "size=320x180:rate=24:duration=4"));

    auto suiteFile = temp / "remote.host.plist";
    {
        // The store and suite are closed at the end of this scope, before the helper is given
        // their file.
        platform::foundation::UserDefaults suite("remote.host", suiteFile);
        PlaybackStore store(suite);
        PlayerConfiguration config;
        config.playbackState = PlaybackState::playing;
        PlaylistItem item;
        item.marivoltId = "clip";
        item.title = "Clip";
        item.url = platform::foundation::URL::fileURL(clip).absoluteString();
        // The clip stands in as its own thumbnail, so no separate picture has to be made.
        item.thumbnailUrl = item.url;
        item.appVersion = "1";
        config.mirrored.items = {item};
        store.save(config);
    }

    platform::foundation::Process::Configuration run;
    run.executable = std::string(MARIVOLT_TEST_HELPER_DIR) + "/remote_host_player";
    run.arguments = {suiteFile.string()};
    auto environment = platform::foundation::Process::currentEnvironment();
    environment["QT_QPA_PLATFORM"] = "offscreen";
    environment["XDG_DATA_HOME"] = (temp / "data").string();
    environment["XDG_CONFIG_HOME"] = (temp / "config").string();
    environment["XDG_RUNTIME_DIR"] = temp.path().string();
    // An inherited value would reach the helper and could lead it out of the temporary folder,
    // where the XDG directories above have been placed.
    environment.erase("MARIVOLT_RUNTIME_DIR");
    environment.erase("DISPLAY");
    run.environment = environment;
    auto result = platform::foundation::Process::run(run);
    ASSERT_TRUE(result.termination.succeeded()) << result.error;

    // The starting values all fail the expectations below, and the types have to match the format:
    // %llu for the frames, %ld for the decoders.
    unsigned long long frames = 0;
    int contextChanged = -1, viewChanged = -1, samePlayer = -1, width = 0, height = 0, still = -1;
    long decoders = -1;
    // All eight fields must convert. The "hosted" part is not in this format and is searched for
    // separately at the end.
    ASSERT_EQ(std::sscanf(result.output.c_str(),
                          "contextFrames=%llu contextChanged=%d viewChanged=%d decoders=%ld samePlayer=%d "
                          "grab=%dx%d still=%d",
                          &frames, &contextChanged, &viewChanged, &decoders, &samePlayer, &width, &height,
                          &still),
              8)
        << result.output << result.error;
    // Four seconds at 24 frames a second make 96 pictures, so asking for more than 10 shows steady
    // publishing and still leaves room for a slow machine.
    EXPECT_GT(frames, 10u) << "the context publishes the video's pictures";
    EXPECT_EQ(contextChanged, 1) << "the context's picture moved";
    EXPECT_EQ(viewChanged, 1) << "the player's own view still draws the video";
    // Exactly one: a second decoder would mean that the context decodes the clip for itself.
    EXPECT_EQ(decoders, 1) << "one decode feeds the player and the context";
    EXPECT_EQ(samePlayer, 1);
    // The grabbed picture has the clip's own size, 320 by 180, as requested from ffmpeg above.
    EXPECT_EQ(width, 320);
    EXPECT_EQ(height, 180);
    EXPECT_EQ(still, 1) << "the display's still was written a second after the video showed";
    // The first number must be 1 although the host was attached twice, and the second must be back
    // to 0 after the teardown.
    EXPECT_NE(result.output.find("hosted=1/0"), std::string::npos)
        << "attached twice, hosted once, and no longer after the teardown: " << result.output;
}
