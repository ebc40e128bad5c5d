// The size a layout gives an image made by reference to a file: read from the file's header
// once a path, taken again by the images made later for the same unchanged file, measured anew
// once the file changes, and not read at all when the image is offered a whole size.

#include "Platform/declarative/tests/TestSupport.hpp"

#include <chrono>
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

} // namespace
} // namespace platform::declarative::test
