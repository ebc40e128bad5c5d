/*
 * Runs assets, still pictures and compositions on small clips made by ffmpeg, and compares what
 * they report with ffprobe values or ffmpeg's own pictures. The suite's fixture makes one clip
 * turned by 90 degrees and one file with sound alone, and its tests read both without changing
 * them. Coroutine loads go through await, which turns a task into a plain value or an exception.
 * Pictures are judged by their mean byte difference, so small rounding differences in colour
 * conversion do not fail a test.
 */
#include "MediaFixtures.hpp"

#include "Platform/core/MainExecutor.hpp"
#include "Platform/core/TaskHandle.hpp"
#include "Platform/media/Asset.hpp"
#include "Platform/media/AssetImageGenerator.hpp"
#include "Platform/media/Composition.hpp"
#include "Platform/media/MediaError.hpp"
#include "Platform/media/VideoComposition.hpp"

#include <gtest/gtest.h>

namespace platform::media {
namespace {

using testing::ClipSpec;

// Blocks until the task is done and hands back its value. A task that failed comes out as an
// exception, which the MediaError checks below depend on. A timeout is recorded as a test failure,
// but the call still goes on to result().
template <class T> T await(core::Task<T> task) {
    auto handle = core::spawn(core::MainExecutor::shared(), std::move(task));
    EXPECT_TRUE(handle.wait(std::chrono::seconds(30)));
    return handle.result();
}

// One set of clips for the whole suite: making them is the slow part.
class AssetTest : public ::testing::Test {
protected:
    // Without ffmpeg this leaves folder null and both paths empty, so a test must not touch them
    // before SetUp has made its check.
    static void SetUpTestSuite() {
        if (!testing::toolAvailable("ffmpeg")) {
            return;
        }
        folder = new testing::TemporaryFolder();
        ClipSpec turned;
        turned.source = "testsrc2=size=320x180";
        // The turn makes the stored size (320x180) differ from the shown size (180x320), so a
        // transform that is dropped or applied twice shows up in the picture's size or content.
        turned.rotation = 90;
        turnedClip = testing::makeClip(*folder, "turned", turned);
        audioFile = *folder / "tone.m4a";
        testing::runTool({"ffmpeg", "-hide_banner", "-loglevel", "error", "-f", "lavfi", "-i",
                          "sine=frequency=440:duration=0.5", "-c:a", "aac", audioFile.string()});
    }
    // Also runs when the set-up returned early; deleting a null pointer does nothing.
    static void TearDownTestSuite() {
        delete folder;
        folder = nullptr;
    }
    void SetUp() override { MEDIA_REQUIRE_FFMPEG(); }

    // The ffmpeg tool's own picture at `seconds` (turned by the display matrix), as BGRA bytes.
    static std::string ffmpegFrame(const std::filesystem::path& clip, double seconds) {
        auto raw = testing::runTool({"ffmpeg", "-hide_banner", "-loglevel", "error", "-ss",
                                     std::to_string(seconds), "-i", clip.string(), "-frames:v", "1", "-f",
                                     "rawvideo", "-pix_fmt", "bgra", "-"});
        return raw.value_or("");
    }
    // Mean absolute difference per byte over all four channels, on a scale of 0 to 255. A 180x320
    // picture has 230400 bytes, so a limit of 2.0 allows a total of 460800.
    static double meanDifference(const graphics::Image& image, const std::string& bgra) {
        if (bgra.size() != std::size_t(image.width()) * image.height() * 4) {
            // A wrong size, or the empty string ffmpegFrame gives when the tool fails, becomes a
            // value far over the limit instead of a read past the end.
            return 1e9;
        }
        double total = 0;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width() * 4; ++x) {
                // The string's char may be signed: without the cast through uint8_t a byte of 200
                // would count as -56. Rows are fetched one by one from the image, while the tool's
                // bytes are packed with no gap between rows.
                total += std::abs(int(image.row(y)[x]) -
                                  int(std::uint8_t(bgra[std::size_t(y) * image.width() * 4 + x])));
            }
        }
        return total / bgra.size();
    }

    // A pointer, so the folder is made in the suite's set-up and gone in its tear-down rather than
    // living as long as the program. The two paths below lie inside it.
    static testing::TemporaryFolder* folder;
    static std::filesystem::path turnedClip;
    static std::filesystem::path audioFile;
};
testing::TemporaryFolder* AssetTest::folder = nullptr;
std::filesystem::path AssetTest::turnedClip;
std::filesystem::path AssetTest::audioFile;

