// The highest-quality export on real clips: HEVC at the source's bit depth with key frames at
// both ends, a span of a file through a composition at a composition's frame duration, the sound
// carried over, and an output path that is already taken.

#include "Platform/core/MainExecutor.hpp"
#include "Platform/core/TaskHandle.hpp"
#include "Platform/media/Composition.hpp"
#include "Platform/media/ExportSession.hpp"
#include "Platform/media/tests/MediaFixtures.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>

using namespace platform::media;
using namespace platform::media::testing;

namespace {

// Presentation times and key flags of the video packets, in presentation order.
std::vector<std::pair<double, bool>> videoPackets(const std::filesystem::path& file) {
    // With csv=p=0 the section name is left out, so a packet is a line such as "0.500000,K__": the
    // time, a comma, then the flags.
    auto out = runTool({"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                        "packet=pts_time,flags", "-of", "csv=p=0", file.string()});
    std::vector<std::pair<double, bool>> list;
    // If ffprobe fails the list is empty, and the callers' checks on its size report it.
    std::istringstream lines(out.value_or(""));
    std::string line;
    while (std::getline(lines, line)) {
        auto comma = line.find(',');
        if (comma != std::string::npos) {
            // The K flag is searched for from the comma on, so only the flags part counts.
            list.emplace_back(std::stod(line.substr(0, comma)), line.find('K', comma) != std::string::npos);
        }
    }
    // ffprobe lists packets in the order they are stored, which differs from the order shown when
    // frames are reordered. Pairs sort by time first, so front() is the first frame shown.
    std::sort(list.begin(), list.end());
    return list;
}

// Gives the bare codec name of the first sound track, or an empty string if there is none or the
// tool fails.
std::string audioCodec(const std::filesystem::path& file) {
    auto out = runTool({"ffprobe", "-v", "error", "-select_streams", "a:0", "-show_entries",
                        "stream=codec_name", "-of", "default=nw=1:nk=1", file.string()});
    std::string text = out.value_or("");
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) {
        text.pop_back();
    }
    return text;
}

class ExportSessionTest : public ::testing::Test {
protected:
    void SetUp() override { MEDIA_REQUIRE_FFMPEG(); }

    // Runs the export to its end and returns the status. Success and failure are both read from
    // the session, so a test can expect either one; a timeout is recorded here as a failure of its
    // own.
    ExportSession::Status run(ExportSession& session) {
        auto handle = platform::core::spawn(platform::core::MainExecutor::shared(), session.exportAsync());
        EXPECT_TRUE(handle.wait(std::chrono::seconds(120)));
        return session.status();
    }

    // googletest builds a new fixture object for each test, so tests do not share files. Within
    // one test the names must differ, as an export refuses a path that is taken.
    TemporaryFolder folder_;
};

TEST_F(ExportSessionTest, OnlyTheHighestQualityPresetIsKnown) {
    // An unknown preset gives null. The file's absence plays no part: the next call names the same
    // path and gets a session.
    EXPECT_FALSE(ExportSession::make(URLAsset::make("/nonexistent.mov"), "AVAssetExportPresetPassthrough"));
    auto session =
        ExportSession::make(URLAsset::make("/nonexistent.mov"), ExportSession::presetHighestQuality);
    ASSERT_TRUE(session);
    EXPECT_EQ(session->supportedFileTypes(), std::vector<std::string>{ExportSession::quickTimeMovie});
}

TEST_F(ExportSessionTest, TheMovieIsHevcAtTheSourcesDepthWithKeyFramesAtBothEnds) {
    struct Case {
        std::string codec;
        std::string pixelFormat;
        std::string expected;
    };
    for (const auto& c :
         {Case{"libx264", "yuv420p", "yuv420p"}, Case{"libx265", "yuv420p10le", "yuv420p10le"}}) {
        ClipSpec spec;
        spec.codec = c.codec;
        spec.pixelFormat = c.pixelFormat;
        spec.frameRate = 24;
        spec.seconds = 2;
        // The source has a key frame at least every 10 frames. Key frames copied from its pattern
        // would therefore turn up in the middle of the movie and fail the check below.
        spec.gop = 10;
        auto clip = makeClip(folder_, c.expected, spec);
        auto session =
            ExportSession::make(URLAsset::make(clip.string()), ExportSession::presetHighestQuality);
        session->outputURL = (folder_ / (c.expected + ".mov")).string();
        ASSERT_EQ(run(*session), ExportSession::Status::completed) << c.expected;
        auto out = folder_ / (c.expected + ".mov");
        EXPECT_EQ(ffprobeValue(out, "stream=codec_name"), "hevc");
        EXPECT_EQ(ffprobeValue(out, "stream=codec_tag_string"), "hvc1");
        EXPECT_EQ(ffprobeValue(out, "stream=pix_fmt"), c.expected);
        auto packets = videoPackets(out);
        // 2 s at 24 frames a second. The assertion also keeps front() below from being called on
        // an empty list.
        ASSERT_EQ(packets.size(), 48u) << "every frame, none cut by the edit list";
        EXPECT_TRUE(packets.front().second);
        for (const auto& [pts, key] : packets) {
            // Frame n is shown at n/24 s. Frame 45 (1.875 s) must not be a key frame, while 46
            // (1.917 s) and 47 (1.958 s) must be, as must frame 0. The 1e-6 allows for times
            // printed with six decimals.
            EXPECT_EQ(key, pts < 1e-6 || pts >= 1.9 - 1e-6) << "frame at " << pts;
        }
    }
}

TEST_F(ExportSessionTest, ASpanOfAFileIsExportedAtTheCompositionsFrameDurationWithItsSound) {
    auto clip = folder_ / "sound.mp4";
    // With -g 30 at 30 frames a second the key frames may be a full second apart, so the span
    // taken below, from 0.5 s, can start between two of them.
    ASSERT_TRUE(runTool({"ffmpeg", "-v",      "error",     "-y",
                         "-f",     "lavfi",   "-i",        "testsrc=size=320x180:rate=30:duration=3",
                         "-f",     "lavfi",   "-i",        "sine=frequency=440:duration=3",
                         "-c:v",   "libx264", "-g",        "30",
                         "-c:a",   "aac",     "-shortest", clip.string()}));
    auto source = URLAsset::make(clip.string());
    auto composition = MutableComposition::make();
    auto track = composition->addMutableTrack(MediaType::video);
    // The range is a start and a length: 0.5 s and 1.5 s, so source time 0.5 to 2.0 s lands at 0
    // to 1.5 s.
    track->insertTimeRange(MediaTimeRange{MediaTime(1, 2), MediaTime(3, 2)},
                           *source->tracks(MediaType::video).front(), MediaTime::zero());
    // The span has no sound track of its own; the file's sound in the span is carried over.
    auto session = ExportSession::make(composition, ExportSession::presetHighestQuality);
    auto video = MutableVideoComposition::make();
    // The source's 30 frames a second would give 45 frames for the span; a frame duration of 1/20
    // s gives 30.
    video->setFrameDuration(MediaTime(1, 20));
    session->videoComposition = video->immutableCopy();
    auto out = folder_ / "span.mov";
    session->outputURL = out.string();
    ASSERT_EQ(run(*session), ExportSession::Status::completed);
    EXPECT_EQ(ffprobeValue(out, "stream=r_frame_rate"), "20/1");
    EXPECT_EQ(videoPackets(out).size(), 30u) << "1.5 s at 20 frames a second";
    // The margin is a little more than one frame of 0.05 s.
    EXPECT_NEAR(parseRational(ffprobeValue(out, "stream=duration")), 1.5, 0.06);
    EXPECT_EQ(audioCodec(out), "aac") << "copied as it is";
}

TEST_F(ExportSessionTest, AnOutputPathThatIsTakenIsLeftAlone) {
    ClipSpec spec;
    auto clip = makeClip(folder_, "clip", spec);
    auto out = folder_ / "taken.mov";
    // The temporary stream is closed at the end of the statement, so the text is on disk before
    // the export starts.
    std::ofstream(out) << "mine";
    auto session = ExportSession::make(URLAsset::make(clip.string()), ExportSession::presetHighestQuality);
    session->outputURL = out.string();
    EXPECT_EQ(run(*session), ExportSession::Status::failed);
    EXPECT_TRUE(session->error());
    std::ifstream in(out);
    std::string text;
    in >> text;
    // The read above stops at white space, which is enough for a single word. Any header written
    // over the file would change it.
    EXPECT_EQ(text, "mine");

    // A file that is not a movie fails and leaves nothing behind.
    auto broken = folder_ / "broken.mov";
    std::ofstream(broken) << "not a movie";
    auto failing = ExportSession::make(URLAsset::make(broken.string()), ExportSession::presetHighestQuality);
    failing->outputURL = (folder_ / "never.mov").string();
    EXPECT_EQ(run(*failing), ExportSession::Status::failed);
    // The failure must not leave a partial movie, which would also block a later export to the
    // same path.
    EXPECT_FALSE(std::filesystem::exists(folder_ / "never.mov"));
}

} // namespace

// Sound the QuickTime movie cannot carry as it is (no sample entry for the codec, or one the
// muxer takes in MP4 files only) is encoded as AAC; the picture is exported as always.
TEST_F(ExportSessionTest, SoundTheMovieCannotHoldIsEncodedAsAAC) {
    for (std::string codec : {"wavpack", "flac", "opus"}) {
        SCOPED_TRACE(codec);
        // Matroska can hold all three codecs, so one container serves for each source. The -strict
        // -2 below lets ffmpeg use encoders it marks as experimental.
        auto clip = folder_ / (codec + ".mkv");
        ASSERT_TRUE(
            runTool({"ffmpeg",    "-v",         "error",   "-y",
                     "-f",        "lavfi",      "-i",      "testsrc=size=160x90:rate=30:duration=1",
                     "-f",        "lavfi",      "-i",      "sine=frequency=440:duration=1:sample_rate=48000",
                     "-c:v",      "libx264",    "-g",      "30",
                     "-c:a",      codec,        "-strict", "-2",
                     "-shortest", clip.string()}));
        auto session =
            ExportSession::make(URLAsset::make(clip.string()), ExportSession::presetHighestQuality);
        auto out = folder_ / (codec + ".mov");
        session->outputURL = out.string();
        ASSERT_EQ(run(*session), ExportSession::Status::completed);
        // None of the sources has AAC sound, so this name can only come from encoding it anew.
        EXPECT_EQ(audioCodec(out), "aac");
        EXPECT_EQ(ffprobeValue(out, "stream=codec_name"), "hevc");
        auto seconds = runTool({"ffprobe", "-v", "error", "-select_streams", "a:0", "-show_entries",
                                "stream=duration", "-of", "default=nw=1:nk=1", out.string()});
        // If the tool fails the text is "0", which misses the range and fails the check instead of
        // making stod throw. The margin leaves room for AAC's frames of 1024 samples, about 0.021
        // s each at 48 kHz.
        EXPECT_NEAR(std::stod(seconds.value_or("0")), 1.0, 0.1);
    }
}
