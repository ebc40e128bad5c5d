/*
 * Builds the vector shapes for a settings screen: a region and a divider line that share a
 * triangular notch pointing up, and the silhouette of a display with its stand or base.
 * Notch::isDrawn() decides for both notched shapes whether the triangle appears, so they switch
 * between notched and straight under the same condition. partsFor() lays out the rectangles that
 * DeviceOutline::path() later merges into one contour.
 */
#include "Marivolt/DisplaySettingsScreen/DeviceOutline.hpp"

#include "Platform/ui/PathUnion.hpp"

#include <algorithm>
#include <cmath>
#include <tuple>

namespace marivolt::displaysettings {

using namespace platform::declarative;

// The whole triangle, from x - depth to x + depth, must lie inside the width: at width 100 and
// depth 6, x must be above 6 and below 94. A depth of 0 means no notch.
bool Notch::isDrawn(double width) const {
    // Written so that NaN fails every comparison.
    return depth > 0.1 && depth < x && x < width - depth;
}

// Fills from lineY down to the bottom of the rectangle, with the notch rising above lineY. For x
// 50, depth 6 and lineY 40 its corners are (44, 40), (50, 34) and (56, 40).
Path NotchedRegion::path(const Rect& r) const {
    if (bottomRadius > 0 && lineY < r.maxY()) {
        Path below;
        below.addRoundedRect(Rect(r.minX(), lineY, r.width(), r.maxY() - lineY),
                             platform::ui::CornerRadii{0, 0, bottomRadius, bottomRadius}, bottomStyle);
        if (!notch.isDrawn(r.width()))
            return below;
        Path tooth;
        tooth.moveTo({notch.x - notch.depth, lineY});
        tooth.lineTo({notch.x, lineY - notch.depth});
        tooth.lineTo({notch.x + notch.depth, lineY});
        tooth.closeSubpath();
        // Union rather than a second subpath, so that the base of the tooth leaves no edge inside
        // the outline.
        return platform::ui::united(below, tooth);
    }
    Path p;
    p.moveTo({r.minX(), lineY});
    if (notch.isDrawn(r.width())) {
        p.lineTo({notch.x - notch.depth, lineY});
        p.lineTo({notch.x, lineY - notch.depth});
        p.lineTo({notch.x + notch.depth, lineY});
    }
    p.lineTo({r.maxX(), lineY});
    p.lineTo({r.maxX(), r.maxY()});
    p.lineTo({r.minX(), r.maxY()});
    p.closeSubpath();
    return p;
}

Path NotchLine::path(const Rect& r) const {
    // Half a point up, so that a stroke 1 point wide fills the last point row: at height 10 it
    // covers 9 to 10.
    const double y = r.height() - 0.5;
    Path p;
    p.moveTo({0, y});
    if (notch.isDrawn(r.width())) {
        p.lineTo({notch.x - notch.depth, y});
        p.lineTo({notch.x, y - notch.depth});
        p.lineTo({notch.x + notch.depth, y});
    }
    p.lineTo({r.width(), y});
    return p;
}

// notchX is given in the named coordinate space, the line is drawn from its own left edge: 250
// with a frame starting at 200 gives 50. Without notchX, or when not notched, the depth of 0 makes
// isDrawn() false.
Notch NotchedDivider::notch(double frameMinX) const {
    return Notch{notchX ? *notchX - frameMinX : 0, notchX && notched ? notchDepth : 0};
}

AnyView NotchedDivider::body() const {
    // The closure keeps its own copy, so it doesn't depend on this object still existing when the
    // reader calls it.
    const NotchedDivider self = *this;
    return AnyView(GeometryReader([self](const GeometryProxy& proxy) {
               const auto frame = proxy.frame(CoordinateSpace::named(self.coordinateSpace));
               return NotchLine(self.notch(frame.minX())).stroke(Color::primary().opacity(0.12), 1);
           }))
        .frame(std::nullopt, height);
}

Path DeviceOutline::path(const Rect&) const {
    Path outline;
    for (const auto& part : parts) {
        Path piece;
        // Growing the radius with the rectangle keeps the corners concentric: radius 2 with outset
        // 3 becomes 5.
        piece.addRoundedRect(part.rect.insetBy(-outset, -outset),
                             platform::ui::CornerRadii::all(part.cornerRadius + outset),
                             platform::ui::CornerStyle::continuous);
        outline = outline.isEmpty() ? piece : platform::ui::united(outline, piece);
    }
    return outline;
}

// Segments are stacked from the top, screen first, each centred on the widest. A laptop with W 200
// and H 120 gets a base 228 wide and 7 high, so the screen starts at x 14 and the base at (0,
// 120).
std::vector<DeviceOutline::Part> DeviceOutline::partsFor(DisplayScreen::DeviceKind kind, double W, double H,
                                                      double R) {
    using Kind = DisplayScreen::DeviceKind;
    std::vector<std::tuple<double, double, double>> segments{{W, H, R}};
    // The minimum keeps the foot visible on small drawings: W 200 gives 5, W 100 would give 2.5
    // and gets 3.
    const double foot = std::max(0.025 * W, 3.0);
    switch (kind) {
    case Kind::laptop: {
        const double base = std::max(0.035 * W, 4.0);
        segments.emplace_back(1.14 * W, base, base * 0.5);
        break;
    }
    case Kind::proDisplayXDR:
        segments.emplace_back(0.2 * W, 0.16 * W * 0.6, 0);
        segments.emplace_back(0.3 * W, foot, 2);
        break;
    case Kind::studioDisplay:
        segments.emplace_back(0.14 * W, 0.2 * W * 0.6, 0);
        segments.emplace_back(0.3 * W, foot, 2);
        break;
    case Kind::other:
        segments.emplace_back(0.1 * W, 0.18 * W * 0.6, 0);
        segments.emplace_back(0.32 * W, foot, 2);
        break;
    }
    double widest = 0;
    for (const auto& [w, h, r] : segments)
        widest = std::max(widest, w);
    std::vector<Part> out;
    double y = 0;
    for (const auto& [w, h, r] : segments) {
        out.push_back(Part{Rect((widest - w) * 0.5, y, w, h), r});
        y += h;
    }
    return out;
}

} // namespace marivolt::displaysettings
