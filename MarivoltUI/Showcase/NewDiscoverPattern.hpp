#pragma once

// The six decorative patterns drawn over a card's palette: white marks on a canvas whose
// positions grow with its size while their fixed offsets (streak lengths, overhangs, sways, dot
// sizes) keep theirs. `newDiscoverPatternMarks` is the geometry; the view draws it.

#include "MarivoltUI/Showcase/NewDiscoverModel.hpp"

#include "Platform/declarative/Declarative.hpp"
#include "Platform/graphics/Geometry.hpp"

#include <vector>

namespace marivolt {

struct NewDiscoverPatternMark {
    enum class Shape {
        ellipse, // inscribed in `rect`
        line,    // from points[0] to points[1]
        quad,    // from points[0] to points[2], control points[1]
        cubic,   // from points[0] to points[3], controls points[1] and points[2]
    };
    Shape shape = Shape::line;
    platform::graphics::Rect rect;
    std::vector<platform::graphics::Point> points;
    bool filled = false;  // a fill (non-zero rule); otherwise a stroke of `lineWidth`
    double opacity = 1;   // of white
    double lineWidth = 1; // strokes only
};

// The marks of `kind` on a canvas of `width` by `height` points, in drawing order.
std::vector<NewDiscoverPatternMark> newDiscoverPatternMarks(NewDiscoverPatternKind kind, double width,
                                                            double height);

struct NewDiscoverPattern : platform::declarative::View<NewDiscoverPattern> {
    NewDiscoverPatternKind kind = NewDiscoverPatternKind::softOrbits;

    explicit NewDiscoverPattern(NewDiscoverPatternKind patternKind) : kind(patternKind) {}
    platform::declarative::AnyView body() const;
    bool operator==(const NewDiscoverPattern&) const = default;
};

} // namespace marivolt
