#include "Platform/ui/TextRuns.hpp"

#include "Platform/ui/GraphicsContext.hpp"
#include "Platform/ui/QtConversions.hpp"

#include <QFont>
#include <QFontMetricsF>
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
    painter.save();
    painter.setRenderHint(QPainter::TextAntialiasing);
    auto font = fontFor(painter.font(), style);
    painter.setFont(font);
    painter.setPen(qt::toQColor(style.color));
    painter.setCompositionMode(compositionFor(style.blendMode));
    QFontMetricsF metrics(font);
    auto shown = metrics.elidedText(QString::fromStdString(text), Qt::ElideRight, maxX - x);
    const double baseline = line.origin.y + (line.size.height + metrics.ascent() - metrics.descent()) / 2;
    painter.drawText(QPointF(x, baseline), shown);
    painter.restore();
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
