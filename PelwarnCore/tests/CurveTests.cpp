// Easing curves against an independent solver, and the eased gradients' stops.

#include "PelwarnCore/Declarative/Curves.hpp"

#include <gtest/gtest.h>

#include <cmath>

using namespace pelwarn;
namespace declarative = platform::declarative;

namespace {

// y at x = t of the Bézier through (0, 0), p1, p2, (1, 1), found by bisection on the curve's
// parameter (x is monotonic for control points inside the unit square).
double bisected(double x1, double y1, double x2, double y2, double t) {
    // One coordinate of the curve: with the end points fixed at 0 and 1, the first term drops out
    // and the last is s cubed. The same lambda serves x and then y.
    auto bezier = [](double p1, double p2, double s) {
        const double u = 1 - s;
        return 3 * u * u * s * p1 + 3 * u * s * s * p2 + s * s * s;
    };
    double lo = 0, hi = 1;
    // Each pass halves the interval, so 200 passes go far past the precision of a double. For t =
    // 0 the interval closes on 0, for t = 1 on 1, so the ends need no special case.
    for (int i = 0; i < 200; ++i) {
        const double mid = (lo + hi) / 2;
        (bezier(x1, x2, mid) < t ? lo : hi) = mid;
    }
    return bezier(y1, y2, (lo + hi) / 2);
}

TEST(PelwarnCurves, PresetsAgreeWithABisectionSolver) {
    struct Case {
        const char* name;
        const std::shared_ptr<const CubicBezierCurve>& curve;
        double x1, y1, x2, y2;
    } cases[] = {
        {"easeIn", CubicBezierCurve::easeIn(), 0.42, 0, 1, 1},
        {"easeOut", CubicBezierCurve::easeOut(), 0, 0, 0.58, 1},
        {"easeInOut", CubicBezierCurve::easeInOut(), 0.42, 0, 0.58, 1},
    };
    for (const auto& c : cases) {
        for (int i = 0; i <= 100; ++i) {
            const double t = i / 100.0;
            // The bisection is exact to rounding, so the 1e-6 is the room given to the curve's own
            // solver.
            EXPECT_NEAR(c.curve->value(t), bisected(c.x1, c.y1, c.x2, c.y2, t), 1e-6)
                << c.name << " at " << t;
        }
        // Comparing shared pointers compares addresses: a second call must hand out the same
        // object, not an equal one.
        EXPECT_EQ(c.curve, c.name == std::string("easeIn")    ? CubicBezierCurve::easeIn()
                           : c.name == std::string("easeOut") ? CubicBezierCurve::easeOut()
                                                              : CubicBezierCurve::easeInOut());
    }
    // The coefficients of the polynomial form.
    const auto& inOut = *CubicBezierCurve::easeInOut();
    // For x the form is a s³ + b s² + c s. Here c = 3 * 0.42 = 1.26, b = 0.48 - 1.26 = -0.78 and a
    // = 1 - 1.26 + 0.78 = 0.52, which add up to 1 at s = 1.
    EXPECT_NEAR(inOut.c.x, 1.26, 1e-12);
    EXPECT_NEAR(inOut.b.x, 3 * (0.58 - 0.42) - 1.26, 1e-12);
    EXPECT_NEAR(inOut.a.x, 1 - 1.26 - (3 * (0.58 - 0.42) - 1.26), 1e-12);
}

TEST(PelwarnCurves, EqualControlPointsAreTheIdentityAndNothingIsClamped) {
    // By the cubic formula these points would give y = 0.65 at x = 0.35. Equal control points are
    // therefore a case of their own that returns its input.
    CubicBezierCurve flat({0.3, 0.7}, {0.3, 0.7});
    for (double t : {-0.5, 0.0, 0.25, 1.0, 1.5}) {
        // Exact equality, also for -0.5 and 1.5: the input is not pulled into 0...1 either.
        EXPECT_EQ(flat.value(t), t);
    }
    // An overshooting curve leaves 0...1: the result is not clamped.
    CubicBezierCurve overshoot({0.3, 1.6}, {0.6, 1.4});
    // Both control points lie above 1, and at x = 0.6 the curve is near 1.28.
    EXPECT_GT(overshoot.value(0.6), 1.0);
    // The framework's unit curve answers with its own value.
    auto unit = anyCurve(declarative::UnitCurve::easeInOut());
    EXPECT_EQ(unit->value(0.3), declarative::UnitCurve::easeInOut().value(0.3));
}

TEST(PelwarnCurves, EasedGradientStopsFollowTheCurve) {
    const auto from = declarative::Gradient::Stop{declarative::Color::sRGB(1, 0, 0, 1), 0.2};
    // The light colour comes first, a fully transparent blue; the dark one is opaque white.
    const auto to =
        declarative::Gradient::Stop{declarative::Color::dynamic(platform::graphics::Color::sRGB(0, 0, 1, 0),
                                                                platform::graphics::Color::white()),
                                    0.8};
    const auto& curve = CubicBezierCurve::easeInOut();
    // Two is the smallest count with a separate last stop; below that the division by steps - 1
    // has no meaning.
    for (int steps : {2, 16, 33}) {
        auto gradient = eased(from, to, curve, steps);
        ASSERT_EQ(gradient.stops.size(), std::size_t(steps));
        for (int i = 0; i < steps; ++i) {
            const double t = double(i) / (steps - 1);
            const double v = curve->value(t);
            const auto& stop = gradient.stops[std::size_t(i)];
            // Only the colour is eased. Locations stay evenly spaced: with 33 steps, stop 16 has t
            // = 0.5 and sits at 0.5.
            EXPECT_NEAR(stop.location, 0.2 + 0.6 * t, 1e-12) << steps << " steps, stop " << i;
            auto light = stop.color.resolve(declarative::ColorScheme::light);
            // The channels are interpolated without premultiplying: red is 1 - v, not that value
            // scaled by the falling alpha.
            EXPECT_NEAR(light.red, 1 - v, 1e-9);
            EXPECT_NEAR(light.blue, v, 1e-9);
            EXPECT_NEAR(light.alpha, 1 - v, 1e-9);
            // The dark appearance interpolates towards the dark colour of the second stop.
            auto dark = stop.color.resolve(declarative::ColorScheme::dark);
            // One stop has to answer for both appearances, so a stop resolved to its light colour
            // when the gradient is built would fail here.
            EXPECT_NEAR(dark.green, v, 1e-9);
            EXPECT_NEAR(dark.alpha, 1, 1e-9);
        }
        EXPECT_EQ(gradient.stops.front().location, 0.2);
        EXPECT_NEAR(gradient.stops.back().location, 0.8, 1e-12);
    }
}

TEST(PelwarnCurves, OneStepIsTheFirstEndAndNoStepsAnEmptyGradient) {
    auto one = eased(declarative::Color::black(), declarative::Color::white(), CubicBezierCurve::easeIn(), 1);
    ASSERT_EQ(one.stops.size(), 1u);
    EXPECT_EQ(one.stops[0].location, 0);
    // With one step, i / (steps - 1) would be 0 / 0; a NaN from it would end up in the colour.
    EXPECT_FALSE(std::isnan(one.stops[0].color.resolve(declarative::ColorScheme::light).red));
    EXPECT_EQ(one.stops[0].color.resolve(declarative::ColorScheme::light),
              platform::graphics::Color::black());
    // A negative count must be caught before it becomes an unsigned size, where -3 would turn into
    // a huge number.
    for (int steps : {0, -3}) {
        EXPECT_TRUE(eased(declarative::Color::black(), declarative::Color::white(),
                          declarative::UnitCurve::linear(), steps)
                        .stops.empty());
    }
    // The convenience form spans the locations 0 and 1.
    auto two =
        eased(declarative::Color::black(), declarative::Color::white(), declarative::UnitCurve::linear(), 2);
    ASSERT_EQ(two.stops.size(), 2u);
    EXPECT_EQ(two.stops[1].location, 1);
    EXPECT_NEAR(two.stops[1].color.resolve(declarative::ColorScheme::light).red, 1, 1e-12);
}

} // namespace
