/*
 * Checks that storing a display's still leaves one readable JPEG under its final name and posts
 * one notification, while a failed store changes no earlier still and posts nothing. The fixture
 * redirects the application's paths into a temporary directory and counts posts through an
 * observer on its own bus. Tests store flat-colour images, then look at the folder, the file's
 * content and the post count. A finished store does not mean its notification has arrived, so
 * counts are read only after a settling wait.
 */
#include "MarivoltWallpaper/ExtensionBridge/WallpaperStills.hpp"

#include "Platform/foundation/DarwinNotificationCenter.hpp"
#include "Platform/foundation/NotificationBus.hpp"
#include "Platform/foundation/Paths.hpp"
#include "Platform/foundation/TemporaryDirectory.hpp"
#include "Platform/graphics/ImageDecoder.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <thread>

using namespace marivolt::wallpaper;
namespace fs = std::filesystem;
namespace foundation = platform::foundation;
namespace graphics = platform::graphics;
using graphics::Image;
using graphics::PixelFormat;
using graphics::Rgba8;

namespace {

// One flat colour lets the centre pixel stand for the whole picture, whatever its size.
Image filled(int width, int height, Rgba8 colour) {
    Image image(width, height, PixelFormat::RGBA8);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            image.setPixel(x, y, colour);
        }
    }
    return image;
}

// Directory iteration has no set order, so the names are sorted to compare with a literal list.
// Subfolders are listed too, and a missing folder throws.
std::vector<std::string> namesIn(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

// Binary mode keeps the bytes exact for comparison; a file that cannot be opened reads as an empty
// string.
std::string readAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// What Pillow (Debian's python3) reads from a file: "<format> <width> <height> <r> <g> <b>" of the
// centre pixel, or empty when it cannot read the file at all.
std::string readWithPillow(const fs::path& path) {
    // Opening an image in Pillow reads little more than its header; load() forces the full decode,
    // so a truncated file fails here and prints nothing to standard output.
    const std::string command = "/usr/bin/python3 -c \"import sys; from PIL import Image; "
                                "im = Image.open(sys.argv[1]); im.load(); "
                                "p = im.convert('RGB').getpixel((im.width // 2, im.height // 2)); "
                                "print(im.format, im.width, im.height, *p)\" '" +
                                path.string() + "' 2>/dev/null";
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) {
        return {};
    }
    char buffer[256] = {};
    std::string out;
    while (std::fgets(buffer, sizeof buffer, pipe)) {
        out += buffer;
    }
    ::pclose(pipe);
    // Python's print ends the line with a newline, dropped so that callers see only the fields.
    if (!out.empty() && out.back() == '\n') {
        out.pop_back();
    }
    return out;
}

class WallpaperStillsTest : public ::testing::Test {
protected:
    // Declaration order matters: the override and the bus need the directory's path, and the
    // centre needs the bus. Members are destroyed in reverse, so the token goes before the counter
    // its observer increments.
    foundation::TemporaryDirectory temp{"stills"};
    foundation::Paths::ScopedOverride paths{temp.path()};
    std::shared_ptr<foundation::NotificationBus> bus =
        std::make_shared<foundation::NotificationBus>(temp.path() / "bus");
    foundation::DarwinNotificationCenter center{bus};
    // Atomic because the observer increments it on the bus's thread while the test thread reads
    // it.
    std::atomic<int> posts{0};
    foundation::NotificationObserverToken token = center.addObserver(
        WallpaperStills::stillsChangedNotification, nullptr, [this](const std::string&) { ++posts; });

    fs::path folder() const { return *WallpaperStills::directory(); }

    bool store(const Image& image, std::uint32_t display) {
        auto handle = WallpaperStills::store(image, display, center);
        EXPECT_TRUE(handle.wait(std::chrono::seconds(20)));
        return handle.result();
    }

