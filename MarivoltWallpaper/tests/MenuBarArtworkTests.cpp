/*
 * Checks how MenuBarArtwork loads, keeps and drops pictures. The fixture hands it a loader that
 * logs a line before passing the work to the real one, so a test tells a kept result from a fresh
 * decode by counting log lines. Requests are coroutine tasks, and await() runs each to its end
 * before the next begins, which makes the counts exact. Direct calls to the static loadThumbnail()
 * go round the log.
 */
#include "AgentUiSupport.hpp"
#include "MarivoltWallpaper/MenuBar/MenuBarArtwork.hpp"
#include "Platform/core/MainExecutor.hpp"
#include "Platform/foundation/TemporaryDirectory.hpp"
#include "Platform/graphics/ImageEncoder.hpp"
#include "Platform/graphics/ImageSource.hpp"

#include <atomic>
#include <fstream>
#include <mutex>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace marivolt::wallpaper::testing {
namespace {

namespace graphics = platform::graphics;
using Path = std::filesystem::path;

// Red is the same all over while green and blue rise across and down. The ramps stop just short of
// full: at width 400 the last column gives 399 * 255 / 400 = 254.
graphics::Image picture(int width, int height, std::uint8_t red) {
    graphics::Image image(width, height, graphics::PixelFormat::RGBA8);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, {red, std::uint8_t(x * 255 / width), std::uint8_t(y * 255 / height), 255});
    return image;
}

