// The showcase's sample image index over a temporary Application Support folder (hidden names,
// "-large" stems, letter case of extensions, subfolders, folders named like images, the release
// folders before the debug ones, one entry per stem), and its image cache: the header's pixel cap,
// corrupt files, the bounds by count and by bytes with the least recently used leaving first.

#include "MarivoltUI/Showcase/NewDiscoverImageCache.hpp"
#include "MarivoltUI/Showcase/NewDiscoverSampleImageIndex.hpp"
#include "MarivoltUI/tests/ShowcaseFixtures.hpp"

#include "Platform/core/ThreadPool.hpp"
#include "Platform/foundation/TemporaryDirectory.hpp"

#include <chrono>

using namespace marivolt;
using namespace marivolt::test;
namespace fs = std::filesystem;

namespace {

void touch(const fs::path& file) {
    writeBytes(file, {1, 2, 3});
}

} // namespace

TEST(ShowcaseImageIndex, IndexesTheFirstRegularImageOfEachStem) {
    platform::foundation::TemporaryDirectory support("showcase-index");
    const auto folders = newDiscoverSampleImageFolders(support.path());
    ASSERT_EQ(folders.size(), 4u);
    EXPECT_EQ(folders[0], support / "Marivolt/Catalog");
    EXPECT_EQ(folders[1], support / "Marivolt/Library/Thumbnails");
    EXPECT_EQ(folders[2], support / "Marivolt-debug/Catalog");
    EXPECT_EQ(folders[3], support / "Marivolt-debug/Library/Thumbnails");

    const fs::path catalog = folders[0], thumbnails = folders[1], debugCatalog = folders[2];
    for (const char* name : {"A.png", "A-large.png", "Only-large.png", "B.JPG", "C.gif", ".hidden.png",
                             "T.png", "T.jpg", "S.webp", "noextension"})
        touch(catalog / name);
    touch(catalog / "sub/deeper/D.heic");
    touch(catalog / ".cache/H.png");                // inside a hidden folder
    fs::create_directories(catalog / "Folder.png"); // a folder named like an image
    touch(thumbnails / "A.jpeg");                   // the catalogue's A comes first
    touch(thumbnails / "U.jpeg");
    touch(debugCatalog / "S.png"); // the release folders come first
    touch(debugCatalog / "V.Png");
    fs::create_symlink(catalog / "A.png", thumbnails / "Linked.png");

    const auto index = buildNewDiscoverImageIndex(folders);
    const NewDiscoverImageIndex expected{
        {"A", catalog / "A.png"},
        {"B", catalog / "B.JPG"},
        {"D", catalog / "sub/deeper/D.heic"},
        {"Linked", thumbnails / "Linked.png"},
        {"S", catalog / "S.webp"},
        {"T", catalog / "T.jpg"},
        {"U", thumbnails / "U.jpeg"},
        {"V", debugCatalog / "V.Png"},
    };
    EXPECT_EQ(index, expected);
}

TEST(ShowcaseImageIndex, MissingFoldersGiveAnEmptyIndex) {
    platform::foundation::TemporaryDirectory support("showcase-empty");
    touch(support / "Marivolt"); // a file where the folder would be
    EXPECT_TRUE(buildNewDiscoverImageIndex(newDiscoverSampleImageFolders(support.path())).empty());
}

TEST(ShowcaseImageCache, DecodesOnceAndKeepsThePictureAfterTheFileIsGone) {
    platform::foundation::TemporaryDirectory folder("showcase-cache");
    const auto file = folder / "red.png";
    writeSolidPNG(file, 40, 30, 200, 10, 10);
    auto cache = NewDiscoverImageCache::make({}, platform::core::ThreadPool::shared());
    EXPECT_EQ(cache->image(file), nullptr); // asked for, not there yet
    EXPECT_TRUE(cache->isDecoding(file));
    auto picture = loaded(*cache, file);
    ASSERT_NE(picture, nullptr);
    EXPECT_EQ(picture->width(), 40);
    EXPECT_EQ(picture->pixel(5, 5).r, 200);
    fs::remove(file);
    EXPECT_EQ(cache->image(file), picture);
    EXPECT_EQ(cache->decodeCount(), 1u);
}

