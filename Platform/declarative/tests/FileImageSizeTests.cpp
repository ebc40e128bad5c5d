// The size a layout gives an image made by reference to a file: read from the file's header
// once a path, taken again by the images made later for the same unchanged file, measured anew
// once the file changes, and not read at all when the image is offered a whole size.

#include "Platform/declarative/tests/TestSupport.hpp"

#include "Platform/core/MainExecutor.hpp"
#include "Platform/declarative/ImageDecoding.hpp"
#include "Platform/foundation/TemporaryDirectory.hpp"

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace platform::declarative::test {
namespace {

void writePicture(const std::filesystem::path& path, int width, int height) {
    graphics::Image image(width, height, graphics::PixelFormat::RGBA8);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            image.setPixel(x, y, {std::uint8_t(x * 5), std::uint8_t(y * 7), 90, 255});
        }
    }
    const auto bytes = graphics::encodePNG(image);
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

Rect measured(const std::shared_ptr<graphics::FileImage>& file) {
    auto view = host(AnyView(Image::referencing(file)), {200, 200});
    return view->subviews().at(0)->frame();
}

TEST(FileImageSize, ImagesOfOneFileShareItsMeasureUntilTheFileChanges) {
    const auto dir = std::filesystem::temp_directory_path() /
                     ("marivolt-file-image-size-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const auto path = dir / "picture.png";
    writePicture(path, 30, 20);

    auto first = graphics::FileImage::byReferencing(path);
    EXPECT_EQ(measured(first).size, (Size{30, 20}));
    EXPECT_TRUE(first->hasReadHeader());
    auto second = graphics::FileImage::byReferencing(path);
    EXPECT_EQ(measured(second).size, (Size{30, 20}));
    EXPECT_FALSE(second->hasReadHeader()) << "the same file's size was known";

    // Another picture at the same path (its time moved on, so a write within the file system's
    // time granularity cannot hide it) is measured anew.
    writePicture(path, 44, 12);
    std::filesystem::last_write_time(path, std::filesystem::last_write_time(path) + std::chrono::seconds(2));
    auto third = graphics::FileImage::byReferencing(path);
    EXPECT_EQ(measured(third).size, (Size{44, 12}));
    EXPECT_TRUE(third->hasReadHeader());

    // Offered a whole size, a resizable image takes it without reading anything.
    auto offered = graphics::FileImage::byReferencing(dir / "not-there.png");
    auto view = host(AnyView(Image::referencing(offered).resizable()).frame(70, 40), {200, 200});
    EXPECT_FALSE(offered->hasReadHeader());
    // A file that cannot be read measures as nothing, as before.
    EXPECT_EQ(measured(graphics::FileImage::byReferencing(dir / "not-there.png")).size, (Size{0, 0}));
    std::filesystem::remove_all(dir);
}


// A picture of smooth colour changes, opaque (a JPEG's).
graphics::Image gradient(int width, int height) {
    graphics::Image image(width, height, graphics::PixelFormat::RGBA8);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            image.setPixel(x, y, {std::uint8_t(x * 255 / width), std::uint8_t(y * 255 / height),
                                  std::uint8_t(128 + 100 * std::sin(x / 40.0) * std::cos(y / 30.0)), 255});
        }
    }
    return image;
}

double meanDifference(const graphics::Image& a, const graphics::Image& b) {
    double sum = 0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            const auto p = a.pixel(x, y), q = b.pixel(x, y);
            sum += std::abs(p.r - q.r) + std::abs(p.g - q.g) + std::abs(p.b - q.b) + std::abs(p.a - q.a);
        }
    }
    return sum / (4.0 * a.width() * a.height());
}

// A file's picture shown in a resizable frame, rendered once its decode has come back.
struct ShownFile {
    std::shared_ptr<graphics::FileImage> file;
    std::shared_ptr<HostingView> view;

    ShownFile(const std::filesystem::path& path, Size frame)
        : file(graphics::FileImage::byReferencing(path)),
          view(host(AnyView(Image::referencing(file).resizable()).frame(frame.width, frame.height), frame)) {}

