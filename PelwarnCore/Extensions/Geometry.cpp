/*
 * Computes point, size and rectangle values from the arguments alone and keeps no state between
 * calls. The point forms of rounding and of the Bézier curve apply the scalar forms to x and y
 * separately. Too short a span ends the process in pointFromComponents, while boundingRect accepts
 * an empty one.
 */
#include "PelwarnCore/Extensions/Geometry.hpp"

#include "PelwarnFoundation/Shared/Numeric.hpp"

#include <algorithm>
#include <cassert>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace pelwarn {

Point pointFromComponents(std::span<const double> values) {
    if (values.size() < 2) {
        // A programming error, as an out-of-range subscript is.
        std::abort();
    }
    return {values[0], values[1]};
}

Point pointFromSIMD(Float2 vector) {
    return {double(vector[0]), double(vector[1])};
}

Point pointFromFloats(float x, float y) {
    return {double(x), double(y)};
}

double distance(Point from, Point to) {
    return std::sqrt((to.x - from.x) * (to.x - from.x) + (to.y - from.y) * (to.y - from.y));
}

double length(Point p) {
    return std::sqrt(p.x * p.x + p.y * p.y);
}

Point midpoint(Point p, Point q) {
    return {(p.x + q.x) * 0.5, (p.y + q.y) * 0.5};
}

// Ties show the difference between the first two rules: -2.5 becomes -3 away from zero, but -2
// with ties to even.
double rounded(double value, RoundingRule rule) {
    switch (rule) {
    case RoundingRule::toNearestOrAwayFromZero:
        return std::round(value);
    case RoundingRule::toNearestOrEven:
        return std::nearbyint(value); // the default rounding mode: ties to even
    case RoundingRule::up:
        return std::ceil(value);
    case RoundingRule::down:
        return std::floor(value);
    case RoundingRule::towardZero:
        return std::trunc(value);
    // The sign bit picks the direction, so -1.2 gives -2 and 1.2 gives 2, and -0 keeps its sign.
    case RoundingRule::awayFromZero:
        return std::signbit(value) ? std::floor(value) : std::ceil(value);
    }
    return value;
}

Point rounded(Point p, RoundingRule rule) {
    return {rounded(p.x, rule), rounded(p.y, rule)};
}

namespace {

// "%.2f" without the locale: to_chars always writes a full stop.
void appendFixed2(std::string& out, double value) {
    // The longest finite double has 309 digits before the point, so with sign, point and two
    // decimals it fits. to_chars writes no terminating null, hence the append up to result.ptr.
    char buffer[512];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 2);
    if (result.ec == std::errc()) {
        out.append(buffer, result.ptr);
    } else {
        out += "nan";
    }
}

} // namespace

std::string shortDescription(Point p) {
    std::string text = "(";
    appendFixed2(text, p.x);
    text += ", ";
    appendFixed2(text, p.y);
    text += ")";
    return text;
}

Point quadraticBezier(double t, Point start, Point control, Point end) {
    return {pelwarn::quadraticBezier(t, start.x, control.x, end.x),
            pelwarn::quadraticBezier(t, start.y, control.y, end.y)};
}

bool hasArea(Size size) {
    return size.width > 0 && size.height > 0;
}

Float2 simd(Size size) {
    return {float(size.width), float(size.height)};
}

// Works per component, so the result may equal neither argument: (3, 8) and (5, 2) give (3, 2).
Size min(Size a, Size b) {
    return {std::min(a.width, b.width), std::min(a.height, b.height)};
}

Rect boundingRect(std::span<const Rect> rects) {
    if (rects.empty()) {
        return Rect::zero();
    }
    // Starting from the first rectangle, not from zero, keeps the origin out of the result: (10,
    // 10, 5, 5) and (20, 12, 5, 5) give (10, 10, 15, 7).
    double minX = rects[0].origin.x, minY = rects[0].origin.y;
    double maxX = rects[0].maxX(), maxY = rects[0].maxY();
    for (const auto& r : rects) {
        minX = std::min(minX, r.origin.x);
        minY = std::min(minY, r.origin.y);
        maxX = std::max(maxX, r.maxX());
        maxY = std::max(maxY, r.maxY());
    }
    return Rect(minX, minY, maxX - minX, maxY - minY);
}

std::size_t SizeHash::operator()(const Size& size) const noexcept {
    // Adding 0.0 turns -0 into +0, so equal sizes hash alike.
    const double w = size.width + 0.0, h = size.height + 0.0;
    std::size_t seed = std::hash<double>{}(w);
    // The shifted seed makes the mix depend on order; a plain exclusive-or would hash (3, 4) and
    // (4, 3) alike.
    seed ^= std::hash<double>{}(h) + 0x9e3779b97f4a7c15ull + (seed << 6) + (seed >> 2);
    return seed;
}

} // namespace pelwarn
