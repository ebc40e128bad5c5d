// A kept raster with a shadow: the shadow is drawn only around the raster's opaque interior
// and shared between rasters of one outline, and the picture is the one drawn with nothing kept.

#include "Platform/ui/Layer.hpp"
#include "Platform/ui/OpaqueInterior.hpp"
#include "Platform/ui/Renderer.hpp"
#include "Platform/ui/SharedShadows.hpp"
#include "Platform/ui/RendererCounters.hpp"
#include "Platform/ui/RenderBands.hpp"
#include "Platform/ui/View.hpp"

#include <gtest/gtest.h>

#include <QPaintEngine>
#include <QPainter>
#include <QPainterPath>

#include <cstdint>
#include <cstdlib>
#include <memory>

namespace platform::ui {
namespace {

using graphics::Color;
using graphics::Rect;

int differingPixels(const graphics::Image& a, const graphics::Image& b) {
    if (a.width() != b.width() || a.height() != b.height()) {
        return a.width() * a.height() + 1;
    }
    int differing = 0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            auto p = a.pixel(x, y), q = b.pixel(x, y);
            differing += p.r != q.r || p.g != q.g || p.b != q.b || p.a != q.a;
        }
    }
    return differing;
}

int differingPixels(const QImage& a, const QImage& b) {
    if (a.size() != b.size()) {
        return a.width() * a.height() + 1;
    }
    int differing = 0;
    for (int y = 0; y < a.height(); ++y) {
        const auto* rowA = reinterpret_cast<const QRgb*>(a.constScanLine(y));
        const auto* rowB = reinterpret_cast<const QRgb*>(b.constScanLine(y));
        for (int x = 0; x < a.width(); ++x) {
            differing += rowA[x] != rowB[x];
        }
    }
    return differing;
}

// A root of the given size over vertical stripes of changing colour, so a shadow or composite
// drawn over it mixes with something other than one flat colour.
std::shared_ptr<View> stripedRoot(double width, double height, int stripes, double pitch, double stripeWidth,
                                  double redStep, double blueStep) {
    auto root = std::make_shared<View>(Rect(0, 0, width, height));
    for (int i = 0; i < stripes; ++i) {
        auto stripe = std::make_shared<View>(Rect(i * pitch, 0, stripeWidth, height));
        stripe->layer()->setBackgroundColor(Color::sRGB(0.2 + redStep * i, 0.5, 0.8 - blueStep * i));
        root->addSubview(stripe);
    }
    return root;
}

TEST(OpaqueInterior, FindsTheRectangleBetweenRoundedCornersAndNothingWithoutAnOpaqueCentre) {
    auto image = [](double radius, bool holed) {
        QImage picture(120, 80, QImage::Format_ARGB32_Premultiplied);
        picture.fill(Qt::transparent);
        QPainter p(&picture);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        path.addRoundedRect(QRectF(10, 5, 100, 70), radius, radius);
        if (holed) {
            path.addEllipse(QPointF(60, 40), 6, 6);
        }
        p.fillPath(path, QColor(200, 40, 40));
        return picture;
    };
    struct Case {
        const char* what;
        double radius;
        bool holed;
    };
    for (const Case& c : {Case{"square", 0, false}, Case{"rounded", 14, false}, Case{"holed", 14, true}}) {
        SCOPED_TRACE(c.what);
        QImage picture = image(c.radius, c.holed);
        QRect inside = detail::opaqueInterior(picture);
        if (c.holed) {
            EXPECT_TRUE(inside.isEmpty());
            continue;
        }
        for (int y = inside.top(); y <= inside.bottom(); ++y) {
            for (int x = inside.left(); x <= inside.right(); ++x) {
                ASSERT_EQ(qAlpha(picture.pixel(x, y)), 255) << x << "," << y;
            }
        }
        // The whole card, less its corners: most of it.
        EXPECT_GE(inside.width() * inside.height(), c.radius == 0 ? 100 * 70 : 80 * 55);
    }
    EXPECT_TRUE(detail::opaqueInterior(QImage()).isEmpty());
}

