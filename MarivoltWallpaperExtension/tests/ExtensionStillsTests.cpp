// Reading the agent's stills, the surfaces and the settings thumbnail made from them, the
// fallback gradient, and the stills-changed hop to the main thread.

#include "MarivoltWallpaperExtension/HostedWallpaper.hpp"
#include "MarivoltWallpaperExtension/tests/ExtensionTestSupport.hpp"
#include "Platform/graphics/SharedSurface.hpp"

#include <cstdio>
#include <set>
#include <thread>

namespace marivolt::extension::testing {
namespace {

namespace fs = std::filesystem;

// Each colour has one channel at 200 or more and the other two at 40 or less, so the tolerances of
// 8 and 12 below absorb JPEG loss without letting one colour pass for another.
const graphics::Rgba8 red{220, 20, 20, 255}, green{20, 200, 40, 255}, blue{20, 30, 220, 255};

// Pillow's reading of a PNG: "W H MODE" and the RGB of each asked pixel, one per line.
std::vector<std::string> readWithPillow(const fs::path& png, const std::vector<std::pair<int, int>>& points) {
    std::string script = "from PIL import Image\nim = Image.open('" + png.string() +
                         "')\nprint(im.size[0], im.size[1], im.mode)\nrgb = im.convert('RGB')\n";
    for (auto [x, y] : points) {
        script += "print(*rgb.getpixel((" + std::to_string(x) + ", " + std::to_string(y) + ")))\n";
    }
    // The script sits beside the PNG and is removed again after the run, so it does not stay in
    // the folder the tests list.
    auto scriptFile = png.parent_path() / "read.py";
    // The unnamed stream is flushed and closed at the end of this statement, so Python finds the
    // whole script when it starts on the next lines.
    std::ofstream(scriptFile) << script;
    std::vector<std::string> lines;
    // Only standard output is read. If Python or Pillow fails, fewer lines come back, and the
    // caller notices by counting them.
    FILE* pipe = ::popen(("/usr/bin/python3 " + scriptFile.string()).c_str(), "r");
    if (!pipe) {
        return lines;
    }
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, pipe)) {
        std::string line(buffer);
        if (!line.empty() && line.back() == '\n') {
            line.pop_back();
        }
        lines.push_back(line);
    }
    ::pclose(pipe);
    fs::remove(scriptFile);
    return lines;
}

// Text that does not hold three integers counts as no match, so an error line from the script
// fails the check instead of passing as black.
bool near(const std::string& pixel, graphics::Rgba8 expected, int tolerance) {
    int r = 0, g = 0, b = 0;
    if (std::sscanf(pixel.c_str(), "%d %d %d", &r, &g, &b) != 3) {
        return false;
    }
    return std::abs(r - expected.r) <= tolerance && std::abs(g - expected.g) <= tolerance &&
           std::abs(b - expected.b) <= tolerance;
}

// Lists names rather than times or contents. The caches folder must exist, since
// directory_iterator throws otherwise; the caller makes a thumbnail first.
std::set<std::string> thumbnailFiles() {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(extensionCachesFolder())) {
        auto name = entry.path().filename().string();
        if (name.starts_with(thumbnailPrefix)) {
            names.insert(name);
        }
    }
    return names;
}

// Backdates the file, so a test of newest or oldest does not depend on how finely the file system
// records times or on how fast the test runs.
void setAge(const fs::path& path, int secondsAgo) {
    fs::last_write_time(path, fs::file_time_type::clock::now() - std::chrono::seconds(secondsAgo));
}

class ExtensionStillsTest : public ExtensionFixture {};

// 4294967295 is the largest 32-bit unsigned number; formatted as a signed one it would read -1.
// The last check asks for a display without a file while the stills folder does exist.
TEST_F(ExtensionStillsTest, LargestDisplayNumberReadsItsUnsignedFileName) {
    EXPECT_EQ(stillFileName(4294967295u), "display-4294967295.jpg");
    EXPECT_EQ(stillFileName(7), "display-7.jpg");
    writeStill(4294967295u, filled(32, 18, green));
    auto still = loadStill(4294967295u);
    ASSERT_TRUE(still);
    EXPECT_EQ(still->width(), 32);
    EXPECT_FALSE(loadStill(1));
}

