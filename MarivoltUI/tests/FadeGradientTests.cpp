// The fade gradients as stop tables, and the toolkit's Bézier presets (and the fade's curve)
// against an independent solver: bisection on the Bernstein form of the curve.

#include "MarivoltUI/Effects/FadeGradients.hpp"

#include <gtest/gtest.h>

using namespace marivolt;
namespace declarative = platform::declarative;
using declarative::Color;
using declarative::ColorScheme;
using pelwarn::CubicBezierCurve;

namespace {

// y at x of the cubic Bézier (0, 0), p1, p2, (1, 1), x(t) solved by bisection (x is monotonic
// for control points within the unit square).
double bisected(declarative::UnitPoint p1, declarative::UnitPoint p2, double x) {
    auto bernstein = [](double a, double b, double t) {
        const double u = 1 - t;
        return 3 * u * u * t * a + 3 * u * t * t * b + t * t * t;
    };
    double lo = 0, hi = 1;
    for (int i = 0; i < 200; ++i) {
        const double mid = (lo + hi) / 2;
        (bernstein(p1.x, p2.x, mid) < x ? lo : hi) = mid;
    }
    return bernstein(p1.y, p2.y, (lo + hi) / 2);
}

TEST(CurvePresets, AgreeWithBisectionToOneMillionth) {
    struct Case {
        const char* name;
        const CubicBezierCurve& curve;
    };
    const CubicBezierCurve fade({0.25, 0.1}, {0.75, 0.9});
    const Case cases[] = {
        {"easeIn", *CubicBezierCurve::easeIn()},
        {"easeOut", *CubicBezierCurve::easeOut()},
        {"easeInOut", *CubicBezierCurve::easeInOut()},
        {"fade", fade},
    };
    for (const auto& c : cases) {
        double worst = 0;
        for (int i = 0; i <= 1000; ++i) {
            const double x = i / 1000.0;
            worst = std::max(worst, std::abs(c.curve.value(x) - bisected(c.curve.p1, c.curve.p2, x)));
        }
        EXPECT_LT(worst, 1e-6) << c.name;
    }
    EXPECT_EQ(CubicBezierCurve::easeOut()->value(0), 0); // a zero slope at the start: no step
    EXPECT_NEAR(CubicBezierCurve::easeInOut()->value(0.5), 0.5, 1e-12);
}

// A stop's location and its colour's alpha in the light appearance.
std::vector<std::pair<double, double>> stopsOf(const declarative::Gradient& gradient) {
    std::vector<std::pair<double, double>> out;
    for (const auto& stop : gradient.stops)
        out.push_back({stop.location, stop.color.resolve(ColorScheme::light).alpha});
    return out;
}

TEST(FadeGradients, TheSmoothFadeRampsToEightyFivePercent) {
    const auto from = Color::sRGB(0.1, 0.2, 0.3, 0.8), to = Color::sRGB(1, 1, 1, 0);
    const auto gradient = smoothFadeGradient(from, to);
    const std::vector<std::pair<double, double>> expected = {
        {0, 0.8},           {0.05, 0.98 * 0.8}, {0.1, 0.95 * 0.8}, {0.15, 0.9 * 0.8}, {0.2, 0.85 * 0.8},
        {0.25, 0.78 * 0.8}, {0.3, 0.7 * 0.8},   {0.35, 0.6 * 0.8}, {0.4, 0.5 * 0.8},  {0.45, 0.4 * 0.8},
        {0.5, 0.3 * 0.8},   {0.55, 0.22 * 0.8}, {0.6, 0.15 * 0.8}, {0.65, 0.1 * 0.8}, {0.7, 0.06 * 0.8},
        {0.75, 0.03 * 0.8}, {0.8, 0.01 * 0.8},  {0.85, 0},
    };
    const auto stops = stopsOf(gradient);
    ASSERT_EQ(stops.size(), 18u);
    for (std::size_t i = 0; i < stops.size(); ++i) {
        EXPECT_NEAR(stops[i].first, expected[i].first, 1e-12) << i;
        EXPECT_NEAR(stops[i].second, expected[i].second, 1e-12) << i;
    }
    // The ramp is `from` faded; only the last stop is `to`.
    EXPECT_EQ(gradient.stops[8].color.resolve(ColorScheme::light).red, 0.1);
    EXPECT_EQ(gradient.stops.back().color, to);
}

TEST(FadeGradients, TheBezierFadeFollowsItsCurveInThirtyOneSteps) {
    const auto from = Color::black(), to = Color::sRGB(0, 0, 1, 0.5);
    const auto gradient = bezierFadeGradient(from, to);
    const auto stops = stopsOf(gradient);
    ASSERT_EQ(stops.size(), 33u);
    for (int i = 0; i < 32; ++i) {
        const double t = i / 31.0;
        EXPECT_NEAR(stops[i].first, 0.85 * t, 1e-12) << i;
        EXPECT_NEAR(stops[i].second, 1 - bisected({0.25, 0.1}, {0.75, 0.9}, t), 1e-6) << i;
    }
    EXPECT_EQ(stops[0].second, 1);
    EXPECT_NEAR(stops[31].second, 0, 1e-12);
    EXPECT_NEAR(stops[16].second, 1 - bisected({0.25, 0.1}, {0.75, 0.9}, 16 / 31.0), 1e-6);
    EXPECT_EQ(gradient.stops[32], (declarative::Gradient::Stop{to, 0.85}));
    // Monotonic: a fade, never darker again.
    for (int i = 1; i < 32; ++i)
        EXPECT_LT(stops[i].second, stops[i - 1].second) << i;
}

} // namespace
