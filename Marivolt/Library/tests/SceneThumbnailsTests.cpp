/*
 * Covers what the library derives from a picked scene package: its title, its poster and its two
 * thumbnail files, plus the texts of import errors. Thumbnails are written by the library and then
 * checked from outside, by running heif-info and heif-convert, as well as with the platform's own
 * decoder, so an encoder and decoder that merely agree with each other are not enough. Those
 * command line tools must therefore be installed. Drawing needs an application object, which the
 * fixture makes once for the process and the global environment ends after the last test.
 */
#include "LibraryFixtures.hpp"

#include "Marivolt/Library/SceneImport.hpp"
#include "Platform/foundation/CocoaError.hpp"
#include "Platform/graphics/ImageDecoder.hpp"
#include "Platform/graphics/ImageEncoder.hpp"
#include "Platform/graphics/ImageSource.hpp"
#include "Platform/ui/Application.hpp"
#include "Platform/ui/tests/ApplicationEnding.hpp"

#include <cstdio>
#include <cstdlib>

// The application its tests make on first use ends when they have run.
[[maybe_unused]] static auto* const applicationEnding =
    ::testing::AddGlobalTestEnvironment(new platform::ui::test::ApplicationEnding());

namespace marivolt::testing {
namespace {

// PNG bytes of an opaque gradient, red growing to the right and blue downwards over constant
// green. The multiplication is done in int before narrowing: at width 1000 the last column gives
// 999 * 255 / 1000 = 254, so no value wraps.
std::string png(int width, int height) {
    platform::graphics::Image image(width, height, platform::graphics::PixelFormat::RGBA8);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            std::uint8_t* p = image.mutableRow(y) + 4 * x;
            p[0] = std::uint8_t(x * 255 / width), p[1] = 200, p[2] = std::uint8_t(y * 255 / height),
            p[3] = 255;
        }
    auto bytes = platform::graphics::encodePNG(image);
    return std::string(bytes.begin(), bytes.end());
}

// Gives what the command prints, errors included, so that a failed comparison shows the tool's own
// message. The exit status is dropped, and a pipe that can't be opened gives an empty string.
std::string run(const std::string& command) {
    std::string out;
    if (FILE* pipe = ::popen((command + " 2>&1").c_str(), "r")) {
        char buffer[4096];
        while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe))
            out.append(buffer, n);
        ::pclose(pipe);
    }
    return out;
}

