#include "Marivolt/Profile/Screen/ShimmerPlaceholder.hpp"

#include "Platform/declarative/Effects.hpp"
#include "Platform/declarative/Timeline.hpp"

#include <chrono>
#include <cmath>
#include <vector>

namespace marivolt {

namespace declarative = platform::declarative;
namespace core = platform::core;
using declarative::AnyView;
using declarative::Color;

declarative::UnitPoint ShimmerPlaceholder::startPoint(double elapsed) {
    double phase = std::fmod(std::max(0.0, elapsed), kCycleSeconds) / kCycleSeconds;
    return {-1.2 + 2.4 * phase, -0.2 + 1.4 * phase};
}

namespace {

using platform::graphics::Point;

// Points along a cubic curve, its end included (the curves here are corners a few points across).
void flattenCubic(std::vector<Point>& out, Point a, Point b, Point c, Point d) {
    constexpr int steps = 12;
    for (int i = 1; i <= steps; ++i) {
        const double t = double(i) / steps, u = 1 - t;
        const double wa = u * u * u, wb = 3 * u * u * t, wc = 3 * u * t * t, wd = t * t * t;
        out.push_back({wa * a.x + wb * b.x + wc * c.x + wd * d.x, wa * a.y + wb * b.y + wc * c.y + wd * d.y});
    }
}

void flattenQuad(std::vector<Point>& out, Point a, Point b, Point c) {
    constexpr int steps = 12;
    for (int i = 1; i <= steps; ++i) {
        const double t = double(i) / steps, u = 1 - t;
        out.push_back(
            {u * u * a.x + 2 * u * t * b.x + t * t * c.x, u * u * a.y + 2 * u * t * b.y + t * t * c.y});
    }
}

// The polygon's part on the side of the line where `side(p)` >= 0 (one step of Sutherland and
// Hodgman's clipping; the polygon is convex here, so its part is one polygon).
template <class Side> std::vector<Point> keepSide(const std::vector<Point>& polygon, Side side) {
    std::vector<Point> out;
    for (std::size_t i = 0; i < polygon.size(); ++i) {
        const Point a = polygon[i], b = polygon[(i + 1) % polygon.size()];
        const double sa = side(a), sb = side(b);
        if (sa >= 0)
            out.push_back(a);
        if ((sa >= 0) != (sb >= 0)) {
            const double t = sa / (sa - sb);
            out.push_back({a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t});
        }
    }
    return out;
}

} // namespace

platform::ui::Path ShimmerPlaceholder::BandShape::path(const platform::graphics::Rect& rect) const {
    const declarative::RoundedRectangle block(kCornerRadius, declarative::RoundedCornerStyle::continuous);
    const platform::ui::Path outline = block.path(rect);
    // The block's outline as a polygon.
    std::vector<Point> polygon;
    Point current{};
    for (const auto& e : outline.elements()) {
        using Kind = platform::ui::Path::Kind;
        switch (e.kind) {
        case Kind::move:
        case Kind::line:
            polygon.push_back(e.points[0]);
            current = e.points[0];
            break;
        case Kind::quad:
            flattenQuad(polygon, current, e.points[0], e.points[1]);
            current = e.points[1];
            break;
        case Kind::cubic:
            flattenCubic(polygon, current, e.points[0], e.points[1], e.points[2]);
            current = e.points[2];
            break;
        case Kind::close:
            break;
        }
    }
    // The gradient runs from `start` to `end` mapped into the rectangle; its colours are those of
    // the projection of a point on that line.
    const Point a{rect.origin.x + start.x * rect.size.width, rect.origin.y + start.y * rect.size.height};
    const Point b{rect.origin.x + end.x * rect.size.width, rect.origin.y + end.y * rect.size.height};
    const double dx = b.x - a.x, dy = b.y - a.y, length2 = dx * dx + dy * dy;
    platform::ui::Path out;
    if (length2 <= 0)
        return out;
    auto along = [&](Point p) { return ((p.x - a.x) * dx + (p.y - a.y) * dy) / length2; };
    // A hair beyond the ends, where the gradient is already clear, so the cut's own antialiased
    // edge shows nothing.
    constexpr double margin = 0.002;
    polygon = keepSide(polygon, [&](Point p) { return along(p) + margin; });
    polygon = keepSide(polygon, [&](Point p) { return 1 + margin - along(p); });
    if (polygon.size() < 3)
        return out;
    out.moveTo(polygon.front());
    for (std::size_t i = 1; i < polygon.size(); ++i)
        out.lineTo(polygon[i]);
    out.closeSubpath();
    return out;
}

AnyView ShimmerPlaceholder::face(double width, double height, declarative::UnitPoint start) {
    const declarative::RoundedRectangle shape(kCornerRadius, declarative::RoundedCornerStyle::continuous);
    auto white = [](double opacity) { return Color(platform::graphics::Color::sRGB(1, 1, 1, opacity)); };
    declarative::LinearGradient band{declarative::Gradient({{Color::clear(), 0},
                                                            {white(0.15), 0.3},
                                                            {white(0.35), 0.5},
                                                            {white(0.15), 0.7},
                                                            {Color::clear(), 1.0}}),
                                     start,
                                     {start.x + 0.8, start.y + 0.8}};
    // The band is filled into the part of the rounded shape it lights, so no clip (an offscreen
    // layer and a mask per placeholder) is needed to keep it inside, and the rest of the block is
    // not drawn over again. The band is white, and white screened over a pixel gives what white
    // at the same opacity laid over it gives (s + d - s d either way), so it is drawn in the
    // normal mode: a blend mode of its own would make it a layer drawn apart and then composed.
    AnyView block = shape.fill(Color::hierarchical(1).opacity(0.15));
    AnyView light = BandShape(start, {start.x + 0.8, start.y + 0.8}).fill(band);
    return block.overlay(light).frame(width, height);
}

AnyView ShimmerPlaceholder::body() const {
    const double w = width;
    const double h = height;
    const auto started = appearedAt.get();
    auto appeared = appearedAt;
    AnyView content = started ? AnyView(declarative::TimelineView(
                                    declarative::TimelineSchedule::animation(1.0 / kFramesPerSecond),
                                    [w, h, started](const declarative::TimelineContext& context) {
                                        const double elapsed =
                                            std::chrono::duration<double>(context.date - *started).count();
                                        return face(w, h, startPoint(elapsed));
                                    }))
                              : face(w, h, startPoint(0));
    return content.onAppear([appeared]() mutable {
        if (!appeared.get())
            appeared.set(core::defaultClock().wallNow());
    });
}

} // namespace marivolt
