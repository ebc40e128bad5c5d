/*
 * Renders an artwork view offscreen and samples pixels to check that thumbnails load, fill the
 * frame, clear and come from the cache. The fixture writes single-colour pictures, gives the
 * artwork store a loader that can hold one file back, and hosts the view in a small window.
 * Results arrive through the main executor, so the tests pump it and update the hosting view
 * before they look at a pixel. The mutex, condition variable and flag are shared by the test and
 * the loader.
 */
#include "AgentUiSupport.hpp"
#include "MarivoltWallpaper/MenuBar/ArtworkImage.hpp"
#include "Platform/core/MainExecutor.hpp"
#include "Platform/foundation/TemporaryDirectory.hpp"
#include "Platform/graphics/ImageEncoder.hpp"
#include "Platform/ui/Renderer.hpp"
#include "Platform/ui/Window.hpp"

#include <condition_variable>
#include <fstream>
#include <mutex>

#include <gtest/gtest.h>

namespace marivolt::wallpaper::testing {
namespace {

namespace declarative = platform::declarative;
namespace graphics = platform::graphics;
using Path = std::filesystem::path;

void writePicture(const Path& file, int width, int height, graphics::Rgba8 colour) {
    graphics::Image image(width, height, graphics::PixelFormat::RGBA8);
    image.fill(colour);
    auto bytes = graphics::encodePNG(image);
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

class ArtworkImageTest : public ::testing::Test {
protected:
    ArtworkImageTest() {
        agentTestApplication();
        // The wait blocks the loader's thread, so it has to be a different one from the test's,
        // which sets the flag. Testing the flag in the predicate also covers a release that comes
        // before the wait begins.
        artwork = MenuBarArtwork::make([this](const Path& file, int maxPixels) {
            if (file.filename() == "held.png") {
                std::unique_lock lock(mutex);
                released.wait(lock, [this] { return release; });
            }
            return MenuBarArtwork::loadThumbnail(file, maxPixels);
        });
        // The frame is 2:1, so 4:1 red is too wide and 1:6 blue too tall. Fitting red instead of
        // filling would give 40 x 10 and leave the corners bare.
        writePicture(folder.path() / "red.png", 400, 100, {220, 20, 20, 255});
        writePicture(folder.path() / "blue.png", 50, 300, {20, 20, 220, 255});
        writePicture(folder.path() / "held.png", 40, 40, {20, 220, 20, 255});
        std::ofstream(folder.path() / "broken.png") << "not a picture";
        window = platform::ui::Window::make({0, 0, 40, 20});
        hosting = std::make_shared<declarative::HostingView>();
        hosting->setFrame({0, 0, 40, 20});
        window->setContentView(hosting);
        window->orderFront();
    }
    // Releases the held loader even if the test never did, so that it cannot wait forever on
    // members about to be destroyed. The short run of the executor then lets outstanding results
    // arrive while the fixture still exists.
    ~ArtworkImageTest() override {
        {
            std::lock_guard lock(mutex);
            release = true;
        }
        released.notify_all();
        window->close();
        platform::core::MainExecutor::shared().runUntil([] { return false; }, std::chrono::milliseconds(100));
    }
    void show(std::optional<Path> url) {
        hosting->setRootView(declarative::AnyView(ArtworkImage(url, 140, artwork)).frame(40, 20));
        hosting->updateNow();
    }
    // The colour at the centre once it is `expected` (or after 5 s).
    graphics::Rgba8 centreBecomes(graphics::Rgba8 expected) {
        // On a timeout the last colour seen is returned, so a failed expectation prints what was
        // really drawn.
        graphics::Rgba8 seen{};
        platform::core::MainExecutor::shared().runUntil(
            [&] {
                hosting->updateNow();
                // At scale 2 the 40 x 20 view becomes 80 x 40 pixels, which puts the centre at
                // (40, 20) and the last corner at (79, 39).
                seen = platform::ui::Renderer::renderToImage(*hosting, 2).pixel(40, 20);
                return seen == expected;
            },
            std::chrono::milliseconds(5000));
        return seen;
    }

    platform::foundation::TemporaryDirectory folder{"artwork-image"};
    std::mutex mutex;
    std::condition_variable released;
    bool release = false;
    std::shared_ptr<MenuBarArtwork> artwork;
    std::shared_ptr<platform::ui::Window> window;
    std::shared_ptr<declarative::HostingView> hosting;
};

constexpr graphics::Rgba8 red{220, 20, 20, 255}, blue{20, 20, 220, 255}, placeholder{0, 0, 0, 20};

// 8 % of 255 is 20.4, so the alpha is accepted from 18 to 22 to allow for rounding.
bool isPlaceholder(graphics::Rgba8 c) {
    return c.r == 0 && c.g == 0 && c.b == 0 && c.a >= 18 && c.a <= 22;
}

TEST_F(ArtworkImageTest, LoadsFillsItsFrameAndClearsWithoutAFile) {
    show(folder.path() / "red.png");
    EXPECT_EQ(centreBecomes(red), red);
    auto picture = platform::ui::Renderer::renderToImage(*hosting, 2);
    EXPECT_EQ(picture.pixel(0, 0), red) << "a wide image fills the frame, not letterboxed";
    EXPECT_EQ(picture.pixel(79, 39), red);

    show(folder.path() / "blue.png");
    EXPECT_EQ(centreBecomes(blue), blue);
    picture = platform::ui::Renderer::renderToImage(*hosting, 2);
    EXPECT_EQ(picture.pixel(0, 0), blue) << "a tall image fills the frame too";

    show(std::nullopt);
    EXPECT_TRUE(isPlaceholder(centreBecomes(placeholder))) << "no file: only the 8 % placeholder";

    show(folder.path() / "broken.png");
    // The condition is never true, so this runs for the full 200 ms. Without it the placeholder
    // could be seen merely because the load had not finished yet.
    platform::core::MainExecutor::shared().runUntil([] { return false; }, std::chrono::milliseconds(200));
    EXPECT_TRUE(isPlaceholder(centreBecomes(placeholder)));
}

TEST_F(ArtworkImageTest, ALateResultOfTheEarlierFileIsDropped) {
    show(folder.path() / "held.png");
    // Gives the held load time to start before the view moves on to another file.
    platform::core::MainExecutor::shared().runUntil([] { return false; }, std::chrono::milliseconds(50));
    show(folder.path() / "red.png");
    EXPECT_EQ(centreBecomes(red), red);
    {
        std::lock_guard lock(mutex);
        release = true;
    }
    released.notify_all();
    // Leaves time for the late green picture to be delivered; the centre has to stay red
    // afterwards.
    platform::core::MainExecutor::shared().runUntil([] { return false; }, std::chrono::milliseconds(300));
    hosting->updateNow();
    EXPECT_EQ(platform::ui::Renderer::renderToImage(*hosting, 2).pixel(40, 20), red);
}

TEST_F(ArtworkImageTest, ACachedThumbnailShowsOnTheFirstFrame) {
    artwork->setRetainsThumbnails(true);
    // Fills the cache with the same file and size that show asks for.
    auto handle = platform::core::spawnOnMain(artwork->thumbnail(folder.path() / "red.png", 140));
    ASSERT_TRUE(handle.wait(std::chrono::seconds(5)));
    ArtworkImage view(folder.path() / "red.png", 140, artwork);
    // Compares pointers: the new view has to hold the very image that was cached, before any
    // update.
    EXPECT_EQ(view.image.get(), handle.result());
    show(folder.path() / "red.png");
    // The executor is not pumped after show, so the red pixel has to come from the first update.
    EXPECT_EQ(platform::ui::Renderer::renderToImage(*hosting, 2).pixel(40, 20), red);
}

} // namespace
} // namespace marivolt::wallpaper::testing
