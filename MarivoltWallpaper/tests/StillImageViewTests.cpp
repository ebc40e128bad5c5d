/*
 * Drives a still-image view from file to screen with pictures generated on the fly. The helpers
 * draw a red and blue test image, encode it and write it to a temporary folder; a view then loads
 * it while the tests pump the shared main executor, since the image appears only after that
 * executor has run. Colours are sampled well away from the red and blue seam, so lossy codecs and
 * scaling do not disturb the checks. Later tests cover the view's mounts, snapshots, disposal and
 * rendering, and the last one checks the playlist item built from a path.
 */
#include "MarivoltWallpaper/Players/StillImageView.hpp"

#include "Platform/core/MainExecutor.hpp"
#include "Platform/core/Task.hpp"
#include "Platform/foundation/TemporaryDirectory.hpp"
#include "Platform/graphics/ImageEncoder.hpp"
#include "Platform/ui/Layer.hpp"
#include "Platform/ui/Renderer.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>

using namespace marivolt;
using namespace marivolt::wallpaper;
namespace fs = std::filesystem;
namespace graphics = platform::graphics;
using graphics::Image;
using graphics::PixelFormat;
using graphics::Rgba8;
using platform::core::MainExecutor;

namespace {

const Rgba8 red{255, 0, 0, 255};
const Rgba8 blue{0, 0, 255, 255};

// Left half red, right half blue.
Image halves(int width, int height) {
    // The row copy below counts four bytes per pixel, so it depends on this format. Only row 0 is
    // drawn pixel by pixel: an 8000 x 4000 image takes 8000 setPixel calls and 3999 copies of
    // 32000 bytes. With an odd width the division rounds down and red gets the narrower part.
    Image image(width, height, PixelFormat::RGBA8);
    for (int x = 0; x < width; ++x) {
        image.setPixel(x, 0, x < width / 2 ? red : blue);
    }
    for (int y = 1; y < height; ++y) {
        std::memcpy(image.mutableRow(y), image.row(0), std::size_t(width) * 4);
    }
    return image;
}

void writeFile(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// A JPEG with an EXIF block (an APP1 segment right after the start marker) whose orientation tag
// says how to turn the stored pixels upright.
std::vector<std::uint8_t> withExifOrientation(const std::vector<std::uint8_t>& jpeg,
                                              std::uint16_t orientation) {
    // The value of a SHORT sits at the front of its four-byte field, so orientation 6 is written
    // as 0, 6, 0, 0. The block is 26 bytes: 8 of header, 2 of entry count, 12 for the entry and 4
    // for the link to the next IFD.
    const std::vector<std::uint8_t> tiff = {
        'M',
        'M',
        0,
        42,
        0,
        0,
        0,
        8, // big-endian header, first IFD at 8
        0,
        1, // one entry
        0x01,
        0x12,
        0,
        3,
        0,
        0,
        0,
        1, // Orientation, SHORT, count 1
        std::uint8_t(orientation >> 8),
        std::uint8_t(orientation & 0xff),
        0,
        0, // value
        0,
        0,
        0,
        0, // no next IFD
    };
    std::vector<std::uint8_t> payload = {'E', 'x', 'i', 'f', 0, 0};
    payload.insert(payload.end(), tiff.begin(), tiff.end());
    // A JPEG segment length counts its own two bytes but not the marker before it. Here the
    // payload is 6 + 26 = 32 bytes, so the field holds 34, written high byte first as 0x00 0x22.
    const std::size_t length = payload.size() + 2;
    std::vector<std::uint8_t> out(jpeg.begin(), jpeg.begin() + 2); // SOI
    out.insert(out.end(), {0xFF, 0xE1, std::uint8_t(length >> 8), std::uint8_t(length & 0xff)});
    out.insert(out.end(), payload.begin(), payload.end());
    out.insert(out.end(), jpeg.begin() + 2, jpeg.end());
    return out;
}

// Compares colour only and ignores alpha, so a test that cares about opacity has to check it
// separately. The channel differences are computed as int and cannot wrap. The tolerance absorbs
// lossy encoding, yet red and blue differ by 255 in two channels and can never pass for each
// other.
bool near(Rgba8 a, Rgba8 b, int tolerance = 40) {
    return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance &&
           std::abs(a.b - b.b) <= tolerance;
}

// Runs a task to its end from synchronous test code. The handle has a result only once the
// executor has worked through the task, hence the order. The unreadable-file test relies on an
// exception thrown in the task coming out of this call.
template <class T> T run(platform::core::Task<T> task) {
    auto handle = platform::core::spawn(MainExecutor::shared(), std::move(task));
    MainExecutor::shared().runUntilIdle();
    return handle.result();
}

// Runs the main executor until the view's picture is decoded and installed.
template <class View> View& loaded(View& view) {
    // EXPECT rather than ASSERT, because the ASSERT macros only work in functions returning void.
    // After a timeout the caller therefore carries on, which is why tests assert the image before
    // dereferencing it. A failed load also counts as loaded, so this works for unreadable files
    // too.
    EXPECT_TRUE(MainExecutor::shared().runUntil([&] { return view.isLoaded(); }, std::chrono::seconds(30)));
    return view;
}

struct StillImageFixture : ::testing::Test {
    // Google Test builds a new fixture object for each TEST_F, so every test has its own folder
    // and names such as still.png can be reused.
    platform::foundation::TemporaryDirectory folder;

    std::string png(const std::string& name, const Image& image) {
        writeFile(folder / name, graphics::encodePNG(image));
        return (folder / name).string();
    }
};

} // namespace

TEST_F(StillImageFixture, EachFormatDecodesToTheImage) {
    const Image source = halves(64, 32);
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
    } cases[] = {
        {"still.png", graphics::encodePNG(source)},
        {"still.jpg", graphics::encodeJPEG(source, 0.95)},
        {"still.heic", graphics::encodeHEIC(source, 0.95)},
        {"still.webp", graphics::encodeWebP(source, 0.95)},
    };
    for (const auto& c : cases) {
        writeFile(folder / c.name, c.bytes);
        StillImageView view((folder / c.name).string());
        loaded(view);
        ASSERT_TRUE(view.image()) << c.name;
        EXPECT_FALSE(view.hasFailed()) << c.name;
        EXPECT_EQ(view.image()->width(), 64) << c.name;
        EXPECT_EQ(view.image()->height(), 32) << c.name;
        // The seam is at column 32, so columns 8 and 56 are both 24 pixels or so away from any
        // colour bleeding the lossy formats cause there.
        EXPECT_TRUE(near(view.image()->pixel(8, 16), red)) << c.name;
        EXPECT_TRUE(near(view.image()->pixel(56, 16), blue)) << c.name;
        EXPECT_EQ(view.layer()->contents(), view.image()) << c.name << ": the layer shows the decoded image";
        EXPECT_EQ(view.layer()->contentsGravity(), platform::ui::ContentsGravity::resizeAspectFill);
        EXPECT_TRUE(view.layer()->masksToBounds());
    }
}

