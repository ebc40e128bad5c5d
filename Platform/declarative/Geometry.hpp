#pragma once

#include "Platform/graphics/Geometry.hpp"

#include <cmath>
#include <limits>
#include <optional>

namespace platform::declarative {

using graphics::Point;
using graphics::Rect;
using graphics::Size;

inline constexpr double infinity = std::numeric_limits<double>::infinity();

enum class Axis { horizontal, vertical };

/// What a parent offers a child: each dimension a number of points, or unspecified (the child
/// answers its ideal size there). Infinity offers as much as the child wants.
struct ProposedSize {
    std::optional<double> width;
    std::optional<double> height;

    ProposedSize() = default;
    ProposedSize(std::optional<double> w, std::optional<double> h) : width(w), height(h) {}
    ProposedSize(Size s) : width(s.width), height(s.height) {}

    static ProposedSize unspecified() { return {}; }
    static ProposedSize zero() { return {0.0, 0.0}; }
    static ProposedSize infinite() { return {infinity, infinity}; }

    std::optional<double> value(Axis axis) const { return axis == Axis::horizontal ? width : height; }
    /// The proposal with unspecified dimensions filled in from `size`.
    Size replacingUnspecified(Size size = {10, 10}) const {
        return {width.value_or(size.width), height.value_or(size.height)};
    }
    bool operator==(const ProposedSize&) const = default;
};

enum class HorizontalAlignment { leading, center, trailing };
/// The baseline alignments line up the first (last) line of text of each child; a child without
/// text lines up its top (bottom) edge. Where a frame aligns by them, they stand for top and bottom.
enum class VerticalAlignment { top, center, bottom, firstTextBaseline, lastTextBaseline };

/// A two-dimensional alignment: where a smaller child sits inside a larger space.
struct Alignment {
    HorizontalAlignment horizontal = HorizontalAlignment::center;
    VerticalAlignment vertical = VerticalAlignment::center;

    static constexpr Alignment topLeading() { return {HorizontalAlignment::leading, VerticalAlignment::top}; }
    static constexpr Alignment top() { return {HorizontalAlignment::center, VerticalAlignment::top}; }
    static constexpr Alignment topTrailing() {
        return {HorizontalAlignment::trailing, VerticalAlignment::top};
    }
    static constexpr Alignment leading() { return {HorizontalAlignment::leading, VerticalAlignment::center}; }
    static constexpr Alignment center() { return {}; }
    static constexpr Alignment trailing() {
        return {HorizontalAlignment::trailing, VerticalAlignment::center};
    }
    static constexpr Alignment bottomLeading() {
        return {HorizontalAlignment::leading, VerticalAlignment::bottom};
    }
    static constexpr Alignment bottom() { return {HorizontalAlignment::center, VerticalAlignment::bottom}; }
    static constexpr Alignment bottomTrailing() {
        return {HorizontalAlignment::trailing, VerticalAlignment::bottom};
    }
    bool operator==(const Alignment&) const = default;
};

/// The offset of a child of `child` size inside `space`, by alignment (0 at the leading edge).
inline double alignedOffset(HorizontalAlignment a, double space, double child) {
    switch (a) {
    case HorizontalAlignment::leading:
        return 0;
    case HorizontalAlignment::center:
        return (space - child) / 2;
    case HorizontalAlignment::trailing:
        return space - child;
    }
    return 0;
}
inline double alignedOffset(VerticalAlignment a, double space, double child) {
    switch (a) {
    case VerticalAlignment::top:
    case VerticalAlignment::firstTextBaseline:
        return 0;
    case VerticalAlignment::center:
        return (space - child) / 2;
    case VerticalAlignment::bottom:
    case VerticalAlignment::lastTextBaseline:
        return space - child;
    }
    return 0;
}
/// Where a child of `child` size sits inside `space` (a rectangle) by `alignment`.
inline Point alignedOrigin(Alignment alignment, const Rect& space, Size child) {
    return {space.origin.x + alignedOffset(alignment.horizontal, space.size.width, child.width),
            space.origin.y + alignedOffset(alignment.vertical, space.size.height, child.height)};
}

/// A point given as fractions of a rectangle: (0, 0) is the top-leading corner.
struct UnitPoint {
    double x = 0.5;
    double y = 0.5;
    static constexpr UnitPoint zero() { return {0, 0}; }
    static constexpr UnitPoint center() { return {0.5, 0.5}; }
    static constexpr UnitPoint leading() { return {0, 0.5}; }
    static constexpr UnitPoint trailing() { return {1, 0.5}; }
    static constexpr UnitPoint top() { return {0.5, 0}; }
    static constexpr UnitPoint bottom() { return {0.5, 1}; }
    static constexpr UnitPoint topLeading() { return {0, 0}; }
    static constexpr UnitPoint topTrailing() { return {1, 0}; }
    static constexpr UnitPoint bottomLeading() { return {0, 1}; }
    static constexpr UnitPoint bottomTrailing() { return {1, 1}; }
    Point in(const Rect& r) const { return {r.origin.x + x * r.size.width, r.origin.y + y * r.size.height}; }
    bool operator==(const UnitPoint&) const = default;
};

struct EdgeInsets {
    double top = 0;
    double leading = 0;
    double bottom = 0;
    double trailing = 0;
    static EdgeInsets all(double v) { return {v, v, v, v}; }
    bool operator==(const EdgeInsets&) const = default;
};

/// A set of edges, for padding only some of them.
enum Edge : unsigned {
    edgeTop = 1,
    edgeLeading = 2,
    edgeBottom = 4,
    edgeTrailing = 8,
    edgesHorizontal = edgeLeading | edgeTrailing,
    edgesVertical = edgeTop | edgeBottom,
    edgesAll = 15,
};

/// An angle; positive angles turn clockwise on screen (y grows downwards).
struct Angle {
    double radians = 0;
    static constexpr Angle degrees(double d) { return {d * M_PI / 180}; }
    static constexpr Angle fromRadians(double r) { return {r}; }
    double degreesValue() const { return radians * 180 / M_PI; }
    bool operator==(const Angle&) const = default;
};

/// The axis of a rotation in depth (need not be of unit length).
struct Axis3D {
    double x = 0;
    double y = 0;
    double z = 0;
    bool operator==(const Axis3D&) const = default;
};

enum class ContentMode { fit, fill };

} // namespace platform::declarative