TEST(ShadowRing, AKeptShadowedCardEqualsTheCardDrawnWithNothingKept) {
    // A rounded, opaque card with a wide soft shadow over a patterned background, drawn from
    // its kept raster and shadow (the shadow then only around the card's opaque interior) and
    // afresh, at whole and fractional positions, faded, and hollow (no interior to leave out).
    struct Case {
        const char* what;
        double x, y;
        double opacity;
        bool hollow;
        bool ring; // the shadow is drawn around the interior only
    };
    const Case cases[] = {
        {"whole pixels", 40, 30, 1, false, true},
        {"fractional", 40.5, 30.25, 1, false, true},
        {"faded", 40, 30, 0.6, false, false},
        {"hollow", 40, 30, 1, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto root = stripedRoot(260, 200, 4, 65, 33, 0.2, 0.15);
        auto card = std::make_shared<View>(Rect(c.x, c.y, 160, 110));
        auto& layer = *card->layer();
        if (c.hollow) {
            layer.setBorderWidth(6);
            layer.setBorderColor(Color::sRGB(0.9, 0.9, 0.2));
        } else {
            layer.setBackgroundColor(Color::sRGB(0.95, 0.3, 0.2));
        }
        layer.setCornerRadius(14);
        layer.setShadowOpacity(0.5);
        layer.setShadowRadius(24);
        layer.setShadowOffset({0, 10});
        layer.setOpacity(c.opacity);
        auto inner = std::make_shared<View>(Rect(20, 20, 60, 40));
        inner->layer()->setBackgroundColor(Color::sRGB(0.1, 0.1, 0.6));
        card->addSubview(inner);
        root->addSubview(card);

        Renderer::renderToImage(*root, 1); // keeps the raster and its shadow
        Renderer::resetStatistics();
        auto kept = Renderer::renderToImage(*root, 1);
        EXPECT_EQ(Renderer::statistics().shadowsMade, 0u);
        EXPECT_EQ(Renderer::statistics().shadowRingsDrawn > 0, c.ring);
        Renderer::Options fresh;
        fresh.usesCaches = false;
        auto scratch = Renderer::renderToImage(*root, 1, std::nullopt, fresh);
        EXPECT_EQ(differingPixels(kept, scratch), 0);
    }
}

TEST(RowSlices, ShadowsAndCompositesDrawnInSlicesOfRowsEqualThemDrawnInOneCall) {
    // Shadowed cards (their shadows stretched from a reduced blur, around the card's interior or
    // whole), still or zoomed from the scale their rasters were kept at, at whole and fractional
    // positions, under a clip of two rectangles (a window's paint of part of it) and under a
    // rounded clip path: the picture drawn with the shadows and composites cut into slices of
    // rows is the one drawn with each in one call.
    struct Case {
        const char* what;
        double x, y;
        double opacity; // below 1: the shadow drawn whole, not around the interior
        double zoom;    // not 1: drawn zoomed from the raster kept at scale 1
        enum { none, twoRectangles, roundedPath } clip; // two rectangles: a window's paint of part of it
    };
    const Case cases[] = {
        {"ring, whole pixels", 40, 30, 1, 1, Case::none},
        {"ring, fractional", 40.5, 30.25, 1, 1, Case::none},
        {"shadow whole, faded", 40, 30.5, 0.6, 1, Case::none},
        {"zoomed", 40.25, 30, 1, 1.02, Case::none},
        {"zoomed and faded", 40, 30.75, 0.7, 0.985, Case::none},
        {"ring under two rectangles", 40.5, 30.25, 1, 1, Case::twoRectangles},
        {"zoomed under two rectangles", 40.25, 30, 1, 1.02, Case::twoRectangles},
        {"ring under a rounded clip", 40.5, 30.25, 1, 1, Case::roundedPath},
        {"faded under a rounded clip", 40, 30.5, 0.6, 1, Case::roundedPath},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto root = stripedRoot(300, 420, 5, 60, 31, 0.15, 0.12);
        auto card = std::make_shared<View>(Rect(c.x, c.y, 200, 300));
        auto& layer = *card->layer();
        layer.setBackgroundColor(Color::sRGB(0.95, 0.3, 0.2));
        layer.setCornerRadius(18);
        layer.setShadowOpacity(0.5);
        layer.setShadowRadius(24);
        layer.setShadowOffset({0, 10});
        layer.setOpacity(c.opacity);
        auto inner = std::make_shared<View>(Rect(20, 20, 120, 200));
        inner->layer()->setBackgroundColor(Color::sRGB(0.1, 0.1, 0.6));
        card->addSubview(inner);
        root->addSubview(card);

        // A zoom drawn from the raster kept at the scale before it (a hovered card growing).
        Renderer::Options options;
        options.sharpensLater = true;
        auto draw = [&](bool slices, std::uint64_t& sliced) {
            detail::setDrawsInRowSlices(slices);
            QImage picture(300, 420, QImage::Format_ARGB32_Premultiplied);
            layer.setTransform(graphics::AffineTransform::scale(1, 1));
            {
                QPainter p(&picture);
                Renderer::renderView(p, *root, options); // keeps the rasters and the shadow
            }
            layer.setTransform(graphics::AffineTransform::scale(c.zoom, c.zoom));
            const auto before = detail::rendererCounters().drawsInRowSlices;
            picture.fill(Qt::white);
            {
                QPainter p(&picture);
                if (c.clip == Case::twoRectangles) {
                    p.setClipRegion(QRegion(0, 0, 300, 150) + QRegion(0, 180, 300, 240));
                } else if (c.clip == Case::roundedPath) {
                    p.setRenderHint(QPainter::Antialiasing);
                    QPainterPath rounded;
                    rounded.addRoundedRect(QRectF(12.5, 20.25, 270, 380), 40, 40);
                    p.setClipPath(rounded);
                }
                Renderer::renderView(p, *root, options);
            }
            sliced = detail::rendererCounters().drawsInRowSlices - before;
            detail::setDrawsInRowSlices(true);
            return picture;
        };
        std::uint64_t sliced = 0, unsliced = 0;
        const QImage inSlices = draw(true, sliced);
        const QImage whole = draw(false, unsliced);
        EXPECT_GT(sliced, 0u);
        EXPECT_EQ(unsliced, 0u);
        EXPECT_EQ(differingPixels(whole, inSlices), 0);
    }
}

TEST(RowSlices, CompositesOnAFractionOfAPixelDrawnInSlicesOfRowsEqualThemDrawnInOneCall) {
    // A rounded card holding a picture of noise (so every sample between two pixels shows), its
    // raster kept and composited on fractions of a device pixel, faded, under a rectangle and
    // under a window's paint of two rectangles: drawn in slices of rows; zoomed (another scale
    // than its raster's), under a rounded clip path or under a clip of two rectangles of the
    // painter's own: whole. The picture is the one drawn with each in one call.
    struct Case {
        const char* what;
        double x, y;
        double scale; // device pixels a point
        double opacity;
        double zoom; // not 1: drawn zoomed from the raster kept at scale 1
        enum { none, rectangle, paintOfTwoRectangles, twoRectangles, roundedPath } clip;
        bool sliced;
    };
    const Case cases[] = {
        {"a fraction down and across", 40.25, 30.125, 2, 1, 1, Case::none, true},
        {"at one and a half pixels a point", 40.5, 30.5, 1.5, 1, 1, Case::none, true},
        {"faded", 40.75, 30.5, 2, 0.6, 1, Case::none, true},
        {"under a rectangle", 40.25, 30.125, 2, 1, 1, Case::rectangle, true},
        {"a window's paint of two rectangles", 40.25, 30.125, 2, 1, 1, Case::paintOfTwoRectangles, true},
        {"under a rounded clip path", 40.25, 30.125, 2, 1, 1, Case::roundedPath, false},
        {"under a clip of two rectangles", 40.25, 30.125, 2, 1, 1, Case::twoRectangles, false},
        {"zoomed", 40.25, 30.125, 2, 1, 1.02, Case::none, false},
    };
    auto noise = std::make_shared<graphics::Image>(220, 260, graphics::PixelFormat::RGBA8);
    std::uint32_t seed = 12345;
    for (int y = 0; y < noise->height(); ++y) {
        for (int x = 0; x < noise->width(); ++x) {
            seed = seed * 1664525u + 1013904223u;
            noise->setPixel(x, y, {std::uint8_t(seed >> 24), std::uint8_t(seed >> 16), std::uint8_t(seed >> 8),
                                   std::uint8_t(128 + (seed >> 1) % 128)});
        }
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto root = stripedRoot(320, 340, 5, 64, 30, 0.15, 0.12);
        auto card = std::make_shared<View>(Rect(c.x, c.y, 220, 260));
        card->layer()->setBackgroundColor(Color::sRGB(0.95, 0.3, 0.2));
        card->layer()->setCornerRadius(16);
        card->layer()->setOpacity(c.opacity);
        auto picture = std::make_shared<View>(Rect(0, 0, 220, 260));
        picture->layer()->setContents(noise);
        card->addSubview(picture);
        root->addSubview(card);
        Renderer::Options options;
        options.sharpensLater = true;
        auto draw = [&](bool slices, std::uint64_t& sliced, bool bands = false, std::uint64_t* inBands = nullptr) {
            detail::setDrawsInRowSlices(slices);
            detail::setCompositesOnFractionsInBands(bands);
            QImage output(int(320 * c.scale), int(340 * c.scale), QImage::Format_ARGB32_Premultiplied);
            card->layer()->setTransform(graphics::AffineTransform::scale(1, 1));
            {
                QPainter p(&output);
                p.scale(c.scale, c.scale);
                Renderer::renderView(p, *root, options); // keeps the card's raster
            }
            card->layer()->setTransform(graphics::AffineTransform::scale(c.zoom, c.zoom));
            const auto before = detail::rendererCounters().compositesOnFractionsInRowSlices;
            const auto beforeInBands = detail::rendererCounters().compositesOnFractionsInBands;
            output.fill(Qt::white);
            {
                if (c.clip == Case::paintOfTwoRectangles) {
                    output.paintEngine()->setSystemClip(QRegion(0, 0, 640, 150) + QRegion(0, 180, 640, 500));
                }
                QPainter p(&output);
                p.scale(c.scale, c.scale);
                if (c.clip == Case::rectangle) {
                    p.setClipRect(QRect(20, 50, 250, 200));
                } else if (c.clip == Case::twoRectangles) {
                    p.setClipRegion(QRegion(0, 0, 320, 75) + QRegion(0, 90, 320, 250));
                } else if (c.clip == Case::roundedPath) {
                    p.setRenderHint(QPainter::Antialiasing);
                    QPainterPath rounded;
                    rounded.addRoundedRect(QRectF(6.25, 10.125, 300, 310), 30, 30);
                    p.setClipPath(rounded);
                }
                Renderer::renderView(p, *root, options);
            }
            const auto drawnInBands = detail::rendererCounters().compositesOnFractionsInBands - beforeInBands;
            sliced = detail::rendererCounters().compositesOnFractionsInRowSlices - before + drawnInBands;
            if (inBands) {
                *inBands = drawnInBands;
            }
            detail::setDrawsInRowSlices(true);
            detail::setCompositesOnFractionsInBands(std::nullopt);
            return output;
        };
        std::uint64_t sliced = 0, unsliced = 0, banded = 0;
        const QImage inSlices = draw(true, sliced);
        const QImage whole = draw(false, unsliced);
        EXPECT_EQ(sliced > 0, c.sliced);
        EXPECT_EQ(unsliced, 0u);
        EXPECT_EQ(differingPixels(whole, inSlices), 0);
        // The same in the renderer's bands, each band in slices: the card's raster (440 x 520
        // device pixels at two a point) is large enough to be shared out.
        detail::setRenderThreads(4);
        std::uint64_t inBandsCount = 0;
        const QImage inBands = draw(true, banded, true, &inBandsCount);
        detail::setRenderThreads(0);
        EXPECT_EQ(banded > 0, c.sliced);
        EXPECT_EQ(inBandsCount > 0, c.sliced && c.scale == 2);
        EXPECT_EQ(differingPixels(whole, inBands), 0);
    }
}

TEST(SharedShadow, CardsOfOneOutlineShareOneBlurAndAnotherOutlineHasItsOwn) {
    // Three shadowed cards of one size: two with the same corners and different faces, one
    // rounder. The blur is made once for the first two and once for the third, and the picture
    // is the one drawn with nothing kept.
    auto root = std::make_shared<View>(Rect(0, 0, 420, 160));
    root->layer()->setBackgroundColor(Color::sRGB(0.9, 0.9, 0.9));
    auto addCard = [&](double x, double radius, Color face) {
        auto card = std::make_shared<View>(Rect(x, 30, 110, 80));
        card->layer()->setBackgroundColor(face);
        card->layer()->setCornerRadius(radius);
        card->layer()->setShadowOpacity(0.4);
        card->layer()->setShadowRadius(16);
        card->layer()->setShadowOffset({0, 6});
        root->addSubview(card);
    };
    addCard(20, 12, Color::sRGB(0.8, 0.2, 0.2));
    addCard(150, 12, Color::sRGB(0.2, 0.3, 0.8));
    addCard(280, 30, Color::sRGB(0.2, 0.7, 0.3));
    Renderer::resetStatistics();
    auto kept = Renderer::renderToImage(*root, 1);
    EXPECT_EQ(Renderer::statistics().shadowsMade, 2u);
    EXPECT_EQ(Renderer::statistics().shadowsReused, 1u);
    Renderer::Options fresh;
    fresh.usesCaches = false;
    EXPECT_EQ(differingPixels(kept, Renderer::renderToImage(*root, 1, std::nullopt, fresh)), 0);
}

TEST(SharedShadow, ARasterDrawnAgainWithItsOutlineKeepsItsShadowThoughOtherShapesWereCastSince) {
    // A card whose face changes colour (a change of colour scheme) after more shapes were cast
    // than the shared list holds: its own last shadow serves, since the outline is the same. A
    // change of outline still blurs anew.
    auto root = std::make_shared<View>(Rect(0, 0, 1300, 160));
    root->layer()->setBackgroundColor(Color::sRGB(0.9, 0.9, 0.9));
    auto addCard = [&](double x, double radius) {
        auto card = std::make_shared<View>(Rect(x, 30, 100, 80));
        card->layer()->setBackgroundColor(Color::sRGB(0.2, 0.3, 0.8));
        card->layer()->setCornerRadius(radius);
        card->layer()->setShadowOpacity(0.4);
        card->layer()->setShadowRadius(14);
        card->layer()->setShadowOffset({0, 5});
        root->addSubview(card);
        return card;
    };
    auto first = addCard(20, 10);
    for (int i = 1; i <= 10; ++i) {
        addCard(20 + 115 * i, 10 + 2 * i); // each of another outline
    }
    Renderer::resetStatistics();
    Renderer::renderToImage(*root, 1);
    ASSERT_EQ(Renderer::statistics().shadowsMade, 11u);

    Renderer::Options fresh;
    fresh.usesCaches = false;
    struct Case {
        const char* what;
        std::function<void()> change;
        std::uint64_t shadowsMade;
    };
    const Case cases[] = {
        {"another face colour", [&] { first->layer()->setBackgroundColor(Color::sRGB(0.9, 0.4, 0.1)); }, 0},
        {"the first colour again", [&] { first->layer()->setBackgroundColor(Color::sRGB(0.2, 0.3, 0.8)); }, 0},
        {"rounder corners", [&] { first->layer()->setCornerRadius(36); }, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.change();
        Renderer::resetStatistics();
        auto kept = Renderer::renderToImage(*root, 1);
        EXPECT_EQ(Renderer::statistics().shadowsMade, c.shadowsMade);
        EXPECT_EQ(differingPixels(kept, Renderer::renderToImage(*root, 1, std::nullopt, fresh)), 0);
    }
}

TEST(SharedShadow, AnOutlineSharedByCardsOutlivesTheOneOffShapesCastAfterIt) {
    // Two cards of one outline share a blur; then a run of other shapes, each cast once (the
    // steps of a hovered card's zoom), more than the list of recent shapes holds. A card of the
    // first outline coming into view later (a new row of a shelf) still finds that blur.
    auto root = std::make_shared<View>(Rect(0, 0, 1700, 300));
    root->layer()->setBackgroundColor(Color::sRGB(0.9, 0.9, 0.9));
    auto addCard = [&](double x, double y, double width, Color face) {
        auto card = std::make_shared<View>(Rect(x, y, width, 80));
        card->layer()->setBackgroundColor(face);
        card->layer()->setCornerRadius(10);
        card->layer()->setShadowOpacity(0.4);
        card->layer()->setShadowRadius(10);
        card->layer()->setShadowOffset({0, 5});
        root->addSubview(card);
        return card;
    };
    addCard(20, 30, 100, Color::sRGB(0.2, 0.3, 0.8));
    addCard(135, 30, 100, Color::sRGB(0.8, 0.3, 0.2));
    const int oneOff = int(detail::SharedShadows::recentCapacity) + 4;
    for (int i = 0; i < oneOff; ++i) {
        addCard(250 + 110 * i, 30, 60 + i, Color::sRGB(0.2, 0.7, 0.3)); // each a width of its own
    }
    Renderer::resetStatistics();
    Renderer::renderToImage(*root, 1);
    ASSERT_EQ(Renderer::statistics().shadowsMade, 1u + std::uint64_t(oneOff));
    ASSERT_EQ(Renderer::statistics().shadowsReused, 1u);

    addCard(20, 170, 100, Color::sRGB(0.5, 0.5, 0.1));
    Renderer::resetStatistics();
    auto kept = Renderer::renderToImage(*root, 1);
    EXPECT_EQ(Renderer::statistics().shadowsMade, 0u);
    Renderer::Options fresh;
    fresh.usesCaches = false;
    EXPECT_EQ(differingPixels(kept, Renderer::renderToImage(*root, 1, std::nullopt, fresh)), 0);
}

} // namespace
} // namespace platform::ui
