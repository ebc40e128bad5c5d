/*
 * Builds two fades as lists of stops in rising location, one from a fixed table of opacities and
 * one sampled from a Bézier curve, each closed by the second colour at 0.85.
 */
#include "MarivoltUI/Effects/FadeGradients.hpp"

namespace marivolt {

namespace declarative = platform::declarative;

declarative::Gradient smoothFadeGradient(const declarative::Color& from, const declarative::Color& to) {
    static constexpr std::pair<double, double> ramp[] = {
        {0.98, 0.05}, {0.95, 0.1}, {0.9, 0.15},  {0.85, 0.2}, {0.78, 0.25}, {0.7, 0.3},
        {0.6, 0.35},  {0.5, 0.4},  {0.4, 0.45},  {0.3, 0.5},  {0.22, 0.55}, {0.15, 0.6},
        {0.1, 0.65},  {0.06, 0.7}, {0.03, 0.75}, {0.01, 0.8},
    };
    std::vector<declarative::Gradient::Stop> stops{{from, 0}};
    for (auto [opacity, location] : ramp)
        stops.push_back({from.opacity(opacity), location});
    stops.push_back({to, 0.85});
    return declarative::Gradient(std::move(stops));
}

declarative::Gradient bezierFadeGradient(const declarative::Color& from, const declarative::Color& to) {
    static const pelwarn::CubicBezierCurve curve({0.25, 0.1}, {0.75, 0.9});
    std::vector<declarative::Gradient::Stop> stops;
    for (int i = 0; i < 32; ++i) {
        // Dividing by 31 makes the 32 samples include both ends: t is 0 at the first, with full
        // opacity, and 1 at the last, which falls at 0.85 with opacity 0, the same location as the
        // closing stop.
        const double t = double(i) / 31;
        stops.push_back({from.opacity(1 - curve.value(t)), 0.85 * t});
    }
    stops.push_back({to, 0.85});
    return declarative::Gradient(std::move(stops));
}

} // namespace marivolt
