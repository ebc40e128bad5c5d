// Thumbnails of a real clip: one frame grab serves several sizes at one time, the crop of a wide
// frame into the thumbnail's shape is even on both sides (against Pillow's fit of the same frame),
// and the failures keep their texts.

#include "MarivoltEditor/Editor/VideoThumbnailGenerator.hpp"
#include "MarivoltEditor/tests/session/SessionTestSupport.hpp"

#include "PelwarnFoundation/Shared/SimpleError.hpp"
#include "Platform/graphics/ImageDecoder.hpp"
#include "Platform/media/MediaError.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>

namespace marivolt::test {
namespace {

using platform::core::Task;

class ThumbnailGeneratorTest : public ::testing::Test {
protected:
    void SetUp() override {
        ENCODER_REQUIRE_FFMPEG();
        clip_ = makeMedia(folder_, "wide.mp4",
                          {"-f", "lavfi", "-i", "testsrc2=size=1920x1080:rate=25:duration=3", "-pix_fmt",
                           "yuv420p", "-c:v", "libx264", "-preset", "ultrafast", "-g", "25"});
    }

    std::vector<std::uint8_t> thumbnail(VideoThumbnailGenerator& generator, double seconds,
                                        platform::graphics::Size size, double quality = 0.9) {
        auto task = [&]() -> Task<std::vector<std::uint8_t>> {
            co_return co_await generator.generateThumbnail(seconds, size, quality);
        };
        return runOnMain(task());
    }

    TemporaryFolder folder_;
    std::filesystem::path clip_;
};

TEST_F(ThumbnailGeneratorTest, OneFrameGrabServesEverySizeAtTheSameExactTime) {
    VideoThumbnailGenerator generator(assetOf(clip_));
    EXPECT_FALSE(generator.cachedSeconds());
    auto small = thumbnail(generator, 1.0, {640, 400});
    auto large = thumbnail(generator, 1.0, {1920, 1200}, 0.85);
    EXPECT_EQ(generator.frameGrabCount(), 1);
    auto smallImage = platform::graphics::decodeImage(small);
    auto largeImage = platform::graphics::decodeImage(large);
    EXPECT_EQ(smallImage.width(), 640);
    EXPECT_EQ(smallImage.height(), 400);
    EXPECT_EQ(largeImage.width(), 1920);
    EXPECT_EQ(largeImage.height(), 1200);

    thumbnail(generator, 2.0004, {640, 400});
    EXPECT_EQ(generator.frameGrabCount(), 2) << "another time grabs anew";
    EXPECT_EQ(*generator.cachedSeconds(), 2.0004) << "cached under the time asked for, not the grab's";
    thumbnail(generator, 2.0004, {320, 200});
    EXPECT_EQ(generator.frameGrabCount(), 2);
    thumbnail(generator, 2.0, {640, 400});
    EXPECT_EQ(generator.frameGrabCount(), 3) << "2.0 is not 2.0004, though both ask the grabber for 2.000";
    thumbnail(generator, 1.0, {640, 400});
    EXPECT_EQ(generator.frameGrabCount(), 4) << "one frame is kept";
}

TEST_F(ThumbnailGeneratorTest, AWideFrameIsScaledToCoverAndCroppedEvenly) {
    VideoThumbnailGenerator generator(assetOf(clip_));
    auto data = thumbnail(generator, 1.0, {640, 400});
    std::string text(data.begin(), data.begin() + 12);
    EXPECT_NE(text.find("ftypheic"), std::string::npos) << "an HEIC file";
    auto image = platform::graphics::decodeImage(data);
    ASSERT_EQ(image.width(), 640);

    // Pillow's reference: the same frame scaled to cover 640 x 400 and cropped in the centre.
    auto frame = folder_ / "frame.png";
    ASSERT_TRUE(runTool({"ffmpeg", "-v", "error", "-y", "-ss", "1.0", "-i", clip_.string(), "-frames:v", "1",
                         frame.string()}));
    auto reference = folder_ / "reference.rgb";
    std::string script = "from PIL import Image, ImageOps\n"
                         "im = Image.open('" +
                         frame.string() +
                         "').convert('RGB')\n"
                         "ImageOps.fit(im, (640, 400), Image.LANCZOS).save('" +
                         reference.string() +
                         ".png')\n"
                         "open('" +
                         reference.string() + "', 'wb').write(Image.open('" + reference.string() +
                         ".png').tobytes())\n";
    ASSERT_TRUE(runTool({"/usr/bin/python3", "-c", script}))
        << "python3-pil is needed (scripts/setup installs it)";
    std::ifstream in(reference, std::ios::binary);
    std::vector<unsigned char> expected((std::istreambuf_iterator<char>(in)),
                                        std::istreambuf_iterator<char>());
    ASSERT_EQ(expected.size(), std::size_t(640 * 400 * 3));

    // Mean difference against the reference moved sideways by dx: an uneven crop (or a squeeze
    // instead of a crop) matches a moved reference better than the reference itself.
    auto difference = [&](int dx, int x0, int x1) {
        double sum = 0;
        long count = 0;
        for (int y = 0; y < 400; ++y) {
            for (int x = x0; x < x1; ++x) {
                auto p = image.pixel(x, y);
                const unsigned char* e = &expected[std::size_t((y * 640 + x + dx) * 3)];
                sum += std::abs(int(p.r) - e[0]) + std::abs(int(p.g) - e[1]) + std::abs(int(p.b) - e[2]);
                count += 3;
            }
        }
        return sum / double(count);
    };
    double aligned = difference(0, 8, 632);
    EXPECT_LT(aligned, 14.0) << "lossy HEIC of a detailed picture";
    for (int dx : {-4, -2, 2, 4}) {
        EXPECT_LT(aligned, difference(dx, 8, 632)) << "moved by " << dx;
    }
    // Each edge on its own: the left and right columns are where the crop cuts.
    for (auto [x0, x1] : {std::pair{8, 40}, {600, 632}}) {
        double edge = difference(0, x0, x1);
        EXPECT_LT(edge, difference(-4, x0, x1)) << "columns " << x0;
        EXPECT_LT(edge, difference(4, x0, x1)) << "columns " << x0;
    }
}

TEST_F(ThumbnailGeneratorTest, FailuresKeepTheGrabbersErrorOrSayWhatFailed) {
    VideoThumbnailGenerator generator(assetOf(clip_));
    thumbnail(generator, 1.0, {64, 40});
    // A size below one pixel cannot be drawn into; the grabbed frame stays cached.
    auto task = [&]() -> Task<std::string> {
        try {
            co_await generator.generateThumbnail(1.0, {0, 0}, 0.9);
        } catch (const pelwarn::SimpleError& e) {
            co_return e.message();
        }
        co_return "no error";
    };
    EXPECT_EQ(runOnMain(task()), "Unable to resize thumbnail image");
    EXPECT_EQ(generator.frameGrabCount(), 1);

    // A file without video: the grabber's own error, unchanged.
    auto sound = makeMedia(folder_, "sound.m4a", {"-f", "lavfi", "-i", "sine=duration=1", "-c:a", "aac"});
    VideoThumbnailGenerator silent(assetOf(sound));
    auto failing = [&]() -> Task<bool> {
        try {
            co_await silent.generateThumbnail(0.5, {64, 40}, 0.9);
        } catch (const platform::media::MediaError&) {
            co_return true;
        }
        co_return false;
    };
    EXPECT_TRUE(runOnMain(failing()));
    EXPECT_FALSE(silent.cachedSeconds());
}

} // namespace
} // namespace marivolt::test
