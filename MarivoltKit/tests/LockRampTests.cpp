/*
 * Checks the eased ramps, which go from 1 to 0 or from 0 to 1 over a duration, against a separate
 * Bezier solver. The solver turns elapsed time into a curve parameter and that into an eased
 * value, which is flipped for a downward ramp. Ends, times outside the ramp, zero durations and
 * NaN are tested apart, since there the results must be exact.
 */
#include "MarivoltKit/SystemWallpaper/LockRamp.hpp"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>

using marivolt::CubicBezier;
using marivolt::LockRamp;

namespace {

// An independent evaluation: solve X(t) = x by Newton's method on the polynomial's coefficients
// (falling back to bisection where the slope is flat), then evaluate Y(t).
double referenceBezier(const CubicBezier& c, double x) {
    auto coefficients = [](double p1, double p2) {
        // B(t) = a t^3 + b t^2 + k t for end points 0 and 1.
        double k = 3 * p1;
        // For the pausing curve's x values 0.33 and 0.2 this gives k = 0.99, b = -0.39 - 0.99 =
        // -1.38 and a = 1.39. The three add up to 1, which puts the end point at B(1) = 1.
        double b = 3 * (p2 - p1) - k;
        double a = 1 - k - b;
        return std::array<double, 3>{a, b, k};
    };
    auto [ax, bx, cx] = coefficients(c.x1, c.x2);
    auto [ay, by, cy] = coefficients(c.y1, c.y2);
    auto X = [&](double t) { return ((ax * t + bx) * t + cx) * t; };
    auto dX = [&](double t) { return (3 * ax * t + 2 * bx) * t + cx; };
    double t = x;
    for (int i = 0; i < 50; ++i) {
        double slope = dX(t);
        if (std::fabs(slope) < 1e-9) {
            break;
        }
        t -= (X(t) - x) / slope;
    }
    // Newton may have stopped on a flat slope or left the range, so its result is kept only if it
    // lies in 0 to 1 and solves X(t) = x closely. The negated test also catches a NaN. Bisection
    // relies on X rising over 0 to 1, which holds for x control values within that range.
    if (!(t >= 0 && t <= 1) || std::fabs(X(t) - x) > 1e-13) {
        double lo = 0, hi = 1;
        for (int i = 0; i < 200; ++i) {
            t = (lo + hi) / 2;
            (X(t) < x ? lo : hi) = t;
        }
    }
    return ((ay * t + by) * t + cy) * t;
}

} // namespace

TEST(LockRampTest, FixedRampsAreTheTwoKnownCurves) {
    EXPECT_EQ(LockRamp::pausing,
              (LockRamp{LockRamp::Direction::down, 5.0, CubicBezier{0.33, 0.0, 0.2, 1.0}}));
    EXPECT_EQ(LockRamp::resuming,
              (LockRamp{LockRamp::Direction::up, 2.0, CubicBezier{0.33, 0.0, 0.67, 1.0}}));
    EXPECT_NE(LockRamp::pausing, LockRamp::resuming);
}

TEST(LockRampTest, RampsFollowAnIndependentBezierEvaluation) {
    for (const LockRamp* ramp : {&LockRamp::pausing, &LockRamp::resuming}) {
        for (int i = 0; i <= 200; ++i) {
            double elapsed = ramp->duration * i / 200.0;
            double eased = referenceBezier(ramp->curve, elapsed / ramp->duration);
            double expected = ramp->direction == LockRamp::Direction::up ? eased : 1 - eased;
            // At the ends the expected value is set directly, so it carries no solver error: 0
            // then 1 going up, 1 then 0 going down.
            if (i == 0 || i == 200) {
                expected = ramp->direction == LockRamp::Direction::up ? i / 200.0 : 1 - i / 200.0;
            }
            EXPECT_NEAR(ramp->value(elapsed), expected, 1e-9) << ramp->duration << " s at " << elapsed;
        }
    }
    // The symmetric curve passes through its centre.
    EXPECT_NEAR(LockRamp::resuming.curve.value(0.5), 0.5, 1e-9);
}

TEST(LockRampTest, EndsAndDegenerateInputs) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* name;
        LockRamp ramp;
        double elapsed;
        double expected;
    };
    // With a duration of 0, an elapsed time of 1e-9 divides to infinity and counts as finished,
    // while 0 / 0 is NaN and counts as not begun.
    const LockRamp instantUp{LockRamp::Direction::up, 0, LockRamp::resuming.curve};
    const LockRamp instantDown{LockRamp::Direction::down, 0, LockRamp::pausing.curve};
    const Case cases[] = {
        {"pausing at 0", LockRamp::pausing, 0, 1},
        {"pausing before it began", LockRamp::pausing, -3, 1},
        {"pausing at its end", LockRamp::pausing, 5, 0},
        {"pausing after its end", LockRamp::pausing, 60, 0},
        {"resuming at 0", LockRamp::resuming, 0, 0},
        {"resuming at 2 s", LockRamp::resuming, 2, 1},
        {"resuming later", LockRamp::resuming, 7, 1},
        {"instant up after any time", instantUp, 1e-9, 1},
        {"instant down after any time", instantDown, 1e-9, 0},
        {"instant up at 0 (NaN progress counts as 0)", instantUp, 0, 0},
        {"instant down at 0", instantDown, 0, 1},
        {"NaN elapsed", LockRamp::resuming, nan, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.ramp.value(c.elapsed), c.expected) << c.name;
    }
    // The first curve has y control values of -2 and 3, so it overshoots in between, yet its ends
    // must still be exactly 0 and 1. Inputs outside 0 to 1 are held to the nearer end.
    for (CubicBezier curve :
         {CubicBezier{0.9, -2, 0.1, 3}, CubicBezier{0, 0, 1, 1}, LockRamp::pausing.curve}) {
        EXPECT_EQ(curve.value(0), 0);
        EXPECT_EQ(curve.value(1), 1);
        EXPECT_EQ(curve.value(-1), 0);
        EXPECT_EQ(curve.value(2), 1);
        EXPECT_EQ(curve.value(nan), 0);
    }
}
