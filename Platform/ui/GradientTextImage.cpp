/*
 * Paints one line of text centred over a vertical two-colour gradient and returns it as a
 * premultiplied BGRA picture. Qt draws into a QImage first, whose rows are then copied into the
 * result; an empty size throws before anything is drawn.
 */
#include "Platform/ui/GradientTextImage.hpp"

#include <QFont>
#include <QFontMetricsF>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace platform::ui {

namespace {

QColor toQColor(const graphics::Color& c) {
    return QColor::fromRgbF(float(c.red), float(c.green), float(c.blue), float(c.alpha));
}

} // namespace

graphics::Image renderGradientTextImage(const GradientTextImage& look) {
    if (look.width <= 0 || look.height <= 0)
        throw std::invalid_argument("renderGradientTextImage: empty size");
    const int width = look.width, height = look.height;
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    {
        // The block ends the painter before the rows are read below.
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::TextAntialiasing);
        QLinearGradient gradient(0, 0, 0, height);
        gradient.setColorAt(0, toQColor(look.top));
        gradient.setColorAt(1, toQColor(look.bottom));
        painter.fillRect(QRectF(0, 0, width, height), gradient);
        QFont font;
        // The size is cut to whole pixels and kept at 1 or more, as QFont refuses zero: 0.6
        // becomes 1.
        font.setPixelSize(std::max(1, int(look.fontPixelSize)));
        font.setWeight(QFont::Weight(std::clamp(look.fontWeight, 1, 1000)));
        painter.setFont(font);
        painter.setPen(toQColor(look.textColor));
        const QString text = QString::fromStdString(look.text);
        const QFontMetricsF metrics(font);
        const QSizeF size(metrics.horizontalAdvance(text), metrics.height());
        // Text 80 wide in a width of 200 starts at 60; wider text gets a negative start and
        // overhangs both sides equally.
        const QPointF origin(width / 2.0 - size.width() / 2, height / 2.0 - size.height() / 2);
        painter.drawText(QRectF(origin, size), Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, text);
    }
    graphics::Image out(width, height, graphics::PixelFormat::BGRA8Premultiplied);
    for (int y = 0; y < height; ++y)
        std::memcpy(out.mutableRow(y), image.constScanLine(y), std::size_t(width) * 4);
    return out;
}

} // namespace platform::ui