    // Posts arrive on the bus's thread: wait for `count`, then a little longer for any extra.
    int settledPosts(int count) {
        // Polls for at least 2 seconds (400 times 5 ms) before giving up. The count runs from the
        // start of the test, and the real value is returned, so a duplicate post shows as a larger
        // number.
        for (int i = 0; i < 400 && posts.load() < count; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        return posts.load();
    }
};

TEST_F(WallpaperStillsTest, NamesAndFolderFollowTheGroupContainer) {
    EXPECT_EQ(folder(), foundation::Paths::groupContainer("H8MW3TRV5N.group.com.pelwarn.Marivolt") /
                            "Library" / "Caches" / "WallpaperStills");
    EXPECT_EQ(WallpaperStills::urlForDisplayID(1)->filename(), "display-1.jpg");
    // The largest 32-bit id; formatted as a signed number it would come out as -1.
    EXPECT_EQ(WallpaperStills::urlForDisplayID(4294967295u)->filename(), "display-4294967295.jpg");
    EXPECT_EQ(WallpaperStills::fileName(0), "display-0.jpg");
}

TEST_F(WallpaperStillsTest, FirstStoreCreatesTheFolderWritesAJpegAndAnnounces) {
    // Shows that the path override alone makes no folder, so the one found later comes from the
    // store.
    ASSERT_FALSE(fs::exists(folder()));
    ASSERT_TRUE(store(filled(64, 36, {255, 0, 0, 255}), 4294967295u));

    EXPECT_EQ(namesIn(folder()), std::vector<std::string>{"display-4294967295.jpg"});
    const fs::path still = folder() / "display-4294967295.jpg";
    auto decoded = graphics::decodeImage(graphics::ImageSource::fromFile(still.string()));
    EXPECT_EQ(decoded.width(), 64);
    EXPECT_EQ(decoded.height(), 36);
    // The 12 characters end at the first digit of red, so 254 passes as well as 255 after lossy
    // coding. An unreadable file gives an empty string and fails.
    EXPECT_EQ(readWithPillow(still).substr(0, 12), "JPEG 64 36 2");
    EXPECT_EQ(settledPosts(1), 1);
}

TEST_F(WallpaperStillsTest, TwoQuickStoresLeaveOneWholeJpegAndTwoNotifications) {
    const Image red = filled(320, 180, {255, 0, 0, 255});
    const Image blue = filled(320, 180, {0, 0, 255, 255});
    auto first = WallpaperStills::store(red, 7, center);
    // Started without waiting for the first, so both may be working towards the same file name at
    // once.
    auto second = WallpaperStills::store(blue, 7, center);
    ASSERT_TRUE(first.wait(std::chrono::seconds(20)));
    ASSERT_TRUE(second.wait(std::chrono::seconds(20)));
    EXPECT_TRUE(first.result());
    EXPECT_TRUE(second.result());

    // No temporary file is left, and none of them was ever a "display-" name.
    EXPECT_EQ(namesIn(folder()), std::vector<std::string>{"display-7.jpg"});
    const std::string read = readWithPillow(folder() / "display-7.jpg");
    EXPECT_TRUE(read.rfind("JPEG 320 180 ", 0) == 0) << read;
    // Whichever came last, the centre is one of the two colours, whole.
    const bool isRed =
        read.find(" 254 0 0") != std::string::npos || read.find(" 255 0 0") != std::string::npos;
    // Blue read back as "JPEG 320 180 0 0 254" matches here; a blend of the two colours matches
    // neither test.
    const bool isBlue =
        read.find(" 0 0 254") != std::string::npos || read.find(" 0 0 255") != std::string::npos;
    EXPECT_TRUE(isRed || isBlue) << read;
    EXPECT_EQ(settledPosts(2), 2);
}

TEST_F(WallpaperStillsTest, FailedStoresKeepThePreviousStillAndPostNothing) {
    ASSERT_TRUE(store(filled(32, 32, {0, 255, 0, 255}), 1));
    // The good store's post must be in before the failures start, or it could not be told from a
    // wrong one later.
    ASSERT_EQ(settledPosts(1), 1);
    const std::string before = readAll(folder() / "display-1.jpg");

    // An image the encoder refuses.
    EXPECT_FALSE(store(Image(), 1));
    // A replacement that fails: another display's still name is taken by a folder with something in it.
    fs::create_directories(folder() / "display-2.jpg" / "inside");
    EXPECT_FALSE(store(filled(32, 32, {0, 0, 255, 255}), 2));

    EXPECT_EQ(readAll(folder() / "display-1.jpg"), before);
    // The second name is the blocking folder itself; a leftover temporary file from either failure
    // would appear as an extra entry.
    EXPECT_EQ(namesIn(folder()), (std::vector<std::string>{"display-1.jpg", "display-2.jpg"}));
    EXPECT_TRUE(fs::is_directory(folder() / "display-2.jpg"));
    EXPECT_EQ(settledPosts(1), 1);
}

TEST_F(WallpaperStillsTest, AFolderThatCannotBeMadeWritesNothing) {
    fs::create_directories(folder().parent_path());
    // A file stream creates no folders, hence the parent made above. The unnamed stream closes at
    // the end of this statement, so the blocking file is complete before the store runs.
    std::ofstream(folder()) << "not a folder";
    EXPECT_FALSE(store(filled(8, 8, {255, 255, 255, 255}), 3));
    EXPECT_TRUE(fs::is_regular_file(folder()));
    EXPECT_EQ(settledPosts(0), 0);
}

} // namespace
