/*
 * Exercises a cache that turns a poster image, a poster size and a caption height into a blurred
 * strip cut from the bottom of the poster. A request goes to image on the main executor, which
 * renders on a miss, while cachedImage answers just from what is stored. The worker's plan and
 * render are also called directly to check the arithmetic and the pixels. Counts of entries and
 * renders, and the recency list, show what the requests left behind.
 */
#include "Marivolt/DiscoverCollections/Data/DiscoverCollectionCaptionCache.hpp"

#include "Marivolt/DiscoverCollections/Data/tests/CollectionDataFixtures.hpp"
#include "Platform/foundation/TemporaryDirectory.hpp"
#include "Platform/graphics/FileImage.hpp"

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <limits>

namespace marivolt {
namespace {

using namespace collectiontest;
using Cache = DiscoverCollectionCaptionCache;
using Worker = DiscoverCollectionCaptionWorker;
using Bitmap = Cache::Bitmap;
namespace graphics = platform::graphics;

const char* kPhoto = MARIVOLT_SOURCE_DIR "/MarivoltUI/tests/data/seed-ocean-bands-thumbnail.jpg";

// Decodes once and hands out the same pointer each time, so repeated requests with equal sizes
// fall on the same cache key.
Bitmap photo() {
    static auto decoded = graphics::FileImage::byReferencing(kPhoto)->image();
    return decoded;
}

// Equal pixels at a new address: the cache takes the copy for another image, so bands made earlier
// for photo() cannot answer for it.
Bitmap copyOfPhoto() {
    return std::make_shared<const graphics::Image>(*photo());
}

TEST(DiscoverCollectionCaptionCache, InvalidSizesMakeNoEntry) {
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    auto cache = Cache::make();
    struct Sizes {
        double width, height, caption;
    };
    // Every row spoils one number with zero, a negative, an infinity or a NaN and leaves the other
    // two valid, so each of the three has to be checked by itself.
    for (const Sizes& s : {Sizes{0, 400, 180}, Sizes{286, -1, 180}, Sizes{286, 400, 0}, Sizes{inf, 400, 180},
                           Sizes{286, nan, 180}, Sizes{286, 400, -inf}, Sizes{286, 400, nan}}) {
        SCOPED_TRACE(std::to_string(s.width) + " x " + std::to_string(s.height) + " / " +
                     std::to_string(s.caption));
        EXPECT_FALSE(cache->cachedImage(photo(), s.width, s.height, s.caption));
        EXPECT_FALSE(runOnMain([&] { return cache->image(photo(), s.width, s.height, s.caption); }));
    }
    EXPECT_EQ(cache->entryCount(), 0u);
    EXPECT_EQ(cache->rendersStarted(), 0);
}

TEST(DiscoverCollectionCaptionCache, RenderPlans) {
    struct Case {
        double width, height, caption, scale;
        int pixelWidth, pixelHeight, strip;
        double sigma;
    };
    // In the second row the scale of 0.5 applies to everything: 1536 x 960 becomes 768 x 480, the
    // caption of 180 becomes 90 rows and the blur of 20 becomes 10. In the third the caption of
    // 900 is cut to the poster's height, 400.
    for (const Case& c :
         {Case{286, 400, 180, 1, 286, 400, 180, 20}, Case{1536, 960, 180, 0.5, 768, 480, 90, 10},
          Case{286, 400, 900, 1, 286, 400, 400, 20}}) {
        const auto plan = Worker::plan(c.width, c.height, c.caption);
        EXPECT_DOUBLE_EQ(plan.scale, c.scale);
        EXPECT_EQ(plan.pixelWidth, c.pixelWidth);
        EXPECT_EQ(plan.pixelHeight, c.pixelHeight);
        EXPECT_EQ(plan.stripHeight, c.strip);
        EXPECT_DOUBLE_EQ(plan.blurSigma, c.sigma);
    }
    auto cache = Cache::make();
    auto band = runOnMain([&] { return cache->image(photo(), 286, 400, 180); });
    ASSERT_TRUE(band);
    EXPECT_EQ(band->width(), 286);
    EXPECT_EQ(band->height(), 180);
    EXPECT_EQ(band->format(), graphics::PixelFormat::RGBA8);
    // A caption taller than the poster is the whole poster, under the same key as its height.
    auto whole = runOnMain([&] { return cache->image(photo(), 286, 400, 900); });
    ASSERT_TRUE(whole);
    EXPECT_EQ(whole->height(), 400);
    // The same pointer comes back for 400 as for 900, which holds only if the caption is limited
    // before the key is formed.
    EXPECT_EQ(cache->cachedImage(photo(), 286, 400, 400), whole);
}

TEST(DiscoverCollectionCaptionCache, WaitersShareOneRenderWhichEndsWithTheLastOfThem) {
    auto cache = Cache::make();
    auto ask = [cache](Bitmap source) {
        return core::spawnOnMain([cache, source] { return cache->image(source, 286, 400, 180); });
    };
    {
        // Both asks are queued on the main executor before it runs: the second finds the first's
        // render in flight (its band can come back to the main executor only after both), so one
        // render serves both. (Whether it is still rendering once the executor is idle depends on
        // the machine: the band takes a few milliseconds.)
        auto a = ask(photo());
        auto b = ask(photo());
        core::MainExecutor::shared().runUntilIdle();
        ASSERT_TRUE(a.wait(10s) && b.wait(10s));
        EXPECT_TRUE(a.result());
        EXPECT_EQ(a.result(), b.result());
        EXPECT_EQ(cache->rendersStarted(), 1);
    }
    {
        // A fresh copy is needed: for photo() the band from the block above would be a hit, and
        // there would be no render to leave.
        auto source = copyOfPhoto();
        auto kept = ask(source);
        auto leaving = ask(source);
        core::MainExecutor::shared().runPending();
        core::MainExecutor::shared().runPending();
        leaving.cancel();
        ASSERT_TRUE(kept.wait(10s) && leaving.wait(10s));
        EXPECT_TRUE(kept.result()) << "one poster leaving does not stop the band for the other";
        EXPECT_FALSE(leaving.result());
        EXPECT_TRUE(cache->cachedImage(source, 286, 400, 180));
    }
    {
        auto source = copyOfPhoto();
        auto a = ask(source);
        auto b = ask(source);
        core::MainExecutor::shared().runPending();
        core::MainExecutor::shared().runPending();
        a.cancel();
        b.cancel();
        ASSERT_TRUE(a.wait(10s) && b.wait(10s));
        EXPECT_FALSE(a.result());
        EXPECT_FALSE(b.result());
        core::MainExecutor::shared().runUntilIdle();
        EXPECT_FALSE(cache->cachedImage(source, 286, 400, 180));
        // The two left are the bands of photo() and of the second block's copy, the latter
        // although that block's own pointer is gone.
        EXPECT_EQ(cache->entryCount(), 2u) << "the abandoned band left the cache";
    }
}

// A new image at a released image's address is another image: its band is made afresh.
TEST(DiscoverCollectionCaptionCache, ANewImageAtAReleasedAddressRendersAfresh) {
    auto cache = Cache::make();
    // The pixels stay at one address for the whole test, while the pointers handed to the cache
    // each get an owner of their own. This reproduces the reuse of an address without relying on
    // the allocator to do it.
    auto pixels = std::make_shared<graphics::Image>(*photo());
    auto owner = std::make_shared<int>(1);
    Bitmap first(owner, pixels.get()); // aliasing: the pixels stay, the owner goes
    auto band = runOnMain([&] { return cache->image(first, 286, 400, 180); });
    ASSERT_TRUE(band);
    first.reset();
    owner.reset();
    // One flat colour, because blurring it gives the same colour again: the new band can then be
    // told from the old one by an exact pixel.
    pixels->fill(graphics::Rgba8{200, 30, 30, 255});
    Bitmap second(std::make_shared<int>(2), pixels.get());
    EXPECT_FALSE(cache->cachedImage(second, 286, 400, 180));
    auto fresh = runOnMain([&] { return cache->image(second, 286, 400, 180); });
    ASSERT_TRUE(fresh);
    EXPECT_NE(fresh, band);
    EXPECT_EQ(fresh->pixel(10, 10), (graphics::Rgba8{200, 30, 30, 255}));
    EXPECT_EQ(cache->rendersStarted(), 2);
}

TEST(DiscoverCollectionCaptionCache, TheThirtyThirdKeyEvictsTheLeastRecentlyUsed) {
    auto cache = Cache::make();
    for (int i = 0; i < 33; ++i)
        ASSERT_TRUE(runOnMain([&] { return cache->image(photo(), 100 + i, 100, 40); }));
    EXPECT_EQ(cache->entryCount(), 32u);
    EXPECT_FALSE(cache->cachedImage(photo(), 100, 100, 40));
    EXPECT_TRUE(cache->cachedImage(photo(), 101, 100, 40));
    // Width 132 was the last one rendered; the lookup of 101 just above moved that key to the
    // back, the most recently used end.
    EXPECT_EQ(cache->recency().back().width, 101) << "a hit marks the key used";
}

// The band against an outside reference: Pillow's resize, Gaussian blur and crop of the same
// photo, compared pixel by pixel within a tolerance: at one pixel per pixel, enlarged, reduced,
// and reduced with the sides cut off (aspect fill of a squarer poster).
TEST(DiscoverCollectionCaptionCache, TheBandMatchesPillowsBlurOfTheSameCrop) {
    platform::foundation::TemporaryDirectory folder("caption-pillow");
    struct Case {
        double width, height, caption;
    };
    for (const Case& c :
         {Case{480, 270, 120}, Case{1536, 864, 360}, Case{240, 135, 60}, Case{200, 150, 90}}) {
        const auto plan = Worker::plan(c.width, c.height, c.caption);
        const auto out = folder.path() / "band.rgba";
        // Sizes and blur come from the plan, so both pictures are made to the same geometry. The
        // whole poster is blurred before the bottom rows are cropped, so the strip's upper edge
        // mixes in the picture above it. For a photo of 480 x 270 and a poster of 200 x 150, fill
        // is 0.556 and the box 360 x 270, which cuts 60 columns from each side.
        const std::string script =
            "from PIL import Image, ImageFilter\n"
            "im = Image.open('" +
            std::string(kPhoto) +
            "').convert('RGB')\n"
            "w, h, s, r = " +
            std::to_string(plan.pixelWidth) + ", " + std::to_string(plan.pixelHeight) + ", " +
            std::to_string(plan.stripHeight) + ", " + std::to_string(plan.blurSigma) +
            "\n"
            "fill = max(w / im.width, h / im.height)\n"
            "vw, vh = w / fill, h / fill\n"
            "box = ((im.width - vw) / 2, (im.height - vh) / 2, (im.width + vw) / 2, (im.height + vh) / 2)\n"
            "if im.size != (w, h):\n    im = im.resize((w, h), Image.LANCZOS, box=box)\n"
            "im = im.filter(ImageFilter.GaussianBlur(r)).crop((0, h - s, w, h)).convert('RGBA')\n"
            "open('" +
            out.string() + "', 'wb').write(im.tobytes())\n";
        const auto scriptFile = folder.path() / "band.py";
        // The stream is a temporary, closed at the end of this statement, so the script is fully
        // written before Python opens it.
        std::ofstream(scriptFile) << script;
        ASSERT_EQ(std::system(("/usr/bin/python3 " + scriptFile.string()).c_str()), 0);
        std::ifstream in(out, std::ios::binary);
        std::vector<unsigned char> expected((std::istreambuf_iterator<char>(in)),
                                            std::istreambuf_iterator<char>());

        auto band = Worker::render(*photo(), c.width, c.height, c.caption);
        ASSERT_TRUE(band);
        // Must stop the test on a mismatch, since the loops index expected by the band's size.
        ASSERT_EQ(expected.size(), std::size_t(band->width()) * band->height() * 4);
        double total = 0;
        int worst = 0;
        for (int y = 0; y < band->height(); ++y)
            for (int x = 0; x < band->width(); ++x) {
                const auto px = band->pixel(x, y);
                const unsigned char* e = &expected[(std::size_t(y) * band->width() + x) * 4];
                for (int k = 0; k < 3; ++k) {
                    const int d = std::abs(int((&px.r)[k]) - int(e[k]));
                    total += d;
                    worst = std::max(worst, d);
                }
            }
        // An average over channels, not pixels: a band of 200 x 90 has 54000 samples, so their
        // differences must add up to less than 81000. The limit on the worst one catches a local
        // error that the average would hide.
        const double mean = total / (double(band->width()) * band->height() * 3);
        EXPECT_LT(mean, 1.5) << c.width << " x " << c.height;
        EXPECT_LE(worst, 16) << c.width << " x " << c.height;
    }
}

} // namespace
} // namespace marivolt
