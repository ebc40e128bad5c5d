/*
 * Turns easing curves into colours and gradient stops. A curve maps an input fraction to an eased
 * fraction, the interpolator uses that to mix two colours, and the gradient builder samples the
 * interpolator at evenly spaced fractions. The stop colours stay unresolved: each holds the
 * interpolator and its own fraction, and mixes only when an appearance is supplied. The overloads
 * taking a unit curve or bare colours reduce to the one that takes two stops and a shared curve.
 */
#include "PelwarnCore/Declarative/Curves.hpp"

namespace pelwarn {

namespace declarative = platform::declarative;
using platform::graphics::ColorSpace;
using platform::graphics::Point;

CubicBezierCurve::CubicBezierCurve(declarative::UnitPoint first, declarative::UnitPoint second)
    : p1(first), p2(second) {
    // The order matters: b reads c, and a reads both. For (0.42, 0)-(1, 1) the x parts are c =
    // 1.26, b = 0.48 and a = -0.74, which sum to 1, so the curve ends at x = 1.
    c = Point{3 * p1.x, 3 * p1.y};
    b = Point{3 * (p2.x - p1.x) - c.x, 3 * (p2.y - p1.y) - c.y};
    a = Point{1 - c.x - b.x, 1 - c.y - b.y};
}

double CubicBezierCurve::value(double t) const {
    if (p1.x == p2.x && p1.y == p2.y) {
        return t;
    }
    // With (0.42, 0)-(1, 1) and t = 0.5, the first step finds x = 0.6575 and slope 1.185, which
    // moves s to about 0.367.
    double s = t;
    for (int step = 0; step < 8; ++step) {
        const double x = ((a.x * s + b.x) * s + c.x) * s;
        const double slope = (3 * a.x * s + 2 * b.x) * s + c.x;
        // A curve whose p1 is (0, 0) has slope 0 at s = 0, so t = 0 would divide 0 by 0 and return
        // NaN without this exit.
        if (slope == 0) {
            break;
        }
        s -= (x - t) / slope;
    }
    return ((a.y * s + b.y) * s + c.y) * s;
}

const std::shared_ptr<const CubicBezierCurve>& CubicBezierCurve::easeIn() {
    static const auto curve = std::make_shared<const CubicBezierCurve>(declarative::UnitPoint{0.42, 0},
                                                                       declarative::UnitPoint{1, 1});
    return curve;
}

const std::shared_ptr<const CubicBezierCurve>& CubicBezierCurve::easeOut() {
    static const auto curve = std::make_shared<const CubicBezierCurve>(declarative::UnitPoint{0, 0},
                                                                       declarative::UnitPoint{0.58, 1});
    return curve;
}

const std::shared_ptr<const CubicBezierCurve>& CubicBezierCurve::easeInOut() {
    static const auto curve = std::make_shared<const CubicBezierCurve>(declarative::UnitPoint{0.42, 0},
                                                                       declarative::UnitPoint{0.58, 1});
    return curve;
}

AnyCurve anyCurve(const declarative::UnitCurve& curve) {
    return std::make_shared<const UnitCurveAdapter>(curve);
}

Color GradientInterpolator::color(double t, const Appearance& appearance) const {
    const Color first = color1.resolve(appearance).converted(ColorSpace::sRGB);
    const Color second = color2.resolve(appearance).converted(ColorSpace::sRGB);
    // A null curve means plain linear mixing. A curve value outside 0 to 1 extrapolates beyond the
    // two colours, since nothing here clamps it.
    const double v = curve ? curve->value(t) : t;
    auto mix = [v](double x, double y) { return x + v * (y - x); };
    return Color::sRGB(mix(first.red, second.red), mix(first.green, second.green),
                       mix(first.blue, second.blue), mix(first.alpha, second.alpha));
}

DynamicColor dynamicColor(const declarative::Color& color) {
    // The colour is captured by value because the closure outlives this call; both scheme and
    // contrast are looked up anew for each appearance.
    return DynamicColor([color](const Appearance& appearance) {
        return color.resolve(appearance.usesDarkColors() ? declarative::ColorScheme::dark
                                                         : declarative::ColorScheme::light,
                             appearance.usesIncreasedContrast() ? declarative::ColorSchemeContrast::increased
                                                                : declarative::ColorSchemeContrast::standard);
    });
}

declarative::Gradient eased(const declarative::Gradient::Stop& from, const declarative::Gradient::Stop& to,
                            const AnyCurve& curve, int steps) {
    declarative::Gradient gradient;
    // This must precede the reserve: a negative count cast to size_t would become a huge request.
    if (steps <= 0) {
        return gradient;
    }
    const GradientInterpolator interpolator{curve, dynamicColor(from.color), dynamicColor(to.color)};
    gradient.stops.reserve(std::size_t(steps));
    for (int i = 0; i < steps; ++i) {
        // One step is the first end alone (i / (steps - 1) would be 0 / 0).
        const double t = steps == 1 ? 0.0 : double(i) / double(steps - 1);
        DynamicColor color(
            [interpolator, t](const Appearance& appearance) { return interpolator.color(t, appearance); });
        // The location follows t itself and only the colour follows the curve. Five steps from 0.2
        // to 0.6 put stop 1 at t = 0.25, location 0.3.
        gradient.stops.push_back({color.color(), from.location + (to.location - from.location) * t});
    }
    return gradient;
}

declarative::Gradient eased(const declarative::Gradient::Stop& from, const declarative::Gradient::Stop& to,
                            const declarative::UnitCurve& curve, int steps) {
    return eased(from, to, anyCurve(curve), steps);
}

declarative::Gradient eased(const declarative::Color& from, const declarative::Color& to,
                            const AnyCurve& curve, int steps) {
    return eased(declarative::Gradient::Stop{from, 0}, declarative::Gradient::Stop{to, 1}, curve, steps);
}

declarative::Gradient eased(const declarative::Color& from, const declarative::Color& to,
                            const declarative::UnitCurve& curve, int steps) {
    return eased(from, to, anyCurve(curve), steps);
}

} // namespace pelwarn
