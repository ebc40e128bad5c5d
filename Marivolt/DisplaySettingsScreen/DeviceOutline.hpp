#pragma once

// The shapes that give the display settings page its outline: the hairline under the row of
// displays with a V-shaped notch under the selected display, the panel below it with the same
// notch, and the accent ring around the selected display's device drawing.

#include "Marivolt/DisplaySettingsScreen/DisplayScreen.hpp"
#include "Platform/declarative/Declarative.hpp"

#include <array>
#include <optional>
#include <string>
#include <vector>

namespace marivolt::displaysettings {

// A notch in a horizontal line: its apex at x, rising `depth` above the line; the V's sides run
// at 45 degrees, so depth is also its half-width.
struct Notch {
    double x = 0;
    double depth = 0;
    bool operator==(const Notch&) const = default;

    // Whether the notch fits on a line of this width: depth > 0.1, depth < x and x < width - depth,
    // all strict. A notch that would reach past an end of the line is left out, not clipped; a
    // value that is not a number fails.
    bool isDrawn(double width) const;
};

// Everything from the line at lineY down to the rectangle's bottom, with the notch's tooth
// rising above the line. x is used as given (shapes get rectangles at the origin). With a bottom
// radius, the bottom corners are rounded in that style: the region then fits the bottom of a
// rounded box of the same rectangle without being clipped to it.
struct NotchedRegion : platform::declarative::Shape<NotchedRegion> {
    double lineY = 0;
    Notch notch;
    double bottomRadius = 0;
    platform::declarative::RoundedCornerStyle bottomStyle = platform::declarative::RoundedCornerStyle::circular;

    NotchedRegion() = default;
    NotchedRegion(double y, Notch n) : lineY(y), notch(n) {}
    NotchedRegion(double y, Notch n, double radius, platform::declarative::RoundedCornerStyle style)
        : lineY(y), notch(n), bottomRadius(radius), bottomStyle(style) {}
    platform::declarative::Path path(const platform::declarative::Rect& r) const;
    std::array<double, 3> animatableData() const { return {lineY, notch.x, notch.depth}; }
    void setAnimatableData(const std::array<double, 3>& d) {
        lineY = d[0];
        notch = {d[1], d[2]};
    }
    bool operator==(const NotchedRegion&) const = default;
};

// The open line the divider strokes: half a point above the rectangle's bottom.
struct NotchLine : platform::declarative::Shape<NotchLine> {
    Notch notch;

    NotchLine() = default;
    explicit NotchLine(Notch n) : notch(n) {}
    platform::declarative::Path path(const platform::declarative::Rect& r) const;
    std::array<double, 2> animatableData() const { return {notch.x, notch.depth}; }
    void setAnimatableData(const std::array<double, 2>& d) { notch = {d[0], d[1]}; }
    bool operator==(const NotchLine&) const = default;
};

// A 10-point-high hairline across the offered width; with `notchX` (measured in the named
// coordinate space) and `notched`, a 9-point notch under that position.
struct NotchedDivider : platform::declarative::View<NotchedDivider> {
    static constexpr double height = 10;
    static constexpr double notchDepth = 9;

    std::optional<double> notchX;
    bool notched = false;
    std::string coordinateSpace;

    NotchedDivider(std::optional<double> x, bool n, std::string space)
        : notchX(x), notched(n), coordinateSpace(std::move(space)) {}
    // The notch for a divider whose frame in the named space starts at frameMinX.
    Notch notch(double frameMinX) const;
    platform::declarative::AnyView body() const;
    bool operator==(const NotchedDivider&) const = default;
};

// The ring around a device drawing: its parts, each grown by `outset` with continuous corners,
// joined into one outline. It ignores the rectangle it is laid out in and never animates.
struct DeviceOutline : platform::declarative::Shape<DeviceOutline> {
    struct Part {
        platform::declarative::Rect rect;
        double cornerRadius = 0;
        bool operator==(const Part&) const = default;
    };

    std::vector<Part> parts;
    double outset = 0;

    DeviceOutline() = default;
    DeviceOutline(std::vector<Part> p, double o) : parts(std::move(p)), outset(o) {}
    platform::declarative::Path path(const platform::declarative::Rect& r) const;
    bool operator==(const DeviceOutline&) const = default;

    // The device's rectangles top to bottom, centred on the widest: the screen body (W x H, radius
    // R), then a laptop's base, or a display's neck and foot.
    // (`parts(kind:width:height:cornerRadius:)`; named apart from the `parts` field.)
    static std::vector<Part> partsFor(DisplayScreen::DeviceKind kind, double width, double height,
                                      double cornerRadius);
};

} // namespace marivolt::displaysettings