TEST_F(StillImageFixture, ExifRotatedJpegIsShownUpright) {
    // Stored 40 x 20, red left and blue right; orientation 6 turns it a quarter clockwise, so the
    // upright picture is 20 x 40 with red on top.
    const auto jpeg = withExifOrientation(graphics::encodeJPEG(halves(40, 20), 0.95), 6);
    writeFile(folder / "rotated.jpg", jpeg);
    StillImageView view((folder / "rotated.jpg").string());
    loaded(view);
    ASSERT_TRUE(view.image());
    EXPECT_EQ(view.image()->width(), 20);
    EXPECT_EQ(view.image()->height(), 40);
    EXPECT_TRUE(near(view.image()->pixel(10, 5), red));
    EXPECT_TRUE(near(view.image()->pixel(10, 35), blue));
}

TEST_F(StillImageFixture, LargeImageIsShownFromABoundedDecode) {
    StillImageView view(png("large.png", halves(8000, 4000)));
    loaded(view);
    ASSERT_TRUE(view.image());
    // The longer side is brought down to 6144, a factor of 0.768, and 4000 x 0.768 gives the 3072
    // checked next. The seam moves to column 3072, between the two sampled columns.
    EXPECT_EQ(view.image()->width(), 6144);
    EXPECT_EQ(view.image()->height(), 3072);
    EXPECT_TRUE(near(view.image()->pixel(100, 1500), red));
    EXPECT_TRUE(near(view.image()->pixel(6000, 1500), blue));
}

