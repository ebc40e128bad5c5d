// A wallpaper movie made by the editor's video encoder from a camera-like clip (1080p30 H.264 with
// AAC, made with the ffmpeg tool), checked with ffprobe, saved into a library as a new wallpaper
// and played by the real agent on an X server of the test's own.
#include "AgentOnXvfb.hpp"
#include "LibraryFixtures.hpp"

#include "Marivolt/Model/PlaybackStore.hpp"
#include "Marivolt/PlayerManager/PlayerManager.hpp"
#include "MarivoltEditor/VideoEncoder/MarivoltVideoEncoder.hpp"
#include "Platform/core/MainExecutor.hpp"
#include "Platform/core/TaskHandle.hpp"
#include "Platform/foundation/UserDefaults.hpp"

#include <array>
#include <chrono>
#include <cstdio>
#include <thread>

namespace marivolt::testing {
namespace {

using namespace std::chrono_literals;
using platform::core::MainExecutor;
using platform::foundation::Data;
using platform::foundation::URL;
using platform::foundation::UserDefaults;

// The output of a command line built from test-made paths; empty when it fails.
std::string output(const std::string& command) {
    std::string text;
    // popen hands back only the command's standard output; anything ffprobe writes to its error
    // stream is not part of the result.
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        std::array<char, 4096> buffer{};
        while (std::size_t n = std::fread(buffer.data(), 1, buffer.size(), pipe)) {
            text.append(buffer.data(), n);
        }
        // A non-zero exit drops whatever was read, so a half-written answer is not taken for a
        // result. For a pipeline the status is that of its last command.
        if (::pclose(pipe) != 0) {
            text.clear();
        }
    }
    // Tools end their answer with a newline. Without this trim, a comparison such as "hevc"
    // against "hevc\n" would fail.
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) {
        text.pop_back();
    }
    return text;
}

// The output format drops both the section wrappers and the key names, leaving the bare value, one
// line for each selected stream. A selector such as "a" that matched two streams would therefore
// return two lines.
std::string probe(const fs::path& file, const std::string& stream, const std::string& entry) {
    return output("ffprobe -v error -select_streams " + stream + " -show_entries " + entry +
                  " -of default=nw=1:nk=1 '" + file.string() + "'");
}

class EncodedWallpaperEndToEndTest : public LibraryFolderTest {
protected:
    // A skip or a fatal failure in SetUp keeps the test body from running. Absent outside tools
    // only skip the test, whereas an agent that was not built fails it, because it belongs to the
    // same build.
    void SetUp() override {
        if (auto missing = AgentOnXvfb::missingTool(); !missing.empty())
            GTEST_SKIP() << missing;
        if (output("command -v ffprobe").empty())
            GTEST_SKIP() << "ffprobe is needed (scripts/setup installs ffmpeg)";
        ASSERT_TRUE(fs::exists(AgentOnXvfb::builtAgent())) << "the agent is built with the tests";
    }
};

