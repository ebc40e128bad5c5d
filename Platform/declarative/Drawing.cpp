#include "Platform/declarative/Drawing.hpp"

#include "Platform/declarative/Containers.hpp"
#include "Platform/ui/QtConversions.hpp"
#include "Platform/ui/View.hpp"

#include <QConicalGradient>
#include <QFont>
#include <QFontMetricsF>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

#include <cmath>

namespace platform::declarative {

AnyView::AnyView() : AnyView(EmptyView{}) {}

void detail::setFrameIfChanged(ui::View& view, const Rect& frame, const Node* node) {
    auto* target = animationTarget(view, AnimatedProperty::frame);
    Rect shown = view.frame();
    if (!target && shown == frame) {
        return;
    }
    if (!node || (!target && !node->placedBefore())) {
        view.setFrame(frame); // a first placement never animates: skip finding the transaction
        return;
    }
    auto write = [](ui::View& v, const std::vector<double>& r) { v.setFrame(Rect(r[0], r[1], r[2], r[3])); };
    animateProperty(view, AnimatedProperty::frame,
                    {shown.origin.x, shown.origin.y, shown.size.width, shown.size.height},
                    {frame.origin.x, frame.origin.y, frame.size.width, frame.size.height}, write,
                    node->placedBefore(), node->effectiveTransaction());
}

Color Color::hierarchical(int level) {
    switch (level) {
    case 0:
        return label();
    case 1:
        return secondaryLabel();
    case 2:
        return tertiaryLabel();
    default:
        return quaternaryLabel();
    }
}

Gradient Gradient::evenly(const std::vector<Color>& colors) {
    Gradient g;
    for (std::size_t i = 0; i < colors.size(); ++i) {
        g.stops.push_back({colors[i], colors.size() > 1 ? double(i) / double(colors.size() - 1) : 0});
    }
    return g;
}

// ---------------------------------------------------------------------------------------------
// Shapes

Path Rectangle::path(const Rect& r) const {
    Path p;
    auto s = r.insetBy(insetAmount, insetAmount);
    if (!s.isNull()) {
        p.addRect(s);
    }
    return p;
}

Path RoundedRectangle::path(const Rect& r) const {
    Path p;
    auto s = r.insetBy(insetAmount, insetAmount);
    if (!s.isNull()) {
        p.addRoundedRect(s, CornerRadii::all(std::max(0.0, cornerRadius - insetAmount)), style);
    }
    return p;
}

Path UnevenRoundedRectangle::path(const Rect& r) const {
    Path p;
    auto s = r.insetBy(insetAmount, insetAmount);
    if (!s.isNull()) {
        auto less = [&](double v) { return std::max(0.0, v - insetAmount); };
        p.addRoundedRect(s,
                         {less(radii.topLeading), less(radii.topTrailing), less(radii.bottomTrailing),
                          less(radii.bottomLeading)},
                         style);
    }
    return p;
}

Path Capsule::path(const Rect& r) const {
    Path p;
    auto s = r.insetBy(insetAmount, insetAmount);
    if (!s.isNull()) {
        p.addRoundedRect(s, CornerRadii::all(std::min(s.width(), s.height()) / 2), style);
    }
    return p;
}

Path Circle::path(const Rect& r) const {
    Path p;
    double d = std::min(r.width(), r.height()) - 2 * insetAmount;
    if (d > 0) {
        p.addEllipse(Rect(r.midX() - d / 2, r.midY() - d / 2, d, d));
    }
    return p;
}

Path Ellipse::path(const Rect& r) const {
    Path p;
    auto s = r.insetBy(insetAmount, insetAmount);
    if (!s.isNull()) {
        p.addEllipse(s);
    }
    return p;
}

// ---------------------------------------------------------------------------------------------
// Drawn views

namespace {

void addStops(QGradient& q, const Gradient& g, ColorScheme scheme, double from = 0, double span = 1) {
    for (auto& stop : g.stops) {
        q.setColorAt(std::clamp(from + stop.location * span, 0.0, 1.0),
                     ui::qt::toQColor(stop.color.resolve(scheme)));
    }
}

QBrush brushFor(const ShapeStyle& style, const Rect& bounds, ColorScheme scheme) {
    if (auto* c = std::get_if<Color>(&style)) {
        return QBrush(ui::qt::toQColor(c->resolve(scheme)));
    }
    if (auto* l = std::get_if<LinearGradient>(&style)) {
        auto a = l->startPoint.in(bounds), b = l->endPoint.in(bounds);
        QLinearGradient q(a.x, a.y, b.x, b.y);
        addStops(q, l->gradient, scheme);
        return QBrush(q);
    }
    if (auto* r = std::get_if<RadialGradient>(&style)) {
        auto c = r->center.in(bounds);
        QRadialGradient q(QPointF(c.x, c.y), r->endRadius, QPointF(c.x, c.y), r->startRadius);
        addStops(q, r->gradient, scheme);
        return QBrush(q);
    }
    auto& a = std::get<AngularGradient>(style);
    auto c = a.center.in(bounds);
    // Qt's conical gradient runs counter-clockwise on screen from its angle; ours runs
    // clockwise: mirror the positions and the start angle.
    QConicalGradient q(QPointF(c.x, c.y), -a.startAngle.degreesValue());
    double span = std::clamp((a.endAngle.radians - a.startAngle.radians) / (2 * M_PI), 0.0, 1.0);
    QGradientStops stops;
    auto colorAt = [&](double location) {
        return ui::qt::toQColor((location <= a.gradient.stops.front().location ? a.gradient.stops.front()
                                                                               : a.gradient.stops.back())
                                    .color.resolve(scheme));
    };
    if (!a.gradient.stops.empty()) {
        for (auto& stop : a.gradient.stops) {
            stops.push_back({std::clamp(1 - stop.location * span, 0.0, 1.0),
                             ui::qt::toQColor(stop.color.resolve(scheme))});
        }
        if (span < 1) {
            // Past the end the end colour holds, up to the start again.
            stops.push_back({0.0, colorAt(0)});
            stops.push_back({1 - span, colorAt(1)});
        }
        std::sort(stops.begin(), stops.end(), [](auto& x, auto& y) { return x.first < y.first; });
        q.setStops(stops);
    }
    return QBrush(q);
}

Qt::PenCapStyle capOf(LineCap c) {
    switch (c) {
    case LineCap::butt:
        return Qt::FlatCap;
    case LineCap::round:
        return Qt::RoundCap;
    case LineCap::square:
        return Qt::SquareCap;
    }
    return Qt::FlatCap;
}

Qt::PenJoinStyle joinOf(LineJoin j) {
    switch (j) {
    case LineJoin::miter:
        return Qt::MiterJoin;
    case LineJoin::round:
        return Qt::RoundJoin;
    case LineJoin::bevel:
        return Qt::BevelJoin;
    }
    return Qt::MiterJoin;
}

/// The outline of a shape view in a rectangle of `size` at the origin.
Path shapePath(const ShapeView& v, Size size) {
    Rect local(0, 0, size.width, size.height);
    if (v.operation == ShapeView::Operation::strokeBorder && v.shape.insetPath) {
        return v.shape.insetPath(local, v.stroke.lineWidth / 2);
    }
    if (v.shape.path) {
        return v.shape.path(local);
    }
    return {};
}

class ShapeDrawView final : public ui::View {
public:
    ShapeView shape;
    Color foreground;
    ColorScheme scheme = ColorScheme::light;
    Path path;
    Size pathSize;

