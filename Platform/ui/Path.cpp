#include "Platform/ui/Path.hpp"

#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace platform::ui {

namespace {

using graphics::Point;

// A continuous corner of radius r begins kContinuousExtent * r before the corner point on one
// edge and ends as far after it on the other, as one cubic whose control points lie
// kContinuousControl of the way from the ends to the corner point. With these numbers the curve
// passes through the midpoint of the circular arc of the same radius, and its curvature where it
// meets the straight edge is a ninth of the arc's, so the edge flows into the bend. When the side
// is too short for the full extent, the extent shrinks towards that of a circular corner (1) and
// the control fraction with it towards the circle's 0.5523.
constexpr double kContinuousExtent = 1.528665;
constexpr double kContinuousControl = 0.8224;
constexpr double kCircleControl = 0.5522847498;

} // namespace

bool Path::Element::operator==(const Element& other) const {
    return kind == other.kind && points[0] == other.points[0] && points[1] == other.points[1] &&
           points[2] == other.points[2];
}

void Path::moveTo(Point p) {
    elements_.push_back({Kind::move, {p, {}, {}}});
}
void Path::lineTo(Point p) {
    elements_.push_back({Kind::line, {p, {}, {}}});
}
void Path::quadTo(Point control, Point end) {
    elements_.push_back({Kind::quad, {control, end, {}}});
}
void Path::cubicTo(Point c1, Point c2, Point end) {
    elements_.push_back({Kind::cubic, {c1, c2, end}});
}
void Path::closeSubpath() {
    elements_.push_back({Kind::close, {}});
}

void Path::addRect(const graphics::Rect& r) {
    auto s = r.standardized();
    if (elements_.empty()) {
        elements_.reserve(5); // a path of this rectangle alone: made at once, not grown
    }
    moveTo({s.minX(), s.minY()});
    lineTo({s.maxX(), s.minY()});
    lineTo({s.maxX(), s.maxY()});
    lineTo({s.minX(), s.maxY()});
    closeSubpath();
}

void Path::addEllipse(const graphics::Rect& r) {
    auto s = r.standardized();
    double rx = s.width() / 2, ry = s.height() / 2, cx = s.midX(), cy = s.midY();
    double kx = rx * kCircleControl, ky = ry * kCircleControl;
    moveTo({cx + rx, cy});
    cubicTo({cx + rx, cy + ky}, {cx + kx, cy + ry}, {cx, cy + ry});
    cubicTo({cx - kx, cy + ry}, {cx - rx, cy + ky}, {cx - rx, cy});
    cubicTo({cx - rx, cy - ky}, {cx - kx, cy - ry}, {cx, cy - ry});
    cubicTo({cx + kx, cy - ry}, {cx + rx, cy - ky}, {cx + rx, cy});
    closeSubpath();
}

void Path::addRoundedRect(const graphics::Rect& r, const CornerRadii& radii, CornerStyle style) {
    auto s = r.standardized();
    double half = std::min(s.width(), s.height()) / 2;
    if (half <= 0) {
        addRect(s);
        return;
    }
    // For each corner: how far the bend reaches along each edge, and where its control points sit.
    struct Corner {
        double extent;  // distance from the corner point at which the bend starts
        double control; // fraction of `extent` from the ends towards the corner point
    };
    auto corner = [&](double radius) -> Corner {
        radius = std::clamp(radius, 0.0, half);
        if (radius <= 0) {
            return {0, 0};
        }
        if (style == CornerStyle::circular) {
            return {radius, kCircleControl};
        }
        double k = std::clamp(half / radius, 1.0, kContinuousExtent);
        double t = (k - 1) / (kContinuousExtent - 1);
        return {k * radius, kCircleControl + t * (kContinuousControl - kCircleControl)};
    };
    Corner tl = corner(radii.topLeading), tr = corner(radii.topTrailing), br = corner(radii.bottomTrailing),
           bl = corner(radii.bottomLeading);
    double x0 = s.minX(), y0 = s.minY(), x1 = s.maxX(), y1 = s.maxY();
    if (elements_.empty()) {
        elements_.reserve(10); // its four edges, four bends and the close
    }
    moveTo({x0 + tl.extent, y0});
    lineTo({x1 - tr.extent, y0});
    if (tr.extent > 0) {
        double c = tr.extent * tr.control;
        cubicTo({x1 - tr.extent + c, y0}, {x1, y0 + tr.extent - c}, {x1, y0 + tr.extent});
    }
    lineTo({x1, y1 - br.extent});
    if (br.extent > 0) {
        double c = br.extent * br.control;
        cubicTo({x1, y1 - br.extent + c}, {x1 - br.extent + c, y1}, {x1 - br.extent, y1});
    }
    lineTo({x0 + bl.extent, y1});
    if (bl.extent > 0) {
        double c = bl.extent * bl.control;
        cubicTo({x0 + bl.extent - c, y1}, {x0, y1 - bl.extent + c}, {x0, y1 - bl.extent});
    }
    lineTo({x0, y0 + tl.extent});
    if (tl.extent > 0) {
        double c = tl.extent * tl.control;
        cubicTo({x0, y0 + tl.extent - c}, {x0 + tl.extent - c, y0}, {x0 + tl.extent, y0});
    }
    closeSubpath();
}