TEST_F(ExtensionStillsTest, NewestDisplayStillWinsAndOtherFilesAreIgnored) {
    EXPECT_FALSE(newestStill()); // no folder yet
    setAge(writeStill(1, filled(16, 16, red)), 300);
    setAge(writeStill(2, filled(16, 16, green)), 100);
    // A copy of the red still with the latest time but a name that is not a display still. If the
    // name were not checked, this file would win and the pixel below would be red.
    auto other = *stillsFolder() / "other-3.jpg";
    fs::copy_file(*stillsFolder() / stillFileName(1), other);
    setAge(other, 0);

    auto newest = newestStill();
    ASSERT_TRUE(newest);
    auto pixel = newest->pixel(8, 8);
    EXPECT_NEAR(pixel.g, green.g, 8);
    EXPECT_NEAR(pixel.r, green.r, 8);
}

// Without a still the thumbnail has a fixed name and is reused. Once a still exists, each call
// makes a file under a new UUID name, and older ones are removed so that two at most remain.
TEST_F(ExtensionStillsTest, FixedThumbnailIsMadeOnceThenUUIDThumbnailsKeepAtMostTwo) {
    auto first = makeSettingsThumbnail();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->filename(), fixedThumbnailName);
    // Pushes the time 1000 seconds back, so a second drawing would show up as a changed time even
    // if it happened within the same clock tick.
    setAge(*first, 1000);
    auto written = fs::last_write_time(*first);
    auto again = makeSettingsThumbnail();
    ASSERT_TRUE(again);
    EXPECT_EQ(*again, *first);
    EXPECT_EQ(fs::last_write_time(*first), written) << "the fixed thumbnail is reused, not drawn again";

    writeStill(5, filled(64, 36, blue));
    std::set<std::string> made;
    for (int i = 0; i < 3; ++i) {
        auto thumbnail = makeSettingsThumbnail();
        ASSERT_TRUE(thumbnail);
        auto name = thumbnail->filename().string();
        EXPECT_TRUE(name.starts_with("marivolt-thumbnail-") && name.ends_with(".png")) << name;
        // 19 is the length of "marivolt-thumbnail-" and 4 that of ".png"; what is left between
        // them is the UUID.
        auto uuid = name.substr(19, name.size() - 19 - 4);
        EXPECT_TRUE(foundation::UUID::fromString(uuid)) << uuid;
        // Comparing the UUID with its own upper-case form proves that it holds no lower-case hex
        // digits.
        EXPECT_EQ(uuid, [&] {
            std::string upper = uuid;
            for (auto& c : upper) {
                c = char(std::toupper(static_cast<unsigned char>(c)));
            }
            return upper;
        }());
        EXPECT_TRUE(made.insert(name).second);
        setAge(*thumbnail, 100 - i * 10); // each newer than the one before
        // Checked after each call, not just at the end: the limit must hold throughout, and the
        // file just returned must be among those kept.
        auto files = thumbnailFiles();
        EXPECT_LE(files.size(), 2u);
        EXPECT_TRUE(files.count(name));
    }
}

