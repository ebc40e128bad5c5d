// Video compositions with instructions read through an asset reader: the ramps of a layer, and
// composed pictures of real clips checked against the ffmpeg tool's scaling of the same frames
// (spans of two files with a gap, layers placed, blended and turned).

#include "MediaFixtures.hpp"

#include "Platform/media/AssetReader.hpp"
#include "Platform/media/Composition.hpp"
#include "Platform/media/VideoComposition.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <numbers>

using namespace platform::media;
using namespace platform::media::testing;
using platform::graphics::AffineTransform;

namespace {

// Every frame of a clip as the ffmpeg tool scales it to width x height, 10-bit 4:2:0 full range.
struct RawFrames {
    int width = 0, height = 0;
    std::vector<std::vector<std::uint16_t>> frames; // Y, then Cb, then Cr

    const std::uint16_t* luma(std::size_t frame) const { return frames.at(frame).data(); }
};

RawFrames rawFrames(const TemporaryFolder& folder, const std::filesystem::path& clip, int width, int height,
                    const std::string& extraFilter = "") {
    auto out = folder / ("raw-" + clip.stem().string() + "-" + std::to_string(width) + "x" +
                         std::to_string(height) + ".yuv");
    std::string filter = extraFilter.empty() ? "" : extraFilter + ",";
    filter += "scale=" + std::to_string(width) + ":" + std::to_string(height) +
              ":flags=bicubic:out_range=full,format=yuv420p10le";
    if (!runTool({"ffmpeg", "-v", "error", "-y", "-i", clip.string(), "-vf", filter, "-f", "rawvideo",
                  out.string()})) {
        throw std::runtime_error("ffmpeg could not decode " + clip.string());
    }
    RawFrames raw;
    raw.width = width;
    raw.height = height;
    std::size_t words = std::size_t(width) * height + 2 * std::size_t((width + 1) / 2) * ((height + 1) / 2);
    std::ifstream in(out, std::ios::binary);
    for (;;) {
        std::vector<std::uint16_t> frame(words);
        if (!in.read(reinterpret_cast<char*>(frame.data()), std::streamsize(words * 2))) {
            break;
        }
        raw.frames.push_back(std::move(frame));
    }
    return raw;
}

// Mean absolute luma difference over a rectangle of `picture` against `expected(x, y)`.
template <class Expected>
double lumaDifference(const PixelBuffer& picture, int x0, int y0, int x1, int y1, Expected expected) {
    double sum = 0;
    for (int y = y0; y < y1; ++y) {
        for (int x = x0; x < x1; ++x) {
            sum += std::fabs(double(picture.planes[0][std::size_t(y) * picture.width + x]) - expected(x, y));
        }
    }
    return sum / double((x1 - x0) * (y1 - y0));
}

double lumaDifference(const PixelBuffer& picture, const RawFrames& raw, std::size_t frame) {
    const std::uint16_t* ref = raw.luma(frame);
    return lumaDifference(picture, 0, 0, picture.width, picture.height,
                          [&](int x, int y) { return double(ref[std::size_t(y) * raw.width + x]); });
}

std::vector<SampleBuffer> readAll(const std::shared_ptr<const Asset>& asset,
                                  const std::shared_ptr<const VideoComposition>& composition,
                                  AssetReader::Status expected = AssetReader::Status::completed) {
    auto reader = AssetReader::make(asset);
    auto output = AssetReaderVideoCompositionOutput::make(asset->tracks(MediaType::video));
    output->setVideoComposition(composition);
    reader->addOutput(output);
    EXPECT_TRUE(reader->startReading());
    std::vector<SampleBuffer> buffers;
    while (auto buffer = output->copyNextSampleBuffer()) {
        buffers.push_back(std::move(*buffer));
    }
    EXPECT_EQ(reader->status(), expected);
    return buffers;
}

std::shared_ptr<MutableVideoCompositionLayerInstruction>
layerOf(int trackID, const AffineTransform& transform, float opacity = 1.0f) {
    auto layer = MutableVideoCompositionLayerInstruction::make(trackID);
    layer->setTransform(transform, MediaTime::zero());
    layer->setOpacity(opacity, MediaTime::zero());
    return layer;
}

std::shared_ptr<const VideoComposition>
videoCompositionOf(int width, int height, MediaTime frameDuration, const MediaTimeRange& range,
                   std::vector<std::shared_ptr<const VideoCompositionLayerInstruction>> layers,
                   VideoCompositionInstruction::Color background = {}) {
    auto instruction = MutableVideoCompositionInstruction::make();
    instruction->setTimeRange(range);
    instruction->setLayerInstructions(std::move(layers));
    instruction->setBackgroundColor(background);
    auto composition = MutableVideoComposition::make();
    composition->setFrameDuration(frameDuration);
    composition->setRenderSize({double(width), double(height)});
    composition->setInstructions({instruction});
    return composition->immutableCopy();
}

class VideoCompositionOutputTest : public ::testing::Test {
protected:
    void SetUp() override {
        MEDIA_REQUIRE_FFMPEG();
        ClipSpec spec;
        spec.source = "testsrc2=size=320x180";
        spec.frameRate = 10;
        spec.seconds = 2;
        spec.gop = 5;
        first = makeClip(folder, "first.mp4", spec);
        spec.extraFilter = "negate";
        second = makeClip(folder, "second.mp4", spec);
    }

