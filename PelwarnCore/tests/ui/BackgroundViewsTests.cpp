// The background view's layer and drawing paths, and the image layer view's frame.

#include "PelwarnCore/Views/BackgroundViews.hpp"

#include "Platform/ui/Renderer.hpp"

#include <gtest/gtest.h>

using namespace pelwarn;
namespace ui = platform::ui;
using platform::graphics::Color;
using platform::graphics::Rect;
using platform::ui::Layer;

namespace {

// Displays small background views and compares their layers' properties and rendered pixels with
// expected values. With a layer, the colour, border, corner mask and radius reach that layer when
// a marked view displays, and the mask and radius also reach an attached effect view. Without one,
// the colour is painted and the layer stays clear. Images are rendered at scale 2, so a 40 by 30
// view spans pixels 0 to 79 across and 0 to 59 down. The last test renders nothing and reads the
// image layer's frame after a layout pass.
TEST(PelwarnBackgroundView, OpaqueOnlyWithSquareCornersAndAFullyOpaqueColour) {
    struct Case {
        double radius;
        std::optional<Color> color;
        bool closure;
        bool opaque;
    } cases[] = {
        {0, Color::black(), false, true},  {0, Color::sRGB(0, 0, 0, 0.99), false, false},
        {0, std::nullopt, true, false}, // a closure alone
        {4, Color::black(), false, false}, {0, std::nullopt, false, false},
    };
    for (const auto& c : cases) {
        NSBackgroundView view(Rect(0, 0, 10, 10));
        view.cornerRadius = c.radius;
        view.setBackgroundColor(c.color);
        if (c.closure) {
            // The closure returns opaque black, yet this case expects a view that is not opaque: a
            // closure's colour does not count, just the stored one.
            view.backgroundColorClosure = [] { return Color::black(); };
        }
        EXPECT_EQ(view.isOpaque(), c.opaque) << c.radius << (c.closure ? " closure" : "");
    }
}

TEST(PelwarnBackgroundView, TheLayerPathRoundsTheMaskedCornersOfBothLayers) {
    auto view = std::make_shared<NSBackgroundView>(Rect(0, 0, 40, 30));
    auto effect = std::make_shared<ui::VisualEffectView>();
    view->visualEffectView = effect;
    view->cornerRadius = 10;
    view->roundedCorners = Layer::minXMinYCorner | Layer::maxXMinYCorner; // the two top corners
    view->borderColor = Color::white();
    view->borderWidth = 2;
    view->setBackgroundColor(Color::sRGB(0, 0, 1));
    view->backgroundColorClosure = [] { return Color::sRGB(1, 0, 0); };
    EXPECT_TRUE(view->wantsUpdateLayer());
    // The properties set above reach the layers during this pass, so the layer checks have to come
    // after it.
    view->displayIfNeeded();

    EXPECT_EQ(view->layer()->backgroundColor(), Color::sRGB(1, 0, 0)); // the closure wins
    EXPECT_EQ(view->layer()->maskedCorners(), std::uint32_t(Layer::minXMinYCorner | Layer::maxXMinYCorner));
    EXPECT_EQ(view->layer()->cornerCurve(), ui::CornerStyle::circular);
    EXPECT_EQ(view->layer()->borderWidth(), 2);
    EXPECT_EQ(effect->layer()->maskedCorners(), view->layer()->maskedCorners());
    EXPECT_EQ(effect->layer()->cornerRadius(), 10);
    EXPECT_EQ(effect->layer()->cornerCurve(), ui::CornerStyle::continuous); // whatever the view says

    // In pixels: the top corners cut, the bottom ones square.
    auto image = ui::Renderer::renderToImage(*view, 2);
    // Ten points of radius are 20 pixels here, so the corner pixel itself lies outside the arc and
    // stays fully transparent.
    EXPECT_EQ(image.pixel(0, 0).a, 0);
    EXPECT_EQ(image.pixel(79, 0).a, 0);
    EXPECT_EQ(image.pixel(0, 59).a, 255);
    EXPECT_EQ(image.pixel(79, 59).a, 255);
    // The centre of the 80 by 60 image. Red without blue proves that the closure's colour was
    // drawn and the stored blue was not.
    auto middle = image.pixel(40, 30);
    EXPECT_EQ(middle.r, 255);
    EXPECT_EQ(middle.b, 0);

    // A radius set alone waits until something marks the view.
    view->cornerRadius = 4;
    // The view was displayed already and nothing has marked it since, so this call changes nothing
    // and the layer keeps its 10.
    view->displayIfNeeded();
    EXPECT_EQ(view->layer()->cornerRadius(), 10);
    view->markNeedsDisplay();
    view->displayIfNeeded();
    EXPECT_EQ(view->layer()->cornerRadius(), 4);
    view->continuousCorners = true;
    view->markNeedsDisplay();
    view->displayIfNeeded();
    EXPECT_EQ(view->layer()->cornerCurve(), ui::CornerStyle::continuous);
}

TEST(PelwarnBackgroundView, TheDrawingPathRoundsAllFourCornersOfTheDirtyRectangle) {
    auto view = std::make_shared<NSBackgroundView>(Rect(0, 0, 40, 30));
    // Chooses the drawing path. It has to come before the first display, or the layer would
    // already have received the colour.
    view->setWantsLayer(false);
    EXPECT_FALSE(view->wantsUpdateLayer());
    view->cornerRadius = 10;
    view->roundedCorners = Layer::minXMinYCorner; // layer path only: the drawing rounds all four
    view->setBackgroundColor(Color::sRGB(0, 0, 1));
    view->backgroundColorClosure = [] { return Color::sRGB(1, 0, 0); };
    view->displayIfNeeded();
    EXPECT_EQ(view->layer()->backgroundColor(), Color::clear()); // the layer is left alone
    auto image = ui::Renderer::renderToImage(*view, 2);
    // All four corners are cut although the mask above names a single one.
    for (auto [x, y] : {std::pair{0, 0}, {79, 0}, {0, 59}, {79, 59}}) {
        EXPECT_EQ(image.pixel(x, y).a, 0) << x << ", " << y;
    }
    EXPECT_EQ(image.pixel(40, 30).r, 255);
    EXPECT_EQ(image.pixel(40, 30).a, 255);

    // Without colours: a clear rounded rectangle, nothing visible.
    auto plain = std::make_shared<NSBackgroundView>(Rect(0, 0, 40, 30));
    plain->setWantsLayer(false);
    plain->cornerRadius = 6;
    auto empty = ui::Renderer::renderToImage(*plain, 2);
    EXPECT_EQ(empty.pixel(40, 30).a, 0);
    EXPECT_FALSE(plain->isOpaque());
}

TEST(PelwarnImageLayerView, TheImageLayerFillsTheBoundsAfterLayout) {
    auto view = std::make_shared<ImageLayerView>(Rect(0, 0, 10, 10));
    // Stops the test here if there is no image layer, since the lines below dereference it.
    ASSERT_TRUE(view->imageLayer);
    EXPECT_EQ(view->imageLayer->contentsGravity(), ui::ContentsGravity::resizeAspectFill);
    EXPECT_TRUE(view->imageLayer->masksToBounds());
    EXPECT_TRUE(view->wantsLayer());
    // The origin is not zero on purpose: the image layer is placed in the view's own coordinates,
    // so 20 and 30 must not show up in its frame.
    view->setFrame(Rect(20, 30, 300, 200));
    view->layout();
    EXPECT_EQ(view->imageLayer->frame(), Rect(0, 0, 300, 200));
}

} // namespace
