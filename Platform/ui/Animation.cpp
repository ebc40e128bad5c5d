/*
 * Computes animation progress from timing curves and springs, blends layer values by that
 * progress, and tracks groups of implicit animations. Animation::progressAt turns elapsed seconds
 * into progress through the chosen curve, and interpolate applies such a progress to a pair of
 * values. Separately, runAnimationGroup keeps a group on a per-thread stack while the changes run;
 * joinCurrentGroup counts animations into the innermost one, and the last to end posts the group's
 * completion. A depth counter marks writes that are steps of running animations.
 */
#include "Platform/ui/Animation.hpp"

#include "Platform/core/MainExecutor.hpp"

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

namespace platform::ui {

namespace {

double bezier(double a, double b, double t) {
    // One coordinate of a cubic Bézier from 0 to 1 with control values a and b.
    double u = 1 - t;
    // The term for the start point is missing because that point is 0. With a = 0.42, b = 0.58 and
    // t = 0.5 this is 0.1575 + 0.2175 + 0.125 = 0.5.
    return 3 * u * u * t * a + 3 * u * t * t * b + t * t * t;
}

// The derivative of bezier with respect to t, which the Newton steps in valueAt divide by.
double bezierSlope(double a, double b, double t) {
    double u = 1 - t;
    return 3 * u * u * a + 6 * u * t * (b - a) + 3 * t * t * (1 - b);
}

// p is not clamped, so a spring's overshoot carries through: from 10 to 20 at 1.1 gives 21.
double lerp(double a, double b, double p) {
    return a + (b - a) * p;
}

} // namespace

double TimingFunction::valueAt(double t) const {
    t = std::clamp(t, 0.0, 1.0);
    if (t == 0 || t == 1 || (c1x == c1y && c2x == c2y)) {
        return t; // the ends, and curves whose control points lie on the diagonal (linear)
    }
    // Find the curve parameter whose x is t: Newton steps, then bisection if they stall.
    double s = t;
    for (int i = 0; i < 8; ++i) {
        double error = bezier(c1x, c2x, s) - t;
        if (std::fabs(error) < 1e-10) {
            return bezier(c1y, c2y, s);
        }
        double slope = bezierSlope(c1x, c2x, s);
        // A nearly flat curve would throw the next Newton step far away, so bisection takes over.
        if (std::fabs(slope) < 1e-6) {
            break;
        }
        s -= error / slope;
    }
    // Starts afresh from t, since Newton may have left 0...1. Halving needs x to rise with s,
    // which holds while c1x and c2x lie within 0...1.
    double lo = 0, hi = 1;
    s = t;
    for (int i = 0; i < 60; ++i) {
        double x = bezier(c1x, c2x, s);
        if (std::fabs(x - t) < 1e-10) {
            break;
        }
        (x < t ? lo : hi) = s;
        s = (lo + hi) / 2;
    }
    return bezier(c1y, c2y, s);
}

Spring Spring::withResponse(double response, double dampingFraction) {
    Spring s;
    response = std::max(response, 1e-3);
    s.mass = 1;
    s.stiffness = std::pow(2 * M_PI / response, 2);
    s.damping = 4 * M_PI * std::max(dampingFraction, 0.0) / response;
    return s;
}

// Solves the damped oscillator in closed form, so any t can be asked for in any order. The
// constants in each branch make the displacement start at -1 with speed v0. The default spring has
// w0 = 10 and zeta = 0.5, so it takes the first branch and overshoots.
double Spring::valueAt(double t) const {
    if (t <= 0) {
        return 0;
    }
    double m = std::max(mass, 1e-9);
    double w0 = std::sqrt(std::max(stiffness, 1e-9) / m);
    double zeta = damping / (2 * std::sqrt(std::max(stiffness, 1e-9) * m));
    double v0 = initialVelocity;
    double y; // displacement from the target, which starts at -1
    if (zeta < 1 - 1e-9) {
        double wd = w0 * std::sqrt(1 - zeta * zeta);
        double a = -1, b = (v0 - zeta * w0) / wd;
        y = std::exp(-zeta * w0 * t) * (a * std::cos(wd * t) + b * std::sin(wd * t));
    } else if (zeta <= 1 + 1e-9) {
        double a = -1, b = v0 - w0;
        y = std::exp(-w0 * t) * (a + b * t);
    } else {
        double root = std::sqrt(zeta * zeta - 1);
        double r1 = -w0 * (zeta - root), r2 = -w0 * (zeta + root);
        double c2 = (v0 + r1) / (r2 - r1);
        double c1 = -1 - c2;
        y = c1 * std::exp(r1 * t) + c2 * std::exp(r2 * t);
    }
    return 1 + y;
}

// Samples 600 times a second and remembers the last moment outside the band. An oscillating spring
// crosses the target while still moving, so one sample inside proves nothing. A spring that does
// not settle gets about 30 seconds, and the result is at least one step, never zero.
double Spring::settlingDuration() const {
    constexpr double step = 1.0 / 600, limit = 30;
    double last = 0;
    int calm = 0;
    for (double t = step; t < limit; t += step) {
        if (std::fabs(valueAt(t) - 1) > 1e-3) {
            last = t;
            calm = 0;
        } else if (++calm > 1200) { // two seconds without leaving the band
            break;
        }
    }
    return last + step;
}

const char* toString(LayerProperty property) {
    switch (property) {
    case LayerProperty::opacity:
        return "opacity";
    case LayerProperty::transform:
        return "transform";
    case LayerProperty::backgroundColor:
        return "backgroundColor";
    case LayerProperty::cornerRadius:
        return "cornerRadius";
    case LayerProperty::borderWidth:
        return "borderWidth";
    case LayerProperty::borderColor:
        return "borderColor";
    case LayerProperty::shadowOpacity:
        return "shadowOpacity";
    case LayerProperty::shadowRadius:
        return "shadowRadius";
    case LayerProperty::shadowOffset:
        return "shadowOffset";
    }
    return "unknown";
}

AnimatableValue interpolate(const AnimatableValue& from, const AnimatableValue& to, double p) {
    if (from.index() != to.index()) {
        return to;
    }
    if (auto* a = std::get_if<double>(&from)) {
        return lerp(*a, std::get<double>(to), p);
    }
    if (auto* a = std::get_if<graphics::Color>(&from)) {
        auto& b = std::get<graphics::Color>(to);
        // Starting from a copy of the target means anything else a Color holds comes from `to`.
        graphics::Color c = b;
        c.red = lerp(a->red, b.red, p);
        c.green = lerp(a->green, b.green, p);
        c.blue = lerp(a->blue, b.blue, p);
        c.alpha = lerp(a->alpha, b.alpha, p);
        return c;
    }
    if (auto* a = std::get_if<graphics::AffineTransform>(&from)) {
        auto& b = std::get<graphics::AffineTransform>(to);
        // The six entries blend independently, with no split into angle and scale.
        return graphics::AffineTransform{lerp(a->a, b.a, p), lerp(a->b, b.b, p),   lerp(a->c, b.c, p),
                                         lerp(a->d, b.d, p), lerp(a->tx, b.tx, p), lerp(a->ty, b.ty, p)};
    }
    // Size is the one alternative left. A new alternative in AnimatableValue needs its own branch
    // above, or std::get throws here.
    auto& a = std::get<graphics::Size>(from);
    auto& b = std::get<graphics::Size>(to);
    return graphics::Size{lerp(a.width, b.width, p), lerp(a.height, b.height, p)};
}

Animation Animation::basic(LayerProperty property, AnimatableValue to, double duration,
                           TimingFunction curve) {
    Animation a;
    a.property = property;
    a.to = std::move(to);
    a.duration = duration;
    a.curve = curve;
    return a;
}

Animation Animation::spring(LayerProperty property, AnimatableValue to, Spring spring) {
    Animation a;
    a.property = property;
    a.to = std::move(to);
    // Zero selects the settling duration in activeDuration; the default 0.25 would cut the spring
    // short.
    a.duration = 0;
    a.curve = spring;
    return a;
}

double Animation::activeDuration() const {
    if (auto* s = std::get_if<Spring>(&curve); s && duration <= 0) {
        return s->settlingDuration();
    }
    return std::max(duration, 0.0);
}

// Returning early at both ends also means the division below never sees a zero total. Springs take
// seconds, timing curves a fraction: 0.1 s of 0.25 s is asked for as 0.4.
double Animation::progressAt(double elapsed) const {
    double total = activeDuration();
    if (elapsed <= 0) {
        return 0;
    }
    if (elapsed >= total) {
        return 1;
    }
    if (auto* s = std::get_if<Spring>(&curve)) {
        return s->valueAt(elapsed);
    }
    return std::get<TimingFunction>(curve).valueAt(elapsed / total);
}

namespace {

struct Group {
    AnimationContext::Settings settings;
    std::function<void()> completion;
    int running = 0;
    bool closed = false;