    std::shared_ptr<AssetTrack> videoTrack(const std::filesystem::path& clip) {
        return URLAsset::make(clip.string())->tracks(MediaType::video).front();
    }

    TemporaryFolder folder;
    std::filesystem::path first, second;
};

} // namespace

TEST(VideoCompositionLayerInstruction, RampsHoldBetweenSettingsAndInterpolateInside) {
    const AffineTransform half = AffineTransform::scale(0.5, 0.5);
    const AffineTransform moved = AffineTransform::translation(100, 40);
    auto layer = MutableVideoCompositionLayerInstruction::make(7);
    layer->setTransform(half, MediaTime::zero());
    layer->setTransformRamp(half, moved, {MediaTime(2, 1), MediaTime(2, 1)});
    layer->setOpacity(0.5f, MediaTime(1, 1));
    layer->setOpacityRamp(1.0f, 0.0f, {MediaTime(3, 1), MediaTime(2, 1)});
    EXPECT_EQ(layer->trackID(), 7);

    struct Case {
        double seconds;
        AffineTransform transform;
        float opacity;
    };
    const AffineTransform midway{0.75, 0, 0, 0.75, 50, 20};
    for (const Case& c : {
             Case{0.0, half, 1.0f},   // before the first opacity: fully opaque
             Case{1.5, half, 0.5f},   // a setting holds until the next one
             Case{3.0, midway, 1.0f}, // half way through the transform ramp, at the start of the fade
             Case{4.0, moved, 0.5f},  // the transform ramp's end holds after it
             Case{9.0, moved, 0.0f},  // and the fade's end after the last ramp
         }) {
        MediaTime t = MediaTime::fromSeconds(c.seconds, 600);
        EXPECT_EQ(layer->transform(t), c.transform) << c.seconds;
        EXPECT_NEAR(layer->opacity(t), c.opacity, 1e-6) << c.seconds;
    }
    // The ramp in force tells its own range: a held setting lasts up to the next ramp.
    auto held = layer->transformRamp(MediaTime(1, 1));
    ASSERT_TRUE(held);
    EXPECT_EQ(held->start, half);
    EXPECT_EQ(held->timeRange, (MediaTimeRange{MediaTime::zero(), MediaTime(2, 1)}));
    auto ramp = layer->transformRamp(MediaTime(5, 2));
    ASSERT_TRUE(ramp);
    EXPECT_EQ(ramp->end, moved);
    EXPECT_FALSE(layer->opacityRamp(MediaTime(1, 2))) << "nothing set before 1 s";

    // A copy of a video composition keeps its instructions.
    auto composition = MutableVideoComposition::make();
    auto instruction = MutableVideoCompositionInstruction::make();
    instruction->setTimeRange({MediaTime::zero(), MediaTime(5, 1)});
    instruction->setLayerInstructions({layer});
    composition->setInstructions({instruction});
    auto copy = composition->immutableCopy();
    EXPECT_EQ(copy->instruction(MediaTime(4, 1)), instruction);
    EXPECT_EQ(copy->instruction(MediaTime(5, 1)), nullptr) << "the range's end is outside it";
}