TEST(ShowcaseImageCache, RefusesPicturesAboveThePixelCapFromTheHeader) {
    platform::foundation::TemporaryDirectory folder("showcase-cap");
    const auto huge = folder / "huge.png";
    writePNGHeaderOnly(huge, 20000, 20000); // 400 megapixels announced in 33 bytes
    auto cache = NewDiscoverImageCache::make({}, platform::core::ThreadPool::shared());
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(loaded(*cache, huge), nullptr);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(1));
    EXPECT_EQ(cache->count(), 0u);
    // The same bytes are not looked at again.
    EXPECT_EQ(cache->image(huge), nullptr);
    EXPECT_FALSE(cache->isDecoding(huge));
    EXPECT_EQ(cache->decodeCount(), 1u);

    // The cap counts the header's pixels: 40 x 30 is 1,200.
    const auto small = folder / "small.png";
    writeSolidPNG(small, 40, 30, 0, 0, 255);
    struct Case {
        std::int64_t cap;
        bool decoded;
    } cases[] = {{1199, false}, {1200, true}};
    for (const auto& c : cases) {
        NewDiscoverImageCache::Limits limits;
        limits.maxPixels = c.cap;
        auto capped = NewDiscoverImageCache::make(limits, platform::core::ThreadPool::shared());
        EXPECT_EQ(loaded(*capped, small) != nullptr, c.decoded) << c.cap;
    }
    EXPECT_EQ(decodeNewDiscoverImage(huge, 64'000'000), nullptr);
}

TEST(ShowcaseImageCache, CorruptFilesGiveNoPictureUntilTheyChange) {
    platform::foundation::TemporaryDirectory folder("showcase-corrupt");
    const auto file = folder / "broken.png";
    std::vector<std::uint8_t> bytes{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    bytes.resize(300, 0x5A);
    writeBytes(file, bytes);
    auto cache = NewDiscoverImageCache::make({}, platform::core::ThreadPool::shared());
    EXPECT_EQ(loaded(*cache, file), nullptr);
    EXPECT_EQ(cache->image(file), nullptr);
    EXPECT_EQ(cache->decodeCount(), 1u);
    EXPECT_EQ(loaded(*cache, folder / "missing.png"), nullptr);

    // Mended in place (another size): decoded anew.
    writeSolidPNG(file, 8, 8, 0, 255, 0);
    EXPECT_NE(loaded(*cache, file), nullptr);
}

TEST(ShowcaseImageCache, BoundedByCountAndBytesLeastRecentlyUsedFirst) {
    platform::foundation::TemporaryDirectory folder("showcase-bound");
    std::vector<fs::path> files;
    for (int i = 0; i < 4; ++i) {
        files.push_back(folder / ("p" + std::to_string(i) + ".png"));
        writeSolidPNG(files.back(), 10, 10, std::uint8_t(i * 60), 0, 0); // 400 bytes decoded
    }
    struct Case {
        const char* bound;
        NewDiscoverImageCache::Limits limits;
    } cases[] = {{"count", {2, 1 << 20, 64'000'000}}, {"bytes", {100, 800, 64'000'000}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bound);
        auto cache = NewDiscoverImageCache::make(c.limits, platform::core::ThreadPool::shared());
        ASSERT_NE(loaded(*cache, files[0]), nullptr);
        ASSERT_NE(loaded(*cache, files[1]), nullptr);
        ASSERT_NE(cache->image(files[0]), nullptr); // p0 used again: p1 is now the oldest
        ASSERT_NE(loaded(*cache, files[2]), nullptr);
        EXPECT_EQ(cache->count(), 2u);
        EXPECT_LE(cache->bytes(), 800u);
        EXPECT_NE(cache->image(files[0]), nullptr);
        EXPECT_NE(cache->image(files[2]), nullptr);
        EXPECT_EQ(cache->decodeCount(), 3u);
        // The one that left is decoded again when asked for.
        EXPECT_EQ(cache->image(files[1]), nullptr);
        ASSERT_NE(loaded(*cache, files[1]), nullptr);
        EXPECT_EQ(cache->decodeCount(), 4u);
        EXPECT_EQ(cache->count(), 2u);
    }
}

TEST(ShowcaseImageCache, AnnouncesEachNewPicture) {
    platform::foundation::TemporaryDirectory folder("showcase-announce");
    const auto file = folder / "a.png";
    writeSolidPNG(file, 4, 4, 1, 2, 3);
    auto cache = NewDiscoverImageCache::make({}, platform::core::ThreadPool::shared());
    int announced = 0;
    auto subscription = cache->objectWillChange.eraseToAnyPublisher().sink([&](const auto&) { ++announced; });
    ASSERT_NE(loaded(*cache, file), nullptr);
    EXPECT_EQ(announced, 1);
    EXPECT_EQ(loaded(*cache, folder / "none.png"), nullptr);
    EXPECT_EQ(announced, 1); // a failure changes nothing shown
}
