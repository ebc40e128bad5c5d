#include "MediaFixtures.hpp"

#include "Platform/media/FrameScaler.hpp"
#include "Platform/media/MediaError.hpp"
#include "Platform/media/VideoDecoder.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <functional>
#include <sstream>

namespace platform::media {
namespace {

using testing::ClipSpec;
using testing::TemporaryFolder;

class VideoDecoderTest : public ::testing::Test {
protected:
    void SetUp() override { MEDIA_REQUIRE_FFMPEG(); }
    TemporaryFolder folder;
};

TEST_F(VideoDecoderTest, TracksMatchFfprobeAcrossFrameRates) {
    for (int fps : {60, 24, 20}) {
        SCOPED_TRACE(fps);
        ClipSpec spec;
        spec.frameRate = fps;
        spec.rotation = 90;
        auto clip = testing::makeClip(folder, "clip" + std::to_string(fps), spec);

        MediaFileInfo info = probeMediaFile(clip);
        ASSERT_EQ(info.tracks.size(), 1u);
        const TrackInfo& t = info.tracks[0];
        EXPECT_EQ(t.mediaType, MediaType::video);
        EXPECT_EQ(t.trackID, 1);
        EXPECT_FLOAT_EQ(t.nominalFrameRate,
                        float(testing::parseRational(testing::ffprobeValue(clip, "stream=avg_frame_rate"))));
        EXPECT_NEAR(t.timeRange.duration.seconds(),
                    testing::parseRational(testing::ffprobeValue(clip, "stream=duration")), 1e-6);
        EXPECT_NEAR(info.duration.seconds(), t.timeRange.duration.seconds(), 1e-9);
        EXPECT_NEAR(t.minFrameDuration.seconds(), 1.0 / fps, 1e-6);
        EXPECT_EQ(t.naturalSize, (graphics::Size{320, 180}));
        // A quarter turn: x' = y, y' = -x, moved back onto the positive quadrant.
        EXPECT_NEAR(t.preferredTransform.a, 0, 1e-9);
        EXPECT_NEAR(std::fabs(t.preferredTransform.b), 1, 1e-9);
        EXPECT_NEAR(std::fabs(t.preferredTransform.c), 1, 1e-9);
        EXPECT_NEAR(t.preferredTransform.d, 0, 1e-9);
        graphics::Rect shown = t.preferredTransform.apply(graphics::Rect(0, 0, 320, 180));
        EXPECT_EQ(shown, graphics::Rect(0, 0, 180, 320));

        VideoDecoder decoder(clip, VideoDecoder::Options{.threadCount = 2});
        long frames = 0;
        MediaTime previous = MediaTime::negativeInfinity();
        while (auto f = decoder.next()) {
            EXPECT_GT(f->presentationTime(), previous) << "frames leave in presentation order";
            previous = f->presentationTime();
            ++frames;
        }
        auto counted = testing::runTool({"ffprobe", "-v", "error", "-count_frames", "-select_streams", "v:0",
                                         "-show_entries", "stream=nb_read_frames", "-of",
                                         "default=noprint_wrappers=1:nokey=1", clip.string()});
        ASSERT_TRUE(counted);
        EXPECT_EQ(frames, std::stol(*counted));
        EXPECT_FALSE(decoder.next()) << "the end stays the end";
    }
}

// Frames of a clip whose B frames no other frame refers to: I B B P B B P ..., a key frame every
// half second.
ClipSpec nonReferenceBFrames() {
    ClipSpec spec;
    spec.frameRate = 30;
    spec.seconds = 2;
    spec.gop = 15;
    spec.encoderArguments = {"-bf", "2", "-x264-params", "b-pyramid=none:b-adapt=0:scenecut=0"};
    return spec;
}

std::vector<long> frameIndexes(VideoDecoder& decoder, int fps, const std::function<void(long)>& each = {}) {
    std::vector<long> indexes;
    while (auto f = decoder.next()) {
        indexes.push_back(std::lround(f->presentationTime().seconds() * fps));
        if (each) {
            each(long(indexes.size()));
        }
    }
    return indexes;
}

// Skipping leaves out the pictures nothing refers to and nothing else; what comes out is still in
// order. A change of threads in the middle of the clip loses no picture.
TEST_F(VideoDecoderTest, SkipsNonReferenceFramesAndChangesThreadsAtAKeyFrame) {
    auto clip = testing::makeClip(folder, "bframes", nonReferenceBFrames());
    std::vector<long> all;
    for (long i = 0; i < 60; ++i) {
        all.push_back(i);
    }
    {
        VideoDecoder decoder(clip, VideoDecoder::Options{.threadCount = 1});
        EXPECT_EQ(frameIndexes(decoder, 30), all);
    }
    for (auto skipping : {VideoDecoder::Skipping::nonReferenceFrames,
                          VideoDecoder::Skipping::nonReferenceFramesAndLoopFilter}) {
        SCOPED_TRACE(int(skipping));
        VideoDecoder decoder(clip, VideoDecoder::Options{.threadCount = 2});
        decoder.setSkipping(skipping);
        std::vector<long> kept = frameIndexes(decoder, 30);
        EXPECT_TRUE(std::is_sorted(kept.begin(), kept.end()));
        EXPECT_EQ(std::adjacent_find(kept.begin(), kept.end()), kept.end()) << "no picture twice";
        // The I and P frames: every third one, and the key frames among them.
        EXPECT_LE(kept.size(), 24u);
        EXPECT_GE(kept.size(), 18u);
        for (long key : {0L, 15L, 30L, 45L}) {
            EXPECT_NE(std::find(kept.begin(), kept.end(), key), kept.end()) << key;
        }
        EXPECT_EQ(kept.back(), 59) << "the clip's last picture is a reference (P) frame";
    }
    for (int threads : {1, 3}) {
        SCOPED_TRACE(threads);
        VideoDecoder decoder(clip, VideoDecoder::Options{.threadCount = 2});
        std::vector<int> threadsSeen;
        auto indexes = frameIndexes(decoder, 30, [&](long n) {
            if (n == 20) {
                decoder.setThreadCount(threads);
            }
            threadsSeen.push_back(decoder.threadCount());
        });
        EXPECT_EQ(indexes, all) << "every picture, in order, across the change";
        EXPECT_EQ(threadsSeen.front(), 2);
        EXPECT_EQ(threadsSeen.back(), threads) << "the new count from the next key frame on";
    }
    // A seek applies a new count at once.
    VideoDecoder decoder(clip, VideoDecoder::Options{.threadCount = 2});
    decoder.setThreadCount(4);
    decoder.seek(MediaTime::fromSeconds(1.0, 600));
    EXPECT_EQ(decoder.threadCount(), 4);
    auto first = decoder.next();
    ASSERT_TRUE(first);
    EXPECT_NEAR(first->presentationTime().seconds(), 1.0, 1e-6);
}

// Pictures a cap does not want are left out only where nothing refers to them: of a clip whose B
// frames are not references, every wanted picture and every reference still comes out.
TEST_F(VideoDecoderTest, LeavesOutUnwantedPicturesNothingRefersTo) {
    auto clip = testing::makeClip(folder, "bframes", nonReferenceBFrames());
    auto types =
        testing::runTool({"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                          "frame=pict_type", "-of", "default=noprint_wrappers=1:nokey=1", clip.string()});
    ASSERT_TRUE(types);
    std::vector<long> expected;
    std::istringstream lines(*types);
    std::string type;
    for (long i = 0; std::getline(lines, type); ++i) {
        if (i % 2 == 0 || type != "B") {
            expected.push_back(i);
        }
    }
    ASSERT_LT(expected.size(), 50u);
    for (int threads : {1, 3}) {
        SCOPED_TRACE(threads);
        VideoDecoder decoder(clip, VideoDecoder::Options{.threadCount = threads});
        decoder.setUnwantedPicture([](const MediaTime& t) { return std::lround(t.seconds() * 30) % 2 == 1; });
        EXPECT_EQ(frameIndexes(decoder, 30), expected);
    }
}

TEST_F(VideoDecoderTest, SeekLandsOnTheKeyFrameBeforeTheTarget) {
    ClipSpec spec;
    spec.frameRate = 24;
    spec.seconds = 2;
    spec.gop = 12; // key frames at 0, 0.5, 1.0, 1.5 s
    auto clip = testing::makeClip(folder, "gop", spec);
    VideoDecoder decoder(clip);
    decoder.seek(MediaTime::fromSeconds(1.2, 600));
    auto first = decoder.next();
    ASSERT_TRUE(first);
    EXPECT_NEAR(first->presentationTime().seconds(), 1.0, 1e-6);
    decoder.seek(MediaTime::zero());
    first = decoder.next();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->presentationTime(), MediaTime::zero());
    EXPECT_THROW(decoder.seek(MediaTime::invalid()), MediaError);
}

TEST_F(VideoDecoderTest, RefusesWhatItCannotDecode) {
    std::ofstream(folder / "notes.mp4") << "this is not a movie";
    auto audio = folder / "tone.m4a";
    ASSERT_TRUE(testing::runTool({"ffmpeg", "-hide_banner", "-loglevel", "error", "-f", "lavfi", "-i",
                                  "sine=frequency=440:duration=0.5", "-c:a", "aac", audio.string()}));
    struct Case {
        std::filesystem::path path;
        MediaError::Code code;
    } cases[] = {
        {folder / "missing.mp4", MediaError::Code::fileNotFound},
        {folder.path(), MediaError::Code::fileNotFound},
        {folder / "notes.mp4", MediaError::Code::cannotOpen},
        {audio, MediaError::Code::noVideoTrack},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.string());
        try {
            VideoDecoder decoder(c.path);
            ADD_FAILURE() << "opened";
        } catch (const MediaError& e) {
            EXPECT_EQ(e.code(), c.code) << e.what();
        }
    }
}

TEST(FrameLayoutTest, PlacesPicturesByGravity) {
    using graphics::Rect;
    struct Case {
        graphics::Size picture, target;
        VideoGravity gravity;
        int width, height;
        Rect visible, destination;
    } cases[] = {
        // 16:9 into a square: fill cuts the sides, fit leaves bars above and below.
        {{1920, 1080},
         {400, 400},
         VideoGravity::resizeAspectFill,
         400,
         400,
         Rect(420, 0, 1080, 1080),
         Rect(0, 0, 400, 400)},
        {{1920, 1080},
         {400, 400},
         VideoGravity::resizeAspect,
         400,
         225,
         Rect(0, 0, 1920, 1080),
         Rect(0, 87, 400, 225)},
        {{1920, 1080},
         {400, 400},
         VideoGravity::resize,
         400,
         400,
         Rect(0, 0, 1920, 1080),
         Rect(0, 0, 400, 400)},
        // A portrait picture on a landscape screen.
        {{180, 320},
         {640, 360},
         VideoGravity::resizeAspectFill,
         640,
         360,
         Rect(0, 109, 180, 101),
         Rect(0, 0, 640, 360)},
        // No target: the picture's own size.
        {{320, 180},
         {0, 0},
         VideoGravity::resizeAspectFill,
         320,
         180,
         Rect(0, 0, 320, 180),
         Rect(0, 0, 320, 180)},
        // A target that is not a number counts as none.
        {{320, 180},
         {NAN, 100},
         VideoGravity::resizeAspect,
         320,
         180,
         Rect(0, 0, 320, 180),
         Rect(0, 0, 320, 180)},
    };
    for (const Case& c : cases) {
        FrameLayout l = FrameLayout::compute(c.picture, c.target, c.gravity);
        EXPECT_EQ(l.width, c.width);
        EXPECT_EQ(l.height, c.height);
        EXPECT_EQ(l.visible, c.visible);
        EXPECT_EQ(l.destination, c.destination);
    }
}

// Our BGRA pictures of a turned clip against the ffmpeg tool's own (it turns by the display
// matrix by default and converts with the same colour matrix).
TEST_F(VideoDecoderTest, ConvertedPicturesMatchTheFfmpegTool) {
    struct Case {
        int rotation;
        std::string codec, pixelFormat;
    } cases[] = {
        {0, "libx264", "yuv420p"},   {90, "libx264", "yuv420p"},    {180, "libx264", "yuv420p"},
        {270, "libx264", "yuv420p"}, {0, "libx265", "yuv420p10le"}, // the wallpaper movies: 10-bit HEVC
    };
    for (const auto& [rotation, codec, pixelFormat] : cases) {
        SCOPED_TRACE(::testing::Message() << rotation << " " << codec << " " << pixelFormat);
        ClipSpec spec;
        spec.source = "testsrc2=size=160x96";
        spec.seconds = 0.2;
        spec.rotation = rotation;
        spec.codec = codec;
        spec.pixelFormat = pixelFormat;
        auto clip = testing::makeClip(folder, "turn" + std::to_string(rotation) + codec, spec);
        auto raw = testing::runTool({"ffmpeg", "-hide_banner", "-loglevel", "error", "-i", clip.string(),
                                     "-frames:v", "1", "-f", "rawvideo", "-pix_fmt", "bgra", "-"});
        ASSERT_TRUE(raw);

        VideoDecoder decoder(clip);
        auto frame = decoder.next();
        ASSERT_TRUE(frame);
        FrameScaler scaler;
        graphics::Image image;
        auto orientation = FrameOrientation::from(decoder.track().preferredTransform);
        scaler.convert(*frame, {}, VideoGravity::resizeAspect, orientation, image);
        bool turned = rotation == 90 || rotation == 270;
        ASSERT_EQ(image.width(), turned ? 96 : 160);
        ASSERT_EQ(image.height(), turned ? 160 : 96);
        ASSERT_EQ(raw->size(), std::size_t(image.width()) * image.height() * 4);
        double total = 0;
        for (int y = 0; y < image.height(); ++y) {
            const std::uint8_t* ours = image.row(y);
            const auto* theirs =
                reinterpret_cast<const std::uint8_t*>(raw->data()) + std::size_t(y) * image.width() * 4;
            for (int x = 0; x < image.width() * 4; ++x) {
                total += std::abs(int(ours[x]) - int(theirs[x]));
            }
        }
        EXPECT_LT(total / raw->size(), 2.0) << "mean difference per byte";
    }
}

// A picture shrunk to half or less is first halved by averaging; what comes out stays close to the
// bicubic conversion of the whole picture, for fill and fit alike.
TEST_F(VideoDecoderTest, ShrunkPicturesStayCloseToBicubic) {
    ClipSpec spec;
    spec.source = "testsrc2=size=640x360";
    spec.seconds = 0.2;
    auto clip = testing::makeClip(folder, "shrink", spec);
    VideoDecoder decoder(clip);
    auto frame = decoder.next();
    ASSERT_TRUE(frame);
    struct Case {
        graphics::Size target;
        VideoGravity gravity;
    } cases[] = {
        {{320, 180}, VideoGravity::resizeAspectFill}, // exactly half
        {{150, 150}, VideoGravity::resizeAspectFill}, // a crop, shrunk further after halving
        {{100, 80}, VideoGravity::resizeAspect},      // a quarter and a bit: halved twice
        {{500, 300}, VideoGravity::resize},           // too little shrink to halve
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.target.width << "x" << c.target.height);
        FrameScaler automatic, bicubic(FrameScaler::Filter::bicubic);
        graphics::Image ours, reference;
        auto a = automatic.convert(*frame, c.target, c.gravity, FrameOrientation{}, ours);
        auto b = bicubic.convert(*frame, c.target, c.gravity, FrameOrientation{}, reference);
        EXPECT_EQ(a, b);
        ASSERT_EQ(ours.width(), reference.width());
        ASSERT_EQ(ours.height(), reference.height());
        double total = 0;
        for (int y = 0; y < ours.height(); ++y) {
            for (int x = 0; x < ours.width() * 4; ++x) {
                total += std::abs(int(ours.row(y)[x]) - int(reference.row(y)[x]));
            }
        }
        // testsrc2 is full of hard edges: the filters differ on them, never by a shifted picture.
        EXPECT_LT(total / (ours.width() * ours.height() * 4.0), 6.0) << "mean difference per byte";
    }
}

// Pictures are made in the allocator's images (memory a window server reads) and drawn into again
// while their size stays; an allocator that cannot make one leaves the scaler to its own bytes.
TEST_F(VideoDecoderTest, ConvertsIntoTheAllocatorsImages) {
    struct Storage final : graphics::ImageStorage {
        explicit Storage(std::size_t size) : memory(size) {}
        std::uint8_t* bytes() override { return memory.data(); }
        std::size_t size() const override { return memory.size(); }
        std::vector<std::uint8_t> memory;
    };
    ClipSpec spec;
    spec.source = "testsrc2=size=160x96";
    spec.seconds = 0.2;
    auto clip = testing::makeClip(folder, "allocated", spec);
    VideoDecoder decoder(clip);
    auto frame = decoder.next();
    ASSERT_TRUE(frame);

    std::vector<std::pair<int, int>> made;
    bool refuse = false;
    std::size_t slack = FrameScaler::kOutputSlack;
    FrameScaler scaler, plain;
    scaler.setAllocator([&](int width, int height) -> graphics::Image {
        made.emplace_back(width, height);
        if (refuse)
            return {};
        return graphics::Image(width, height, graphics::PixelFormat::BGRA8, std::size_t(width) * 4,
                               std::make_shared<Storage>(std::size_t(width) * height * 4 + slack));
    });
    graphics::Image image, reference;
    scaler.convert(*frame, {80, 40}, VideoGravity::resizeAspect, FrameOrientation{}, image);
    plain.convert(*frame, {80, 40}, VideoGravity::resizeAspect, FrameOrientation{}, reference);
    ASSERT_NE(image.storage(), nullptr);
    ASSERT_LT(reference.width(), 80); // aspect fit: bars at the sides
    // The picture's own size, not the target's.
    EXPECT_EQ(made, (std::vector<std::pair<int, int>>{{reference.width(), reference.height()}}));
    EXPECT_EQ(image, reference);

    auto storage = image.storage();
    scaler.convert(*frame, {80, 40}, VideoGravity::resizeAspect, FrameOrientation{}, image);
    EXPECT_EQ(image.storage(), storage);
    EXPECT_EQ(made.size(), 1u);

    // Turned pictures end in the allocator's image too.
    FrameOrientation quarter{0, 1, -1, 0};
    scaler.convert(*frame, {}, VideoGravity::resizeAspect, quarter, image);
    EXPECT_NE(image.storage(), nullptr);
    EXPECT_EQ(made.back(), (std::pair<int, int>{96, 160}));

    // The converter writes past the end of rows of some widths (this one among them): memory
    // without room after the last row is not drawn into.
    slack = 0;
    scaler.convert(*frame, {40, 24}, VideoGravity::resize, FrameOrientation{}, image);
    EXPECT_EQ(image.storage(), nullptr);
    EXPECT_GE(image.bytes().size(), 40u * 24 * 4 + FrameScaler::kOutputSlack);

    refuse = true;
    slack = FrameScaler::kOutputSlack;
    scaler.convert(*frame, {48, 24}, VideoGravity::resize, FrameOrientation{}, image);
    EXPECT_EQ(image.storage(), nullptr);
    EXPECT_EQ(image.width(), 48);
    EXPECT_EQ(image.height(), 24);
}

} // namespace
} // namespace platform::media
