/*
 * Tests the colour extraction from the clustering of hand-made samples, through the reading of
 * pixels, up to the full way from an image or its encoded bytes to colours and names. The helpers
 * paint horizontal bands with known shares of the height, so the prominence of each cluster can be
 * worked out beforehand. Expected image colours pass through the same rounding to eight bits as
 * the painted pixels, since a painted 0.1 comes back as 26 / 255. Asynchronous calls run on the
 * shared thread pool while the test thread waits.
 */
#include "MarivoltKit/Colors/DominantColorExtractor.hpp"

#include "Platform/core/Task.hpp"
#include "Platform/core/ThreadPool.hpp"
#include "Platform/graphics/ImageEncoder.hpp"

#include <gtest/gtest.h>

#include <chrono>

using marivolt::DominantColorExtractor;
using platform::graphics::Image;
using platform::graphics::PixelFormat;
using platform::graphics::Rgba8;
using DominantColor = DominantColorExtractor::DominantColor;
using Configuration = DominantColorExtractor::Configuration;

namespace {

// Rounds to the nearest step instead of cutting off: 0.8 gives 204, and 0.1, at 25.5, gives 26.
// The argument has to lie between 0 and 1 to fit the byte.
std::uint8_t byte(double v) {
    return std::uint8_t(std::lround(v * 255));
}

// Horizontal bands of colour, top to bottom, each with its share of the height.
Image bands(int w, int h, const std::vector<std::pair<DominantColor, double>>& layout) {
    Image image(w, h, PixelFormat::RGBA8);
    // The row counter runs on from band to band, and each band ends at the rounded running total
    // of the shares, so rounding errors do not add up.
    int y = 0;
    double share = 0;
    for (const auto& [c, part] : layout) {
        share += part;
        // With h = 200 and shares of 0.3, 0.3 and 0.4 the bands end before rows 60, 120 and 200.
        int end = int(std::lround(share * h));
        // The second condition keeps shares that add up to more than 1 from painting below the
        // image.
        for (; y < end && y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                image.setPixel(x, y, {byte(c.red), byte(c.green), byte(c.blue), 255});
            }
        }
    }
    return image;
}

// Blocks the calling thread until the spawned task is done. If wait gives up after 20 seconds,
// that is recorded as a failed expectation.
template <class T> T await(platform::core::Task<T> task) {
    auto handle = platform::core::spawn(platform::core::ThreadPool::shared(), std::move(task));
    EXPECT_TRUE(handle.wait(std::chrono::seconds(20)));
    return handle.result();
}

// The tolerance widens the three channels only; prominence is compared to 1e-9 in either case. A
// caller that knows the prominence just roughly passes the colour's own value here and checks it
// separately.
void expectColor(const DominantColor& c, double r, double g, double b, double prominence,
                 double tolerance = 1e-9) {
    EXPECT_NEAR(c.red, r, tolerance);
    EXPECT_NEAR(c.green, g, tolerance);
    EXPECT_NEAR(c.blue, b, tolerance);
    EXPECT_NEAR(c.prominence, prominence, 1e-9);
}

// The fourth value is the prominence. Samples start with 1, and a cluster shows that 1 until a
// share of assigned samples replaces it.
const DominantColor kRed{0.8, 0.1, 0.1, 1}, kBlue{0.1, 0.2, 0.9, 1}, kGreen{0.1, 0.7, 0.2, 1};

} // namespace

TEST(DominantColorExtractorTests, ConfigurationLimitsTheColourCount) {
    // Counts outside 1 to 5 move to the nearer end, so the clustering tests that need zero
    // clusters have to pass k to kMeans directly.
    EXPECT_EQ(Configuration(0).colorCount, 1);
    EXPECT_EQ(Configuration(7).colorCount, 5);
    EXPECT_EQ(Configuration(4, 64, 0.3, 2), Configuration(4, 64, 0.3, 2));
    // The tests below lean on these defaults: a plain extractor gives three colours and leaves an
    // image of 200 x 200 at its size.
    Configuration d = Configuration::defaultConfiguration();
    EXPECT_EQ(d.colorCount, 3);
    EXPECT_EQ(d.maxImageSize, 200);
    EXPECT_EQ(d.minSaturation, 0.15);
    EXPECT_EQ(d.maxIterations, 20);
}

