// The canvas: what its renderer draws lands in the picture (opacity, transform, a radial
// gradient), and the renderer runs again only when its inputs, its size or its colour scheme
// change; the increased-contrast values of a dynamic colour.

#include "Platform/declarative/tests/TestSupport.hpp"

using namespace platform;
using namespace platform::declarative;
using namespace platform::declarative::test;

namespace {

// Counts renderer runs across separately built canvases. Every canvas from one Counted captures
// the same counter, so replacing the root view does not restart the count.
struct Counted {
    std::shared_ptr<int> runs = std::make_shared<int>(0);
    // The radius is listed as an input as well as captured, because the canvas decides by its
    // inputs whether to draw again. The width is left out of them and acts through the frame's
    // size.
    AnyView canvas(double radius, double width = 100) const {
        auto count = runs;
        return AnyView(
                   Canvas(
                       [count, radius](CanvasContext& context, graphics::Size size) {
                           ++*count;
                           // The colour is solid up to half the radius and fades to clear at the
                           // end. With radius 20, a point 9 from the centre is opaque, and one at
                           // 15 is half way from 10 to 20, so its alpha is about 128.
                           context.fillRadialGradient(
                               Rect(0, 0, size.width, size.height),
                               Gradient({{Color::white(), 0}, {Color::white(), 0.5}, {Color::clear(), 1}}),
                               {size.width / 2, size.height / 2}, 0, radius);
                       },
                       {radius}))
            .frame(width, 50);
    }
};

} // namespace

TEST(Canvas, DrawsTheRadialGradientRoundItsCentre) {
    Counted counted;
    auto image = render(counted.canvas(20), {100, 50});
    // Takes points and converts them to pixels of the scaled image.
    auto alpha = [&](double x, double y) { return int(image.pixel(int(x * kScale), int(y * kScale)).a); };
    EXPECT_EQ(alpha(50, 25), 255);
    EXPECT_EQ(alpha(50 + 9, 25), 255);        // inside the solid half of the radius
    EXPECT_NEAR(alpha(50 + 15, 25), 128, 20); // half way through the fade
    EXPECT_EQ(alpha(50 + 21, 25), 0);         // beyond the end radius
    EXPECT_EQ(alpha(50, 25 + 21), 0);
    // A radius of 0 is the last colour everywhere: nothing.
    Counted none;
    auto empty = render(none.canvas(0), {100, 50});
    EXPECT_EQ(empty.pixel(100, 50).a, 0);
}

TEST(Canvas, OpacityAndTransformApplyToWhatFollows) {
    auto image = render(AnyView(Canvas(
                                    [](CanvasContext& context, graphics::Size) {
                                        context.setOpacity(0.5);
                                        // Each call works inside the transform set so far, so x
                                        // lands at 10 + 2x and the 10-wide square covers 10 to 30.
                                        // The other order would give 2(x + 10), covering 20 to 40.
                                        context.translateBy(10, 0);
                                        context.scaleBy(2, 1);
                                        context.fill(Rect(0, 0, 10, 10), Color::black());
                                    },
                                    {}))
                            .frame(60, 20),
                        {60, 20});
    // The samples sit on either side of both edges: 5 and 31 are outside, 12 and 28 inside. Half
    // opacity gives an alpha of about 128 out of 255.
    EXPECT_EQ(image.pixel(2 * 5, 2 * 5).a, 0);
    EXPECT_NEAR(image.pixel(2 * 12, 2 * 5).a, 128, 2);
    EXPECT_NEAR(image.pixel(2 * 28, 2 * 5).a, 128, 2);
    EXPECT_EQ(image.pixel(2 * 31, 2 * 5).a, 0);
}

TEST(Canvas, RunsItsRendererAgainOnlyWhenItsInputsSizeOrSchemeChange) {
    Counted counted;
    auto view = host(counted.canvas(20), {100, 50});
    // Two renders with nothing changed between them must share one run of the renderer.
    ui::Renderer::renderToImage(*view, kScale);
    ui::Renderer::renderToImage(*view, kScale);
    EXPECT_EQ(*counted.runs, 1);
    view->setRootView(counted.canvas(20)); // a new value with the same inputs
    view->updateNow();
    ui::Renderer::renderToImage(*view, kScale);
    EXPECT_EQ(*counted.runs, 1);
    view->setRootView(counted.canvas(30));
    view->updateNow();
    ui::Renderer::renderToImage(*view, kScale);
    EXPECT_EQ(*counted.runs, 2);
    // The radius stays 30 and the width drops from 100 to 80, so this run is due to the size
    // alone.
    view->setRootView(counted.canvas(30, 80));
    view->updateNow();
    ui::Renderer::renderToImage(*view, kScale);
    EXPECT_EQ(*counted.runs, 3);
    EnvironmentValues dark;
    dark.set<ColorSchemeKey>(ColorScheme::dark);
    // Radius and width stay as they were, so the fourth run comes from the scheme.
    view->setEnvironment(dark);
    view->updateNow();
    ui::Renderer::renderToImage(*view, kScale);
    EXPECT_EQ(*counted.runs, 4);
}

TEST(DynamicColor, TakesItsIncreasedContrastValuesWhenGiven) {
    // Four different reds tell which variant was picked. The arguments run light, dark, light with
    // increased contrast, dark with increased contrast.
    const auto a = graphics::Color::sRGB(0.1, 0, 0), b = graphics::Color::sRGB(0.2, 0, 0),
               c = graphics::Color::sRGB(0.3, 0, 0), d = graphics::Color::sRGB(0.4, 0, 0);
    const auto color = Color::dynamic(a, b, c, d).opacity(0.5);
    EXPECT_DOUBLE_EQ(color.resolve(ColorScheme::light, ColorSchemeContrast::standard).red, 0.1);
    EXPECT_DOUBLE_EQ(color.resolve(ColorScheme::dark, ColorSchemeContrast::standard).red, 0.2);
    EXPECT_DOUBLE_EQ(color.resolve(ColorScheme::light, ColorSchemeContrast::increased).red, 0.3);
    EXPECT_DOUBLE_EQ(color.resolve(ColorScheme::dark, ColorSchemeContrast::increased).red, 0.4);
    // Opacity set on the dynamic colour has to carry through to whichever variant is chosen.
    EXPECT_DOUBLE_EQ(color.resolve(ColorScheme::dark, ColorSchemeContrast::increased).alpha, 0.5);
    // Without them, increased contrast keeps the plain values.
    EXPECT_DOUBLE_EQ(Color::dynamic(a, b).resolve(ColorScheme::dark, ColorSchemeContrast::increased).red,
                     0.2);
}