// Decoding an 8000 x 4000 picture takes a second or more: it runs off the main thread, and the main
// executor's timers keep firing meanwhile. The view is empty and not ready until the image is
// installed; a mount made meanwhile and a snapshot asked for meanwhile get the image once it is.
TEST_F(StillImageFixture, ALargePictureDoesNotBlockTheMainExecutor) {
    writeFile(folder / "large.jpg", graphics::encodeJPEG(halves(8000, 4000), 0.9));
    const std::string path = (folder / "large.jpg").string();
    auto& main = MainExecutor::shared();
    using Clock = std::chrono::steady_clock;
    std::vector<Clock::time_point> ticks;
    auto timer = platform::core::postRepeating(main, std::chrono::milliseconds(10),
                                               [&] { ticks.push_back(Clock::now()); });

    auto start = Clock::now();
    auto view = std::make_shared<StillImageView>(path);
    auto made = Clock::now() - start;
    EXPECT_LT(made, std::chrono::milliseconds(400)) << "the view is made without decoding";
    EXPECT_FALSE(view->isReadyToReveal());
    EXPECT_FALSE(view->hasFailed()) << "loading is not failing";
    EXPECT_EQ(view->layer()->contents(), nullptr) << "empty meanwhile";
    auto mount = view->makeRemoteMount();
    // Started before the image exists, so this task has to wait for the load instead of failing or
    // returning an empty picture.
    auto snapshot = platform::core::spawn(main, view->getSnapshot());

    // Only ticks from the wait itself should count.
    ticks.clear();
    ASSERT_TRUE(main.runUntil([&] { return view->isLoaded(); }, std::chrono::seconds(30)));
    auto loading = Clock::now() - start;
    timer.cancel();
    ASSERT_GE(ticks.size(), 2u) << "the timer fired while the picture decoded";
    // The first gap is measured from before the view was made, so a stall ahead of the first tick
    // counts as well.
    auto longestGap = ticks.front() - start;
    for (std::size_t i = 1; i < ticks.size(); ++i)
        longestGap = std::max(longestGap, ticks[i] - ticks[i - 1]);
    // Decoding on the main thread would leave one gap as long as the whole load; a busy machine
    // may still hold the main thread up for a while now and then.
    const auto allowed = std::max<Clock::duration>(std::chrono::milliseconds(200), loading / 3);
    EXPECT_LT(longestGap, allowed) << "decoding took " << std::chrono::duration<double>(loading).count() << " s";

    ASSERT_TRUE(view->image());
    EXPECT_EQ(view->image()->width(), 6144);
    // No gap can be longer than the load, so a load under 200 ms would pass the gap check even if
    // it blocked the main thread.
    EXPECT_GT(loading, std::chrono::milliseconds(200)) << "long enough for the timer to tell";
    EXPECT_TRUE(view->isReadyToReveal());
    EXPECT_EQ(view->layer()->contents(), view->image());
    // Checked before the executor runs again: the earlier mount must already have the image when
    // the view reports itself loaded.
    EXPECT_EQ(mount->layer()->contents(), view->image());
    // The view being loaded does not mean the waiting snapshot task has resumed, so it gets its
    // turn here.
    main.runUntilIdle();
    ASSERT_TRUE(snapshot.isDone());
    EXPECT_EQ(snapshot.result().width(), 6144);
}

TEST_F(StillImageFixture, MaximumSizeRules) {
    // A long thin strip keeps the decodes cheap while its longer side is past the default bound.
    const std::string path = png("strip.png", halves(8000, 40));
    struct Case {
        // Zero and negative values select the default of 6144. Fractions are cut off, so 1000.9
        // gives 1000, but the result never drops below 1, as 0.5 shows. A bound above the source
        // size does not enlarge it: 20000 leaves the strip at 8000.
        double maxPixelSize;
        int longerSide;
    } cases[] = {
        {6144, 6144}, {0, 6144}, {-20, 6144}, {1000, 1000}, {1000.9, 1000}, {0.5, 1}, {20000, 8000},
    };
    for (const auto& c : cases) {
        auto image = StillImageView::loadImage(path, c.maxPixelSize);
        ASSERT_TRUE(image) << c.maxPixelSize;
        EXPECT_EQ(image->width(), c.longerSide) << c.maxPixelSize;
        EXPECT_GE(image->height(), 1) << c.maxPixelSize;
        // The strip is 200 times as wide as high. At 6144 the exact height is 30.72 and the limit
        // is 30 + 1 = 31, so rounding either way passes; at 1 the height must be exactly 1.
        EXPECT_LE(image->height(), std::max(1, c.longerSide / 200 + 1)) << c.maxPixelSize << ": aspect kept";
    }
}

