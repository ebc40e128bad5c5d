#include "Platform/ui/TextRuns.hpp"

#include "Platform/ui/GraphicsContext.hpp"
#include "Platform/ui/QtConversions.hpp"

#include <QFont>
#include <QFontMetricsF>
#include <QImage>
#include <QPainter>

#include <algorithm>

namespace platform::ui {

namespace {

QFont fontFor(const QFont& base, const TextRunStyle& style) {
    QFont font = base;
    font.setPointSizeF(style.pointSize);
    font.setWeight(QFont::Weight(std::clamp(style.weight, 100, 900)));
    return font;
}

QPainter::CompositionMode compositionFor(BlendMode mode) {
    // Plus-lighter adds the colours, clamped: QPainter's plus.
    return mode == BlendMode::plusLighter ? QPainter::CompositionMode_Plus
                                          : QPainter::CompositionMode_SourceOver;
}

// Text composed with anything but source-over leaves the raster engine's glyph fast path: each
// glyph's coverage goes out as runs of single pixels, and every batch of them is split over Qt's
// thread pool and waited for. A row of ten words cost about 6 ms that way, mostly thread
// hand-offs. Drawn with source-over into a small clear image at the same device pixels and then
// composed with the mode as one image, the result is the same sum (to rounding where it clamps)
// for a fraction of the cost. Only for an image painted at one pixel per device pixel under a
// translation or scale; anything else takes the painter's own path.
bool drawComposedText(QPainter& painter, const QFont& font, const QColor& color, QPointF origin,
                      const QString& text, QPainter::CompositionMode mode) {
    auto* target = dynamic_cast<QImage*>(painter.device());
    const QTransform device = painter.deviceTransform();
    if (!target || target->devicePixelRatio() != 1 || device.type() > QTransform::TxScale) {
        return false;
    }
    QFontMetricsF metrics(font, target); // at the image's resolution, as the text is drawn
    // The ink with room for antialiasing and hinting on every side, in whole device pixels.
    const QRectF ink = metrics.boundingRect(text).translated(origin).adjusted(-2, -2, 2, 2);
    const QRect box = device.mapRect(ink).toAlignedRect().intersected(QRect(QPoint(0, 0), target->size()));
    if (box.isEmpty()) {
        return true; // nothing of it lands on the image
    }
    QImage scratch(box.size(), QImage::Format_ARGB32_Premultiplied);
    scratch.setDotsPerMeterX(target->dotsPerMeterX());
    scratch.setDotsPerMeterY(target->dotsPerMeterY());
    scratch.fill(Qt::transparent);
    {
        QPainter sp(&scratch);
        sp.setRenderHints(painter.renderHints() | QPainter::TextAntialiasing);
        sp.setWorldTransform(device * QTransform::fromTranslate(-box.x(), -box.y()));
        sp.setFont(font);
        sp.setPen(color);
        sp.drawText(origin, text);
    }
    painter.save();
    painter.resetTransform(); // the clip stays where it is, in device pixels
    painter.setCompositionMode(mode);
    painter.drawImage(box.topLeft(), scratch);
    painter.restore();
    return true;
}

} // namespace

double textRunWidth(const std::string& text, const TextRunStyle& style) {
    QFontMetricsF metrics(fontFor(QFont(), style));
    return metrics.horizontalAdvance(QString::fromStdString(text));
}

double drawTextRun(GraphicsContext& context, const std::string& text, double x, const graphics::Rect& line,
                   double maxX, const TextRunStyle& style) {
    auto& painter = context.painter();
    if (x >= maxX || text.empty()) {
        return x;
    }
    auto font = fontFor(painter.font(), style);
    QFontMetricsF metrics(font);
    auto shown = metrics.elidedText(QString::fromStdString(text), Qt::ElideRight, maxX - x);
    const double baseline = line.origin.y + (line.size.height + metrics.ascent() - metrics.descent()) / 2;
    const auto mode = compositionFor(style.blendMode);
    if (mode == QPainter::CompositionMode_SourceOver ||
        !drawComposedText(painter, font, qt::toQColor(style.color), QPointF(x, baseline), shown, mode)) {
        painter.save();
        painter.setRenderHint(QPainter::TextAntialiasing);
        painter.setFont(font);
        painter.setPen(qt::toQColor(style.color));
        painter.setCompositionMode(mode);
        painter.drawText(QPointF(x, baseline), shown);
        painter.restore();
    }
    return x + metrics.horizontalAdvance(shown);
}

void drawImageRun(GraphicsContext& context, const graphics::Image& image, const graphics::Rect& destination,
                  BlendMode mode) {
    auto& painter = context.painter();
    painter.save();
    painter.setCompositionMode(compositionFor(mode));
    context.drawImage(image, destination);
    painter.restore();
}

} // namespace platform::ui
