// A plus-lighter text run is drawn through a small image of its own (the painter's plus on text
// splits every glyph's pixels over Qt's thread pool), at any scale and placement, under a clip.

#include "Platform/ui/GraphicsContext.hpp"
#include "Platform/ui/TextRuns.hpp"

#include <QFont>
#include <QFontMetricsF>
#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <string>

namespace platform::ui {
namespace {

// Plus-lighter adds the text's colour, its alpha scaled by each pixel's glyph coverage, to what
// lies beneath, clamped: the reference is that sum per pixel, of the text drawn with the same
// placement and clip over nothing. Where the sum stays below full the painter's own plus agrees
// (its coverage blends towards the clamped sum instead, which differs only where it clamps); a
// rotated run is drawn by the painter itself.
TEST(TextRuns, APlusLighterRunAddsTheTextItsCoverageScales) {
    struct Case {
        std::string name;
        double scale;
        QPointF shift; // device pixels, before the scale
        bool clipped;  // a clip cutting through the text
        bool rotated;  // off the image path: the painter draws it itself
        QColor background;
        int dotsPerMeter = 0; // the image's resolution, when not the default
    };
    const QColor faint(10, 15, 20, 30); // the sum never clamps over it
    const Case cases[] = {
        {"one pixel per point", 1, {0, 0}, false, false, faint},
        {"two pixels per point at a fraction", 2, {3.4, 1.7}, false, false, faint},
        {"under a clip", 2, {0, 0}, true, false, faint},
        {"over a half-transparent colour that clamps", 2, {0, 0}, false, false, QColor(40, 60, 80, 150)},
        {"over a light colour that clamps", 1, {0, 0}, false, false, QColor(230, 235, 240)},
        {"over nothing", 1, {0.5, 0}, false, false, QColor(0, 0, 0, 0)},
        {"rotated", 2, {10, 0}, false, true, faint},
        {"an image of 48 dots per inch", 2, {0, 0}, false, false, faint, 1890},
    };
    const std::string text = "Sunlit beach";
    const graphics::Rect line(0, 0, 150, 21);
    const TextRunStyle style{12, 400, graphics::Color::sRGB(0.55, 0.6, 0.65, 0.85), BlendMode::plusLighter};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QSize size(int(170 * c.scale) + 8, int(30 * c.scale) + 8);
        auto blank = [&](QColor fill) {
            QImage image(size, QImage::Format_ARGB32_Premultiplied);
            if (c.dotsPerMeter > 0) {
                image.setDotsPerMeterX(c.dotsPerMeter);
                image.setDotsPerMeterY(c.dotsPerMeter);
            }
            image.fill(fill);
            return image;
        };
        QImage ours = blank(c.background), painters = blank(c.background), alone = blank(Qt::transparent);
        const QImage before = ours.copy();
        auto place = [&](QPainter& p) {
            p.translate(c.shift);
            p.scale(c.scale, c.scale);
            if (c.rotated)
                p.rotate(3);
            if (c.clipped)
                p.setClipRect(QRectF(20, 0, 30, 30));
        };
        {
            QPainter p(&ours);
            place(p);
            GraphicsContext context(p);
            drawTextRun(context, text, 4, line, 150, style);
        }
        // The painter's own text with its plus: over the background, and over nothing (the text's
        // colour scaled by its coverage).
        for (auto [image, mode] : {std::pair{&painters, QPainter::CompositionMode_Plus},
                                   std::pair{&alone, QPainter::CompositionMode_Plus}}) {
            QPainter p(image);
            place(p);
            QFont font = p.font();
            font.setPointSizeF(style.pointSize);
            font.setWeight(QFont::Weight(style.weight));
            p.setFont(font);
            p.setRenderHint(QPainter::TextAntialiasing);
            p.setPen(QColor::fromRgbF(0.55f, 0.6f, 0.65f, 0.85f));
            p.setCompositionMode(mode);
            QFontMetricsF metrics(font);
            p.drawText(QPointF(4, (line.size.height + metrics.ascent() - metrics.descent()) / 2),
                       QString::fromStdString(text));
        }
        const bool clamps = c.background != faint && c.background.alpha() > 0;
        int fromSum = 0, fromPainters = 0, drawn = 0, outsideClip = 0;
        for (int y = 0; y < size.height(); ++y) {
            for (int x = 0; x < size.width(); ++x) {
                // Premultiplied, as stored.
                auto raw = [&](const QImage& image) { return reinterpret_cast<const QRgb*>(image.constScanLine(y))[x]; };
                const QRgb a = raw(ours), o = raw(before), t = raw(alone), q = raw(painters);
                auto channels = [](QRgb v) {
                    return std::array<int, 4>{qRed(v), qGreen(v), qBlue(v), qAlpha(v)};
                };
                const auto ac = channels(a), oc = channels(o), tc = channels(t), qc = channels(q);
                for (int i = 0; i < 4; ++i) {
                    fromSum = std::max(fromSum, std::abs(ac[i] - std::min(255, oc[i] + tc[i])));
                    fromPainters = std::max(fromPainters, std::abs(ac[i] - qc[i]));
                }
                if (a != o) {
                    ++drawn;
                    const double px = (x - c.shift.x()) / c.scale;
                    if (c.clipped && (px < 20 - 1 || px > 50 + 1))
                        ++outsideClip;
                }
            }
        }
        if (c.rotated) {
            EXPECT_LE(fromPainters, 2) << "drawn by the painter";
        } else {
            EXPECT_LE(fromSum, 2) << "the clamped sum, to rounding";
            if (!clamps) {
                EXPECT_LE(fromPainters, 2) << "the painter's plus where nothing clamps";
            }
        }
        if (c.background.red() < 200) {
            EXPECT_GT(drawn, 40) << "the text shows";
        }
        EXPECT_EQ(outsideClip, 0);
    }
}

} // namespace
} // namespace platform::ui
