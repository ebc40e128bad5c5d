/*
 * Turns the view-level drawing calls into QPainter calls, converting rectangles, colours and
 * images to their Qt types on the way. Calls that set a pen, brush or font save the painter first
 * and restore it afterwards, so one shape leaves no state behind for the next.
 */
#include "Platform/ui/GraphicsContext.hpp"

#include "Platform/ui/QtConversions.hpp"
#include "Platform/ui/RenderBands.hpp"

#include <QFont>
#include <QPainter>
#include <QPainterPath>
#include <QTransform>

#include <algorithm>
#include <cmath>

namespace platform::ui {

namespace {
QPainterPath rounded(const QRectF& r, double radius) {
    QPainterPath path;
    // Capped at half the shorter side and floored at zero below: a 40 x 10 rectangle asked for
    // radius 8 gets 5.
    radius = std::min({radius, r.width() / 2, r.height() / 2});
    path.addRoundedRect(r, std::max(radius, 0.0), std::max(radius, 0.0));
    return path;
}
} // namespace

void GraphicsContext::fillRect(const graphics::Rect& rect, graphics::Color color) {
    painter_.fillRect(qt::toQRectF(rect), qt::toQColor(color));
}

void GraphicsContext::fillRoundedRect(const graphics::Rect& rect, double radius, graphics::Color color) {
    painter_.fillPath(rounded(qt::toQRectF(rect), radius), qt::toQColor(color));
}

void GraphicsContext::strokeRoundedRect(const graphics::Rect& rect, double radius, double width,
                                        graphics::Color color) {
    // A pen straddles its path, so the path moves in by half the width to keep the whole stroke
    // inside the rectangle. For width 2 and radius 8 the inset is 1 and the path's radius 7, which
    // leaves the outer edge of the stroke at radius 8.
    auto r = qt::toQRectF(rect).adjusted(width / 2, width / 2, -width / 2, -width / 2);
    painter_.save();
    painter_.setPen(QPen(qt::toQColor(color), width));
    painter_.setBrush(Qt::NoBrush);
    painter_.drawPath(rounded(r, std::max(0.0, radius - width / 2)));
    painter_.restore();
}

void GraphicsContext::fillEllipse(const graphics::Rect& rect, graphics::Color color) {
    painter_.save();
    painter_.setPen(Qt::NoPen);
    painter_.setBrush(qt::toQColor(color));
    painter_.drawEllipse(qt::toQRectF(rect));
    painter_.restore();
}

void GraphicsContext::strokeLine(graphics::Point from, graphics::Point to, double width,
                                 graphics::Color color) {
    painter_.save();
    QPen pen(qt::toQColor(color), width);
    pen.setCapStyle(Qt::RoundCap);
    painter_.setPen(pen);
    painter_.drawLine(QPointF(from.x, from.y), QPointF(to.x, to.y));
    painter_.restore();
}

double GraphicsContext::pixelScale() const {
    const QTransform t = painter_.deviceTransform();
    // The length of the transformed horizontal unit vector, so a rotation does not change it: a
    // scale of 2 turned by 90 degrees has m11 0 and m12 2, and still gives 2.
    return std::hypot(t.m11(), t.m12());
}

void GraphicsContext::drawImage(const graphics::Image& image, const graphics::Rect& destination) {
    if (!image.isEmpty()) {
        painter_.drawImage(qt::toQRectF(destination), qt::wrap(image));
    }
}

void GraphicsContext::drawImage(const QImage& image, const QRectF& destination) {
    // False means that the bands did not take the job and nothing is drawn yet.
    if (!detail::drawStretchedImageInBands(painter_, destination, image)) {
        painter_.drawImage(destination, image);
    }
}

void GraphicsContext::drawText(const std::string& text, graphics::Point origin, double pointSize,
                               graphics::Color color, bool bold) {
    painter_.save();
    QFont font = painter_.font();
    font.setPointSizeF(pointSize);
    font.setBold(bold);
    painter_.setFont(font);
    painter_.setPen(qt::toQColor(color));
    QFontMetricsF metrics(font);
    // Qt places text by its baseline, while `origin` is the top of the line, hence the added
    // ascent.
    painter_.drawText(QPointF(origin.x, origin.y + metrics.ascent()), QString::fromStdString(text));
    painter_.restore();
}

} // namespace platform::ui
