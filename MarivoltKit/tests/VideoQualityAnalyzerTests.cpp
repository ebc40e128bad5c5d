/*
 * Checks the video scoring functions in two ways: arithmetic on plain numbers and flat images, and
 * motion scoring of short clips that the ffmpeg tool generates on the spot. The clip tests share a
 * fixture that skips them when the tool cannot run and otherwise gives each test its own temporary
 * folder. There a child process encodes the clip, its path goes to the asynchronous motion score,
 * and the test waits for the value before comparing it.
 */
#include "MarivoltKit/Video/VideoQualityAnalyzer.hpp"

#include "Platform/core/MainExecutor.hpp"
#include "Platform/core/TaskHandle.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace marivolt {
namespace {

using platform::graphics::Image;
using platform::graphics::PixelFormat;

// Looks the program up through PATH and returns true only for a normal exit with status 0; a
// failed start, another status or death by a signal gives false. Standard error is not redirected,
// so the tool's own messages still reach the test log.
bool run(const std::vector<std::string>& argv) {
    std::vector<char*> args;
    for (const auto& a : argv) {
        args.push_back(const_cast<char*>(a.c_str()));
    }
    // The argument list has to end with a null pointer. The other entries point into argv's
    // strings, which stay alive for the whole call.
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    // ffmpeg reads key commands from standard input, so it gets an empty one instead of the test
    // runner's.
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    pid_t pid = 0;
    int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        return false;
    }
    int status = 0;
    // Blocks until the child has ended, so an output file is complete when run returns, and reaps
    // it so that no zombie stays behind.
    waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

double measure(const std::string& url) {
    auto handle =
        platform::core::spawn(platform::core::MainExecutor::shared(), VideoQualityAnalyzer::motionScore(url));
    // EXPECT and not ASSERT, because ASSERT macros return without a value and so compile only in
    // void functions.
    EXPECT_TRUE(handle.wait(std::chrono::seconds(60)));
    return handle.result();
}

TEST(VideoQualityAnalyzerTest, QualityScores) {
    struct Case {
        std::int64_t width, height;
        double bitsPerPixel, motion;
        std::int64_t score;
    } cases[] = {
        {1920, 1080, 3.0, 0.5, 98},
        {3840, 2160, 1.0, 0.5, 59},
        {1280, 720, 3.0, 0.5, 43},
        // A still picture at 1920 x 1080 targets 1.1 bits per pixel; meeting it scores 100, and
        // twice it more than 100 (no cap).
        {1920, 1080, 1.1, 0.0, 100},
        {1920, 1080, 2.2, 0.0, 217},
        // 7680 x 4320 scales the target by 0.25: 3.05 x 0.25 = 0.7625.
        {7680, 4320, 0.7625, 0.5, 100},
        // Nothing spent, or no more than the floor (15 % of the target), scores 0.
        {1920, 1080, 0.0, 0.5, 0},
        {1920, 1080, -1.0, 0.5, 0},
        {1920, 1080, 0.15 * 3.05, 0.5, 0},
        {1920, 1080, 0.1, 0.5, 0},
    };
    // The expected scores fit (spent - floor) / (target - floor) x 100 with the fraction dropped.
    // For 2.2 against a target of 1.1 the floor is 0.165, so 2.035 / 0.935 gives 217.6 and the
    // score is 217.
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.width << "x" << c.height << " bpp " << c.bitsPerPixel);
        EXPECT_EQ(VideoQualityAnalyzer::qualityScore(c.width, c.height, c.bitsPerPixel, c.motion), c.score);
    }
}

TEST(VideoQualityAnalyzerTest, BitsPerPixel) {
    // 6,220,800 / (1920 x 1080 = 2,073,600) is exactly 3.0.
    EXPECT_DOUBLE_EQ(VideoQualityAnalyzer::bitsPerPixel(6'220'800, 1920, 1080), 3.0);
    // One input at a time is zero or negative; the answer is then 0.0, with no division by zero.
    for (auto [bitrate, w, h] :
         {std::tuple{0, 1920, 1080}, {1000, 0, 1080}, {1000, 1920, 0}, {-5, 1920, 1080}}) {
        EXPECT_EQ(VideoQualityAnalyzer::bitsPerPixel(bitrate, w, h), 0.0);
    }
}

