#pragma once

#include <algorithm>
#include <cmath>

namespace platform::graphics {

// A point in floating-point coordinates. The y axis grows upwards unless a caller says otherwise.
struct Point {
    double x = 0;
    double y = 0;

    static constexpr Point zero() { return {}; }
    bool operator==(const Point&) const = default;
};

struct Size {
    double width = 0;
    double height = 0;

    static constexpr Size zero() { return {}; }
    bool operator==(const Size&) const = default;
};

// An axis-aligned rectangle: an origin and a size. A negative width or height is allowed, as on
// the system this stands in for; the min/max accessors and the set operations work on the
// standardised form.
struct Rect {
    Point origin;
    Size size;

    constexpr Rect() = default;
    constexpr Rect(Point o, Size s) : origin(o), size(s) {}
    constexpr Rect(double x, double y, double width, double height) : origin{x, y}, size{width, height} {}

    static constexpr Rect zero() { return {}; }
    // The null rectangle: the result of intersecting two rectangles that do not meet.
    static Rect null() { return Rect(INFINITY, INFINITY, 0, 0); }

    bool operator==(const Rect&) const = default;

    double minX() const { return std::min(origin.x, origin.x + size.width); }
    double maxX() const { return std::max(origin.x, origin.x + size.width); }
    double minY() const { return std::min(origin.y, origin.y + size.height); }
    double maxY() const { return std::max(origin.y, origin.y + size.height); }
    double midX() const { return (minX() + maxX()) / 2; }
    double midY() const { return (minY() + maxY()) / 2; }
    double width() const { return std::fabs(size.width); }
    double height() const { return std::fabs(size.height); }
    double area() const { return isNull() ? 0 : width() * height(); }

    bool isNull() const { return std::isinf(origin.x) || std::isinf(origin.y); }
    bool isEmpty() const { return isNull() || size.width == 0 || size.height == 0; }

    Rect standardized() const {
        if (isNull()) {
            return *this;
        }
        return Rect(minX(), minY(), width(), height());
    }

    // Half-open: the max edges are outside, so tiled rectangles share no point.
    bool contains(Point p) const {
        return !isEmpty() && p.x >= minX() && p.x < maxX() && p.y >= minY() && p.y < maxY();
    }
    bool contains(const Rect& r) const {
        return !isEmpty() && !r.isEmpty() && r.minX() >= minX() && r.maxX() <= maxX() && r.minY() >= minY() &&
               r.maxY() <= maxY();
    }
    bool intersects(const Rect& r) const { return !intersection(r).isEmpty(); }

    Rect intersection(const Rect& r) const {
        if (isNull() || r.isNull()) {
            return null();
        }
        double x0 = std::max(minX(), r.minX());
        double y0 = std::max(minY(), r.minY());
        double x1 = std::min(maxX(), r.maxX());
        double y1 = std::min(maxY(), r.maxY());
        if (x1 < x0 || y1 < y0) {
            return null();
        }
        return Rect(x0, y0, x1 - x0, y1 - y0);
    }

    Rect unionWith(const Rect& r) const {
        if (isNull()) {
            return r.standardized();
        }
        if (r.isNull()) {
            return standardized();
        }
        double x0 = std::min(minX(), r.minX());
        double y0 = std::min(minY(), r.minY());
        double x1 = std::max(maxX(), r.maxX());
        double y1 = std::max(maxY(), r.maxY());
        return Rect(x0, y0, x1 - x0, y1 - y0);
    }

    Rect insetBy(double dx, double dy) const {
        Rect s = standardized();
        Rect out(s.origin.x + dx, s.origin.y + dy, s.size.width - 2 * dx, s.size.height - 2 * dy);
        if (out.size.width < 0 || out.size.height < 0) {
            return null();
        }
        return out;
    }

    Rect offsetBy(double dx, double dy) const {
        if (isNull()) {
            return *this;
        }
        return Rect(origin.x + dx, origin.y + dy, size.width, size.height);
    }
};

} // namespace platform::graphics