// A 1000 pixel wide square needs 1000 x 9 / 16 = 562.5 rows, which leaves 218.75 to cut at the top
// and at the bottom. The corner samples fail if the crop is off centre or the picture is squeezed
// to fit.
TEST_F(ExtensionStillsTest, ThumbnailFillsWithTheStillsMiddleReadByPillow) {
    struct Case {
        const char* what;
        graphics::Image still;
    };
    // 1000 x 1000 to 16:9 keeps rows 219 ... 781: red above 200 and blue below 800 are cut.
    // 3840 x 1080 keeps columns 960 ... 2880: red before 900 and blue after 2940 are cut.
    std::vector<Case> cases;
    cases.push_back(
        {"square, cut top and bottom", banded(1000, 1000, false, {{200, red}, {800, green}, {1000, blue}})});
    cases.push_back(
        {"wide, cut at the sides", banded(3840, 1080, true, {{900, red}, {2940, green}, {3840, blue}})});
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Both cases write display 9, so the second still replaces the first and there is one
        // candidate for the newest.
        writeStill(9, c.still);
        auto thumbnail = makeSettingsThumbnail();
        ASSERT_TRUE(thumbnail);
        auto lines = readWithPillow(*thumbnail, {{0, 0}, {639, 0}, {320, 180}, {0, 359}, {639, 359}});
        // One line for size and mode plus five sampled pixels.
        ASSERT_EQ(lines.size(), 6u);
        EXPECT_TRUE(lines[0].starts_with("640 360 RGB")) << lines[0];
        for (std::size_t i = 1; i < lines.size(); ++i) {
            EXPECT_TRUE(near(lines[i], green, 12)) << lines[i];
        }
    }
}

TEST_F(ExtensionStillsTest, GradientCornersAreTheOuterStops) {
    // The placeholder surface shows the drawing's origin (bottom left) in the first stop's
    // colour and the opposite corner in the last stop's, to the last bit of each component.
    auto surface = placeholderSurface(1920, 1080);
    ASSERT_TRUE(surface);
    graphics::SharedSurfaceReader reader(surface->descriptor());
    graphics::SharedSurfaceReader::Frame frame;
    ASSERT_EQ(reader.read(frame), graphics::SharedSurfaceReader::Outcome::frame);
    ASSERT_EQ(frame.image.width(), 1920);
    ASSERT_EQ(frame.image.height(), 1080);
    EXPECT_EQ(frame.image.format(), graphics::PixelFormat::BGRA8Premultiplied);
    auto expectColour = [](graphics::Rgba8 pixel, double r, double g, double b) {
        EXPECT_NEAR(pixel.r, r * 255, 1.0);
        EXPECT_NEAR(pixel.g, g * 255, 1.0);
        EXPECT_NEAR(pixel.b, b * 255, 1.0);
        EXPECT_EQ(pixel.a, 255);
    };
    // Image rows count from the top, so row 1079 is the bottom one. The first stop works out as
    // 0.16 x 255 = 40.8, 0.04 x 255 = 10.2 and 0.42 x 255 = 107.1.
    expectColour(frame.image.pixel(0, 1079), 0.16, 0.04, 0.42);
    expectColour(frame.image.pixel(1919, 0), 0.0, 0.76, 1.0);

    // A zero or negative side gives an empty result, for the placeholder and for a surface made
    // from a picture alike.
    EXPECT_FALSE(placeholderSurface(0, 1080));
    EXPECT_FALSE(makeSurface(filled(8, 8, red), 0, 100));
    EXPECT_FALSE(makeSurface(filled(8, 8, red), 100, -1));
}

TEST_F(ExtensionStillsTest, StillsChangedRunsTheHandlerOnTheMainThreadOncePerNotice) {
    // The handler is shared by the whole process, so the test sets its starting state itself.
    stillsChangedHandler = nullptr;
    // Joining the thread before the queue is run makes sure the notice has been handed over by
    // then.
    std::thread([] { handleStillsChanged(); }).join();
    platform::core::MainExecutor::shared().runUntilIdle(); // no handler yet: nothing happens

    int runs = 0;
    bool onMain = true;
    stillsChangedHandler = [&] {
        ++runs;
        // Combined with the earlier value, so one run on another thread stays visible after later
        // correct ones.
        onMain = onMain && platform::core::MainExecutor::isMainThread();
    };
    std::thread([] {
        handleStillsChanged();
        handleStillsChanged();
    }).join();
    platform::core::MainExecutor::shared().runUntilIdle();
    // The handler refers to local variables of this test and must be gone before they are.
    stillsChangedHandler = nullptr;
    EXPECT_EQ(runs, 2);
    EXPECT_TRUE(onMain);
}

} // namespace
} // namespace marivolt::extension::testing