TEST_F(VideoCompositionOutputTest, SpansOfTwoFilesAndAGapComeOutAtTheFrameDuration) {
    // 0 s to 1 s: the first clip from 0.5 s; 1 s to 1.5 s: nothing; 1.5 s to 2.5 s: the second
    // clip from its start.
    auto composition = MutableComposition::make();
    auto track = composition->addMutableTrack(MediaType::video);
    track->insertTimeRange({MediaTime(1, 2), MediaTime(1, 1)}, *videoTrack(first), MediaTime::zero());
    track->insertTimeRange({MediaTime::zero(), MediaTime(1, 1)}, *videoTrack(second), MediaTime(3, 2));
    auto video =
        videoCompositionOf(160, 90, MediaTime(1, 10), {MediaTime::zero(), MediaTime(5, 2)},
                           {layerOf(track->trackID(), AffineTransform::scale(0.5, 0.5))}, {1.0f, 1.0f, 1.0f});
    auto frames = readAll(composition, video);
    ASSERT_EQ(frames.size(), 25u);

    RawFrames a = rawFrames(folder, first, 160, 90), b = rawFrames(folder, second, 160, 90);
    ASSERT_EQ(a.frames.size(), 20u);
    ASSERT_EQ(b.frames.size(), 20u);
    for (std::size_t k = 0; k < frames.size(); ++k) {
        SCOPED_TRACE("frame " + std::to_string(k));
        EXPECT_EQ(frames[k].presentationTimeStamp(), MediaTime(std::int64_t(k), 10));
        const auto& picture = *frames[k].imageBuffer();
        ASSERT_EQ(picture.width, 160);
        ASSERT_EQ(picture.height, 90);
        if (k >= 10 && k < 15) {
            // The gap shows the instruction's white background.
            EXPECT_LT(lumaDifference(picture, 0, 0, 160, 90, [](int, int) { return 1023.0; }), 1.0);
            EXPECT_EQ(picture.planes[1][0], 512);
            continue;
        }
        const RawFrames& source = k < 10 ? a : b;
        std::size_t shown = k < 10 ? k + 5 : k - 15;
        double right = lumaDifference(picture, source, shown);
        EXPECT_LT(right, 6.0) << "the source frame at the span's time";
        if (shown + 1 < source.frames.size()) {
            EXPECT_LT(right * 3, lumaDifference(picture, source, shown + 1)) << "not the next one";
        }
    }
}

TEST_F(VideoCompositionOutputTest, LayersArePlacedBlendedAndTurnedByTheirTransforms) {
    auto composition = MutableComposition::make();
    auto bottom = composition->addMutableTrack(MediaType::video);
    auto top = composition->addMutableTrack(MediaType::video);
    bottom->insertTimeRange({MediaTime::zero(), MediaTime(1, 1)}, *videoTrack(first), MediaTime::zero());
    top->insertTimeRange({MediaTime::zero(), MediaTime(1, 1)}, *videoTrack(second), MediaTime::zero());
    RawFrames full = rawFrames(folder, first, 320, 180), quarter = rawFrames(folder, second, 160, 90);

    // The second clip at half size in the top right quarter, half transparent, over the first;
    // the top layer is the first of the instruction's list.
    auto video = videoCompositionOf(
        320, 180, MediaTime(1, 10), {MediaTime::zero(), MediaTime(1, 1)},
        {layerOf(top->trackID(), AffineTransform::scale(0.5, 0.5).translatedBy(320, 0), 0.5f),
         layerOf(bottom->trackID(), AffineTransform::identity())});
    // (translatedBy moves first, so the quarter lands at x = 160.)
    auto frames = readAll(composition, video);
    ASSERT_EQ(frames.size(), 10u);
    for (std::size_t k : {std::size_t(0), std::size_t(6)}) {
        SCOPED_TRACE("frame " + std::to_string(k));
        const auto& picture = *frames[k].imageBuffer();
        const std::uint16_t* under = full.luma(k);
        const std::uint16_t* over = quarter.luma(k);
        auto below = [&](int x, int y) { return double(under[std::size_t(y) * 320 + x]); };
        EXPECT_LT(lumaDifference(picture, 0, 0, 160, 180, below), 6.0) << "left half: the bottom layer alone";
        EXPECT_LT(lumaDifference(picture, 160, 90, 320, 180, below), 6.0)
            << "bottom right: the bottom layer alone";
        auto blended = [&](int x, int y) {
            return 0.5 * below(x, y) + 0.5 * over[std::size_t(y) * 160 + (x - 160)];
        };
        double mixed = lumaDifference(picture, 160, 0, 320, 90, blended);
        EXPECT_LT(mixed, 6.0) << "top right: half of each";
        EXPECT_LT(mixed * 3, lumaDifference(picture, 160, 0, 320, 90, below)) << "the top layer is there";
    }

    // A quarter turn clockwise (on screen) into a portrait render, against the tool's transpose.
    auto turned = videoCompositionOf(180, 320, MediaTime(1, 10), {MediaTime::zero(), MediaTime(1, 1)},
                                     {layerOf(bottom->trackID(), {0, 1, -1, 0, 180, 0})});
    auto turnedFrames = readAll(composition, turned);
    ASSERT_EQ(turnedFrames.size(), 10u);
    RawFrames clockwise = rawFrames(folder, first, 180, 320, "transpose=clock");
    RawFrames counter = rawFrames(folder, first, 180, 320, "transpose=cclock");
    double right = lumaDifference(*turnedFrames[3].imageBuffer(), clockwise, 3);
    EXPECT_LT(right, 6.0);
    EXPECT_LT(right * 3, lumaDifference(*turnedFrames[3].imageBuffer(), counter, 3));

    // Any other transform is resampled: a turn too small to see matches the straight picture,
    // and an eighth of a turn about the centre keeps the centre and leaves the corners empty.
    auto slight = videoCompositionOf(320, 180, MediaTime(1, 10), {MediaTime::zero(), MediaTime(1, 1)},
                                     {layerOf(bottom->trackID(), AffineTransform::rotation(1e-4))});
    auto slightFrames = readAll(composition, slight);
    ASSERT_FALSE(slightFrames.empty());
    EXPECT_LT(lumaDifference(*slightFrames[0].imageBuffer(), full, 0), 6.0);
    const AffineTransform eighth = AffineTransform::translation(-160, -90)
                                       .concatenating(AffineTransform::rotation(std::numbers::pi / 4))
                                       .concatenating(AffineTransform::translation(160, 90));
    auto rotated = readAll(composition, videoCompositionOf(320, 180, MediaTime(1, 10),
                                                           {MediaTime::zero(), MediaTime(1, 1)},
                                                           {layerOf(bottom->trackID(), eighth)}));
    ASSERT_FALSE(rotated.empty());
    const auto& picture = *rotated[0].imageBuffer();
    EXPECT_LT(
        lumaDifference(picture, 150, 80, 170, 100,
                       [&](int x, int y) {
                           // The centre turned by an eighth: sample the reference at the inverse point.
                           auto q = eighth.inverted().apply(platform::graphics::Point{x + 0.5, y + 0.5});
                           return double(full.luma(
                               0)[std::size_t(std::floor(q.y)) * 320 + std::size_t(std::floor(q.x))]);
                       }),
        40.0);
    EXPECT_LT(lumaDifference(picture, 0, 0, 10, 10, [](int, int) { return 0.0; }), 1.0) << "a black corner";
    EXPECT_LT(lumaDifference(picture, 310, 170, 320, 180, [](int, int) { return 0.0; }), 1.0);
}

