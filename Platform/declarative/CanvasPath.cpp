/*
 * Records path segments as plain data and replays them into a Qt path each time the path is
 * stroked or filled. The building calls append and return the path itself, so they can be chained,
 * and their order is the drawing order. Both painting functions skip empty paths and leave the
 * painter's state as they found it.
 */
#include "Platform/declarative/CanvasPath.hpp"

#include "Platform/ui/QtConversions.hpp"

#include <QPainter>
#include <QPainterPath>

namespace platform::declarative {

CanvasPath& CanvasPath::move(graphics::Point to) {
    elements_.push_back({Element::Kind::move, {to}});
    return *this;
}

CanvasPath& CanvasPath::addLine(graphics::Point to) {
    elements_.push_back({Element::Kind::line, {to}});
    return *this;
}

// Points are stored with the control first and the end last, the order Qt's curve calls take,
// although the parameters here come the other way round.
CanvasPath& CanvasPath::addQuadCurve(graphics::Point to, graphics::Point control) {
    elements_.push_back({Element::Kind::quad, {control, to}});
    return *this;
}

CanvasPath& CanvasPath::addCurve(graphics::Point to, graphics::Point control1, graphics::Point control2) {
    elements_.push_back({Element::Kind::cubic, {control1, control2, to}});
    return *this;
}

CanvasPath& CanvasPath::addEllipse(const graphics::Rect& in) {
    // Stored as two opposite corners: origin (10, 20) with size 30 by 40 becomes (10, 20) and (40,
    // 60), from which the replay rebuilds the rectangle.
    elements_.push_back(
        {Element::Kind::ellipse, {in.origin, {in.origin.x + in.size.width, in.origin.y + in.size.height}}});
    return *this;
}

namespace {

QPainterPath qtPath(const CanvasPath& path) {
    QPainterPath out;
    auto q = [](graphics::Point p) { return QPointF(p.x, p.y); };
    for (const auto& e : path.elements()) {
        using Kind = CanvasPath::Element::Kind;
        switch (e.kind) {
        case Kind::move:
            out.moveTo(q(e.points[0]));
            break;
        case Kind::line:
            out.lineTo(q(e.points[0]));
            break;
        case Kind::quad:
            out.quadTo(q(e.points[0]), q(e.points[1]));
            break;
        case Kind::cubic:
            out.cubicTo(q(e.points[0]), q(e.points[1]), q(e.points[2]));
            break;
        case Kind::ellipse:
            out.addEllipse(QRectF(q(e.points[0]), q(e.points[1])));
            break;
        }
    }
    return out;
}

} // namespace

void stroke(CanvasContext& canvas, const CanvasPath& path, const Color& color, double lineWidth) {
    // Zero must be refused here, since Qt draws a pen of width 0 as a one-pixel line.
    if (path.isEmpty() || !(lineWidth > 0))
        return;
    auto& painter = canvas.graphicsContext().painter();
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    QPen pen(ui::qt::toQColor(color.resolve(canvas.colorScheme())), lineWidth, Qt::SolidLine, Qt::FlatCap,
             Qt::MiterJoin);
    pen.setMiterLimit(10);
    painter.setPen(pen);
    // Drawing a path also fills it with the painter's current brush, so the brush is cleared to
    // leave the outline alone.
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(qtPath(path));
    painter.restore();
}

void fill(CanvasContext& canvas, const CanvasPath& path, const Color& color) {
    if (path.isEmpty())
        return;
    auto& painter = canvas.graphicsContext().painter();
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    QPainterPath shape = qtPath(path);
    // Qt defaults to odd-even filling. With winding, a square nested in another drawn in the same
    // direction stays filled instead of becoming a hole.
    shape.setFillRule(Qt::WindingFill);
    painter.fillPath(shape, QBrush(ui::qt::toQColor(color.resolve(canvas.colorScheme()))));
    painter.restore();
}

} // namespace platform::declarative
