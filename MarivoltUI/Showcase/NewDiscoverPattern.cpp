/*
 * Turns a pattern kind and a canvas size into a list of white marks, then draws them in order. The
 * geometry is a pure function of kind, width and height, with no randomness, so a redraw at the
 * same size gives the same picture. The view's body reads the size it is offered, gives the canvas
 * that frame and computes the marks anew inside the drawing closure.
 */
#include "MarivoltUI/Showcase/NewDiscoverPattern.hpp"

#include "Platform/declarative/Canvas.hpp"
#include "Platform/declarative/CanvasPath.hpp"

namespace marivolt {

namespace declarative = platform::declarative;
using platform::graphics::Point;
using platform::graphics::Rect;
using Mark = NewDiscoverPatternMark;

namespace {

Mark strokeOf(Mark::Shape shape, std::vector<Point> points, double opacity, double lineWidth) {
    Mark mark;
    mark.shape = shape;
    mark.points = std::move(points);
    mark.opacity = opacity;
    mark.lineWidth = lineWidth;
    return mark;
}

} // namespace

std::vector<Mark> newDiscoverPatternMarks(NewDiscoverPatternKind kind, double w, double h) {
    std::vector<Mark> marks;
    switch (kind) {
    case NewDiscoverPatternKind::softOrbits:
        // Eight rings shrinking and drifting towards the lower right.
        for (int i = 0; i < 8; ++i) {
            Mark mark;
            mark.shape = Mark::Shape::ellipse;
            // The first ring spans 0.1225 to 0.78 of the width and the eighth 0.42 to 0.92; in
            // height they span 0.085 to 0.91 and 0.26 to 0.98, so the rings stay inside the
            // canvas.
            mark.rect = Rect(w * (0.1225 + 0.0425 * i), h * (0.085 + 0.025 * i), w * (0.6575 - 0.0225 * i),
                             h * (0.825 - 0.015 * i));
            mark.opacity = 0.12;
            mark.lineWidth = 1.2;
            marks.push_back(mark);
        }
        break;
    case NewDiscoverPatternKind::rain:
        // Two bands of 19 streaks, the second from half height, each slanting down to the left.
        for (int i = 0; i < 38; ++i) {
            // The integer division i / 19 picks the band, and the remainders break up the regular
            // grid. For i = 20 that gives x = w / 18 + 16 and y = h / 2.
            const double x = w * (i % 19) / 18 + 8 * (i % 3);
            const double y = (h / 2) * (i / 19) + 13 * (i % 5);
            marks.push_back(strokeOf(Mark::Shape::line, {{x, y}, {x - 14, y + 46}}, 0.16, 1.4));
        }
        break;
    case NewDiscoverPatternKind::waves:
        for (int i = 0; i < 7; ++i) {
            const double y = h * (0.28 + 0.09 * i);
            // Each wave starts 20 points before the left edge and ends 20 past the right one,
            // which keeps the stroke's ends out of sight; even waves finish 24 lower, odd ones 18
            // higher.
            const Point end = i % 2 == 0 ? Point{w + 20, y + 24} : Point{w + 20, y - 18};
            marks.push_back(strokeOf(Mark::Shape::cubic,
                                     {{-20, y}, {0.25 * w, y - 46}, {0.68 * w, y + 58}, end}, 0.12, 2));
        }
        break;
    case NewDiscoverPatternKind::stars:
        // 37 and 61 are prime to 100: no two of the 52 dots share a place.
        for (int i = 0; i < 52; ++i) {
            Mark mark;
            mark.shape = Mark::Shape::ellipse;
            const double side = (i % 3) + 1;
            mark.rect = Rect(w * ((37 * i) % 100) / 100, h * ((61 * i) % 100) / 100, side, side);
            mark.filled = true;
            // Every fifth dot is brighter, 11 of the 52, while sides cycle through 1, 2 and 3
            // points.
            mark.opacity = i % 5 == 0 ? 0.55 : 0.22;
            marks.push_back(mark);
        }
        break;
    case NewDiscoverPatternKind::field:
        for (int i = 0; i < 16; ++i) {
            // Blades rise from the bottom edge to 0.42 of the height. The remainders bend them: i
            // = 0 has its control 28 and its tip 36 points to the left, while i = 7 stands
            // straight.
            const double x0 = w * i / 15;
            marks.push_back(
                strokeOf(Mark::Shape::quad,
                         {{x0, h}, {x0 + 28 * ((i % 3) - 1), 0.72 * h}, {x0 + 18 * ((i % 5) - 2), 0.42 * h}},
                         0.13, 1.5));
        }
        break;
    case NewDiscoverPatternKind::neon:
        // From evenly spaced points of the top edge, all through (w / 1.45, h / 1.45).
        for (int i = 0; i < 8; ++i) {
            const double x = w * i / 7;
            const bool even = i % 2 == 0;
            marks.push_back(
                strokeOf(Mark::Shape::line, {{x, 0}, {w - 0.45 * x, h}}, even ? 0.18 : 0.08, even ? 2 : 1));
        }
        break;
    }
    return marks;
}

namespace {

// A mark must carry the points its shape indexes: two for a line, three for a quad, four for a
// cubic. Marks list the controls between the ends, whereas the path calls take the end point
// first, hence the changed order below.
void draw(declarative::CanvasContext& canvas, const Mark& mark) {
    declarative::CanvasPath path;
    switch (mark.shape) {
    case Mark::Shape::ellipse:
        path.addEllipse(mark.rect);
        break;
    case Mark::Shape::line:
        path.move(mark.points[0]).addLine(mark.points[1]);
        break;
    case Mark::Shape::quad:
        path.move(mark.points[0]).addQuadCurve(mark.points[2], mark.points[1]);
        break;
    case Mark::Shape::cubic:
        path.move(mark.points[0]).addCurve(mark.points[3], mark.points[1], mark.points[2]);
        break;
    }
    const auto color = declarative::Color::white().opacity(mark.opacity);
    if (mark.filled)
        declarative::fill(canvas, path, color);
    else
        declarative::stroke(canvas, path, color, mark.lineWidth);
}

} // namespace

declarative::AnyView NewDiscoverPattern::body() const {
    // The closures copy the kind instead of holding `this`, so they stay valid if they outlive
    // this view value.
    const auto pattern = kind;
    return declarative::GeometryReader([pattern](const declarative::GeometryProxy& proxy) {
        const auto size = proxy.size();
        declarative::Canvas canvas(
            [pattern](declarative::CanvasContext& context, platform::graphics::Size drawn) {
                for (const auto& mark : newDiscoverPatternMarks(pattern, drawn.width, drawn.height))
                    draw(context, mark);
            },
            {double(static_cast<int>(pattern))});
        return declarative::AnyView(canvas).frame(size.width, size.height);
    });
}

} // namespace marivolt