TEST_F(EncodedWallpaperEndToEndTest, AClipEncodedAtQuality80PlaysAsALibraryWallpaper) {
    const fs::path source = temporary_ / "camera.mp4";
    // The clip lasts 8 seconds at 30 frames a second, about 240 frames. Its sound is 44.1 kHz AAC
    // in two channels, so the 48 kHz PCM expected later can come only from a conversion. The zero
    // status is asserted because everything below needs this file.
    ASSERT_EQ(std::system(
                  ("ffmpeg -v error -y -f lavfi -i testsrc2=size=1920x1080:rate=30 -f lavfi -i "
                   "sine=frequency=440:sample_rate=44100 -t 8 -ac 2 -c:a aac -c:v libx264 -preset ultrafast "
                   "-pix_fmt yuv420p '" +
                   source.string() + "'")
                      .c_str()),
              0);

    // The encode, as the editor runs it: the source analysed when chosen, then the job.
    EncoderSettings settings;
    // The settings are handed over when the encoder is made, so the preset has to be chosen before
    // that.
    settings.compression.preset = "ultrafast";
    auto encoder = MarivoltVideoEncoder::make(platform::core::defaultClock(), settings);
    auto asset = platform::media::URLAsset::make(source.string());
    {
        // The analysis is a task on the main executor, which this thread has to drive itself:
        // without runUntil nothing would advance it. The inner scope lets go of the task handle
        // before the encode starts.
        auto analysis = platform::core::spawn(MainExecutor::shared(), encoder->analyzeSourceAsset(asset));
        ASSERT_TRUE(MainExecutor::shared().runUntil([&] { return analysis.isDone(); }, 60s));
    }
    ASSERT_FALSE(encoder->sourceAsset()->analysisError.get());
    // Set after the analysis and before the encode, in the order in which a user would choose the
    // source and then the quality.
    encoder->setQualityPercentage(80);
    const fs::path movie = temporary_ / "wallpaper.mov";
    std::optional<EncodingEvent> outcome;
    // Progress events are passed over so that `outcome` is filled only by an event that ends the
    // job, failure included. The wait below then stops on an error as well, and the assertion
    // after it prints the reason instead of running into the 120 second limit.
    encoder->encodeVideo(asset, movie.string(), [&](const EncodingEvent& event) {
        if (event.kind != EncodingEvent::Kind::progress)
            outcome = event;
    });
    ASSERT_TRUE(MainExecutor::shared().runUntil([&] { return outcome.has_value(); }, 120s));
    ASSERT_EQ(outcome->kind, EncodingEvent::Kind::completed) << localizedDescription(outcome->error);

    // Prints one index line per video stream and counts the lines, so "1" means exactly one video
    // track. The exit status seen here is that of wc, so a failing ffprobe shows up as "0" rather
    // than as empty text.
    EXPECT_EQ(output("ffprobe -v error -select_streams v -show_entries stream=index -of csv=p=0 '" +
                     movie.string() + "' | wc -l"),
              "1");
    EXPECT_EQ(probe(movie, "v:0", "stream=codec_name"), "hevc");
    EXPECT_EQ(probe(movie, "v:0", "stream=profile"), "Main 10");
    EXPECT_EQ(probe(movie, "v:0", "stream=pix_fmt"), "yuv420p10le");
    EXPECT_EQ(probe(movie, "v:0", "stream=codec_tag_string"), "hvc1");
    EXPECT_EQ(probe(movie, "v:0", "stream=color_primaries"), "bt709");
    EXPECT_EQ(probe(movie, "v:0", "stream=color_transfer"), "bt709");
    EXPECT_EQ(probe(movie, "v:0", "stream=color_space"), "bt709");
    EXPECT_EQ(probe(movie, "v:0", "stream=nb_frames"), probe(source, "v:0", "stream=nb_frames"));
    // Allows one frame at 30 frames a second, about 0.033 s. std::stod throws on empty text, so a
    // probe without an answer ends the test here.
    EXPECT_NEAR(std::stod(probe(movie, "v:0", "stream=duration")),
                std::stod(probe(source, "v:0", "stream=duration")), 1.0 / 30.0);
    // Selects all the audio streams, not just the first: a second track would add a line and break
    // the match.
    EXPECT_EQ(probe(movie, "a", "stream=codec_name"), "pcm_s16le");
    EXPECT_EQ(probe(movie, "a:0", "stream=sample_rate"), "48000");
    EXPECT_EQ(probe(movie, "a:0", "stream=channels"), "2");

    // The movie is itself in the wallpaper form.
    auto check = MarivoltVideoEncoder::make();
    {
        // A second encoder looks at the finished movie as if it were a newly chosen source,
        // sharing no state with the one that made it.
        auto analysis =
            platform::core::spawn(MainExecutor::shared(),
                                  check->analyzeSourceAsset(platform::media::URLAsset::make(movie.string())));
        ASSERT_TRUE(MainExecutor::shared().runUntil([&] { return analysis.isDone(); }, 60s));
    }
    EXPECT_TRUE(check->isPassthrough.get());

    // Saved as a new wallpaper and played through the library on the real agent.
    MarivoltDraft draft;
    draft.title = "Test card";
    // The facts are given by hand: 8.0 is the length asked of ffmpeg, the size is read from the
    // finished file, and the bitrate is left at 0.
    draft.asset = AnyAsset(VideoAsset(
        URL::fileURL(movie), {1920, 1080, 8.0, std::int64_t(fs::file_size(movie)), 0}, "sum", "source-sum"));
    MarivoltDraft::Thumbnail thumbnail;
    // The thumbnail bytes are plain text rather than pictures.
    thumbnail.data = Data::fromString("small heic");
    thumbnail.largeData = Data::fromString("large heic");
    draft.thumbnail = thumbnail;
    auto wallpaper = library_->saveMarivolt(draft, false);
    ASSERT_TRUE(wallpaper);

    AgentOnXvfb agent(temporary_ / "child");
    ASSERT_TRUE(agent.serverReady()) << "Xvfb did not start";
    // Taken before the agent starts, this is the picture of the bare screen that later screenshots
    // must differ from.
    const auto before = agent.screenshot();
    ASSERT_FALSE(before.empty());
    {
        // The store keeps its data in the agent's own suite file. The inner scope destroys the
        // manager and the store, after the executor has run what play() posted, before the agent
        // is started, so the request to play is in place by then.
        PlaybackStore store{UserDefaults("end-to-end.group", agent.suiteFile())};
        auto manager = PlayerManager::make(store, false, [screens = agent.screens()] { return screens; });
        library_->play(*wallpaper, std::nullopt, std::nullopt, std::nullopt, manager, false);
        MainExecutor::shared().runUntilIdle();
    }
    agent.startAgent();

    // The test card's moving pattern: two screenshots a second apart differ, and both show the
    // clip's picture, not the empty black root window.
    double moved = 0, level = 0;
    // Each round sleeps at least 1.25 s, so 25 s allows at most 20 rounds. The steady clock keeps
    // the limit independent of changes to the system time.
    const auto deadline = std::chrono::steady_clock::now() + 25s;
    while (std::chrono::steady_clock::now() < deadline) {
        // An agent that has exited will not draw any more, so the test stops at once with its log
        // instead of waiting for the deadline.
        ASSERT_TRUE(agent.agentRunning()) << agent.log();
        const auto first = agent.screenshot();
        std::this_thread::sleep_for(1s);
        const auto second = agent.screenshot();
        moved = first.differenceFrom(second);
        // Takes the darker of the two, so a single bright frame beside a black one does not count
        // as a picture.
        level = std::min(first.meanGrey(), second.meanGrey());
        // All three must hold in the same round: the picture moves, it is not dark, and it is no
        // longer the screen seen before the start.
        if (moved > 0.5 && level > 10 && before.differenceFrom(first) > 10)
            break;
        std::this_thread::sleep_for(250ms);
    }
    EXPECT_GT(moved, 0.5) << "the wallpaper does not move on screen\n" << agent.log();
    EXPECT_GT(level, 10) << "the screen stays dark\n" << agent.log();
}

} // namespace
} // namespace marivolt::testing