TEST(DominantColorExtractorTests, KMeansIsDeterministic) {
    DominantColorExtractor extractor;
    // Initial centroids at indices 0 and 2 (l * n / k); the blues outnumber the reds.
    std::vector<DominantColor> samples = {kRed, kRed, kBlue, kBlue, kBlue};
    // With n = 5 and k = 2 the start indices are 0 and 5 / 2 = 2, one red and one blue. Three of
    // five samples give blue 0.6, and sorting by prominence puts it before red although its
    // cluster has the higher index.
    auto two = extractor.kMeans(samples, 2);
    ASSERT_EQ(two.size(), 2u);
    expectColor(two[0], 0.1, 0.2, 0.9, 0.6);
    expectColor(two[1], 0.8, 0.1, 0.1, 0.4);

    // A cluster mean: the reds and the green fall together with k = 2.
    DominantColor darkRed{0.6, 0.1, 0.1, 1};
    // The start indices are 0 and 2, kRed and kBlue. darkRed is only 0.2 away from kRed and joins
    // it, so the mean red is (0.8 + 0.6) / 2 = 0.7. Both clusters hold two of four samples, and
    // the tie leaves them in index order.
    auto merged = extractor.kMeans({kRed, darkRed, kBlue, kBlue}, 2);
    ASSERT_EQ(merged.size(), 2u);
    expectColor(merged[0], 0.7, 0.1, 0.1, 0.5);
    expectColor(merged[1], 0.1, 0.2, 0.9, 0.5);

    // No clusters or no samples give an empty list; the start index l * n / k could not even be
    // worked out for k = 0.
    EXPECT_TRUE(extractor.kMeans(samples, 0).empty());
    EXPECT_TRUE(extractor.kMeans({}, 3).empty());
    // More clusters than samples: one per sample.
    auto each = extractor.kMeans({kRed, kGreen}, 5);
    ASSERT_EQ(each.size(), 2u);
    expectColor(each[0], 0.8, 0.1, 0.1, 0.5);
    expectColor(each[1], 0.1, 0.7, 0.2, 0.5);

    // No iterations: the initial centroids as they are, prominence 1.0, in index order.
    DominantColorExtractor none(Configuration(3, 200, 0.15, 0));
    // The start indices are 0, 2 and 4, one of each colour. No sample is ever assigned, so the
    // real share of 1/3 does not replace the 1.
    auto initial = none.kMeans({kRed, kRed, kGreen, kGreen, kBlue, kBlue}, 3);
    ASSERT_EQ(initial.size(), 3u);
    expectColor(initial[0], 0.8, 0.1, 0.1, 1);
    expectColor(initial[1], 0.1, 0.7, 0.2, 1);
    expectColor(initial[2], 0.1, 0.2, 0.9, 1);

    // Identical samples: ties go to the lower index, the other clusters stay empty and keep
    // their initial sample with its prominence 1.0.
    auto same = extractor.kMeans({kGreen, kGreen, kGreen}, 3);
    ASSERT_EQ(same.size(), 3u);
    // Cluster 0 takes all three samples and gets 3 / 3 = 1, which equals the untouched 1 of the
    // other two. The prominences of a result can therefore add up to more than 1.
    for (const DominantColor& c : same) {
        expectColor(c, 0.1, 0.7, 0.2, 1);
    }
}

TEST(DominantColorExtractorTests, ExtractsBandsOfAnImage) {
    // 200 x 200 needs no resampling, so the bands keep their exact colours and shares.
    Image image = bands(200, 200, {{kRed, 0.3}, {kGreen, 0.3}, {kBlue, 0.4}});
    DominantColorExtractor extractor;
    auto colors = extractor.extract(image);
    ASSERT_EQ(colors.size(), 3u);
    // Blue leads with 0.4; red and green tie at 0.3 and keep their order from top to bottom. Every
    // fourth row is read, so 15, 15 and 20 of 50 rows give these shares exactly.
    expectColor(colors[0], byte(0.1) / 255.0, byte(0.2) / 255.0, byte(0.9) / 255.0, 0.4);
    expectColor(colors[1], byte(0.8) / 255.0, byte(0.1) / 255.0, byte(0.1) / 255.0, 0.3);
    expectColor(colors[2], byte(0.1) / 255.0, byte(0.7) / 255.0, byte(0.2) / 255.0, 0.3);

    // A large image is brought down first and gives the same colours, near enough.
    Image large = bands(1000, 600, {{kRed, 0.3}, {kGreen, 0.3}, {kBlue, 0.4}});
    auto fromLarge = extractor.extract(large);
    ASSERT_EQ(fromLarge.size(), 3u);
    // Resampling may blend the rows where two bands meet, hence the wider tolerance. Passing the
    // colour's own prominence switches that check off here, and the next expectation makes it with
    // a margin of 0.03.
    expectColor(fromLarge[0], byte(0.1) / 255.0, byte(0.2) / 255.0, byte(0.9) / 255.0,
                fromLarge[0].prominence, 0.02);
    EXPECT_NEAR(fromLarge[0].prominence, 0.4, 0.03);

    // One colour: one cluster with colorCount 1, three identical ones with colorCount 3.
    Image flat = bands(64, 64, {{kRed, 1}});
    auto one = DominantColorExtractor(Configuration(1)).extract(flat);
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(one[0].prominence, 1);
    // Extraction does not merge equal colours; repeats are dropped only when names are asked for.
    auto three = extractor.extract(flat);
    ASSERT_EQ(three.size(), 3u);
    for (const DominantColor& c : three) {
        expectColor(c, byte(0.8) / 255.0, byte(0.1) / 255.0, byte(0.1) / 255.0, 1, 1e-9);
    }
}