    // Draws at `scale`, waits for the decodes the drawing asked for, and draws again.
    graphics::Image rendered(double scale) {
        const auto asked = detail::fileImageDecodesAsked();
        const auto pixels = detail::fileImagePixelsDecoded();
        ui::Renderer::renderToImage(*view, scale);
        if (detail::fileImageDecodesAsked() > asked) {
            EXPECT_TRUE(core::MainExecutor::shared().runUntil(
                [&] { return detail::fileImagePixelsDecoded() > pixels; }, std::chrono::seconds(10)));
            core::MainExecutor::shared().runUntilIdle();
        }
        return ui::Renderer::renderToImage(*view, scale);
    }
};

// A file shown smaller than its pixels is decoded for the pixels it covers where it is drawn,
// not whole, and looks as the whole file scaled down did; drawn to cover more pixels (a larger
// frame, a larger scale) it is decoded again for them, and drawn as before it covers no fewer.
TEST(FileImageSize, AFileShownSmallIsDecodedForThePixelsItCovers) {
    platform::foundation::TemporaryDirectory dir("marivolt-shown-decode");
    const auto path = dir / "picture.jpg";
    const auto whole = gradient(1280, 720);
    const auto bytes = graphics::encodeJPEG(whole, 0.95);
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    // The same picture as pixels in memory, which are always drawn whole and scaled.
    const auto decodedWhole = std::make_shared<const graphics::Image>(graphics::decodeImage(bytes));

    struct Case {
        const char* name;
        Size frame;
        double scale;
        std::size_t pixels; // decoded: the first JPEG eighth that covers the drawn pixels
    };
    const Case cases[] = {
        {"an eighth", {75, 42}, 2, 160 * 90},         // 150 x 84 pixels drawn
        {"a quarter", {120, 68}, 2, 320 * 180},       // 240 x 136
        {"three eighths at scale 1", {400, 225}, 1, 480 * 270},
        {"larger than the file", {700, 394}, 2, 1280 * 720}, // whole
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ShownFile shown(path, c.frame);
        const auto before = detail::fileImagePixelsDecoded();
        const auto picture = shown.rendered(c.scale);
        EXPECT_EQ(detail::fileImagePixelsDecoded() - before, c.pixels);
        const auto expected = ui::Renderer::renderToImage(
            *host(AnyView(Image(decodedWhole).resizable()).frame(c.frame.width, c.frame.height), c.frame), c.scale);
        ASSERT_EQ(picture.width(), expected.width());
        EXPECT_LE(meanDifference(picture, expected), 2.0);
    }

    // Drawn small, then at twice the scale: decoded again, with room above the new need; back at
    // the small scale, nothing more is decoded.
    ShownFile shown(path, {75, 42});
    shown.rendered(1); // 75 x 42 pixels: an eighth
    const auto asked = detail::fileImageDecodesAsked();
    const auto before = detail::fileImagePixelsDecoded();
    const auto sharp = shown.rendered(3); // 225 x 126, with room 282 x 158: a quarter
    EXPECT_EQ(detail::fileImageDecodesAsked() - asked, 1u);
    EXPECT_EQ(detail::fileImagePixelsDecoded() - before, std::size_t(320 * 180));
    const auto expected =
        ui::Renderer::renderToImage(*host(AnyView(Image(decodedWhole).resizable()).frame(75, 42), {75, 42}), 3);
    EXPECT_LE(meanDifference(sharp, expected), 2.0);
    shown.rendered(1);
    shown.rendered(3);
    EXPECT_EQ(detail::fileImageDecodesAsked() - asked, 1u);
}

