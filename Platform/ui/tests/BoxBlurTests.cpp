// The renderer's box blur, four channels at a time, gives exactly the pixels of the blur one
// channel at a time, and its saturation four pixels at a time those of one pixel at a time; an
// edge extension that blurs only its sides gives exactly the pixels of one that blurs the whole
// widened picture; a tint laid in the saturation's pass gives the pixels of a painter's fill.

#include "Platform/ui/BoxBlur.hpp"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>

namespace platform::ui {
namespace {

// Premultiplied noise (each colour at most its alpha), with opaque and clear runs among it so
// sums reach both ends.
QImage noise(int w, int h, unsigned seed) {
    QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
    std::mt19937 random(seed);
    for (int y = 0; y < h; ++y) {
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < w; ++x) {
            const unsigned kind = random() % 8;
            const int a = kind == 0 ? 0 : kind == 1 ? 255 : int(random() % 256);
            auto c = [&] { return a == 0 ? 0 : int(random() % unsigned(a + 1)); };
            row[x] = qRgba(c(), c(), c(), a);
        }
    }
    return image;
}

// The first differing pixel, or an empty string when the two are equal.
std::string firstDifference(const QImage& a, const QImage& b) {
    if (a.size() != b.size()) {
        return "sizes differ";
    }
    for (int y = 0; y < a.height(); ++y) {
        const auto* ra = reinterpret_cast<const QRgb*>(a.constScanLine(y));
        const auto* rb = reinterpret_cast<const QRgb*>(b.constScanLine(y));
        for (int x = 0; x < a.width(); ++x) {
            if (ra[x] != rb[x]) {
                char text[96];
                std::snprintf(text, sizeof text, "(%d, %d): %08x against %08x", x, y, ra[x], rb[x]);
                return text;
            }
        }
    }
    return {};
}

TEST(BoxBlur, GivesThePixelsOfTheBlurOneChannelAtATime) {
    struct Case {
        int w, h;
        double sigma;
    };
    // Images narrower and shorter than the blur's radius, widths that are no multiple of four
    // (the remainder after four pixels at a time), small and window-wide radii.
    const Case cases[] = {{1, 1, 2}, {3, 7, 5}, {2, 40, 12}, {17, 5, 0.6}, {64, 48, 1.5},
                          {203, 61, 6}, {130, 90, 12}, {301, 7, 40}, {9, 300, 24},
                          // Radii about 128, where the sums down the columns outgrow 16 bits.
                          {70, 300, 127}, {70, 300, 129}, {33, 290, 140}};
    unsigned seed = 1;
    for (const Case& c : cases) {
        for (const bool clampEdges : {false, true}) {
            const QImage source = noise(c.w, c.h, seed++);
            QImage fast = source.copy(), reference = source.copy();
            detail::boxBlurImage(fast, c.sigma, clampEdges);
            detail::boxBlurImageReference(reference, c.sigma, clampEdges);
            EXPECT_EQ(firstDifference(fast, reference), "")
                << c.w << " x " << c.h << ", sigma " << c.sigma << (clampEdges ? ", edges repeated" : "");
        }
    }
}

TEST(Saturation, GivesThePixelsOfTheSaturationOnePixelAtATime) {
    // Widths that are no multiple of four, an image large enough to go in bands; amounts that
    // grey, keep within the alpha, push past it and below zero.
    const QSize sizes[] = {{1, 1}, {3, 5}, {7, 9}, {683, 94}, {517, 300}};
    unsigned seed = 100;
    for (const QSize size : sizes) {
        for (const double amount : {0.0, 0.35, 1.4, 1.8, 3.0, -0.6}) {
            const QImage source = noise(size.width(), size.height(), seed++);
            QImage fast = source.copy(), reference = source.copy();
            detail::saturateImage(fast, amount);
            detail::saturateImageReference(reference, amount);
            EXPECT_EQ(firstDifference(fast, reference), "")
                << size.width() << " x " << size.height() << ", amount " << amount;
        }
    }
}

TEST(Saturation, TintLaidInItsPassGivesThePixelsOfAPaintersFill) {
    // A backdrop's tints (the atmosphere's material, a colour of more than 8 bits a channel), a
    // faint one, half, nearly opaque and opaque ones, and none; widths that are no multiple of four
    // and an image large enough to go in bands; with and without saturation.
    const QColor tints[] = {QColor(0, 0, 0, 173),
                            QColor::fromRgbF(0.1f, 0.1f, 0.2f, 0.3f),
                            QColor::fromRgbF(0.93f, 0.41f, 0.07f, 0.013f),
                            QColor(255, 255, 255, 1),
                            QColor(40, 200, 120, 128),
                            QColor(250, 3, 77, 254),
                            QColor(12, 34, 56, 255),
                            QColor(Qt::transparent)};
    const QSize sizes[] = {{1, 1}, {7, 3}, {635, 157}};
    unsigned seed = 300;
    for (const QColor& tint : tints) {
        for (const QSize size : sizes) {
            for (const double amount : {1.0, 1.4}) {
                const QImage source = noise(size.width(), size.height(), seed++);
                QImage expected = source.copy();
                detail::saturateImage(expected, amount);
                if (tint.alpha() > 0) {
                    QPainter(&expected).fillRect(expected.rect(), tint);
                }
                QImage made = source.copy();
                detail::saturateAndTintImage(made, amount, detail::tintPixel(tint));
                EXPECT_EQ(firstDifference(made, expected), "")
                    << size.width() << " x " << size.height() << ", amount " << amount << ", tint "
                    << qPrintable(tint.name(QColor::HexArgb)) << " (" << tint.alphaF() << ")";
            }
        }
    }
}

TEST(BoxBlur, BlursAnImageLyingInsideAWiderOneWithItsRowsApart) {
    // An image over part of another's rows (as the edge extension blurs its bands) reads and
    // writes only its own pixels.
    QImage wide = noise(120, 30, 7);
    const QImage before = wide.copy();
    QImage part(wide.bits() + 40 * 4, 50, 30, wide.bytesPerLine(), QImage::Format_ARGB32_Premultiplied);
    detail::boxBlurImage(part, 4, true);
    QImage expected = before.copy(40, 0, 50, 30);
    detail::boxBlurImageReference(expected, 4, true);
    EXPECT_EQ(firstDifference(wide.copy(40, 0, 50, 30), expected), "");
    EXPECT_EQ(firstDifference(wide.copy(0, 0, 40, 30), before.copy(0, 0, 40, 30)), "");
    EXPECT_EQ(firstDifference(wide.copy(90, 0, 30, 30), before.copy(90, 0, 30, 30)), "");
}

// The extension as first made: the whole widened picture blurred, the picture on top.
QImage extendedWhole(const QImage& plain, int side, double sigma) {
    const int w = plain.width(), h = plain.height(), strip = std::min(side, w);
    QImage extended(w + 2 * side, h, QImage::Format_ARGB32_Premultiplied);
    extended.fill(Qt::transparent);
    {
        QPainter p(&extended);
        p.drawImage(QPointF(side - strip, 0), plain.copy(0, 0, strip, h).mirrored(true, false));
        p.drawImage(QPointF(side + w, 0), plain.copy(w - strip, 0, strip, h).mirrored(true, false));
    }
    detail::boxBlurImageReference(extended, sigma, true);
    QPainter p(&extended);
    p.setCompositionMode(QPainter::CompositionMode_Source);
    p.drawImage(QPointF(side, 0), plain);
    return extended;
}

TEST(EdgeExtension, BlurringTheSidesAloneGivesThePixelsOfBlurringTheWhole) {
    struct Case {
        int w, h, side;
        double sigma;
    };
    // Sides far apart (each blurred alone), sides whose blur's reach meets in the middle (the
    // whole blurred), sides wider than the picture, and a half-transparent picture.
    const Case cases[] = {{400, 60, 40, 6}, {300, 50, 90, 12}, {60, 40, 30, 12},
                          {20, 30, 50, 6},  {7, 9, 3, 2},      {257, 33, 1, 6}};
    unsigned seed = 100;
    for (const Case& c : cases) {
        const QImage plain = noise(c.w, c.h, seed++);
        EXPECT_EQ(firstDifference(detail::edgeExtendedImage(plain, c.side, c.sigma),
                                  extendedWhole(plain, c.side, c.sigma)),
                  "")
            << c.w << " x " << c.h << ", sides of " << c.side << ", sigma " << c.sigma;
    }
}

} // namespace
} // namespace platform::ui
