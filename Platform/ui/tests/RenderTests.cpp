#include "Platform/ui/ImageView.hpp"
#include "Platform/ui/Label.hpp"
#include "Platform/ui/Renderer.hpp"
#include "Platform/ui/View.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace platform::ui {
namespace {

using graphics::Color;
using graphics::Rect;
using graphics::Rgba8;

std::shared_ptr<View> box(Rect frame, Color color) {
    auto v = std::make_shared<View>(frame);
    v->layer()->setBackgroundColor(color);
    return v;
}

int luminance(Rgba8 p) {
    return (p.r + p.g + p.b) / 3;
}

TEST(Render, CornerRadiusCutsTheCornersAndBorderStaysInside) {
    auto card = box(Rect(0, 0, 100, 80), Color::sRGB(1, 0, 0));
    card->layer()->setCornerRadius(20);
    card->layer()->setBorderWidth(2);
    card->layer()->setBorderColor(Color::sRGB(0, 0, 1));
    auto image = Renderer::renderToImage(*card);
    ASSERT_EQ(image.width(), 100);
    ASSERT_EQ(image.height(), 80);

    EXPECT_EQ(image.pixel(1, 1).a, 0);   // cut corner
    EXPECT_EQ(image.pixel(98, 78).a, 0); // and the opposite one
    EXPECT_EQ(image.pixel(50, 40), (Rgba8{255, 0, 0, 255}));
    // The 2-point border covers the outermost two pixel rows and columns, nothing further in.
    for (auto [x, y] : {std::pair{50, 0}, {50, 1}, {0, 40}, {99, 40}, {50, 79}}) {
        auto p = image.pixel(x, y);
        EXPECT_GT(p.b, 200) << x << "," << y;
        EXPECT_LT(p.r, 60) << x << "," << y;
    }
    EXPECT_EQ(image.pixel(50, 3), (Rgba8{255, 0, 0, 255}));
}

TEST(Render, OpacityAppliesToAViewAndItsSubviewsAsOneGroup) {
    auto root = box(Rect(0, 0, 100, 50), Color::white());
    auto group = std::make_shared<View>(Rect(0, 0, 100, 50));
    group->setAlphaValue(0.5);
    // Two opaque black boxes overlapping in x 40..60: as a group the overlap is no darker.
    group->addSubview(box(Rect(0, 0, 60, 50), Color::black()));
    group->addSubview(box(Rect(40, 0, 60, 50), Color::black()));
    root->addSubview(group);
    auto image = Renderer::renderToImage(*root);

    EXPECT_NEAR(luminance(image.pixel(20, 25)), 128, 2);
    EXPECT_NEAR(luminance(image.pixel(50, 25)), 128, 2);
    EXPECT_NEAR(luminance(image.pixel(80, 25)), 128, 2);

    // Fully transparent views draw nothing, hidden ones neither.
    group->setAlphaValue(0);
    EXPECT_EQ(Renderer::renderToImage(*root).pixel(50, 25), (Rgba8{255, 255, 255, 255}));
    group->setAlphaValue(1);
    group->setHidden(true);
    EXPECT_EQ(Renderer::renderToImage(*root).pixel(50, 25), (Rgba8{255, 255, 255, 255}));
}

// A change beneath a hidden view (its own drawing or a view inside it, whether the view itself or
// its layer is hidden) draws nothing new: the group around it keeps its drawing version and so
// its kept raster. Shown again, the view shows its content as it is now.
TEST(Render, AChangeUnderAHiddenViewLeavesTheGroupAroundItAsItWas) {
    for (const bool layerHidden : {false, true}) {
        SCOPED_TRACE(layerHidden ? "the layer hidden" : "the view hidden");
        auto root = box(Rect(0, 0, 40, 20), Color::white());
        auto group = std::make_shared<View>(Rect(0, 0, 40, 20));
        group->layer()->setRendersAsGroup(true);
        auto hidden = std::make_shared<View>(Rect(0, 0, 20, 20));
        auto inside = box(Rect(0, 0, 20, 20), Color::sRGB(1, 0, 0));
        hidden->addSubview(inside);
        group->addSubview(hidden);
        group->addSubview(box(Rect(20, 0, 20, 20), Color::sRGB(0, 0, 1)));
        root->addSubview(group);
        if (layerHidden) {
            hidden->layer()->setHidden(true);
        } else {
            hidden->setHidden(true);
        }
        Renderer::renderToImage(*root);
        const auto version = group->layer()->drawingVersion();
        inside->layer()->setBackgroundColor(Color::sRGB(0, 1, 0)); // a sublayer's content
        hidden->layer()->setBackgroundColor(Color::sRGB(1, 1, 0)); // the hidden one's own
        inside->setFrame(Rect(2, 0, 18, 20));                      // a placement inside
        EXPECT_EQ(group->layer()->drawingVersion(), version);
        EXPECT_EQ(Renderer::renderToImage(*root).pixel(10, 10), (Rgba8{255, 255, 255, 255}));
        if (layerHidden) {
            hidden->layer()->setHidden(false);
        } else {
            hidden->setHidden(false);
        }
        EXPECT_NE(group->layer()->drawingVersion(), version);
        const auto shown = Renderer::renderToImage(*root);
        EXPECT_EQ(shown.pixel(10, 10), (Rgba8{0, 255, 0, 255}));  // the inside view as it is now
        EXPECT_EQ(shown.pixel(1, 10), (Rgba8{255, 255, 0, 255})); // the hidden one's own colour
    }
}

TEST(Render, ShadowFallsBelowTheLayerBlurredAndOffset) {
    auto root = box(Rect(0, 0, 200, 200), Color::white());
    auto card = box(Rect(70, 50, 60, 60), Color::sRGB(0, 0, 1));
    card->layer()->setCornerRadius(10);
    card->layer()->setShadowColor(Color::black());
    card->layer()->setShadowOpacity(0.5);
    card->layer()->setShadowRadius(10);
    card->layer()->setShadowOffset({0, 10});
    root->addSubview(card);
    auto image = Renderer::renderToImage(*root);

    EXPECT_EQ(image.pixel(100, 80), (Rgba8{0, 0, 255, 255})); // the card itself is untouched
    int below = luminance(image.pixel(100, 116));             // just under the card, in the offset shadow
    int above = luminance(image.pixel(100, 46));              // just above it, where less shadow reaches
    int far = luminance(image.pixel(100, 190));
    EXPECT_LT(below, 215);
    EXPECT_LT(below, above - 20);
    EXPECT_EQ(far, 255);
    // Blurred: the shadow fades with distance instead of ending at an edge.
    EXPECT_LT(luminance(image.pixel(100, 116)), luminance(image.pixel(100, 126)));
    EXPECT_LT(luminance(image.pixel(100, 126)), luminance(image.pixel(100, 136)));
    // Without opacity there is no shadow.
    card->layer()->setShadowOpacity(0);
    EXPECT_EQ(luminance(Renderer::renderToImage(*root).pixel(100, 116)), 255);
}

TEST(Render, MasksToBoundsClipsSubviewsAndTransformsTurnAboutTheCentre) {
    auto root = box(Rect(0, 0, 100, 100), Color::white());
    auto clip = std::make_shared<View>(Rect(0, 0, 50, 50));
    clip->layer()->setMasksToBounds(true);
    clip->addSubview(box(Rect(25, 25, 50, 50), Color::black())); // reaches past the clip's bounds
    root->addSubview(clip);
    auto image = Renderer::renderToImage(*root);
    EXPECT_EQ(luminance(image.pixel(40, 40)), 0);
    EXPECT_EQ(luminance(image.pixel(60, 60)), 255);

    auto scaled = Renderer::renderToImage(*[] {
        auto r = box(Rect(0, 0, 100, 100), Color::white());
        auto inner = box(Rect(0, 0, 100, 100), Color::black());
        inner->layer()->setTransform(graphics::AffineTransform::scale(0.5, 0.5));
        r->addSubview(inner);
        return r;
    }());
    EXPECT_EQ(luminance(scaled.pixel(20, 20)), 255); // outside the half-size square
    EXPECT_EQ(luminance(scaled.pixel(30, 30)), 0);   // inside it, centred
    EXPECT_EQ(luminance(scaled.pixel(70, 70)), 0);
    EXPECT_EQ(luminance(scaled.pixel(80, 80)), 255);
}

TEST(Render, ContentsGravityPlacesTheImage) {
    // 2 x 1: red on the left, blue on the right.
    auto picture = std::make_shared<graphics::Image>(2, 1, graphics::PixelFormat::RGBA8);
    picture->setPixel(0, 0, {255, 0, 0, 255});
    picture->setPixel(1, 0, {0, 0, 255, 255});
    auto view = std::make_shared<ImageView>(picture);
    view->setFrame(Rect(0, 0, 100, 100));

    view->setImageScaling(ImageView::Scaling::proportionallyUpOrDown); // fit: bars above and below
    auto fit = Renderer::renderToImage(*view);
    EXPECT_EQ(fit.pixel(50, 10).a, 0);
    EXPECT_GT(fit.pixel(10, 50).r, 200);
    EXPECT_GT(fit.pixel(90, 50).b, 200);

    view->setImageScaling(ImageView::Scaling::proportionallyFill); // fill: the whole view is covered
    auto fill = Renderer::renderToImage(*view);
    EXPECT_EQ(fill.pixel(50, 2).a, 255);
    EXPECT_GT(fill.pixel(10, 2).r, 200);
    EXPECT_GT(fill.pixel(90, 97).b, 200);
}

TEST(Render, RendersAtTheRequestedScaleWithLabelsDrawn) {
    auto root = box(Rect(0, 0, 120, 30), Color::white());
    auto label = std::make_shared<Label>("Hello");
    label->setFont(Font::system(16, Font::Weight::bold));
    label->setFrame(Rect(0, 0, 120, 30));
    root->addSubview(label);
    auto image = Renderer::renderToImage(*root, 2);
    ASSERT_EQ(image.width(), 240);
    ASSERT_EQ(image.height(), 60);
    int dark = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            dark += luminance(image.pixel(x, y)) < 100;
    EXPECT_GT(dark, 100);
    // The text is left-aligned: nothing is drawn in the right half.
    for (int y = 0; y < image.height(); ++y)
        for (int x = 160; x < image.width(); ++x)
            ASSERT_EQ(luminance(image.pixel(x, y)), 255);
    EXPECT_GT(label->intrinsicContentSize().width, 20);
}

/// A view whose drawing is one picture over its bounds, as a video view's is.
class PictureView final : public View {
public:
    explicit PictureView(Rect frame, int pixelWidth, int pixelHeight)
        : View(frame),
          picture_(std::make_shared<graphics::Image>(pixelWidth, pixelHeight, graphics::PixelFormat::BGRA8)) {
    }
    std::shared_ptr<const graphics::Image> pictureCoveringBounds(double) const override { return picture_; }
    bool isOpaque() const override { return true; }
    const std::shared_ptr<graphics::Image>& picture() const { return picture_; }

private:
    std::shared_ptr<graphics::Image> picture_;
};

// The one picture a window could hand over as it is: only when drawing the tree would copy nothing
// else, whatever sits between the window's view and the picture.
TEST(Render, SolePictureOnlyWhenNothingElseShows) {
    struct Case {
        const char* name;
        std::function<void(View& root, View& middle, PictureView& picture)> change;
        bool found;
    };
    const Case cases[] = {
        {"the picture alone, under an opaque black background", [](View&, View&, PictureView&) {}, true},
        {"a hidden view and a transparent view on top",
         [](View& root, View&, PictureView&) {
             auto hidden = box(Rect(0, 0, 10, 10), Color::white());
             hidden->setHidden(true);
             auto clear = box(Rect(0, 0, 10, 10), Color::white());
             clear->setAlphaValue(0);
             root.addSubview(hidden);
             root.addSubview(clear);
         },
         true},
        {"a view on top",
         [](View& root, View&, PictureView&) { root.addSubview(box(Rect(5, 5, 10, 10), Color::white())); },
         false},
        {"a fade of the view holding the picture",
         [](View&, View& middle, PictureView&) { middle.setAlphaValue(0.5); }, false},
        {"a turned picture",
         [](View&, View&, PictureView& picture) {
             picture.layer()->setTransform(graphics::AffineTransform::scale(-1, 1));
         },
         false},
        {"a picture short of the bounds",
         [](View&, View&, PictureView& picture) { picture.setFrame(Rect(0, 0, 100, 79)); }, false},
        {"a picture moved off the origin",
         [](View&, View&, PictureView& picture) { picture.setFrame(Rect(1, 0, 100, 80)); }, false},
        {"a sublayer drawn over the picture",
         [](View&, View&, PictureView& picture) { picture.layer()->addSublayer(Layer::make()); }, false},
        {"a border around the middle view",
         [](View&, View& middle, PictureView&) {
             middle.layer()->setBorderWidth(1);
             middle.layer()->setBorderColor(Color::white());
         },
         false},
        {"the picture beneath an opaque sibling",
         [](View&, View& middle, PictureView&) {
             middle.addSubview(box(Rect(0, 0, 100, 80), Color::white()));
         },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto root = std::make_shared<View>(Rect(0, 0, 100, 80));
        auto middle = box(Rect(0, 0, 100, 80), Color::black());
        auto picture = std::make_shared<PictureView>(Rect(0, 0, 100, 80), 100, 80);
        root->addSubview(middle);
        middle->addSubview(picture);
        c.change(*root, *middle, *picture);
        auto sole = Renderer::solePicture(*root, core::defaultClock().now(), 1);
        EXPECT_EQ(sole != nullptr, c.found);
        if (c.found) {
            EXPECT_EQ(sole, picture->picture());
        }
    }
    // A picture made for one pixel per point is not the picture of a window at two.
    auto picture = std::make_shared<PictureView>(Rect(0, 0, 100, 80), 100, 80);
    EXPECT_NE(Renderer::solePicture(*picture, core::defaultClock().now(), 1), nullptr);
    EXPECT_EQ(Renderer::solePicture(*picture, core::defaultClock().now(), 2), nullptr);
}

} // namespace
} // namespace platform::ui
