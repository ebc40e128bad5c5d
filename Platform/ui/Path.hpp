#pragma once

#include "Platform/graphics/AffineTransform.hpp"
#include "Platform/graphics/Geometry.hpp"

#include <optional>
#include <vector>

class QPainterPath;

namespace platform::ui {

/// How the corners of a rounded rectangle bend.
enum class CornerStyle {
    circular,   // quarter circles of the radius
    continuous, // a smooth corner: the bend starts earlier and its curvature rises gradually
};

/// Radii of the four corners of a rectangle (top-left, top-right, bottom-right, bottom-left).
struct CornerRadii {
    double topLeading = 0;
    double topTrailing = 0;
    double bottomTrailing = 0;
    double bottomLeading = 0;
    static CornerRadii all(double r) { return {r, r, r, r}; }
    bool operator==(const CornerRadii&) const = default;
};

/// A two-dimensional outline made of lines and Bézier curves, in y-down coordinates.
class Path {
public:
    enum class Kind { move, line, quad, cubic, close };
    struct Element {
        Kind kind;
        graphics::Point points[3];
        bool operator==(const Element& other) const;
    };
    enum class FillRule { nonZero, evenOdd };

    void moveTo(graphics::Point p);
    void lineTo(graphics::Point p);
    void quadTo(graphics::Point control, graphics::Point end);
    void cubicTo(graphics::Point c1, graphics::Point c2, graphics::Point end);
    void closeSubpath();

    void addRect(const graphics::Rect& rect);
    void addEllipse(const graphics::Rect& rect);
    /// A rounded rectangle; each radius is limited to half the shorter side.
    void addRoundedRect(const graphics::Rect& rect, const CornerRadii& radii,
                        CornerStyle style = CornerStyle::circular);
    void addPath(const Path& other);

    Path transformed(const graphics::AffineTransform& transform) const;
    bool isEmpty() const { return elements_.empty(); }
    const std::vector<Element>& elements() const { return elements_; }
    /// The smallest rectangle holding every point, control points included.
    graphics::Rect boundingRect() const;
    /// The rectangle this path outlines when it is one axis-aligned rectangle of some area and
    /// nothing else (as `addRect` makes it, closed or not), else nothing.
    std::optional<graphics::Rect> rectangle() const;
    bool contains(graphics::Point p, FillRule rule = FillRule::nonZero) const;

    FillRule fillRule = FillRule::nonZero;
    bool operator==(const Path& other) const {
        return elements_ == other.elements_ && fillRule == other.fillRule;
    }

    /// The path as Qt's (for the platform's own drawing code).
    QPainterPath toQt() const;

private:
    std::vector<Element> elements_;
};

} // namespace platform::ui
