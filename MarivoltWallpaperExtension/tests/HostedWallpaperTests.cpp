// A hosted wallpaper's published tree: the still (or the placeholder) under a hidden renderer
// host, resizing, and the snapshot surfaces at the wallpaper's pixel size.

#include "MarivoltWallpaperExtension/HostedWallpaper.hpp"
#include "MarivoltWallpaperExtension/tests/ExtensionTestSupport.hpp"
#include "Platform/ui/RemoteLayerContexts.hpp"

namespace marivolt::extension::testing {
namespace {

namespace ui = platform::ui;

// Wallpapers made here are not entered in hostedWallpapers() and have no renderer client, so what
// the tests see is the wallpaper's own work.
class HostedWallpaperTest : public ExtensionFixture {
protected:
    // The context gets the same scale and display as the request, so points turn into the pixels
    // the tests expect.
    std::shared_ptr<HostedWallpaper> make(WallpaperRequestInfo info) {
        auto context = ui::RemoteLayerContext::make({info.scale, info.displayID});
        return std::make_shared<HostedWallpaper>(context, info);
    }
    // The newest frame the wallpaper's context published.
    static graphics::Image publishedFrame(const HostedWallpaper& wallpaper) {
        // The surface is looked up by context id, so the wallpaper must have been published before
        // this is called.
        auto reader = ui::RemoteLayerContexts::shared().surface(wallpaper.context()->contextId());
        graphics::SharedSurfaceReader::Frame frame;
        EXPECT_TRUE(reader);
        // EXPECT_TRUE lets the function go on after a failure, so the null reader needs its own
        // test. ASSERT_TRUE cannot be used in a function that returns a value.
        if (reader) {
            EXPECT_EQ(reader->read(frame), graphics::SharedSurfaceReader::Outcome::frame);
        }
        return frame.image;
    }
    static graphics::Image surfaceImage(const Surface& surface) {
        graphics::SharedSurfaceReader reader(surface->descriptor());
        graphics::SharedSurfaceReader::Frame frame;
        EXPECT_EQ(reader.read(frame), graphics::SharedSurfaceReader::Outcome::frame);
        return frame.image;
    }
};

TEST_F(HostedWallpaperTest, WithoutAStillThePlaceholderFillsItUnderTheHiddenHost) {
    WallpaperRequestInfo info;
    info.size = {320, 180};
    info.scale = 1;
    info.displayID = 3;
    auto wallpaper = make(info);

    const auto& root = wallpaper->root();
    EXPECT_EQ(wallpaper->context()->layer(), root);
    // Sublayers are drawn from first to last, so the still at index 0 lies under the renderer host
    // at index 1 and shows wherever the host is hidden.
    ASSERT_EQ(root->sublayers().size(), 2u);
    EXPECT_EQ(root->sublayers()[0], wallpaper->still());
    EXPECT_EQ(root->sublayers()[1], std::static_pointer_cast<ui::Layer>(wallpaper->rendererHost()));
    EXPECT_TRUE(wallpaper->rendererHost()->isHidden());
    EXPECT_EQ(wallpaper->rendererHost()->contextId(), 0u);
    EXPECT_EQ(wallpaper->rendererHost()->frame(), root->bounds());
    EXPECT_EQ(wallpaper->still()->frame(), root->bounds());
    EXPECT_EQ(wallpaper->still()->contentsGravity(), ui::ContentsGravity::resizeAspectFill);
    ASSERT_TRUE(wallpaper->still()->contents());
    // The placeholder has a size of its own, 512 x 288, whatever the wallpaper measures. Both it
    // and this 320 x 180 wallpaper are 16:9, so aspect fill cuts nothing off and the gradient's
    // corners stay in the frame.
    EXPECT_EQ(wallpaper->still()->contents()->width(), 512);
    EXPECT_EQ(wallpaper->still()->contents()->height(), 288);
    // Set from creation on; the time until the first renderer context is measured from it.
    ASSERT_TRUE(wallpaper->awaitingRendererSince);

    ASSERT_TRUE(wallpaper->context()->publishIfChanged());
    auto frame = publishedFrame(*wallpaper);
    ASSERT_EQ(frame.width(), 320);
    // The gradient runs from violet at the bottom left to sky blue at the top right.
    auto bottomLeft = frame.pixel(1, 178), topRight = frame.pixel(318, 1);
    // The samples lie one pixel in from the edges of a scaled picture, hence a tolerance of 6
    // where the unscaled gradient is held to 1.
    EXPECT_NEAR(bottomLeft.r, 0.16 * 255, 6);
    EXPECT_NEAR(bottomLeft.b, 0.42 * 255, 6);
    EXPECT_NEAR(topRight.g, 0.76 * 255, 6);
    EXPECT_NEAR(topRight.b, 255, 6);
    EXPECT_TRUE(wallpaper->context()->hostedContexts().empty()) << "no renderer context is shown";
}

// The still has the wallpaper's 16:9 shape and a single colour, so the middle pixel shows that
// colour however the picture is scaled.
TEST_F(HostedWallpaperTest, AStillOfTheDisplayIsShown) {
    writeStill(4, filled(64, 36, {10, 200, 30, 255}));
    WallpaperRequestInfo info;
    info.size = {160, 90};
    info.scale = 1;
    info.displayID = 4;
    auto wallpaper = make(info);
    ASSERT_TRUE(wallpaper->context()->publishIfChanged());
    auto pixel = publishedFrame(*wallpaper).pixel(80, 45);
    EXPECT_NEAR(pixel.g, 200, 10);
    EXPECT_NEAR(pixel.r, 10, 10);
}

TEST_F(HostedWallpaperTest, ResizeToNothingOrTheSameSizeChangesNothing) {
    WallpaperRequestInfo info;
    info.size = {200, 100};
    info.scale = 1;
    auto wallpaper = make(info);
    ASSERT_TRUE(wallpaper->context()->publishIfChanged());
    // The first publication has gone out, so from here a new drawing version or a further
    // publication can only come from a resize.
    const auto version = wallpaper->root()->drawingVersion();
    // No width, no height, a negative width and the present size: each must leave the stored size,
    // the layers and the published frame as they are.
    for (auto [width, height] :
         std::vector<std::pair<double, double>>{{0, 100}, {200, 0}, {-5, 50}, {200, 100}}) {
        wallpaper->resize(width, height);
        EXPECT_EQ(wallpaper->info.size, (graphics::Size{200, 100}));
        EXPECT_EQ(wallpaper->root()->drawingVersion(), version);
        EXPECT_FALSE(wallpaper->context()->publishIfChanged()) << width << " x " << height;
    }
    wallpaper->resize(300, 150);
    EXPECT_EQ(wallpaper->info.size, (graphics::Size{300, 150}));
    // The still and the host must follow the root, or the larger wallpaper would show uncovered
    // edges after the resize.
    for (const auto& layer : {wallpaper->root(), wallpaper->still(),
                              std::static_pointer_cast<ui::Layer>(wallpaper->rendererHost())}) {
        EXPECT_EQ(layer->frame(), (graphics::Rect{0, 0, 300, 150}));
    }
    EXPECT_TRUE(wallpaper->context()->publishIfChanged());
}

// Points times scale is cut down to whole pixels, not rounded: 1001 x 1.5 = 1501.5 gives 1501,
// while 1512 x 2 = 3024 comes out even.
TEST_F(HostedWallpaperTest, SnapshotSurfacesHaveThePixelSizeTruncated) {
    writeStill(6, filled(64, 36, {200, 40, 40, 255}));
    struct Case {
        double width, height, scale;
        std::uint32_t display; // 6 has a still, 0 none: the placeholder
        int pixelWidth, pixelHeight;
    };
    const Case cases[] = {
        {1512, 982, 2, 6, 3024, 1964},
        {1001, 600, 1.5, 0, 1501, 900},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + " at " + std::to_string(c.scale));
        WallpaperRequestInfo info;
        info.size = {c.width, c.height};
        info.scale = c.scale;
        info.displayID = c.display;
        auto wallpaper = make(info);
        auto surface = wallpaper->snapshotSurface();
        ASSERT_TRUE(surface);
        auto image = surfaceImage(surface);
        EXPECT_EQ(image.width(), c.pixelWidth);
        EXPECT_EQ(image.height(), c.pixelHeight);
        // Just the still has one known colour across its middle; for the placeholder the size
        // alone is checked.
        if (c.display == 6) {
            EXPECT_NEAR(image.pixel(c.pixelWidth / 2, c.pixelHeight / 2).r, 200, 10);
        }
    }
    WallpaperRequestInfo none;
    // 0.4 x 2 = 0.8 is cut down to 0 pixels, so there is nothing to make a surface of, although
    // the size in points is above zero.
    none.size = {0.4, 100};
    none.scale = 2;
    EXPECT_FALSE(make(none)->snapshotSurface()) << "no pixels";
}

} // namespace
} // namespace marivolt::extension::testing