    void finishIfDone(const std::shared_ptr<Group>& self) {
        // `closed` holds the completion back while the changes still run, as an early animation
        // may end before a later one joins. Moving it out makes it run once, and posting keeps it
        // out of the caller's stack.
        if (closed && running == 0 && completion) {
            auto done = std::move(completion);
            completion = nullptr;
            core::MainExecutor::shared().post([done = std::move(done)] { done(); });
        }
        (void)self;
    }
};

std::vector<std::shared_ptr<Group>>& groupStack() {
    // Per thread, so a group affects only changes made on the thread that runs it.
    thread_local std::vector<std::shared_ptr<Group>> stack;
    return stack;
}

} // namespace

void AnimationContext::runAnimationGroup(Settings settings, const std::function<void()>& changes,
                                         std::function<void()> completion) {
    auto group = std::make_shared<Group>();
    group->settings = std::move(settings);
    group->completion = std::move(completion);
    groupStack().push_back(group);
    try {
        if (changes) {
            changes();
        }
    } catch (...) {
        // The stack must be popped on a throw too, or later changes would still join this group.
        // Animations already started keep counting, and the completion still follows them.
        groupStack().pop_back();
        group->closed = true;
        group->finishIfDone(group);
        throw;
    }
    groupStack().pop_back();
    group->closed = true;
    group->finishIfDone(group);
}

// Points into the innermost group, so use it during the changes and do not store it.
const AnimationContext::Settings* AnimationContext::current() {
    auto& stack = groupStack();
    return stack.empty() ? nullptr : &stack.back()->settings;
}

std::function<void(bool)> AnimationContext::joinCurrentGroup() {
    auto& stack = groupStack();
    if (stack.empty()) {
        return {};
    }
    // The closure shares ownership because animations outlive the stack entry. Call it exactly
    // once per join: a missed call leaves the count above zero and the completion never runs. Its
    // argument is ignored, so a removed animation counts as ended.
    auto group = stack.back();
    ++group->running;
    return [group](bool) {
        --group->running;
        group->finishIfDone(group);
    };
}

namespace {
int animationStepDepth = 0; // main thread only
} // namespace

AnimationStepScope::AnimationStepScope() {
    // A count rather than a flag, so the end of a nested scope leaves the outer one active.
    ++animationStepDepth;
}

AnimationStepScope::~AnimationStepScope() {
    --animationStepDepth;
}

bool AnimationStepScope::active() {
    return animationStepDepth > 0;
}

} // namespace platform::ui
