// Drawing primitives rendered on the offscreen platform at 2 pixels per point and compared with
// small committed pictures (a per-channel tolerance and a bound on differing pixels). Set
// MARIVOLT_UPDATE_GOLDEN=1 to write the pictures anew after an intended change.

#include "Platform/declarative/tests/TestSupport.hpp"

#include "Platform/ui/QtConversions.hpp"
#include "Platform/ui/RenderBands.hpp"
#include "Platform/ui/RendererCounters.hpp"

#include <QImage>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <random>
#include <thread>

namespace platform::declarative::test {
namespace {

/// A 200 x 100 picture: red on the left half, blue on the right, a green band in the middle.
std::shared_ptr<graphics::Image> picture() {
    auto image = std::make_shared<graphics::Image>(200, 100, graphics::PixelFormat::RGBA8);
    for (int y = 0; y < 100; ++y) {
        for (int x = 0; x < 200; ++x) {
            graphics::Rgba8 p =
                x < 100 ? graphics::Rgba8{220, 30, 30, 255} : graphics::Rgba8{30, 30, 220, 255};
            if (x >= 90 && x < 110) {
                p = {30, 200, 30, 255};
            }
            image->setPixel(x, y, p);
        }
    }
    return image;
}

TEST(DeclarativePictures, ContinuousCornerFaceWithInsideBorderOverAnAspectFilledImage) {
    auto face = RoundedRectangle(14, RoundedCornerStyle::continuous);
    auto content = Color::clear()
                       .background(Image(picture()).resizable().aspectRatio(ContentMode::fill))
                       .clipShape(face)
                       .overlay(face.strokeBorder(Color::white(), 0.5));
    auto image = render(AnyView(content).frame(80, 80), {80, 80});
    ASSERT_EQ(image.width(), 160);
    expectMatchesGolden(image, "continuous-face");

    // Probed exactly: the corner is cut away, the border is inside the edge, and aspect fill
    // shows the picture's middle (the green band) at the centre, scaled up to cover 80 points.
    EXPECT_EQ(image.pixel(0, 0).a, 0);
    EXPECT_EQ(image.pixel(159, 159).a, 0);
    EXPECT_EQ(image.pixel(80, 80), (graphics::Rgba8{30, 200, 30, 255}));
    EXPECT_EQ(image.pixel(20, 80), (graphics::Rgba8{220, 30, 30, 255}));
    auto top = image.pixel(40, 0); // on the half-point border: white over red
    EXPECT_EQ(top.a, 255);
    EXPECT_GT(top.g, 200);
    EXPECT_EQ(image.pixel(40, 2), (graphics::Rgba8{220, 30, 30, 255})); // just inside the border
    // A continuous corner starts bending before a circular one of the same radius: 15 points
    // from the corner along the top edge a circular corner is straight already, a continuous
    // one still bends away from the edge.
    auto circular = render(AnyView(Color::black().clipShape(RoundedRectangle(14))).frame(80, 80), {80, 80});
    auto continuous = render(AnyView(Color::black().clipShape(face)).frame(80, 80), {80, 80});
    EXPECT_LT(continuous.pixel(30, 0).a + 40, circular.pixel(30, 0).a);
    EXPECT_EQ(continuous.pixel(0, 0).a, 0);
    EXPECT_EQ(continuous.pixel(80, 80).a, 255);
    EXPECT_GE(continuous.pixel(80, 0).a, 240); // the straight part of the edge
}

TEST(DeclarativePictures, Capsule) {
    auto image = render(AnyView(Capsule().fill(Color::sRGB(0.1, 0.6, 0.9)).frame(100, 40)), {100, 40});
    expectMatchesGolden(image, "capsule");
    EXPECT_EQ(image.pixel(0, 0).a, 0);
    EXPECT_GT(image.pixel(0, 40).a, 128); // the round end's leftmost point touches the edge
    EXPECT_EQ(image.pixel(0, 10).a, 0);   // above it the end has curved away
    EXPECT_EQ(image.pixel(100, 40).a, 255);
}

TEST(DeclarativePictures, LinearRadialAndAngularGradients) {
    auto stops = Gradient::evenly({Color::sRGB(1, 0, 0), Color::sRGB(0, 0, 1)});
    auto view =
        HStack(VerticalAlignment::center, 0,
               {styleView(LinearGradient{stops, UnitPoint::leading(), UnitPoint::trailing()}).frame(60, 60),
                styleView(RadialGradient{stops, UnitPoint::center(), 0, 30}).frame(60, 60),
                styleView(AngularGradient{stops}).frame(60, 60)});
    auto image = render(AnyView(view), {180, 60});
    expectMatchesGolden(image, "gradients");
    // Linear: red at the leading edge, blue at the trailing one.
    EXPECT_GT(image.pixel(1, 60).r, 240);
    EXPECT_GT(image.pixel(118, 60).b, 240);
    // Radial: red at the centre, blue at the radius and beyond.
    EXPECT_GT(image.pixel(180, 60).r, 240);
    EXPECT_GT(image.pixel(121, 1).b, 240);
    // Angular, clockwise from the trailing edge: just below the start it is nearly red, just
    // above it (a full turn later) nearly blue, and a quarter turn on (straight down) a mix.
    auto below = image.pixel(350, 64), above = image.pixel(350, 56), down = image.pixel(300, 110);
    EXPECT_GT(below.r, 220);
    EXPECT_GT(above.b, 220);
    EXPECT_GT(down.r, 150);
    EXPECT_GT(down.b, 40);
}

TEST(DeclarativePictures, StopsSharingALocationMakeAHardEdge) {
    // Clear, then red from the middle on; and at the end, where the later stop cannot go further.
    auto middle = Gradient({{Color::clear(), 0.5}, {Color::sRGB(1, 0, 0), 0.5}});
    auto end = Gradient({{Color::sRGB(0, 0, 1), 1}, {Color::clear(), 1}});
    auto view =
        HStack(VerticalAlignment::center, 0,
               {styleView(LinearGradient{middle, UnitPoint::top(), UnitPoint::bottom()}).frame(20, 100),
                styleView(LinearGradient{end, UnitPoint::top(), UnitPoint::bottom()}).frame(20, 100)});
    auto image = render(AnyView(view), {40, 100});
    EXPECT_EQ(image.pixel(20, 40).a, 0); // before the edge: the first stop, not the red one
    EXPECT_EQ(image.pixel(20, 160).r, 255);
    EXPECT_EQ(image.pixel(20, 160).a, 255);
    EXPECT_GT(image.pixel(60, 100).b, 250); // the blue holds up to the end
    EXPECT_EQ(image.pixel(60, 100).a, 255);
}

TEST(DeclarativePictures, ImageInterpolation) {
    auto checker = std::make_shared<graphics::Image>(2, 1, graphics::PixelFormat::RGBA8);
    checker->setPixel(0, 0, {255, 0, 0, 255});
    checker->setPixel(1, 0, {0, 0, 255, 255});
    auto draw = [&](Interpolation i) {
        return render(AnyView(Image(checker).resizable().interpolation(i).frame(20, 10)), {20, 10});
    };
    auto sharp = draw(Interpolation::none), smooth = draw(Interpolation::high);
    // Next to the middle: nearest-neighbour keeps the pixel's colour, smoothing blends.
    EXPECT_EQ(sharp.pixel(18, 10), (graphics::Rgba8{255, 0, 0, 255}));
    EXPECT_EQ(sharp.pixel(21, 10), (graphics::Rgba8{0, 0, 255, 255}));
    EXPECT_GT(smooth.pixel(18, 10).b, 20);
    EXPECT_GT(smooth.pixel(21, 10).r, 20);
}

/// Whether a view in the tree under `view` says it paints every pixel of its bounds opaquely.
bool anyOpaque(const ui::View& view) {
    if (view.isOpaque()) {
        return true;
    }
    for (const auto& sub : view.subviews()) {
        if (anyOpaque(*sub)) {
            return true;
        }
    }
    return false;
}

TEST(DeclarativePictures, APictureCountsAsOpaqueOnlyWithEveryPixelOpaque) {
    // An image view that says it paints every pixel opaquely lets the window draw nothing beneath
    // it; one clear or translucent pixel anywhere (the odd last pixel of a row, either pixel of a
    // pair, the last row) must keep it from saying so.
    struct Case {
        int width, x, y;
        std::uint8_t alpha;
    };
    for (const Case c : {Case{7, 6, 1, 0}, Case{7, 0, 0, 0}, Case{8, 3, 2, 254}, Case{8, 4, 2, 0},
                         Case{1, 0, 2, 128}, Case{9, 5, 0, 255}, Case{1, 0, 0, 255}, Case{21, 17, 1, 0},
                         Case{21, 20, 2, 0}, Case{21, 9, 0, 0}, Case{21, 3, 2, 255}}) {
        SCOPED_TRACE(std::to_string(c.width) + " wide, alpha " + std::to_string(c.alpha) + " at " +
                     std::to_string(c.x) + ", " + std::to_string(c.y));
        auto picture = std::make_shared<graphics::Image>(c.width, 3, graphics::PixelFormat::RGBA8);
        for (int y = 0; y < 3; ++y) {
            for (int x = 0; x < c.width; ++x) {
                picture->setPixel(x, y, {0, 0, 255, x == c.x && y == c.y ? c.alpha : std::uint8_t(255)});
            }
        }
        const Size size{double(c.width), 3};
        auto view = host(AnyView(Image(picture).resizable().interpolation(Interpolation::none)).frame(size.width, 3),
                         size);
        EXPECT_EQ(anyOpaque(*view), c.alpha == 255);
        // What lies beneath shows through the pixel that is not opaque.
        auto image = render(AnyView(Image(picture).resizable().interpolation(Interpolation::none))
                                .background(Color::sRGB(1, 0, 0))
                                .frame(size.width, 3),
                            size);
        EXPECT_NEAR(image.pixel(2 * c.x, 2 * c.y).r, 255 - c.alpha, 1);
    }
}

TEST(DeclarativePictures, StrokeStyleDashesAndWidths) {
    StrokeStyle dashed{4, LineCap::butt, LineJoin::miter, 10, {6, 6}, 0};
    auto image = render(AnyView(Rectangle().stroke(Color::black(), dashed).frame(60, 20)), {60, 20});
    // The top edge alternates 6 points drawn, 6 points left out (12 pixels each at 2x).
    EXPECT_GT(image.pixel(6, 1).a, 200);
    EXPECT_EQ(image.pixel(18, 1).a, 0);
    EXPECT_GT(image.pixel(30, 1).a, 200);
}

// A stroke met again with the same outline, pen, colour, scale and position within a pixel is
// drawn from a raster kept of it: the pixels stay those of the stroke, and a stroke that differs
// in any of these (here the colour) is not drawn from another's raster.
TEST(DeclarativePictures, AStrokeMetAgainIsDrawnFromItsKeptRasterWithTheSamePixels) {
    struct Case {
        const char* name;
        AnyView shape;
        Size size;
        EdgeInsets offset; // places the stroke within a device pixel
        double scale;
    };
    const Color faint = Color::white().opacity(0.147059);
    const Case cases[] = {
        {"half-point inside border, 1x", RoundedRectangle(14).strokeBorder(faint, 0.5), {83, 47}, {}, 1},
        {"half-point inside border, 2x", RoundedRectangle(14).strokeBorder(faint, 0.5), {83, 47}, {}, 2},
        {"continuous corners off the pixel grid",
         RoundedRectangle(9, RoundedCornerStyle::continuous)
             .strokeBorder(Color::sRGB(0.9, 0.2, 0.1, 0.8), 1.5),
         {61, 37},
         {0.3, 0.7, 0, 0},
         2},
        {"a wide stroke with round caps",
         Circle().stroke(Color::black().opacity(0.6), StrokeStyle::width(3)),
         {29, 29},
         {0.25, 0.5, 0, 0},
         1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto draw = [&](const AnyView& shape) {
            auto content = ZStack({Image(picture()).resizable(), shape.padding(c.offset)});
            auto view = host(AnyView(content).frame(c.size.width, c.size.height), c.size);
            return ui::Renderer::renderToImage(*view, c.scale);
        };
        auto& stats = detail::strokeRasterStatistics();
        const auto made = stats.made, once = stats.madeOnce, drawn = stats.drawn;
        auto stroked = draw(c.shape); // met first: drawn through a raster made for it, not kept
        auto first = draw(c.shape);   // met again: its raster made, kept and drawn
        auto kept = draw(c.shape);    // drawn from the kept raster
        EXPECT_EQ(stats.madeOnce, once + 1);
        EXPECT_EQ(stats.made, made + 1);
        EXPECT_EQ(stats.drawn, drawn + 3);
        int differing = 0;
        for (int y = 0; y < stroked.height(); ++y) {
            for (int x = 0; x < stroked.width(); ++x) {
                differing +=
                    !(first.pixel(x, y) == stroked.pixel(x, y)) + !(kept.pixel(x, y) == stroked.pixel(x, y));
            }
        }
        EXPECT_EQ(differing, 0);
    }

    // The same outline in another colour shows that colour, not the one kept above: exactly it
    // where the stroke covers a pixel whole.
    auto border = [](Color color) {
        auto content = ZStack({Color::black(), RoundedRectangle(14).strokeBorder(color, 2)});
        auto view = host(AnyView(content).frame(71, 43), {71, 43});
        return ui::Renderer::renderToImage(*view, 2);
    };
    for (int i = 0; i < 3; ++i) {
        border(Color::sRGB(1, 0, 0));
    }
    auto green = border(Color::sRGB(0, 1, 0));
    auto greenAgain = border(Color::sRGB(0, 1, 0));
    EXPECT_EQ(green.pixel(71, 1), (graphics::Rgba8{0, 255, 0, 255})); // the top edge, 2 points wide
    EXPECT_EQ(greenAgain.pixel(71, 1), (graphics::Rgba8{0, 255, 0, 255}));
    EXPECT_EQ(greenAgain.pixel(71, 2), green.pixel(71, 2));
}

// A stroke's raster keeps its coverage, not its colour: the outline met again in other colours (a
// border that follows the colour scheme, one whose opacity animates) is tinted from it without
// being stroked again. Over black, an opaque red stroke's red channel is its coverage; every other
// colour shows that coverage times the colour as Qt premultiplies it, composited over the black
// (within a unit: the view lies off the pixel grid, so its column at the edge is resampled from
// the raster, and a translucent colour's channels round there otherwise than the red's).
// A clear colour draws nothing and makes nothing.
TEST(DeclarativePictures, AKeptStrokeServesEveryColourOfItsOutline) {
    const Size size{61, 37};
    auto draw = [&](Color colour) {
        auto content = ZStack({Color::black(), RoundedRectangle(9, RoundedCornerStyle::continuous)
                                                   .strokeBorder(colour, 1.5)
                                                   .padding(EdgeInsets{0.3, 0.7, 0, 0})});
        auto view = host(AnyView(content).frame(size.width, size.height), size);
        return ui::Renderer::renderToImage(*view, 2);
    };
    // Qt's premultiplied pixel of a colour, and its product with an 8-bit coverage (BYTE_MUL).
    auto premultiplied = [](Color colour) {
        QImage one(1, 1, QImage::Format_ARGB32_Premultiplied);
        one.fill(Qt::transparent);
        QPainter(&one).fillRect(QRect(0, 0, 1, 1), ui::qt::toQColor(colour.resolve(ColorScheme::light)));
        return reinterpret_cast<const QRgb*>(one.constScanLine(0))[0];
    };
    auto times = [](QRgb x, unsigned a) {
        unsigned t = (x & 0xff00ff) * a;
        t = ((t + ((t >> 8) & 0xff00ff) + 0x800080) >> 8) & 0xff00ff;
        x = ((x >> 8) & 0xff00ff) * a;
        x = (x + ((x >> 8) & 0xff00ff) + 0x800080) & 0xff00ff00;
        return x | t;
    };
    auto& stats = detail::strokeRasterStatistics();
    draw(Color::sRGB(1, 0, 0)); // met first
    const auto red = draw(Color::sRGB(1, 0, 0)); // met again: its coverage kept
    const auto made = stats.made, once = stats.madeOnce;
    int partlyCovered = 0;
    for (int y = 0; y < red.height(); ++y) {
        for (int x = 0; x < red.width(); ++x) {
            partlyCovered += red.pixel(x, y).r > 0 && red.pixel(x, y).r < 255;
        }
    }
    EXPECT_GT(partlyCovered, 100); // off the pixel grid, with round corners: the antialiased edges
    const std::vector<std::pair<const char*, Color>> cases{
        {"opaque", Color::sRGB(0, 1, 0)},
        {"faint white", Color::white().opacity(0.147059)},
        {"translucent", Color::sRGB(0.9, 0.2, 0.1, 0.8)},
        {"the first colour again", Color::sRGB(1, 0, 0)},
        {"clear", Color::clear()},
    };
    for (const auto& [name, colour] : cases) {
        SCOPED_TRACE(name);
        const auto drawn = draw(colour);
        const QRgb tint = premultiplied(colour);
        ASSERT_EQ(drawn.width(), red.width());
        int differing = 0;
        for (int y = 0; y < drawn.height(); ++y) {
            for (int x = 0; x < drawn.width(); ++x) {
                const QRgb s = times(tint, red.pixel(x, y).r);
                const auto p = drawn.pixel(x, y);
                const int most = std::max({std::abs(p.r - qRed(s)), std::abs(p.g - qGreen(s)), std::abs(p.b - qBlue(s)),
                                           std::abs(p.a - 255)});
                differing += most > 1;
            }
        }
        EXPECT_EQ(differing, 0);
        EXPECT_EQ(stats.made, made); // not stroked again
        EXPECT_EQ(stats.madeOnce, once);
    }
}

// A card drawn into one kept raster: its face and a border of a fixed faint white, and beside it a
// card whose border follows the scheme. At a change of the colour scheme the first card's shapes
// draw what they drew, so its raster stays; the second's is drawn again, in the other colour.
TEST(DeclarativePictures, AShapeWhoseColoursAreTheSameInBothSchemesIsNotDrawnAgainWhenTheSchemeChanges) {
    auto card = [](Color border) {
        return compositingGroup(AnyView(ZStack({AnyView(RoundedRectangle(9).fill(Color::sRGB(0.2, 0.4, 0.7))),
                                                AnyView(RoundedRectangle(9).strokeBorder(border, 1))})))
            .frame(60, 40);
    };
    auto hosting = host(AnyView(HStack(VerticalAlignment::center, 4,
                                       {card(Color::white().opacity(0.15)), card(Color::label())})),
                        {124, 40});
    auto light = ui::Renderer::renderToImage(*hosting, 2);
    ui::Renderer::renderToImage(*hosting, 2); // both kept
    ASSERT_EQ(hosting->subviews().size(), 2u); // the two cards' groups
    const auto& fixed = *hosting->subviews()[0]->layer();
    const auto& following = *hosting->subviews()[1]->layer();
    const auto fixedVersion = fixed.drawingVersion(), followingVersion = following.drawingVersion();
    EnvironmentValues dark;
    dark.set<ColorSchemeKey>(ColorScheme::dark);
    hosting->setEnvironment(dark);
    hosting->updateNow();
    auto darkPicture = ui::Renderer::renderToImage(*hosting, 2);
    EXPECT_EQ(fixed.drawingVersion(), fixedVersion); // its kept raster stands
    EXPECT_NE(following.drawingVersion(), followingVersion);
    // The fixed card's pixels are those it showed in light; the other card's border changed.
    const int fixedX = 1, otherX = 64 * 2 + 1, y = 40; // on each card's left border, half way down
    EXPECT_EQ(darkPicture.pixel(fixedX, y), light.pixel(fixedX, y));
    EXPECT_NE(darkPicture.pixel(otherX, y), light.pixel(otherX, y));
}

// A card's border stroked over its face's rounded corners, whose antialiased edge is partly
// transparent: the stroke's bytes are the same whether it is met for the first time or again, and
// on a thread that never met it, so a card shows one picture whatever was drawn before it.
TEST(DeclarativePictures, AStrokeOverPartlyTransparentPixelsGivesTheSameBytesFirstAgainAndOnAnotherThread) {
    struct Case {
        const char* name;
        AnyView card;
        Size size;
        double scale;
    };
    const Color faint = Color::white().opacity(0.147059);
    auto face = [](double radius, Color colour) { return AnyView(RoundedRectangle(radius).fill(colour)); };
    const Case cases[] = {
        {"half-point border over a rounded face, 2x",
         ZStack({face(14, Color::sRGB(0.2, 0.4, 0.7)), RoundedRectangle(14, RoundedCornerStyle::continuous).strokeBorder(faint, 0.5)}), {97, 59}, 2},
        {"half-point border over a rounded face, 1x",
         ZStack({face(14, Color::sRGB(0.2, 0.4, 0.7)), RoundedRectangle(14).strokeBorder(faint, 0.5)}), {97, 59}, 1},
        {"over a translucent face, off the pixel grid",
         ZStack({face(9, Color::sRGB(0.9, 0.8, 0.1, 0.45)),
                 RoundedRectangle(9, RoundedCornerStyle::continuous).strokeBorder(Color::sRGB(0.9, 0.2, 0.1, 0.8), 1.5)})
             .padding(EdgeInsets{0.3, 0.7, 0, 0}),
         {67, 41},
         2},
    };
    // Sizes of their own: no other test met these strokes before on this thread.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each drawing a card of its own, as cards come into a grid: the face and the border drawn
        // into the card's one raster, the border over the face's antialiased corners.
        auto draw = [&] {
            auto view = host(compositingGroup(AnyView(c.card)).frame(c.size.width, c.size.height), c.size);
            return ui::Renderer::renderToImage(*view, c.scale);
        };
        const auto first = draw(), again = draw(), kept = draw();
        graphics::Image elsewhere;
        std::thread([&] { elsewhere = draw(); }).join();
        ASSERT_GT(first.width(), 0);
        int differing = 0;
        for (int y = 0; y < first.height(); ++y) {
            for (int x = 0; x < first.width(); ++x) {
                differing += !(again.pixel(x, y) == first.pixel(x, y)) + !(kept.pixel(x, y) == first.pixel(x, y)) +
                             !(elsewhere.pixel(x, y) == first.pixel(x, y));
            }
        }
        EXPECT_EQ(differing, 0);
    }
}

// A small picture stretched over a wide canvas at 2 pixels per point (a 32 x 32 material filling
// a window-wide backdrop, cut to its frame) is drawn in bands of rows on the renderer's threads
// where it lands on whole device pixels, and shows the bytes it shows drawn on one thread; on
// fractions of a device pixel it is drawn whole, with the same bytes too.
TEST(DeclarativePictures, ASmallPictureStretchedOverAWideCanvasShowsTheBytesItShowsOnOneThread) {
    auto noise = [](bool opaque) {
        auto image = std::make_shared<graphics::Image>(32, 32, graphics::PixelFormat::RGBA8);
        std::mt19937 random(opaque ? 7 : 8);
        for (int y = 0; y < 32; ++y) {
            for (int x = 0; x < 32; ++x) {
                const auto a = std::uint8_t(opaque ? 255 : 128 + random() % 128);
                image->setPixel(x, y, {std::uint8_t(random() % 256), std::uint8_t(random() % 256),
                                       std::uint8_t(random() % 256), a});
            }
        }
        return image;
    };
    struct Case {
        const char* name;
        double width, height;
        bool opaque;
        bool inBands;
    };
    const Case cases[] = {
        {"an opaque picture over whole points", 640, 360, true, true},
        {"a translucent picture over whole points", 640, 360, false, true},
        {"over half points (whole device pixels)", 640.5, 360.5, true, true},
        {"over a quarter point wide", 640.25, 360, true, false},
    };
    for (const Case& c : cases) {
        const auto picture = noise(c.opaque);
        auto draw = [&](int threads) {
            ui::detail::setRenderThreads(threads);
            const auto before = ui::detail::rendererCounters().imagesStretchedInBands;
            auto image = render(AnyView(Image(picture).resizable().interpolation(Interpolation::high))
                                    .aspectRatio(ContentMode::fill)
                                    .frame(c.width, c.height)
                                    .clipped(),
                                {c.width, c.height});
            ui::detail::setRenderThreads(0);
            return std::make_pair(image, ui::detail::rendererCounters().imagesStretchedInBands - before);
        };
        const auto [one, notBanded] = draw(1);
        const auto [four, banded] = draw(4);
        SCOPED_TRACE(c.name);
        EXPECT_EQ(notBanded, 0u);
        EXPECT_EQ(banded > 0, c.inBands);
        ASSERT_EQ(one.width(), four.width());
        ASSERT_EQ(one.height(), four.height());
        ASSERT_GT(one.width(), 1000);
        int differing = 0;
        for (int y = 0; y < one.height(); ++y) {
            differing += std::memcmp(one.row(y), four.row(y), std::size_t(one.width()) * 4) != 0;
        }
        EXPECT_EQ(differing, 0) << "rows differ";
    }
}

// The Discover frame's canvas and cards at a colour scheme's switch: a window colour under an
// opaque 32 x 32 picture stretched over all of it (the fill is left out, the picture hides it
// whole) and, in a group above, rounded cards filled with the scheme's fill colour, kept as rasters
// of their own and made again in the new colours (filled in place of their clear rasters). Every
// step shows the bytes of the same state drawn afresh without kept rasters.
TEST(DeclarativePictures, CanvasAndCardsAtAColourSchemesSwitchShowWhatAFreshDrawingShows) {
    auto picture = std::make_shared<graphics::Image>(32, 32, graphics::PixelFormat::RGBA8);
    std::mt19937 random(11);
    for (int y = 0; y < 32; ++y) {
        for (int x = 0; x < 32; ++x) {
            picture->setPixel(x, y, {std::uint8_t(random() % 256), std::uint8_t(random() % 256),
                                     std::uint8_t(random() % 256), 255});
        }
    }
    const Size size{640, 360};
    auto scene = [&](ColorScheme scheme, int step) {
        std::vector<AnyView> cards;
        for (int k = 0; k < 4; ++k) {
            cards.push_back(AnyView(RoundedRectangle(10, RoundedCornerStyle::continuous))
                                .foregroundColor(Color::hierarchical(3))
                                .frame(120, 180 + 0.5 * k));
        }
        // Something else in the group that changes, so the group is made again with its cards
        // unchanged (they then keep rasters of their own).
        cards.push_back(Color(graphics::Color::sRGB(0.1 * step, 0.5, 0.3)).frame(20, 20));
        AnyView canvas = ZStack(Alignment::center(),
                                {AnyView(Color(graphics::Color::sRGB(0.93, 0.94, 0.96))),
                                 AnyView(Image(picture).resizable().interpolation(Interpolation::high))
                                     .aspectRatio(ContentMode::fill)
                                     .frame(size.width, size.height)
                                     .clipped()});
        AnyView shelf = compositingGroup(AnyView(HStack(VerticalAlignment::top, 16, std::move(cards))).padding(20));
        return AnyView(ZStack(Alignment::topLeading(), {canvas, shelf}))
            .environment<ColorSchemeKey>(scheme)
            .frame(size.width, size.height, Alignment::topLeading());
    };
    auto view = host(scene(ColorScheme::light, 0), size);
    ui::Renderer::Options fresh;
    fresh.usesCaches = false;
    const auto filledBefore = ui::detail::rendererCounters().oneColourFillsOverClear;
    const auto leftOutBefore = ui::detail::rendererCounters().coveredFillsLeftOut;
    const std::pair<ColorScheme, int> steps[] = {{ColorScheme::light, 0}, {ColorScheme::light, 1}, {ColorScheme::light, 2},
                                                 {ColorScheme::dark, 2},  {ColorScheme::dark, 3},  {ColorScheme::light, 3}};
    for (const auto& [scheme, step] : steps) {
        SCOPED_TRACE(std::string(scheme == ColorScheme::dark ? "dark" : "light") + " step " + std::to_string(step));
        view->setRootView(scene(scheme, step));
        view->updateNow();
        const auto kept = ui::Renderer::renderToImage(*view, kScale);
        const auto afresh = ui::Renderer::renderToImage(*view, kScale, std::nullopt, fresh);
        ASSERT_EQ(kept.width(), afresh.width());
        ASSERT_EQ(kept.height(), afresh.height());
        for (int y = 0; y < kept.height(); ++y) {
            ASSERT_EQ(std::memcmp(kept.row(y), afresh.row(y), std::size_t(kept.width()) * 4), 0) << "row " << y;
        }
    }
    // The cards were made again through the fill in place of clear pixels, and the window colour
    // left out beneath the picture.
    EXPECT_GE(ui::detail::rendererCounters().oneColourFillsOverClear - filledBefore, 8u);
    EXPECT_GT(ui::detail::rendererCounters().coveredFillsLeftOut - leftOutBefore, 0u);
}

} // namespace
} // namespace platform::declarative::test