// A new view of the same unchanged file at the same size (a card scrolled back in) takes the
// reduction decoded before; once the file is written again it is decoded anew, and shows the new
// picture.
TEST(FileImageSize, AReductionIsReusedOnlyWhileItsFileIsUnchanged) {
    platform::foundation::TemporaryDirectory dir("marivolt-reused-decode");
    const auto path = dir / "picture.jpg";
    auto write = [&](const graphics::Image& image) {
        const auto bytes = graphics::encodeJPEG(image, 0.95);
        std::ofstream(path, std::ios::binary | std::ios::trunc)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    };
    write(gradient(1280, 720));
    const auto first = ShownFile(path, {90, 50}).rendered(2);
    const auto reused = detail::fileImageReductionsReused();
    const auto again = ShownFile(path, {90, 50}).rendered(2);
    EXPECT_EQ(detail::fileImageReductionsReused() - reused, 1u);
    EXPECT_LE(meanDifference(first, again), 0.0);
    ShownFile(path, {100, 56}).rendered(2); // another size: decoded for it
    EXPECT_EQ(detail::fileImageReductionsReused() - reused, 1u);

    // Another picture at the same path (its time moved on, so a write within the file system's
    // time granularity cannot hide it).
    graphics::Image white(1280, 720, graphics::PixelFormat::RGBA8);
    for (int y = 0; y < 720; ++y) {
        for (int x = 0; x < 1280; ++x) {
            white.setPixel(x, y, {255, 255, 255, 255});
        }
    }
    write(white);
    std::filesystem::last_write_time(path, std::filesystem::last_write_time(path) + std::chrono::seconds(2));
    const auto changed = ShownFile(path, {90, 50}).rendered(2);
    EXPECT_EQ(detail::fileImageReductionsReused() - reused, 1u);
    const auto centre = changed.pixel(changed.width() / 2, changed.height() / 2);
    EXPECT_GE(centre.r, 250);
    EXPECT_GE(centre.g, 250);
}

// A file no larger than its view is decoded whole, and a new view of it (a card scrolled back in,
// with an image of its own) takes those pixels as it takes a kept reduction.
TEST(FileImageSize, AFileNoLargerThanItsViewIsDecodedOnceForItsViews) {
    platform::foundation::TemporaryDirectory dir("marivolt-small-decode");
    const auto path = dir / "small.png";
    writePicture(path, 60, 34);
    const auto pixels = detail::fileImagePixelsDecoded();
    const auto first = ShownFile(path, {90, 50}).rendered(1);
    EXPECT_EQ(detail::fileImagePixelsDecoded() - pixels, std::size_t(60 * 34)) << "decoded whole";
    const auto reused = detail::fileImageReductionsReused();
    const auto again = ShownFile(path, {90, 50}).rendered(1);
    EXPECT_EQ(detail::fileImageReductionsReused() - reused, 1u);
    EXPECT_LE(meanDifference(first, again), 0.0);
}