TEST(DominantColorExtractorTests, GreyAndTransparentImagesFallBackToAllSamples) {
    DominantColorExtractor extractor(Configuration(2));
    // Grey has no saturation, so the minimum saturation would drop every sample. The extractor
    // then clusters all samples instead of returning nothing.
    Image grey = bands(100, 100, {{{0.2, 0.2, 0.2, 1}, 0.5}, {{0.7, 0.7, 0.7, 1}, 0.5}});
    auto greys = extractor.extract(grey);
    ASSERT_EQ(greys.size(), 2u);
    for (const DominantColor& c : greys) {
        EXPECT_NEAR(c.red, c.green, 1e-9);
        EXPECT_NEAR(c.green, c.blue, 1e-9);
    }
    EXPECT_NEAR(greys[0].prominence + greys[1].prominence, 1, 1e-9);

    // Transparent pixels read as black whatever colour they carry.
    Image clear(60, 60, PixelFormat::RGBA8);
    // Full red with alpha 0: the colour would show up in the result if alpha were ignored.
    clear.fill({255, 0, 0, 0});
    auto black = extractor.extract(clear);
    ASSERT_FALSE(black.empty());
    expectColor(black[0], 0, 0, 0, black[0].prominence);
}

TEST(DominantColorExtractorTests, ImagesWithoutPixelsGiveNothing) {
    DominantColorExtractor extractor;
    // A zero side would divide by zero when keeping the aspect ratio; such an image has no colours.
    for (auto [w, h] : {std::pair{0, 40}, {40, 0}, {0, 0}}) {
        EXPECT_TRUE(extractor.extract(Image(w, h, PixelFormat::RGBA8)).empty()) << w << "x" << h;
    }
    // samplePixels reports a lack of pixels with an empty optional, which extract passes on as an
    // empty list.
    EXPECT_FALSE(DominantColorExtractor::samplePixels(Image()));
    // The source has pixels here, but a maximum size of 0 leaves none after scaling.
    EXPECT_TRUE(DominantColorExtractor(Configuration(3, 0)).extract(bands(10, 10, {{kRed, 1}})).empty());
    // Bytes that do not decode as an image end in an empty result on every route, not in an
    // exception.
    std::vector<std::uint8_t> junk = {'n', 'o', 't', ' ', 'a', 'n', ' ', 'i', 'm', 'a', 'g', 'e'};
    EXPECT_TRUE(extractor.extract(junk).empty());
    EXPECT_TRUE(await(extractor.extractColors(junk)).empty());
    EXPECT_TRUE(await(extractor.colorNames(junk)).empty());
    EXPECT_TRUE(await(extractor.colorNames(Image(0, 3, PixelFormat::RGBA8))).empty());
}

