#pragma once

// Arithmetic on the platform's points, sizes and rectangles: vector operators, distances,
// quadratic Bézier points, a compact text form, bounding rectangles and hashing of sizes.
// Nothing here clamps, rounds or validates; division by zero follows floating-point rules.
//
// The operators live in `pelwarn::geometry_operators` (an inline namespace): code outside
// `pelwarn` brings them in with `using namespace pelwarn::geometry_operators;`.

#include "Platform/graphics/Geometry.hpp"

#include <array>
#include <cstddef>
#include <functional>
#include <initializer_list>
#include <span>
#include <string>
#include <vector>

namespace pelwarn {

using Point = platform::graphics::Point;
using Size = platform::graphics::Size;
using Rect = platform::graphics::Rect;

// A two-element vector of single-precision numbers.
using Float2 = std::array<float, 2>;

// (values[0], values[1]); the span must hold at least two values.
Point pointFromComponents(std::span<const double> values);
inline Point pointFromComponents(std::initializer_list<double> values) {
    return pointFromComponents(std::span<const double>(values.begin(), values.size()));
}
Point pointFromSIMD(Float2 vector);
Point pointFromFloats(float x, float y);

double distance(Point from, Point to);
double length(Point p);
Point midpoint(Point p, Point q);

// The rounding rules: to nearest with ties away from zero, to nearest with ties to even, up,
// down, toward zero, away from zero.
enum class RoundingRule { toNearestOrAwayFromZero, toNearestOrEven, up, down, towardZero, awayFromZero };
double rounded(double value, RoundingRule rule);
Point rounded(Point p, RoundingRule rule = RoundingRule::toNearestOrAwayFromZero);

// "(x, y)", each "%.2f" in the C locale whatever the process's locale is.
std::string shortDescription(Point p);

// The point at t of the quadratic Bézier curve through start, control and end (t not clamped).
Point quadraticBezier(double t, Point start, Point control, Point end);

// Width and height both positive.
bool hasArea(Size size);
Float2 simd(Size size);
Size min(Size a, Size b);

// The smallest rectangle holding the origins and maximum corners of all rectangles; the zero
// rectangle when there are none.
Rect boundingRect(std::span<const Rect> rects);
inline Rect boundingRect(const std::vector<Rect>& rects) {
    return boundingRect(std::span<const Rect>(rects));
}
inline Rect boundingRect(std::initializer_list<Rect> rects) {
    return boundingRect(std::span<const Rect>(rects.begin(), rects.size()));
}

// Hashes the width, then the height, as floating-point values; -0 and +0 hash alike (sizes
// compare by their components, so (0, 1) equals (-0, 1)).
struct SizeHash {
    std::size_t operator()(const Size& size) const noexcept;
};

inline namespace geometry_operators {

inline Point operator+(Point p, Point q) {
    return {p.x + q.x, p.y + q.y};
}
inline Point operator-(Point p, Point q) {
    return {p.x - q.x, p.y - q.y};
}
inline Point operator*(Point p, double s) {
    return {p.x * s, p.y * s};
}
inline Point operator/(Point p, double s) {
    return {p.x / s, p.y / s};
}
inline Point& operator+=(Point& p, Point q) {
    return p = p + q;
}
inline Point& operator-=(Point& p, Point q) {
    return p = p - q;
}
inline Point& operator*=(Point& p, double s) {
    return p = p * s;
}
inline Point& operator/=(Point& p, double s) {
    return p = p / s;
}
inline Size operator/(Size a, Size b) {
    return {a.width / b.width, a.height / b.height};
}

} // namespace geometry_operators

} // namespace pelwarn

template <> struct std::hash<platform::graphics::Size> {
    std::size_t operator()(const platform::graphics::Size& size) const noexcept {
        return pelwarn::SizeHash{}(size);
    }
};