TEST_F(StillImageFixture, LoaderAcceptsFileUrlsAndRefusesOtherUrls) {
    // The space is deliberate: a URL cannot carry it raw, so the loader has to turn the URL back
    // into the real file name.
    const std::string path = png("a b.png", halves(8, 4));
    EXPECT_TRUE(StillImageView::loadImage(platform::foundation::URL::fileURL(path).absoluteString(), 0));
    EXPECT_TRUE(StillImageView::loadImage(path, 0));
    EXPECT_FALSE(StillImageView::loadImage("https://example.invalid/a.png", 0));
    EXPECT_FALSE(StillImageView::loadImage("relative.png", 0));
}

TEST_F(StillImageFixture, UnreadableFileGivesAFailedViewThatIsStillReady) {
    writeFile(folder / "garbage.png", {'n', 'o', 't', ' ', 'a', 'n', ' ', 'i', 'm', 'a', 'g', 'e'});
    auto full = graphics::encodePNG(halves(64, 64));
    // Half the file still starts with a valid PNG signature, so this case gets further than the
    // garbage one. A partly readable picture must count as failed, not be shown incomplete.
    writeFile(folder / "truncated.png",
              std::vector<std::uint8_t>(full.begin(), full.begin() + full.size() / 2));
    for (const char* name : {"missing.png", "garbage.png", "truncated.png"}) {
        auto view = std::make_shared<StillImageView>((folder / name).string());
        loaded(*view);
        EXPECT_FALSE(view->image()) << name;
        EXPECT_TRUE(view->hasFailed()) << name;
        EXPECT_TRUE(view->isReadyToReveal()) << name;
        EXPECT_FALSE(view->isActivelyPlaying()) << name;
        EXPECT_EQ(view->layer()->contents(), nullptr) << name;
        auto mount = view->makeRemoteMount();
        ASSERT_TRUE(mount) << name;
        EXPECT_EQ(mount->layer()->contents(), nullptr) << name << ": a mount shows nothing either";
        // All three cases, the missing file included, must report the same error code. An
        // exception of another type would pass this handler and fail the test.
        try {
            run(view->getSnapshot());
            ADD_FAILURE() << name << ": a snapshot of nothing must throw";
        } catch (const PlayableContentError& error) {
            EXPECT_EQ(error.code(), PlayableContentError::Code::fileReadCorruptFile) << name;
        }
    }
}

TEST_F(StillImageFixture, ContractAnswers) {
    auto view = std::make_shared<StillImageView>(png("still.png", halves(16, 8)));
    loaded(*view);
    EXPECT_EQ(view->kind(), MarivoltType::unsupported("marivolt.stillImage"));
    EXPECT_EQ(view->playbackProgress(), std::nullopt);
    view->play();
    EXPECT_FALSE(view->isActivelyPlaying());
    view->setHostEnvironment("locked", "Dark");
    EXPECT_EQ(view->frame().size, (graphics::Size{0, 0})) << "the player view sizes it";
    EXPECT_EQ(run(view->getSnapshot()), *view->image());
    // Goes through the base pointer to show that the lookup finds the same object without knowing
    // its concrete type.
    PlayableView* plain = view.get();
    EXPECT_EQ(asWallpaperContent(plain), view.get());
}

TEST_F(StillImageFixture, MountsAreIndependentCopiesOfTheOneImage) {
    auto view = std::make_shared<StillImageView>(png("still.png", halves(16, 8)));
    loaded(*view);
    auto a = view->makeRemoteMount();
    auto b = view->makeRemoteMount();
    ASSERT_TRUE(a && b);
    EXPECT_NE(a->layer(), b->layer());
    EXPECT_EQ(a->layer()->contents(), view->image()) << "shared, not decoded again";
    EXPECT_EQ(b->layer()->contents(), view->image());
    EXPECT_EQ(a->layer()->contentsGravity(), platform::ui::ContentsGravity::resizeAspectFill);
    EXPECT_TRUE(a->layer()->masksToBounds());

    auto host = platform::ui::Layer::make();
    host->addSublayer(a->layer());
    host->addSublayer(b->layer());
    a->layout({0, 0, 320, 200}, 2);
    EXPECT_EQ(a->layer()->frame(), (graphics::Rect{0, 0, 320, 200}));

    // Unmounting clears and detaches this one layer only. The mount object stays registered with
    // the view, so the count below remains 2 until dispose() drops it to 0.
    a->unmount();
    EXPECT_EQ(a->layer()->contents(), nullptr);
    EXPECT_EQ(a->layer()->superlayer(), nullptr);
    EXPECT_EQ(b->layer()->contents(), view->image()) << "the other mount is untouched";
    EXPECT_EQ(b->layer()->superlayer(), host);
    EXPECT_EQ(view->layer()->contents(), view->image()) << "the local layer is untouched";
    EXPECT_EQ(view->remoteMountCount(), 2u) << "unmounted mounts stay until disposal";

    // Hiding the local layer leaves the mounts showing the image.
    view->setLocallyVisible(false);
    EXPECT_TRUE(view->layer()->isHidden());
    EXPECT_FALSE(b->layer()->isHidden());
    EXPECT_EQ(b->layer()->contents(), view->image());
    view->setLocallyVisible(true);
    EXPECT_FALSE(view->layer()->isHidden());
}

