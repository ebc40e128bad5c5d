#pragma once

namespace marivolt {

// An easing curve from (0, 0) to (1, 1) with two inner control points, as in the common
// timing-function notation.
struct CubicBezier {
    double x1 = 0;
    double y1 = 0;
    double x2 = 1;
    double y2 = 1;

    // The eased progress at linear progress x: 0 for x <= 0 (and NaN), 1 for x >= 1, otherwise the
    // curve's y where its x is x, found by 40 bisection steps (no allocation, fixed cost).
    double value(double x) const;

    bool operator==(const CubicBezier&) const = default;
};

// How a desktop player's playback rate ramps when the screen locks or unlocks: a factor between 0
// and 1 over the time elapsed since the ramp began.
struct LockRamp {
    enum class Direction { down, up };

    Direction direction = Direction::down;
    double duration = 0; // seconds
    CubicBezier curve;

    // 1 - eased progress for down, eased progress for up.
    double value(double elapsed) const;

    bool operator==(const LockRamp&) const = default;

    static const LockRamp pausing;  // down over 5 s, (0.33, 0, 0.2, 1)
    static const LockRamp resuming; // up over 2 s, (0.33, 0, 0.67, 1)
};

} // namespace marivolt
