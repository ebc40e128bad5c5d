#pragma once

// Easing curves (cubic Bézier curves from (0, 0) to (1, 1) and the framework's unit curve behind
// one interface), the colour interpolation between two colours along such a curve, and the eased
// gradients built from it: many stops whose colours follow the curve, so a fade has no visible
// band where a two-stop linear gradient would.

#include "PelwarnCore/Extensions/DynamicColors.hpp"

#include "Platform/declarative/Declarative.hpp"

#include <memory>

namespace pelwarn {

// The eased value of an input fraction.
class Curve {
public:
    virtual ~Curve() = default;
    virtual double value(double t) const = 0;
};
using AnyCurve = std::shared_ptr<const Curve>;

// A cubic Bézier curve from (0, 0) to (1, 1) through the inner control points p1 and p2, with
// its polynomial coefficients c = 3 p1, b = 3 (p2 - p1) - c, a = (1, 1) - c - b.
class CubicBezierCurve final : public Curve {
public:
    CubicBezierCurve(platform::declarative::UnitPoint p1, platform::declarative::UnitPoint p2);

    // t itself when p1 equals p2; otherwise s solving x(s) = t by at most 8 Newton steps from
    // s = t (stopping where the slope is exactly 0), and y(s). Neither t nor the result is
    // clamped.
    double value(double t) const override;

    // (0.42, 0)-(1, 1), (0, 0)-(0.58, 1), (0.42, 0)-(0.58, 1); made once.
    static const std::shared_ptr<const CubicBezierCurve>& easeIn();
    static const std::shared_ptr<const CubicBezierCurve>& easeOut();
    static const std::shared_ptr<const CubicBezierCurve>& easeInOut();

    platform::declarative::UnitPoint p1;
    platform::declarative::UnitPoint p2;
    platform::graphics::Point a;
    platform::graphics::Point b;
    platform::graphics::Point c;
};

// The framework's unit curve as a Curve: it answers with its own value.
class UnitCurveAdapter final : public Curve {
public:
    explicit UnitCurveAdapter(platform::declarative::UnitCurve curve) : curve_(curve) {}
    double value(double t) const override { return curve_.value(t); }

private:
    platform::declarative::UnitCurve curve_;
};
AnyCurve anyCurve(const platform::declarative::UnitCurve& curve);

// The colour `curve(t)` of the way from color1 to color2, component by component (alpha too) in
// sRGB, for the appearance being drawn.
struct GradientInterpolator {
    AnyCurve curve;
    DynamicColor color1;
    DynamicColor color2;
    Color color(double t, const Appearance& appearance) const;
};

// A dynamic colour following a declarative colour (fixed, dynamic or a system colour) for each
// appearance.
DynamicColor dynamicColor(const platform::declarative::Color& color);

// A gradient of `steps` stops between two stops: stop i lies at t = i / (steps - 1) with the
// location from + (to - from) t, and its colour is the interpolator's at t for the appearance
// being drawn. One step gives the single stop of t = 0, none (or fewer) an empty gradient.
platform::declarative::Gradient eased(const platform::declarative::Gradient::Stop& from,
                                      const platform::declarative::Gradient::Stop& to, const AnyCurve& curve,
                                      int steps);
platform::declarative::Gradient eased(const platform::declarative::Gradient::Stop& from,
                                      const platform::declarative::Gradient::Stop& to,
                                      const platform::declarative::UnitCurve& curve, int steps);
// The same between two colours at the locations 0 and 1.
platform::declarative::Gradient eased(const platform::declarative::Color& from,
                                      const platform::declarative::Color& to, const AnyCurve& curve,
                                      int steps);
platform::declarative::Gradient eased(const platform::declarative::Color& from,
                                      const platform::declarative::Color& to,
                                      const platform::declarative::UnitCurve& curve, int steps);

} // namespace pelwarn
