/*
 * Turns the time since a ramp began into a rate factor: LockRamp clamps it to a share of the
 * duration, CubicBezier eases that share, and a downward ramp takes the complement.
 */
#include "MarivoltKit/SystemWallpaper/LockRamp.hpp"

namespace marivolt {

const LockRamp LockRamp::pausing{LockRamp::Direction::down, 5.0, CubicBezier{0.33, 0.0, 0.2, 1.0}};
const LockRamp LockRamp::resuming{LockRamp::Direction::up, 2.0, CubicBezier{0.33, 0.0, 0.67, 1.0}};

double CubicBezier::value(double x) const {
    if (!(x > 0)) {
        return 0;
    }
    if (!(x < 1)) {
        return 1;
    }
    double low = 0;
    double high = 1;
    // Bisection needs curveX to rise with mid, which holds while x1 and x2 lie in 0..1.
    for (int step = 0; step < 40; ++step) {
        double mid = (low + high) / 2;
        double inverse = 1 - mid;
        double curveX = 3 * inverse * inverse * mid * x1 + 3 * inverse * mid * mid * x2 + mid * mid * mid;
        if (curveX < x) {
            low = mid;
        } else {
            high = mid;
        }
    }
    double t = (low + high) / 2;
    double inverse = 1 - t;
    return 3 * inverse * inverse * t * y1 + 3 * inverse * t * t * y2 + t * t * t;
}

double LockRamp::value(double elapsed) const {
    double progress = elapsed / duration;
    // 0 / 0 is NaN: it counts as no progress.
    if (!(progress > 0)) {
        progress = 0;
    } else if (progress > 1) {
        progress = 1;
    }
    // Resuming at 1 s gives progress 0.5, which its symmetric curve eases to 0.5.
    double eased = curve.value(progress);
    return direction == Direction::up ? eased : 1 - eased;
}

} // namespace marivolt