// The title comes from the last path component without its extension; '-' and '_' become spaces
// and each word gets one capital, the rest going to lower case ("deep SEA-waves" gives "Deep Sea
// Waves"). A component named "package", in either case shown and with or without the extension,
// says nothing about the scene, so the folder above it is used. A trailing slash doesn't count as
// an empty component.
TEST(SceneTitle, FromThePickedName) {
    struct Case {
        const char* picked;
        const char* title;
    } cases[] = {
        {"/x/my-cool_scene.fepkg", "My Cool Scene"},
        {"/x/Forest/package.fepkg", "Forest"},
        {"/x/Forest/PACKAGE", "Forest"},
        {"/x/deep SEA-waves", "Deep Sea Waves"},
        {"/x/folder/", "Folder"},
        // Letters beyond ASCII, by Unicode's case rules (a digraph takes its title form).
        {"/x/\u00f6lbild-am_see.fepkg", "\u00d6lbild Am See"},
        {"/x/\u00c9T\u00c9-\u00e0_PARIS", "\u00c9t\u00e9 \u00c0 Paris"},
        {"/x/\u01c6ungla", "\u01c5ungla"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Library::defaultSceneTitle(c.picked), c.title) << c.picked;
}

// The messages reach the user, so they are compared word for word. EXPECT_STREQ is needed because
// what() gives a char pointer, which EXPECT_EQ would compare by address.
TEST(SceneImportError, Descriptions) {
    EXPECT_STREQ(Library::SceneImportError::unsupportedType("fescene").what(),
                 "This version of Marivolt can't play fescene scenes yet.");
    EXPECT_EQ(Library::SceneImportError::unsupportedType("fescene").kind(), "fescene");
    EXPECT_STREQ(Library::SceneImportError::unavailable().what(), "Scenes need macOS 26 or later.");
    EXPECT_STREQ(Library::SceneImportError::notAScene().what(), "This item isn't a scene.");
    EXPECT_STREQ(Library::SceneImportError::missingChecksum().what(),
                 "This scene is missing its checksum and can't be installed.");
    EXPECT_STREQ(Library::SceneImportError::recordMismatch().what(),
                 "This scene's package doesn't match its catalog entry.");
}

// Adds an application without a display, and readers for the two thumbnail files of "scene-a", to
// the library folder fixture.
class SceneThumbnailsTest : public LibraryFolderTest {
protected:
    SceneThumbnailsTest() {
        // Made by whichever test comes first and kept for the later ones. The platform variable is
        // read when the application starts, so it is set before make().
        if (!platform::ui::Application::exists()) {
            ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
            // Static, because the application outlives this constructor and its arguments must
            // live as long; argv ends in a null pointer as main's does.
            static int argc = 1;
            static char name[] = "MarivoltLibraryTests";
            static char* argv[] = {name, nullptr};
            platform::ui::Application::make(argc, argv);
        }
    }
    platform::graphics::Image decoded(const fs::path& file) {
        return platform::graphics::decodeImage(platform::graphics::ImageSource::fromFile(file.string()));
    }
    // Width x height as the outside reader sees the primary image.
    static std::string heifSize(const fs::path& file) {
        const std::string info = run("heif-info '" + file.string() + "'");
        const auto at = info.find("image: ");
        // Skips the 7 characters of "image: " and takes the text up to the next space, so "image:
        // 640x400 " gives "640x400". Without the marker the whole output is returned and turns up
        // in the failure message.
        return at == std::string::npos ? info : info.substr(at + 7, info.find(' ', at + 7) - at - 7);
    }
    fs::path smallFile() const { return thumbnails() / "scene-a.heic"; }
    fs::path largeFile() const { return thumbnails() / "scene-a-large.heic"; }
};

// The order of the writes matters: the inner poster is found first while it is alone, then loses
// to the one beside the folder, which shows precedence and not just that both places are searched.
TEST_F(SceneThumbnailsTest, PosterBesideThePickedFolderWinsOverOneInside) {
    const fs::path package = temporary_ / "picks" / "Forest";
    write(package / "poster.heic", "x");
    EXPECT_EQ(Library::posterURL(package), package / "poster.heic");
    write(package.parent_path() / "poster.png", "x");
    EXPECT_EQ(Library::posterURL(package), package.parent_path() / "poster.png");
    // "<base>.jpg" beside an archive; nothing gives none.
    write(temporary_ / "alone" / "waves.jpg", "x");
    EXPECT_EQ(Library::posterURL(temporary_ / "alone" / "waves.fepkg"), temporary_ / "alone" / "waves.jpg");
    EXPECT_FALSE(Library::posterURL(temporary_ / "empty" / "waves.fepkg"));
}

TEST_F(SceneThumbnailsTest, PosterThumbnailsReadByOutsideReaders) {
    write(temporary_ / "poster.png", png(1000, 800));
    library_->writeSceneThumbnails("scene-a", temporary_ / "poster.png", "Unused");
    EXPECT_EQ(heifSize(largeFile()), "1000x800");
    // The large file keeps the poster's size, while the small one is 640x400 even for a 5:4
    // poster.
    EXPECT_EQ(heifSize(smallFile()), "640x400");
    // The file also carries an embedded thumbnail, which heif-info lists.
    EXPECT_NE(run("heif-info '" + smallFile().string() + "'").find("thumbnail"), std::string::npos);
    const fs::path converted = temporary_ / "small.png";
    run("heif-convert '" + smallFile().string() + "' '" + converted.string() + "'");
    auto small = decoded(converted);
    EXPECT_EQ(small.width(), 640);
    EXPECT_EQ(small.height(), 400);
    // The complete listing, so a leftover temporary file would fail it as well. '-' sorts before
    // '.', which puts the large file first.
    EXPECT_TRUE(names(thumbnails()) == (std::vector<std::string>{"scene-a-large.heic", "scene-a.heic"}));
}

// A poster over 64 MiB is not loaded, nor one that is no image: the placeholder is drawn, dark
// from top to bottom with the light title in the middle.
TEST_F(SceneThumbnailsTest, LargeOrUnreadablePostersGiveThePlaceholder) {
    const fs::path huge = temporary_ / "huge.png";
    write(huge, png(64, 40));
    // Pads a valid PNG to 70,000,000 bytes, over the limit of 67,108,864. Its image data is still
    // intact at the start, so a reader without the size check would get a 64x40 picture and not
    // the placeholder.
    fs::resize_file(huge, 70'000'000);
    write(temporary_ / "broken.png", "no image");
    for (const fs::path& poster : {huge, temporary_ / "broken.png"}) {
        SCOPED_TRACE(poster.filename().string());
        library_->writeSceneThumbnails("scene-a", poster, "Forest Walk");
        auto large = decoded(largeFile()).converted(platform::graphics::PixelFormat::RGBA8);
        // Asserted, not expected, since the pixel reads below index rows up to 1077 and columns up
        // to 1919.
        ASSERT_EQ(large.width(), 1920);
        ASSERT_EQ(large.height(), 1080);
        // Byte 4 * 10 is the red value of the eleventh pixel, close to the left edge and away from
        // the title; rows 2 and 1077 lie just inside the top and bottom.
        const int top = large.row(2)[4 * 10], bottom = large.row(1077)[4 * 10];
        EXPECT_NEAR(top, 41, 6);
        EXPECT_NEAR(bottom, 13, 6);
        // The title's light pixels on the middle rows lie centred around the middle.
        int first = 1920, last = -1;
        // Rows 500 to 579 surround the middle row, 540. The scan keeps the leftmost and rightmost
        // light column; if there is none, last stays -1 and the assertion below stops the test.
        for (int y = 500; y < 580; ++y)
            for (int x = 0; x < 1920; ++x)
                if (large.row(y)[4 * x] > 150)
                    first = std::min(first, x), last = std::max(last, x);
        ASSERT_GE(last, 0);
        EXPECT_NEAR((first + last) / 2.0, 960, 16);
        // Keeps a light background from passing as a centred title: with first above 300 and the
        // midpoint at most 976, last can't exceed 1651.
        EXPECT_GT(first, 300);
        EXPECT_EQ(heifSize(smallFile()), "640x400");
    }
}

TEST_F(SceneThumbnailsTest, FailedWriteIsThrown) {
    // The folder has to go first, since a plain file can't take the place of a directory. With a
    // file at that path nothing can be created beneath it.
    fs::remove_all(thumbnails());
    write(thumbnails(), "a file where the folder was");
    EXPECT_THROW(library_->writeSceneThumbnails("scene-a", std::nullopt, "T"),
                 platform::foundation::CocoaError);
    EXPECT_THROW(library_->writeSceneThumbnails("../escape", std::nullopt, "T"), std::exception);
    EXPECT_FALSE(fs::exists(thumbnails().parent_path() / "escape-large.heic"));
}

} // namespace
} // namespace marivolt::testing