void write(const Path& file, const std::vector<std::uint8_t>& bytes) {
    // The stream is a temporary, so it is flushed and closed at the end of this statement and the
    // file can be read as soon as write() returns.
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// The loader captures this fixture, and artwork is declared last so that it is destroyed before
// the folder, mutex and log the loader uses.
class MenuBarArtworkTest : public ::testing::Test {
protected:
    MenuBarArtworkTest() {
        agentTestApplication();
        artwork = MenuBarArtwork::make([this](const Path& file, int maxPixels) {
            std::lock_guard lock(mutex);
            // Logged before the decode, so a file that fails to decode counts as well. The lock is
            // held through the decode, which also keeps decodes from overlapping.
            decoded.push_back(file.filename().string() + "@" + std::to_string(maxPixels));
            return MenuBarArtwork::loadThumbnail(file, maxPixels);
        });
        write(folder.path() / "a.jpg", graphics::encodeJPEG(picture(400, 200, 200)));
        write(folder.path() / "b.png", graphics::encodePNG(picture(300, 300, 30)));
        write(folder.path() / "c.jpg", graphics::encodeJPEG(picture(64, 64, 90)));
        // The sibling differs from c.jpg in size and shape, so the width of a result shows which
        // of the two was read.
        write(folder.path() / "c-large.heic", graphics::encodeHEIC(picture(256, 128, 90)));
        std::ofstream(folder.path() / "notes.txt") << "not a picture";
    }
    template <class T> T await(platform::core::Task<T> task) {
        auto handle = platform::core::spawnOnMain(std::move(task));
        // EXPECT rather than ASSERT, because ASSERT can only be used in functions that return
        // void.
        EXPECT_TRUE(handle.wait(std::chrono::seconds(20)));
        return handle.result();
    }
    std::vector<std::string> decodes() {
        // Returns a copy taken under the lock, since the loader may append from another thread.
        std::lock_guard lock(mutex);
        return decoded;
    }

    platform::foundation::TemporaryDirectory folder{"menu-bar-artwork"};
    std::mutex mutex;
    std::vector<std::string> decoded;
    std::shared_ptr<MenuBarArtwork> artwork;
};

TEST_F(MenuBarArtworkTest, ThumbnailsAreDecodedOnceWhileThePanelIsOpen) {
    const auto a = folder.path() / "a.jpg";
    auto first = await(artwork->thumbnail(a, 100));
    ASSERT_TRUE(first);
    // The limit applies to the longer side and the shape is kept: 400 x 200 at 100 becomes 100 x
    // 50.
    EXPECT_EQ(first->width(), 100);
    EXPECT_EQ(first->height(), 50);
    await(artwork->thumbnail(a, 100));
    EXPECT_EQ(decodes().size(), 2u) << "closed: every request decodes";
    EXPECT_FALSE(artwork->cachedThumbnail(a, 100));

    artwork->setRetainsThumbnails(true);
    auto png = await(artwork->thumbnail(folder.path() / "b.png", 900));
    ASSERT_TRUE(png);
    EXPECT_EQ(png->width(), 300) << "never enlarged";
    await(artwork->thumbnail(folder.path() / "b.png", 900));
    await(artwork->thumbnail(a, 100));
    await(artwork->thumbnail(a, 100));
    // Two decodes from the closed phase, one for b.png and one for a.jpg; the repeats add nothing.
    EXPECT_EQ(decodes().size(), 4u);
    EXPECT_EQ(artwork->cachedThumbnail(a, 100), await(artwork->thumbnail(a, 100)));

    artwork->setRetainsThumbnails(false);
    EXPECT_EQ(artwork->cachedThumbnailCount(), 0u);
    // Bad input gives an empty result, not an exception, both for a file that is no picture and
    // for one that does not exist.
    EXPECT_FALSE(await(artwork->thumbnail(folder.path() / "notes.txt", 100)));
    EXPECT_FALSE(await(artwork->atmosphere(folder.path() / "notes.txt")));
    EXPECT_FALSE(await(artwork->thumbnail(folder.path() / "missing.jpg", 100)));
}

TEST_F(MenuBarArtworkTest, TheLargeSiblingIsReadUnderTheKeyOfTheFileAskedFor) {
    artwork->setRetainsThumbnails(true);
    const auto c = folder.path() / "c.jpg";
    auto image = await(artwork->thumbnail(c, 200));
    ASSERT_TRUE(image);
    EXPECT_EQ(image->width(), 200) << "from the 256-pixel sibling, not the 64-pixel file";
    // Exactly one entry: the small file is not decoded first and then replaced.
    EXPECT_EQ(decodes(), std::vector<std::string>{"c-large.heic@200"});
    EXPECT_EQ(MenuBarArtwork::cacheKey(c, 200), "200|" + c.string());
    EXPECT_TRUE(artwork->cachedThumbnail(c, 200));
    // Asking by the sibling's own path finds nothing, since the entry is filed under c.jpg.
    EXPECT_FALSE(artwork->cachedThumbnail(folder.path() / "c-large.heic", 200));
    // A HEIC without a sibling is read itself.
    EXPECT_EQ(MenuBarArtwork::largeVariant(folder.path() / "c-large.heic"), folder.path() / "c-large.heic");
}

TEST_F(MenuBarArtworkTest, TheSeventeenthAtmosphereEvictsTheLeastRecentlyUsed) {
    std::vector<Path> files;
    for (int n = 0; n < 17; ++n) {
        files.push_back(folder.path() / ("t" + std::to_string(n) + ".png"));
        // The largest shade is 16 * 15 = 240, which still fits in a byte.
        write(files.back(), graphics::encodePNG(picture(16, 16, std::uint8_t(n * 15))));
    }
    for (int n = 0; n < 16; ++n) {
        auto atmosphere = await(artwork->atmosphere(files[std::size_t(n)]));
        ASSERT_TRUE(atmosphere);
        EXPECT_EQ(atmosphere->dark->width(), 32);
        EXPECT_EQ(atmosphere->light->height(), 32);
        EXPECT_EQ(atmosphere->canvas.alpha, 1);
    }
    // Atmospheres go through the same loader as thumbnails, at 128 pixels, so they show up in the
    // log too.
    EXPECT_EQ(decodes().front(), "t0.png@128");
    await(artwork->atmosphere(files[0])); // t0 is now the most recent, without decoding
    EXPECT_EQ(decodes().size(), 16u);
    await(artwork->atmosphere(files[16]));
    EXPECT_TRUE(artwork->hasAtmosphere(files[0]));
    // With t0 used again, t1 is the oldest. After t16 the order is t2 to t15, t0, t16, which is
    // again 16 entries.
    EXPECT_FALSE(artwork->hasAtmosphere(files[1]));
    EXPECT_EQ(artwork->atmosphereRecency().size(), 16u);
    EXPECT_EQ(artwork->atmosphereRecency().back(), files[16]);
}

TEST_F(MenuBarArtworkTest, AHeifAboveFiftyMegapixelsGivesNone) {
    // A small HEIC whose header claims 10000 x 6000 pixels.
    auto bytes = graphics::encodeHEIC(picture(64, 64, 10));
    const std::string box = "ispe";
    auto at = std::search(bytes.begin(), bytes.end(), box.begin(), box.end());
    ASSERT_NE(at, bytes.end());
    // Writes a 32-bit number with the highest byte first, as HEIF boxes store it: 10000 is 0x2710
    // and becomes 00 00 27 10.
    auto put = [](std::vector<std::uint8_t>::iterator p, std::uint32_t v) {
        for (int i = 0; i < 4; ++i)
            p[i] = std::uint8_t(v >> (24 - 8 * i));
    };
    // Counted from the box name: four bytes of name, four of version and flags, then the width at
    // 8 and the height at 12.
    put(at + 8, 10000);
    put(at + 12, 6000);
    const auto file = folder.path() / "huge.heic";
    write(file, bytes);
    auto properties = graphics::ImageSource::fromFile(file.string()).properties();
    ASSERT_TRUE(properties);
    // The header is still readable and reports the patched size, so the refusal below comes from
    // the size and not from a file that cannot be opened.
    EXPECT_EQ(std::uint64_t(properties->pixelWidth) * std::uint64_t(properties->pixelHeight), 60'000'000u);
    EXPECT_FALSE(MenuBarArtwork::loadThumbnail(file, 900));

    // In a child, so that the peak is this call's alone: a whole decode would need 240 MB.
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        struct rusage before {
        }, after{};
        ::getrusage(RUSAGE_SELF, &before);
        auto image = MenuBarArtwork::loadThumbnail(file, 900);
        ::getrusage(RUSAGE_SELF, &after);
        // The peak never falls within a process, so a real difference is zero or more and -1 can
        // only mean that an image came back.
        long grown = image ? -1 : after.ru_maxrss - before.ru_maxrss; // kilobytes
        (void)!::write(fds[1], &grown, sizeof grown);
        ::_exit(0);
    }
    ::close(fds[1]);
    // Stays -2 if nothing arrives. The parent has closed its own write end, so a child that dies
    // early ends the read instead of blocking it.
    long grown = -2;
    ASSERT_EQ(::read(fds[0], &grown, sizeof grown), ssize_t(sizeof grown));
    ::close(fds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    // Rejects the -1 of a returned image. The bound below is 20 MB, far under the 60 million
    // pixels * 4 bytes of a full decode.
    EXPECT_GE(grown, 0);
    EXPECT_LT(grown, 20 * 1024) << "peak grew by " << grown << " KB";
}

} // namespace
} // namespace marivolt::wallpaper::testing