void Path::addPath(const Path& other) {
    elements_.insert(elements_.end(), other.elements_.begin(), other.elements_.end());
}

Path Path::transformed(const graphics::AffineTransform& t) const {
    Path out = *this;
    for (auto& e : out.elements_) {
        for (auto& p : e.points) {
            p = t.apply(p);
        }
    }
    return out;
}

std::optional<graphics::Rect> Path::rectangle() const {
    // A move, three or four lines (the fourth back to the start) and at most a close.
    std::size_t n = elements_.size();
    if (n > 0 && elements_[n - 1].kind == Kind::close) {
        --n;
    }
    if (n < 4 || n > 5 || elements_[0].kind != Kind::move) {
        return std::nullopt;
    }
    for (std::size_t i = 1; i < n; ++i) {
        if (elements_[i].kind != Kind::line) {
            return std::nullopt;
        }
    }
    if (n == 5 && !(elements_[4].points[0] == elements_[0].points[0])) {
        return std::nullopt;
    }
    Point p[4];
    for (int i = 0; i < 4; ++i) {
        p[i] = elements_[std::size_t(i)].points[0];
    }
    // Each side along one axis, the sides turning in turn: four corners of one rectangle.
    for (int i = 0; i < 4; ++i) {
        const Point& a = p[i];
        const Point& b = p[(i + 1) % 4];
        const bool alongX = a.y == b.y && a.x != b.x, alongY = a.x == b.x && a.y != b.y;
        const bool wantX = (i % 2 == 0) == (p[0].y == p[1].y);
        if (!(wantX ? alongX : alongY)) {
            return std::nullopt;
        }
    }
    const double x0 = std::min(p[0].x, p[2].x), x1 = std::max(p[0].x, p[2].x);
    const double y0 = std::min(p[0].y, p[2].y), y1 = std::max(p[0].y, p[2].y);
    if (!(std::isfinite(x0) && std::isfinite(x1) && std::isfinite(y0) && std::isfinite(y1))) {
        return std::nullopt;
    }
    return graphics::Rect(x0, y0, x1 - x0, y1 - y0);
}

graphics::Rect Path::boundingRect() const {
    bool any = false;
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    for (auto& e : elements_) {
        int n = e.kind == Kind::cubic ? 3 : e.kind == Kind::quad ? 2 : e.kind == Kind::close ? 0 : 1;
        for (int i = 0; i < n; ++i) {
            auto p = e.points[i];
            if (!any) {
                x0 = x1 = p.x;
                y0 = y1 = p.y;
                any = true;
            }
            x0 = std::min(x0, p.x);
            x1 = std::max(x1, p.x);
            y0 = std::min(y0, p.y);
            y1 = std::max(y1, p.y);
        }
    }
    return any ? graphics::Rect(x0, y0, x1 - x0, y1 - y0) : graphics::Rect::null();
}

bool Path::contains(Point p, FillRule rule) const {
    auto q = toQt();
    q.setFillRule(rule == FillRule::nonZero ? Qt::WindingFill : Qt::OddEvenFill);
    return q.contains(QPointF(p.x, p.y));
}

QPainterPath Path::toQt() const {
    QPainterPath q;
    for (auto& e : elements_) {
        switch (e.kind) {
        case Kind::move:
            q.moveTo(e.points[0].x, e.points[0].y);
            break;
        case Kind::line:
            q.lineTo(e.points[0].x, e.points[0].y);
            break;
        case Kind::quad:
            q.quadTo(e.points[0].x, e.points[0].y, e.points[1].x, e.points[1].y);
            break;
        case Kind::cubic:
            q.cubicTo(e.points[0].x, e.points[0].y, e.points[1].x, e.points[1].y, e.points[2].x,
                      e.points[2].y);
            break;
        case Kind::close:
            q.closeSubpath();
            break;
        }
    }
    q.setFillRule(fillRule == FillRule::nonZero ? Qt::WindingFill : Qt::OddEvenFill);
    return q;
}

} // namespace platform::ui
