/*
 * Checks the path a frame takes from a shared surface to the screen: a writer publishes pixels,
 * the registry maps a context id to the surface's descriptor, and a layer bound to that id draws
 * the frame when its view tree is rendered to an image. The registry is one shared object, so the
 * tests use different ids and remove them at the end. Results are judged by sampling single
 * pixels, with transparent black meaning that nothing was drawn.
 */
#include "Platform/graphics/SharedSurface.hpp"
#include "Platform/ui/LayerHost.hpp"
#include "Platform/ui/RemoteLayerContexts.hpp"
#include "Platform/ui/Renderer.hpp"
#include "Platform/ui/View.hpp"

#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <cstring>

namespace platform::ui {
namespace {

using graphics::Rect;
using graphics::Rgba8;
using graphics::SharedSurfaceWriter;

// A frame of `width` x `height` BGRA pixels: left half one colour, right half another.
void publish(SharedSurfaceWriter& surface, int width, int height, Rgba8 left, Rgba8 right) {
    std::uint8_t* pixels = surface.beginFrame(width, height);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // Integer division puts the middle column of an odd width in the right half: at width
            // 5, columns 0 and 1 are left.
            const Rgba8 c = x < width / 2 ? left : right;
            // Rows are packed with no padding, so pixel (1, 1) of a 4-wide frame starts at byte (1
            // * 4 + 1) * 4 = 20.
            std::uint8_t* p = pixels + (std::size_t(y) * width + x) * 4;
            p[0] = c.b, p[1] = c.g, p[2] = c.r, p[3] = c.a;
        }
    }
    surface.publish();
}

struct HostedScene {
    std::shared_ptr<View> root = std::make_shared<View>(Rect(0, 0, 100, 40));
    std::shared_ptr<LayerHost> host = LayerHost::make();
    HostedScene() {
        // The host covers x from 10 up to 90 of the 100-wide root, leaving a strip on each side
        // where stray drawing would show.
        host->setFrame(Rect(10, 0, 80, 40));
        root->layer()->addSublayer(host);
    }
};

constexpr Rgba8 red{255, 0, 0, 255}, blue{0, 0, 255, 255}, clear{0, 0, 0, 0};

TEST(LayerHost, DrawsTheNewestFrameOfItsContextStretchedToItsBounds) {
    SharedSurfaceWriter surface(4, 2);
    ASSERT_TRUE(RemoteLayerContexts::shared().add(0x1234, surface.descriptor()));
    HostedScene scene;
    scene.host->setContextId(0x1234);
    // No frame yet: nothing drawn.
    EXPECT_EQ(Renderer::renderToImage(*scene.root).pixel(20, 20), clear);

    publish(surface, 4, 2, red, blue);
    auto image = Renderer::renderToImage(*scene.root);
    EXPECT_EQ(image.pixel(5, 20), clear); // outside the host
    // x = 20 is 10 points into the host, and 10 / 80 * 4 = 0.5 falls in column 0, in the left
    // half.
    EXPECT_EQ(image.pixel(20, 20), red);  // a 4 x 2 frame over 80 x 40 points
    EXPECT_EQ(image.pixel(80, 5), blue);
    EXPECT_EQ(image.pixel(95, 20), clear);

    // The host is not touched between frames, so its existing binding has to pick up both the new
    // pixels and the new size.
    publish(surface, 8, 8, blue, red); // the next frame, at another size
    image = Renderer::renderToImage(*scene.root);
    EXPECT_EQ(image.pixel(20, 20), blue);
    EXPECT_EQ(image.pixel(80, 35), red);

    // The context gone: nothing, even though the surface still holds a frame.
    RemoteLayerContexts::shared().remove(0x1234);
    EXPECT_EQ(Renderer::renderToImage(*scene.root).pixel(20, 20), clear);
}

TEST(LayerHost, ShowsOnlyTheContextItIsBoundTo) {
    SharedSurfaceWriter first(2, 2), second(2, 2);
    publish(first, 2, 2, red, red);
    publish(second, 2, 2, blue, blue);
    auto& contexts = RemoteLayerContexts::shared();
    ASSERT_TRUE(contexts.add(7, first.descriptor()));
    ASSERT_TRUE(contexts.add(8, second.descriptor()));
    HostedScene scene;
    EXPECT_EQ(Renderer::renderToImage(*scene.root).pixel(20, 20), clear); // context 0
    scene.host->setContextId(8);
    EXPECT_EQ(Renderer::renderToImage(*scene.root).pixel(20, 20), blue);
    scene.host->setContextId(7);
    EXPECT_EQ(Renderer::renderToImage(*scene.root).pixel(20, 20), red);
    // Moving from a live id to an unknown one must clear the host, not leave the red of context 7
    // behind.
    scene.host->setContextId(9); // never offered
    EXPECT_EQ(Renderer::renderToImage(*scene.root).pixel(20, 20), clear);
    contexts.remove(7);
    contexts.remove(8);
}

TEST(RemoteLayerContexts, RefusesASecondSurfaceContextZeroAndNonSurfaces) {
    SharedSurfaceWriter first(2, 2), second(2, 2);
    publish(first, 2, 2, red, red);
    publish(second, 2, 2, blue, blue);
    auto& contexts = RemoteLayerContexts::shared();
    EXPECT_FALSE(contexts.add(0, first.descriptor()));
    ASSERT_TRUE(contexts.add(21, first.descriptor()));
    EXPECT_FALSE(contexts.add(21, second.descriptor())); // the live context keeps its surface
    HostedScene scene;
    scene.host->setContextId(21);
    EXPECT_EQ(Renderer::renderToImage(*scene.root).pixel(20, 20), red);

    const int unsealed = ::memfd_create("plain", MFD_CLOEXEC);
    // The size makes the file non-empty, so its refusal can't be put down to zero length.
    ASSERT_EQ(::ftruncate(unsealed, 8192), 0);
    EXPECT_FALSE(contexts.add(22, unsealed));
    EXPECT_FALSE(contexts.contains(22));
    ::close(unsealed);

    contexts.remove(21);
    EXPECT_TRUE(contexts.add(21, second.descriptor())); // free again once removed
    // The host is still bound to 21, so it shows the replacement surface without another
    // setContextId call.
    EXPECT_EQ(Renderer::renderToImage(*scene.root).pixel(20, 20), blue);
    contexts.remove(21);
}

} // namespace
} // namespace platform::ui