    void draw(ui::GraphicsContext& context) override {
        auto& p = context.painter();
        auto b = bounds();
        if (!(b.size == pathSize)) {
            // The frame animates: the outline follows the size drawn now.
            path = shapePath(shape, b.size);
            pathSize = b.size;
        }
        Rect rect(0, 0, b.size.width, b.size.height);
        ShapeStyle style = shape.style ? *shape.style : ShapeStyle(foreground);
        QBrush brush = brushFor(style, rect, scheme);
        p.save();
        p.setRenderHint(QPainter::Antialiasing, shape.fillStyle.antialiased);
        auto q = path.toQt();
        if (shape.operation == ShapeView::Operation::fill) {
            q.setFillRule(shape.fillStyle.evenOdd ? Qt::OddEvenFill : Qt::WindingFill);
            p.fillPath(q, brush);
        } else {
            auto& s = shape.stroke;
            QPen pen(brush, s.lineWidth, Qt::SolidLine, capOf(s.lineCap), joinOf(s.lineJoin));
            pen.setMiterLimit(s.miterLimit / 2); // Qt counts the limit in half line widths
            if (!s.dash.empty() && s.lineWidth > 0) {
                QVector<qreal> pattern;
                for (double d : s.dash) {
                    pattern.push_back(d / s.lineWidth);
                }
                if (pattern.size() % 2) {
                    pattern += pattern;
                }
                pen.setDashPattern(pattern);
                pen.setDashOffset(s.dashPhase / s.lineWidth);
            }
            p.strokePath(q, pen);
        }
        p.restore();
    }
};

class ImageDrawView final : public ui::View {
public:
    std::shared_ptr<const graphics::Image> bitmap;
    Interpolation interpolation = Interpolation::medium;
    void draw(ui::GraphicsContext& context) override {
        if (!bitmap || bitmap->isEmpty()) {
            return;
        }
        auto& p = context.painter();
        p.save();
        p.setRenderHint(QPainter::SmoothPixmapTransform, interpolation != Interpolation::none);
        auto b = bounds();
        p.drawImage(QRectF(0, 0, b.size.width, b.size.height), ui::qt::wrap(*bitmap));
        p.restore();
    }
};

} // namespace

std::shared_ptr<ui::View> ColorNode::makeView() {
    return std::make_shared<ui::View>();
}

void ColorNode::refresh() {
    auto c = value().resolve(environment());
    if (!(view_->layer()->backgroundColor() == c)) {
        view_->layer()->setBackgroundColor(c);
    }
}

std::shared_ptr<ui::View> ShapeNode::makeView() {
    return std::make_shared<ShapeDrawView>();
}

void ShapeNode::refresh() {
    auto& view = static_cast<ShapeDrawView&>(*view_);
    auto foreground = environment().get<ForegroundColorKey>();
    auto scheme = environment().get<ColorSchemeKey>();
    if (!(view.shape == value()) || !(view.foreground == foreground) || view.scheme != scheme) {
        view.shape = value();
        view.foreground = foreground;
        view.scheme = scheme;
        view.path = {};
        doPlace(placedBefore() ? frame() : Rect(view.frame().origin, view.bounds().size), {});
        view.setNeedsDisplay();
    }
}

void ShapeNode::doPlace(const Rect& frame, const PlaceContext&) {
    auto& view = static_cast<ShapeDrawView&>(*view_);
    detail::setFrameIfChanged(view, frame, this);
    auto path = shapePath(view.shape, frame.size);
    if (!(path == view.path)) {
        view.path = std::move(path);
        view.pathSize = frame.size;
        view.setNeedsDisplay();
    }
}

std::shared_ptr<ui::View> ImageNode::makeView() {
    return std::make_shared<ImageDrawView>();
}

void ImageNode::refresh() {
    auto& view = static_cast<ImageDrawView&>(*view_);
    if (view.bitmap != value().bitmap || view.interpolation != value().interpolationValue) {
        view.bitmap = value().bitmap;
        view.interpolation = value().interpolationValue;
        view.setNeedsDisplay();
    }
}

} // namespace platform::declarative