TEST_F(StillImageFixture, DisposeDetachesEveryMountOnceAndKeepsTheImage) {
    auto view = std::make_shared<StillImageView>(png("still.png", halves(16, 8)));
    loaded(*view);
    auto host = platform::ui::Layer::make();
    // The test keeps its own references to both mounts, so their layers can still be inspected
    // after the view has let go of them.
    auto a = view->makeRemoteMount();
    auto b = view->makeRemoteMount();
    host->addSublayer(a->layer());
    host->addSublayer(b->layer());

    view->dispose();
    EXPECT_TRUE(view->isDisposed());
    EXPECT_EQ(view->layer()->contents(), nullptr);
    for (const auto& mount : {a, b}) {
        EXPECT_EQ(mount->layer()->contents(), nullptr);
        EXPECT_EQ(mount->layer()->superlayer(), nullptr);
    }
    EXPECT_TRUE(host->sublayers().empty());
    EXPECT_EQ(view->remoteMountCount(), 0u);
    EXPECT_EQ(view->makeRemoteMount(), nullptr);
    ASSERT_TRUE(view->image()) << "the image itself stays";
    // A snapshot is served from the kept image, not from the layer, whose contents are already
    // gone.
    EXPECT_EQ(run(view->getSnapshot()).width(), 16);

    view->dispose(); // nothing more happens
    EXPECT_TRUE(view->isDisposed());
}

TEST_F(StillImageFixture, ImageFillsTheWholeViewCroppingTheLongEdges) {
    // A 2:1 image in a square view: the height fills, the left and right quarters are cut off,
    // so the view shows the red half on its left and the blue half on its right, with no gaps.
    auto view = std::make_shared<StillImageView>(png("wide.png", halves(200, 100)));
    loaded(*view);
    view->setFrame({0, 0, 100, 100});
    // Filling needs a scale of 1, the larger of 100/200 and 100/100, so source columns 50 to 149
    // are visible. View column 1 shows source column 51, which is red, and column 98 shows 148,
    // which is blue.
    Image shown = platform::ui::Renderer::renderToImage(*view, 1).converted(PixelFormat::RGBA8);
    ASSERT_EQ(shown.width(), 100);
    ASSERT_EQ(shown.height(), 100);
    // The top and bottom rows matter most: fitting the image instead of filling would scale it to
    // 100 x 50 and leave rows 0 and 99 empty.
    for (int y : {0, 50, 99}) {
        EXPECT_TRUE(near(shown.pixel(1, y), red)) << y;
        EXPECT_TRUE(near(shown.pixel(98, y), blue)) << y;
        EXPECT_EQ(shown.pixel(0, y).a, 255) << "no gap at the edge";
    }
}

TEST(StillImageItems, ItemNamesTheFile) {
    platform::foundation::TemporaryDirectory folder;
    const fs::path a = folder / "one" / "beach.heic";
    const fs::path b = folder / "two" / "beach.heic";
    // No file is created at either path, so the item has to come from the path alone.
    const auto item = StillImageView::playlistItem(a);
    EXPECT_EQ(item.marivoltId, "still-image:beach.heic");
    EXPECT_EQ(item.title, "Still image");
    EXPECT_EQ(item.url, platform::foundation::URL::fileURL(a).absoluteString());
    EXPECT_EQ(item.thumbnailUrl, item.url);
    EXPECT_EQ(item.type, MarivoltType::unsupported("marivolt.stillImage"));
    EXPECT_EQ(item.appVersion, "local");
    EXPECT_EQ(item.checksum, std::nullopt);
    EXPECT_EQ(item.duration, std::nullopt);

    EXPECT_EQ(StillImageView::playlistItem(a), item) << "the same file gives an equal item";
    const auto other = StillImageView::playlistItem(b);
    EXPECT_NE(other, item) << "same name in another folder is another item";
    // The id uses only the file name, so it does not tell the two files apart; the URL does.
    EXPECT_EQ(other.marivoltId, item.marivoltId);
}