// What the kept reductions may take is the pixels only they keep: those a view still draws cost
// nothing more and do not push out the cards scrolled away. Reductions of 4 MiB each (a
// 2048-pixel JPEG shown 1024 pixels wide), `slots` of them filling the budget.
TEST(FileImageSize, KeptReductionsArePushedOutOnlyByPixelsNoViewDraws) {
    platform::foundation::TemporaryDirectory dir("marivolt-kept-reductions");
    const auto bytes = graphics::encodeJPEG(gradient(2048, 2048), 0.9);
    const std::size_t slots = detail::fileImageReductionBudget() / (4u << 20);
    ASSERT_GE(slots, 4u);
    auto pathOf = [&](const std::string& name) { return dir / (name + ".jpg"); };
    auto write = [&](const std::string& name) {
        std::ofstream(pathOf(name), std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        return name;
    };
    // Shown, drawn once its pixels are there, and whether they were the kept ones.
    auto reusedWhenShown = [&](const std::string& name, std::vector<ShownFile>* stays = nullptr) {
        const auto reused = detail::fileImageReductionsReused();
        ShownFile shown(pathOf(name), {512, 512});
        shown.rendered(2);
        const bool wasKept = detail::fileImageReductionsReused() > reused;
        if (stays) {
            stays->push_back(std::move(shown));
        }
        return wasKept;
    };
    const std::vector<std::string> gone = {write("gone-1"), write("gone-2")};
    std::vector<std::string> drawn;
    for (std::size_t i = 1; i < slots; ++i) {
        drawn.push_back(write("drawn-" + std::to_string(i)));
    }
    write("new-1");
    write("new-2");

    // Two cards scrolled away (two slots kept for them alone), then all but one slot's worth on
    // screen: more than the budget kept in all.
    for (const auto& name : gone) {
        EXPECT_FALSE(reusedWhenShown(name)) << name;
    }
    std::vector<ShownFile> onScreen;
    for (const auto& name : drawn) {
        EXPECT_FALSE(reusedWhenShown(name, &onScreen)) << name;
    }
    // The first card scrolled away comes back: its pixels were kept, the drawn ones not counted.
    EXPECT_TRUE(reusedWhenShown("gone-1"));

    // Every card gone (one slot more than the budget kept for them alone): two more decoded push
    // out the least recently used down to the budget, and the most recent stay.
    onScreen.clear();
    EXPECT_FALSE(reusedWhenShown("new-1"));
    EXPECT_FALSE(reusedWhenShown("new-2"));
    EXPECT_FALSE(reusedWhenShown("gone-2")) << "pushed out first";
    EXPECT_TRUE(reusedWhenShown(drawn.back()));
    EXPECT_TRUE(reusedWhenShown("gone-1"));
}

// A file that does not decode is read once: new views of it (cards scrolling in again, another
// card of the same file at another size, a picture drawn without interpolation) draw nothing
// without trying again, until the file is written again; then it is decoded and shown.
TEST(FileImageSize, AFileThatFailedToDecodeIsTriedAgainOnlyOnceItChanges) {
    platform::foundation::TemporaryDirectory dir("marivolt-failed-decode");
    const auto path = dir / "broken.jpg";
    const std::string junk = "\xFF\xD8 this is not a picture, only its first two bytes are";
    std::ofstream(path, std::ios::binary).write(junk.data(), std::streamsize(junk.size()));

    // Drawn, and drawn again once every decode it asked for has ended.
    auto shownOnce = [&](Size frame, Interpolation interpolation) {
        auto file = graphics::FileImage::byReferencing(path);
        auto view = host(AnyView(Image::referencing(file).resizable().interpolation(interpolation))
                             .frame(frame.width, frame.height),
                         frame);
        ui::Renderer::renderToImage(*view, 2);
        EXPECT_TRUE(core::MainExecutor::shared().runUntil(
            [] { return detail::fileImageDecodesEnded() >= detail::fileImageDecodesAsked(); },
            std::chrono::seconds(10)));
        core::MainExecutor::shared().runUntilIdle();
        return ui::Renderer::renderToImage(*view, 2);
    };
    auto blank = [](const graphics::Image& picture) {
        return picture.pixel(picture.width() / 2, picture.height() / 2).a == 0;
    };

    const auto skipped = detail::fileImageFailuresSkipped();
    EXPECT_TRUE(blank(shownOnce({90, 50}, Interpolation::medium)));
    EXPECT_EQ(detail::fileImageFailuresSkipped() - skipped, 0u) << "the first view tries";
    struct Case {
        const char* name;
        Size frame;
        Interpolation interpolation;
    };
    const Case again[] = {
        {"the same size", {90, 50}, Interpolation::medium},
        {"another size", {300, 170}, Interpolation::medium},
        {"decoded whole", {90, 50}, Interpolation::none},
    };
    std::size_t expected = 0;
    for (const Case& c : again) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(blank(shownOnce(c.frame, c.interpolation)));
        EXPECT_EQ(detail::fileImageFailuresSkipped() - skipped, ++expected);
    }

    // A picture written at the same path (its time moved on, so a write within the file system's
    // time granularity cannot hide it) is decoded and drawn.
    const auto bytes = graphics::encodeJPEG(gradient(640, 360), 0.9);
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    std::filesystem::last_write_time(path, std::filesystem::last_write_time(path) + std::chrono::seconds(2));
    const auto pixels = detail::fileImagePixelsDecoded();
    EXPECT_FALSE(blank(shownOnce({90, 50}, Interpolation::medium)));
    EXPECT_GT(detail::fileImagePixelsDecoded(), pixels);
    EXPECT_EQ(detail::fileImageFailuresSkipped() - skipped, expected);
}
} // namespace
} // namespace platform::declarative::test
