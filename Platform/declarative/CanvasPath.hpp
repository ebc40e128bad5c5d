#pragma once

// Outlines for a canvas renderer: a path of lines, quadratic and cubic curves and ellipses in the
// canvas's coordinates, stroked or filled through the canvas context (its opacity and transform
// apply). Strokes use butt caps, miter joins and no dash; everything is antialiased.

#include "Platform/declarative/Canvas.hpp"

#include <vector>

namespace platform::declarative {

class CanvasPath {
public:
    struct Element {
        enum class Kind { move, line, quad, cubic, ellipse };
        Kind kind = Kind::move;
        std::vector<graphics::Point> points; // end point last; an ellipse: its rectangle's corners
    };

    CanvasPath& move(graphics::Point to);
    CanvasPath& addLine(graphics::Point to);
    CanvasPath& addQuadCurve(graphics::Point to, graphics::Point control);
    CanvasPath& addCurve(graphics::Point to, graphics::Point control1, graphics::Point control2);
    CanvasPath& addEllipse(const graphics::Rect& in);

    const std::vector<Element>& elements() const { return elements_; }
    bool isEmpty() const { return elements_.empty(); }

private:
    std::vector<Element> elements_;
};

void stroke(CanvasContext& canvas, const CanvasPath& path, const Color& color, double lineWidth = 1);
void fill(CanvasContext& canvas, const CanvasPath& path, const Color& color);

} // namespace platform::declarative
