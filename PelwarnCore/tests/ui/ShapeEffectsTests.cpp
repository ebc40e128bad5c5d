// The fill-and-stroke operations, the inner shadow and the cut-out shadows as pictures.

#include "PelwarnCore/Declarative/ShapeEffects.hpp"
#include "PelwarnCore/tests/ui/Pictures.hpp"

using namespace pelwarn;
using namespace pelwarn::test;
namespace declarative = platform::declarative;
using declarative::AnyShape;
using declarative::Color;
using platform::graphics::Image;

namespace {

// Alpha of a pixel given in points.
int alphaAt(const Image& image, double x, double y) {
    return image.pixel(int(x * kScale), int(y * kScale)).a;
}

TEST(PelwarnShapeEffects, StrokeBorderStaysInsideWhileAStrokeIsCentred) {
    // A 100-point square in a 110-point frame: 5 points of margin all round.
    auto square = [](bool inside) {
        AnyShape shape{declarative::Rectangle{}};
        auto drawn = inside ? fillStrokeBorder(shape, Color::white(), Color::black(), 0.5)
                            : fill(shape, Color::white(), Color::black(), 0.5);
        return declarative::AnyView(drawn.frame(100, 100).padding(5));
    };
    auto inside = render(square(true), {110, 110});
    auto centred = render(square(false), {110, 110});
    // Row through the middle, pixels around the left edge (x = 5 points, pixel 10): the border
    // fills the first pixel inside with black, the centred stroke only half of it (its other
    // half lies outside the square, where the shape's view does not draw).
    EXPECT_EQ(inside.pixel(9, 110).a, 0);
    EXPECT_LT(inside.pixel(10, 110).r, 10);
    EXPECT_NEAR(centred.pixel(10, 110).r, 127, 10);
    EXPECT_EQ(inside.pixel(110, 110), (platform::graphics::Rgba8{255, 255, 255, 255})); // the fill
    expectMatchesGolden(inside, "stroke-border-inside");
    expectMatchesGolden(centred, "stroke-centred");
}

TEST(PelwarnShapeEffects, InnerShadowBands) {
    AnyShape shape{declarative::Rectangle{}};
    auto shadowed = [&](double thickness) {
        return declarative::AnyView(
            innerShadow(Color::white().frame(60, 40), shape, Color::black(), thickness, {0, 0}, 0));
    };
    // Without offset and blur: a uniform band of the thickness along the whole inside edge.
    auto band = render(shadowed(6), {60, 40});
    for (auto [x, y] : {std::pair{3.0, 20.0}, {57.0, 20.0}, {30.0, 3.0}, {30.0, 37.0}, {3.0, 3.0}}) {
        EXPECT_LT(band.pixel(int(x * kScale), int(y * kScale)).r, 10) << x << ", " << y;
    }
    for (auto [x, y] : {std::pair{7.0, 20.0}, {53.0, 20.0}, {30.0, 7.0}, {30.0, 33.0}, {30.0, 20.0}}) {
        EXPECT_GT(band.pixel(int(x * kScale), int(y * kScale)).r, 245) << x << ", " << y;
    }
    expectMatchesGolden(band, "inner-shadow-band");
    // Thicker than half the shorter side: the colour over the whole shape.
    auto covered = render(shadowed(25), {60, 40});
    for (int y = 0; y < covered.height(); y += 7) {
        for (int x = 0; x < covered.width(); x += 7) {
            ASSERT_LT(covered.pixel(x, y).r, 10) << x << ", " << y;
        }
    }
    // An offset down widens the band along the top.
    auto moved =
        render(innerShadow(Color::white().frame(60, 40), shape, Color::black(), 6, {0, 2}, 0), {60, 40});
    EXPECT_LT(moved.pixel(60, int(7 * kScale)).r, 10);
    EXPECT_GT(moved.pixel(60, int(33 * kScale)).r, 245);
}

TEST(PelwarnShapeEffects, CutoutShadowShowsOnlyAroundTheShape) {
    auto surface = [](double radius, bool inset) {
        auto shapeView = declarative::AnyView(declarative::RoundedRectangle(8));
        auto content = Color::clear().frame(60, 40);
        auto shadowed = inset ? insetCutoutShadow(content, shapeView, Color::black(), radius, 0, 4)
                              : cutoutShadow(content, shapeView, Color::black(), radius, 0, 4);
        return declarative::AnyView(shadowed.padding(20));
    };
    auto picture = render(surface(6, false), {100, 80});
    expectMatchesGolden(picture, "cutout-shadow");
    // Inside the transparent surface (its rounded shape) nothing at all; below it the shadow.
    for (int y = 24; y <= 56; y += 2) {
        for (int x = 28; x <= 72; x += 2) {
            ASSERT_EQ(alphaAt(picture, x, y), 0) << x << ", " << y;
        }
    }
    EXPECT_GT(alphaAt(picture, 50, 63), 20);
    EXPECT_EQ(alphaAt(picture, 50, 79), 0); // beyond three radii: nothing
    auto insetPicture = render(surface(6, true), {100, 80});
    EXPECT_EQ(alphaAt(insetPicture, 50, 40), 0);
    EXPECT_GT(alphaAt(insetPicture, 50, 63), 10);

    // Radius 0 without offset: nothing visible but faint antialiased outline pixels, where the
    // shape and its cut-out both cover part of a pixel.
    auto none =
        render(cutoutShadow(Color::clear().frame(60, 40),
                            declarative::AnyView(declarative::RoundedRectangle(8)), Color::black(), 0, 0, 0)
                   .padding(20),
               {100, 80});
    int visible = 0;
    for (int y = 0; y < none.height(); ++y) {
        for (int x = 0; x < none.width(); ++x) {
            const int a = none.pixel(x, y).a;
            // Pixels of the surface's frame (40...160 by 40...120), in from its edge by a point, or
            // within a corner's radius.
            const bool nearEdge = (std::abs(x - 40) <= 2 || std::abs(x - 159) <= 2 || std::abs(y - 40) <= 2 ||
                                   std::abs(y - 119) <= 2 || ((x < 56 || x > 143) && (y < 56 || y > 103)));
            visible += a > 100 || (a > 8 && !nearEdge);
        }
    }
    EXPECT_EQ(visible, 0);
}

} // namespace