TEST_F(VideoCompositionOutputTest, ReadingFailsForAMissingCompositionAndAFileCutShort) {
    auto composition = MutableComposition::make();
    auto track = composition->addMutableTrack(MediaType::video);
    auto cut = folder / "cut.mp4";
    // The index (moved to the front) describes two seconds whose samples end half way.
    ClipSpec spec;
    spec.source = "testsrc2=size=320x180";
    spec.frameRate = 10;
    spec.seconds = 2;
    spec.encoderArguments = {"-movflags", "+faststart"};
    auto whole = makeClip(folder, "whole.mp4", spec);
    std::filesystem::copy_file(whole, cut);
    track->insertTimeRange({MediaTime::zero(), MediaTime(2, 1)}, *videoTrack(cut), MediaTime::zero());
    std::filesystem::resize_file(cut, std::filesystem::file_size(whole) / 2);

    // No video composition: the reader does not start.
    auto reader = AssetReader::make(composition);
    auto output = AssetReaderVideoCompositionOutput::make(composition->tracks(MediaType::video));
    reader->addOutput(output);
    EXPECT_FALSE(reader->startReading());
    EXPECT_EQ(reader->status(), AssetReader::Status::failed);
    EXPECT_TRUE(reader->error());

    // A composition is read through composed pictures only.
    auto other = AssetReader::make(composition);
    EXPECT_FALSE(other->canAddOutput(
        *AssetReaderTrackOutput::make(composition->tracks(MediaType::video).front(), std::nullopt)));
    EXPECT_THROW(AssetReaderVideoCompositionOutput::make({}), MediaError);

    // The file gives out part way: the reader fails rather than completing.
    auto video = videoCompositionOf(160, 90, MediaTime(1, 10), {MediaTime::zero(), MediaTime(2, 1)},
                                    {layerOf(track->trackID(), AffineTransform::scale(0.5, 0.5))});
    auto frames = readAll(composition, video, AssetReader::Status::failed);
    EXPECT_LT(frames.size(), 20u);
}