TEST(DominantColorExtractorTests, SamplingStepFollowsTheWidth) {
    struct Case {
        int w, h;
        std::size_t samples;
    };
    // The counts fit a step of width / 50 in whole numbers, at least 1, used for columns and rows
    // alike. A width of 120 gives step 2 and 60 x 15 samples; 200 gives step 4, and 113 rows then
    // yield 29, since row 112 is still read.
    const Case cases[] = {{49, 10, 49 * 10}, {50, 50, 50 * 50}, {120, 30, 60 * 15}, {200, 113, 50 * 29}};
    for (const Case& c : cases) {
        auto samples = DominantColorExtractor::samplePixels(Image(c.w, c.h, PixelFormat::RGBA8));
        ASSERT_TRUE(samples);
        EXPECT_EQ(samples->size(), c.samples) << c.w << "x" << c.h;
    }
    // The blue-first layout shows whether channels are swapped on reading. At a width of 4 the
    // step is 1, so samples 0 and 1 are the two pixels set here.
    Image one(4, 1, PixelFormat::BGRA8Premultiplied);
    one.setPixel(0, 0, {255, 128, 0, 255});
    one.setPixel(1, 0, {255, 255, 255, 128}); // premultiplied: reads as half white
    auto read = *DominantColorExtractor::samplePixels(one);
    expectColor(read[0], 1, 128 / 255.0, 0, 1);
    EXPECT_NEAR(read[1].red, 128 / 255.0, 1e-9);
}

TEST(DominantColorExtractorTests, NamesFollowProminenceWithoutRepeats) {
    const DominantColor blue{0, 0.4, 1, 1}, orange{1, 0.6, 0.2, 1}, navy{0.1, 0.1, 0.4, 1};
    Image image = bands(200, 200, {{blue, 0.3}, {orange, 0.3}, {navy, 0.4}});
    // PNG is lossless, so the encoded route must give the same colours and names as the image
    // itself.
    std::vector<std::uint8_t> png = platform::graphics::encodePNG(image);
    DominantColorExtractor extractor;
    auto colors = await(extractor.extractColors(png));
    ASSERT_EQ(colors.size(), 3u);
    EXPECT_EQ(colors[0].colorName(), "blue"); // navy, 40 %
    EXPECT_EQ(colors[1].colorName(), "blue"); // blue, 30 %, before orange by index
    EXPECT_EQ(colors[2].colorName(), "orange");
    // The names in order of prominence are blue, blue, orange; the second blue is dropped and the
    // first keeps its place.
    EXPECT_EQ(await(extractor.colorNames(image)), (std::vector<std::string>{"blue", "orange"}));
    EXPECT_EQ(await(extractor.colorNames(png)), (std::vector<std::string>{"blue", "orange"}));
}

TEST(DominantColorExtractorTests, ColourValues) {
    // Hex digits are cut off, not rounded: 0.5 * 255 = 127.5 gives 7F and 0.999 gives FE. Values
    // outside 0 to 1 are limited to FF or 00, and NAN becomes 00.
    const std::pair<DominantColor, const char*> hex[] = {
        {{1, 0.5, 0, 1}, "#FF7F00"}, {{0.999, 1, 0, 1}, "#FEFF00"}, {{1.5, -0.2, NAN, 1}, "#FF0000"}};
    for (const auto& [c, text] : hex) {
        EXPECT_EQ(c.hexString(), text);
    }
    // All four values are exact in binary, so the round trip through JSON can be compared with
    // plain equality.
    DominantColor c{0.25, 0.5, 0.75, 0.125};
    EXPECT_EQ(DominantColor::fromJSON(c.toJSON()), c);
    EXPECT_EQ(c.toJSON(), platform::foundation::Json::parse(
                              R"({"red":0.25,"green":0.5,"blue":0.75,"prominence":0.125})"));
    EXPECT_THROW(
        DominantColor::fromJSON(platform::foundation::Json::parse(R"({"red":1,"green":1,"blue":1})")),
        std::invalid_argument);
    // A number given as text is refused, not converted, just like a missing key.
    EXPECT_THROW(DominantColor::fromJSON(
                     platform::foundation::Json::parse(R"({"red":"1","green":1,"blue":1,"prominence":1})")),
                 std::invalid_argument);
    // Differences of 0, 0.3 and 0.4 give sqrt(0.09 + 0.16) = 0.5. The prominences, 0.125 and 1, do
    // not count.
    EXPECT_DOUBLE_EQ(c.distance({0.25, 0.5 + 0.3, 0.75 + 0.4, 1}), 0.5);
    auto fromP3 = DominantColor::fromColor(
        platform::graphics::Color::sRGB(1, 0.5, 0).converted(platform::graphics::ColorSpace::displayP3), 0.3);
    EXPECT_NEAR(fromP3.red, 1, 1e-9);
    EXPECT_NEAR(fromP3.green, 0.5, 1e-9);
    EXPECT_EQ(fromP3.prominence, 0.3);
    // The prominence does not turn into alpha: the colour is opaque although c holds 0.125.
    EXPECT_EQ(c.color(), platform::graphics::Color::sRGB(0.25, 0.5, 0.75, 1));
}