// Covers plain absolute paths and file URLs: the scheme in either case, an empty or localhost
// host, percent escapes decoded, query and fragment cut off. Other schemes, other hosts, relative
// paths, broken escapes and an escaped NUL give no path.
TEST(URLAssetTest, AcceptsOnlyLocalFileURLs) {
    struct Case {
        std::string url;
        std::optional<std::string> path;
    } cases[] = {
        {"/tmp/clip.mov", "/tmp/clip.mov"},
        {"file:///tmp/a%20b.mov", "/tmp/a b.mov"},
        {"FILE://localhost/tmp/c.mp4", "/tmp/c.mp4"},
        {"file:/tmp/d.mp4", "/tmp/d.mp4"},
        {"file:///tmp/e.mp4?x=1#y", "/tmp/e.mp4"},
        {"http://example.com/clip.mp4", std::nullopt},
        {"https://example.com/clip.mp4", std::nullopt},
        {"rtmp://example.com/live", std::nullopt},
        {"file://otherhost/tmp/clip.mp4", std::nullopt},
        {"concat:/tmp/a.mp4|/tmp/b.mp4", std::nullopt},
        {"relative/clip.mp4", std::nullopt},
        {"file:///tmp/bad%zz.mp4", std::nullopt},
        {"file:///tmp/nul%00.mp4", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        auto path = URLAsset::localPathFromURL(c.url);
        EXPECT_EQ(path.has_value(), c.path.has_value());
        // Both sides must hold a path before they are dereferenced; a mismatch has been reported
        // by the line above.
        if (path && c.path) {
            EXPECT_EQ(path->string(), *c.path);
        }
    }
}

TEST_F(AssetTest, LoadsPropertiesAsynchronouslyAndReportsFailures) {
    auto asset = URLAsset::make("file://" + turnedClip.string());
    MediaTime duration = await(asset->loadDuration());
    EXPECT_NEAR(duration.seconds(),
                testing::parseRational(testing::ffprobeValue(turnedClip, "stream=duration")), 1e-6);
    AssetTrackList video = await(asset->loadTracks(MediaType::video));
    ASSERT_EQ(video.size(), 1u);
    EXPECT_FLOAT_EQ(await(video[0]->loadNominalFrameRate()), 24.0f);
    // The natural size is the stored one, before the 90 degree turn.
    EXPECT_EQ(await(video[0]->loadNaturalSize()), (graphics::Size{320, 180}));
    // A missing media type is an empty list, not an error.
    EXPECT_TRUE(await(asset->loadTracks(MediaType::audio)).empty());

    struct Case {
        std::string url;
        MediaError::Code code;
    } failures[] = {
        {"https://example.com/clip.mp4", MediaError::Code::unsupportedURL},
        {(*folder / "missing.mov").string(), MediaError::Code::fileNotFound},
    };
    for (const Case& c : failures) {
        // Making the asset succeeds even for a URL that cannot be used; the error comes at the
        // first load, which is why this line stands outside the try block.
        auto bad = URLAsset::make(c.url);
        for (int attempt = 0; attempt < 2; ++attempt) { // the failure sticks
            try {
                await(bad->loadDuration());
                ADD_FAILURE() << c.url << " loaded";
            } catch (const MediaError& e) {
                EXPECT_EQ(e.code(), c.code) << c.url;
            }
        }
    }
}

TEST_F(AssetTest, ImageGeneratorMatchesTheFfmpegToolAndHonoursItsLimits) {
    auto asset = URLAsset::make(turnedClip.string());
    AssetImageGenerator generator(asset);
    generator.appliesPreferredTrackTransform = true;
    // In time order, then back again (a seek).
    for (double seconds : {0.5, 0.75, 0.25}) {
        SCOPED_TRACE(seconds);
        // At a timescale of 600 a 24 fps frame lasts 25 ticks, so these times are ticks 300, 450
        // and 150: the starts of frames 12, 18 and 6.
        auto result = await(generator.image(MediaTime::fromSeconds(seconds, 600)));
        EXPECT_EQ(result.image.width(), 180);
        EXPECT_EQ(result.image.height(), 320);
        EXPECT_NEAR(result.actualTime.seconds(), seconds, 1e-6); // 24 fps: these are frame starts
        EXPECT_LT(meanDifference(result.image, ffmpegFrame(turnedClip, seconds)), 2.0);
    }
    // Between frames the picture is the one shown at that time.
    auto between = generator.copyImage(MediaTime::fromSeconds(0.51, 600));
    // 0.51 s is about tick 306, inside frame 12, which covers ticks 300 to 325; the reported time
    // is that frame's start.
    EXPECT_NEAR(between.actualTime.seconds(), 0.5, 1e-6);

    // The limit is a box that keeps the shape: 180x320 is scaled by 64/320 = 0.2 to 36x64. It
    // applies after the turn.
    generator.maximumSize = {64, 64};
    auto small = generator.copyImage(MediaTime::fromSeconds(0.6, 600));
    EXPECT_EQ(small.image.width(), 36);
    EXPECT_EQ(small.image.height(), 64);

    // Zero tolerance does not ask for an exact frame start. 1.19 s is about tick 714, within frame
    // 28 (700 to 725), so it still has a picture; a time past the end, an invalid one or a
    // negative one has none.
    generator.requestedTimeToleranceBefore = MediaTime::zero();
    generator.requestedTimeToleranceAfter = MediaTime::zero();
    EXPECT_NO_THROW(generator.copyImage(MediaTime::fromSeconds(1.19, 600)));
    for (MediaTime bad : {MediaTime::fromSeconds(5, 600), MediaTime::invalid(), MediaTime(-1, 600)}) {
        SCOPED_TRACE(bad.description());
        EXPECT_THROW(generator.copyImage(bad), MediaError);
    }
    // A new generator, because the tolerances set above would refuse this time.
    AssetImageGenerator wide(asset);
    EXPECT_NO_THROW(wide.copyImage(MediaTime::fromSeconds(5, 600)))
        << "the last frame is within any tolerance";
}

TEST_F(AssetTest, CompositionPlaysASpanOfItsSource) {
    auto source = URLAsset::make(turnedClip.string());
    AssetTrackList video = source->tracks(MediaType::video);
    ASSERT_EQ(video.size(), 1u);
    auto composition = MutableComposition::make();
    auto track = composition->addMutableTrack(MediaType::video);
    ASSERT_TRUE(track);
    EXPECT_EQ(track->trackID(), 1);
    EXPECT_FALSE(composition->addMutableTrack(MediaType::video, 1)) << "identifier in use";
    // The composition gives no audio track; as with the identifier in use, the refusal is a null
    // result and not an exception.
    EXPECT_FALSE(composition->addMutableTrack(MediaType::audio));

    MediaTimeRange span{MediaTime(300, 600), MediaTime(300, 600)}; // 0.5 s from 0.5 s
    track->insertTimeRange(span, *video[0], MediaTime::zero());
    // The inserted span does not bring the turn along, so it is set by hand; the picture
    // comparison below needs it.
    track->setPreferredTransform(video[0]->info().preferredTransform);
    EXPECT_EQ(await(composition->loadDuration()), MediaTime(300, 600));

    // Inserts that must throw. The first is placed at 10 s, clear of the span already there, so
    // its length alone is at fault; the second would fill ticks 100 to 160 of a track taken from 0
    // to 300.
    struct Bad {
        MediaTimeRange range;
        MediaTime at;
    } bad[] = {
        {{MediaTime::zero(), MediaTime(10, 1)}, MediaTime(10, 1)},      // past the source's end
        {{MediaTime::zero(), MediaTime(60, 600)}, MediaTime(100, 600)}, // overlaps the first span
        {{MediaTime::zero(), MediaTime::zero()}, MediaTime(10, 1)},     // empty
        {{MediaTime::zero(), MediaTime(60, 600)}, MediaTime(-1, 600)},  // before zero
    };
    for (const Bad& b : bad) {
        EXPECT_THROW(track->insertTimeRange(b.range, *video[0], b.at), MediaError);
    }
    auto audio = URLAsset::make(audioFile.string())->tracks(MediaType::audio);
    ASSERT_FALSE(audio.empty());
    EXPECT_THROW(track->insertTimeRange(span, *audio[0], MediaTime(2, 1)), MediaError);

    AssetImageGenerator generator(composition);
    generator.appliesPreferredTrackTransform = true;
    auto first = generator.copyImage(MediaTime::zero());
    EXPECT_EQ(first.actualTime, MediaTime::zero());
    EXPECT_LT(meanDifference(first.image, ffmpegFrame(turnedClip, 0.5)), 2.0)
        << "time 0 shows the source at 0.5 s";

    auto cap = await(MutableVideoComposition::makeWithPropertiesOf(source));
    EXPECT_NEAR(cap->frameDuration().seconds(), 1.0 / 24, 1e-9);
    EXPECT_EQ(cap->renderSize(), (graphics::Size{180, 320}));
    EXPECT_EQ(cap->sourceTrackIDForFrameTiming(), 1);
    EXPECT_FALSE(cap->effectiveFrameInterval().isValid()) << "the source track governs the timing";
    // With no source track to follow, the frame duration takes over: 2000/60000 is 30 frames a
    // second.
    cap->setSourceTrackIDForFrameTiming(0);
    cap->setFrameDuration(MediaTime(2000, 60000));
    EXPECT_EQ(cap->immutableCopy()->effectiveFrameInterval(), MediaTime(2000, 60000));
    // A file with sound alone has no video track to take a size or frame rate from.
    EXPECT_THROW(await(MutableVideoComposition::makeWithPropertiesOf(URLAsset::make(audioFile.string()))),
                 MediaError);
}

} // namespace
} // namespace platform::media