Image solid(int w, int h, std::uint8_t value) {
    Image image(w, h, PixelFormat::BGRA8);
    image.fill({value, value, value, 255});
    return image;
}

TEST(VideoQualityAnalyzerTest, FrameDifference) {
    EXPECT_DOUBLE_EQ(*VideoQualityAnalyzer::frameDifference(solid(64, 64, 10), solid(64, 64, 10)), 0.0);
    EXPECT_DOUBLE_EQ(*VideoQualityAnalyzer::frameDifference(solid(64, 36, 0), solid(64, 36, 255)), 255.0);
    // Different sizes are compared at the smaller one; the alpha byte plays no part.
    Image translucent = solid(40, 30, 100);
    translucent.fill({100, 100, 100, 255});
    // The grey levels differ by 130 - 100 = 30 at every pixel, whatever the scaling does; the
    // tolerance leaves room for rounding.
    EXPECT_NEAR(*VideoQualityAnalyzer::frameDifference(solid(64, 64, 130), translucent), 30.0, 0.01);
    EXPECT_FALSE(VideoQualityAnalyzer::frameDifference(Image(), solid(8, 8, 0)));
}

class MotionScoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!run({"ffmpeg", "-hide_banner", "-loglevel", "quiet", "-version"})) {
            GTEST_SKIP() << "the ffmpeg tool is not installed (scripts/setup installs it)";
        }
        // mkdtemp writes the final name into this buffer, so it must be a modifiable array and not
        // a string literal.
        char pattern[] = "/tmp/motion-score-XXXXXX";
        ASSERT_TRUE(mkdtemp(pattern));
        folder = pattern;
    }
    void TearDown() override {
        // TearDown also runs after a skip or a failed mkdtemp, and the folder is still empty then.
        if (!folder.empty()) {
            std::filesystem::remove_all(folder);
        }
    }
    // Encodes a clip from a lavfi filter description, so no media files need to be kept with the
    // tests. The path is returned even if encoding failed; the failure is already recorded by
    // then.
    std::string clip(const std::string& name, const std::string& source, const std::string& seconds) {
        std::string out = (folder / (name + ".mp4")).string();
        EXPECT_TRUE(run({"ffmpeg", "-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i", source,
                         "-t", seconds, "-c:v", "libx264", "-pix_fmt", "yuv420p", out}));
        return out;
    }
    std::filesystem::path folder;
};

TEST_F(MotionScoreTest, StillAndNoiseClips) {
    std::string still = clip("still", "color=c=0x336699:size=320x180:rate=24", "2");
    EXPECT_DOUBLE_EQ(measure(still), 0.0);
    // Fresh random pixels every frame: neighbouring samples differ by far more than 30.
    std::string noise =
        clip("noise", "nullsrc=size=64x64:rate=24,geq=lum='random(0)*255':cb=128:cr=128", "2");
    EXPECT_DOUBLE_EQ(measure("file://" + noise), 1.0);
    // A moving test picture lands in between.
    double moving = measure(clip("moving", "testsrc=size=320x180:rate=24", "2"));
    EXPECT_GT(moving, 0.0);
    EXPECT_LE(moving, 1.0);
}

TEST_F(MotionScoreTest, NeutralWhenItCannotMeasure) {
    // One frame per second for one second gives a single frame, which has no neighbour to compare
    // with.
    std::string single = clip("single", "testsrc=size=64x64:rate=1", "1");
    std::ofstream(folder / "text.mov") << "not a movie";
    std::string audio = (folder / "tone.m4a").string();
    // Without this check a failed encode would leave no file, and the audio case would pass as a
    // second missing-file case.
    ASSERT_TRUE(run({"ffmpeg", "-hide_banner", "-loglevel", "error", "-f", "lavfi", "-i",
                     "sine=frequency=440:duration=1", "-c:a", "aac", audio}));
    for (const std::string& url : {single, (folder / "text.mov").string(), (folder / "missing.mp4").string(),
                                   audio, std::string("https://example.invalid/clip.mp4")}) {
        SCOPED_TRACE(url);
        EXPECT_DOUBLE_EQ(measure(url), 0.5);
    }
}

} // namespace
} // namespace marivolt
