// Animations on the manual clock: curve and spring values, presentation values written into
// the drawn views at display-link ticks, retargeting, value-keyed animations and repetition.

#include "Platform/declarative/tests/TestSupport.hpp"

#include "Platform/core/Clock.hpp"
#include "Platform/ui/DisplayLink.hpp"

#include <cmath>
#include <numbers>

namespace platform::declarative::test {
namespace {

using namespace std::chrono_literals;
using core::MainExecutor;

/// The y of a cubic Bézier from (0,0) to (1,1) at the x given, found by bisection on the
/// curve's parameter (independent of the framework's Newton solver).
double bezierByBisection(double x1, double y1, double x2, double y2, double x) {
    // One coordinate of the curve at parameter s. The end points are 0 and 1, so the first
    // Bernstein term vanishes and the last is plain s cubed. With p1 = 0.42, p2 = 1 and s = 0.5 it
    // gives 0.1575 + 0.375 + 0.125 = 0.6575.
    auto coord = [](double p1, double p2, double s) {
        double u = 1 - s;
        return 3 * u * u * s * p1 + 3 * u * s * s * p2 + s * s * s;
    };
    // Bisection needs x to grow with the parameter, which holds while x1 and x2 lie within 0 and
    // 1, as in all the cases below. The y values are free to leave that range.
    double lo = 0, hi = 1;
    // Far more halvings than a double can resolve, so only rounding error is left.
    for (int i = 0; i < 200; ++i) {
        double mid = (lo + hi) / 2;
        (coord(x1, x2, mid) < x ? lo : hi) = mid;
    }
    // The search ran on x; the parameter it found is now put through the y coordinate.
    return coord(y1, y2, (lo + hi) / 2);
}

TEST(DeclarativeAnimationCurves, PresetsMatchTheirCubicBezierAtSampledTimes) {
    struct Case {
        const char* name;
        UnitCurve curve;
        double x1, y1, x2, y2;
    };
    // The last case has y control points below 0 and above 1, so its values leave the unit range
    // at both ends and clamping would show up.
    Case cases[] = {
        {"easeIn", UnitCurve::easeIn(), 0.42, 0, 1, 1},
        {"easeOut", UnitCurve::easeOut(), 0, 0, 0.58, 1},
        {"easeInOut", UnitCurve::easeInOut(), 0.42, 0, 0.58, 1},
        {"custom", UnitCurve::bezier(0.25, 0.1, 0.25, 1), 0.25, 0.1, 0.25, 1},
        {"overshooting", UnitCurve::bezier(0.3, -0.4, 0.7, 1.4), 0.3, -0.4, 0.7, 1.4},
    };
    for (auto& c : cases) {
        for (double t : {0.0, 0.1, 0.25, 0.5, 0.75, 0.9, 1.0}) {
            EXPECT_NEAR(c.curve.value(t), bezierByBisection(c.x1, c.y1, c.x2, c.y2, t), 1e-6)
                << c.name << " at " << t;
        }
    }
    // The start has to be exactly 0, while the end may be off by rounding.
    EXPECT_EQ(UnitCurve::easeInOut().value(0), 0);
    EXPECT_NEAR(UnitCurve::easeInOut().value(1), 1, 1e-15);
    EXPECT_DOUBLE_EQ(UnitCurve::linear().value(0.3), 0.3);
    // The slope agrees with a central difference.
    auto k = UnitCurve::easeInOut();
    // The error of a central difference shrinks with the square of the step, so a step of 1e-6 is
    // ample for this tolerance.
    EXPECT_NEAR(k.velocity(0.3), (k.value(0.3 + 1e-6) - k.value(0.3 - 1e-6)) / 2e-6, 1e-5);
}

TEST(DeclarativeAnimationCurves, DelaySpeedAndRepetitionShapeTheProgress) {
    struct Case {
        const char* name;
        Animation animation;
        double elapsed;
        double progress;
        bool finished;
    };
    // One second and linear, so the progress within a run equals the seconds spent in it and the
    // table can be checked by hand.
    auto lin = Animation::linear(1);
    // Speed scales the time before the delay is taken off: 0.75 s at double speed is 1.5, less a
    // delay of 1 leaves 0.5. Reversal affects every second run: 7.25 s is a quarter into the
    // eighth run, which goes backwards, hence 0.75. A finished animation reports 1 even if its
    // last run was a reversed one, as with two runs at 2.1 s.
    Case cases[] = {
        {"before the delay", lin.delay(0.5), 0.4, 0, false},
        {"after the delay", lin.delay(0.5), 0.75, 0.25, false},
        {"twice as fast", lin.speed(2), 0.25, 0.5, false},
        {"speed shortens the delay", lin.delay(1).speed(2), 0.75, 0.5, false},
        {"ends at the model value", lin, 1.5, 1, true},
        {"second run reverses", lin.repeatCount(3, true), 1.25, 0.75, false},
        {"second run restarts", lin.repeatCount(3, false), 1.25, 0.25, false},
        {"finished after the runs", lin.repeatCount(2, true), 2.1, 1, true},
        {"forever sweep", lin.repeatForever(false), 7.25, 0.25, false},
        {"forever back and forth", lin.repeatForever(true), 7.25, 0.75, false},
        {"zero duration", Animation::linear(0), 0.01, 1, true},
    };
    for (auto& c : cases) {
        auto s = c.animation.sampleCurve(c.elapsed);
        EXPECT_NEAR(s.progress, c.progress, 1e-9) << c.name;
        EXPECT_EQ(s.finished, c.finished) << c.name;
    }
    // Equality goes by the parameters: two animations made separately with the same duration
    // compare equal.
    EXPECT_EQ(Animation::easeInOut(0.2), Animation::easeInOut(0.2));
    EXPECT_FALSE(Animation::easeInOut(0.2) == Animation::easeInOut(0.15));
}

/// The damped oscillator x'' = -w0² x - 2 zeta w0 x' integrated with small RK4 steps.
SpringState integrateSpring(double response, double zeta, double x0, double v0, double t) {
    // The response is the period of the undamped oscillation, so a response of 0.5 s gives about
    // 12.57 radians a second.
    double w0 = 2 * std::numbers::pi / response;
    auto acc = [&](double x, double v) { return -w0 * w0 * x - 2 * zeta * w0 * v; };
    double x = x0, v = v0;
    // The number of steps is fixed, so the step shrinks with the time asked for: 0.45 s is cut
    // into steps of 22.5 microseconds.
    int steps = 20000;
    double h = t / steps;
    for (int i = 0; i < steps; ++i) {
        // Position and velocity are advanced together as two first-order equations. Each stage
        // uses the slopes of the one before, so the order of these four lines matters.
        double k1x = v, k1v = acc(x, v);
        double k2x = v + h / 2 * k1v, k2v = acc(x + h / 2 * k1x, v + h / 2 * k1v);
        double k3x = v + h / 2 * k2v, k3v = acc(x + h / 2 * k2x, v + h / 2 * k2v);
        double k4x = v + h * k3v, k4v = acc(x + h * k3x, v + h * k3v);
        x += h / 6 * (k1x + 2 * k2x + 2 * k3x + k4x);
        v += h / 6 * (k1v + 2 * k2v + 2 * k3v + k4v);
    }
    return {x, v};
}

TEST(DeclarativeAnimationSprings, ClosedFormMatchesTheDampedOscillator) {
    // The damping fractions cover the under-damped, critical and over-damped regimes, whose
    // solutions have different forms.
    for (double zeta : {0.3, 0.7, 1.0, 1.6}) {
        for (double t : {0.05, 0.2, 0.45}) {
            for (double v0 : {0.0, 250.0}) {
                // Displacement is measured from the target, so -100 starts 100 units below it and
                // a positive velocity heads towards it.
                auto closed = springDisplacement(0.5, zeta, -100, v0, t);
                auto numeric = integrateSpring(0.5, zeta, -100, v0, t);
                EXPECT_NEAR(closed.displacement, numeric.displacement, 1e-6) << zeta << " " << t;
                EXPECT_NEAR(closed.velocity, numeric.velocity, 1e-5) << zeta << " " << t;
            }
        }
    }
    // Under-damped springs overshoot their target; a critically damped one does not.
    bool overshoots = false, critical = false;
    // Starting from -100, a positive displacement means the spring has passed its target.
    for (double t = 0; t < 1; t += 0.01) {
        overshoots |= springDisplacement(0.5, 0.5, -100, 0, t).displacement > 0;
        critical |= springDisplacement(0.5, 1.0, -100, 0, t).displacement > 0;
    }
    EXPECT_TRUE(overshoots);
    EXPECT_FALSE(critical);
}

/// A manual clock in place as the default one, and a bare view whose one animated property
/// records every value written.
struct Engine : ::testing::Test {
    // Declared before the scoped default that refers to it: members are built in this order and
    // destroyed in reverse, so the clock outlives its use as the default.
    core::ManualClock clock;
    core::ScopedDefaultClock scoped{clock};
    std::shared_ptr<ui::View> view = std::make_shared<ui::View>();
    // Holds one element from the start, so shown[0] can be read before anything has been written.
    std::vector<double> shown{0};
    detail::PropertyWriter write = [this](ui::View&, const std::vector<double>& v) { shown = v; };

    // An empty animation makes the value jump to the target; `from` counts only when the property
    // has no animation running.
    void animateTo(double target, std::optional<Animation> animation, double from) {
        Transaction t(std::move(animation));
        detail::animateProperty(*view, detail::AnimatedProperty::custom, {from}, {target}, write, true, t);
    }
    /// The value at now + dt, without moving the clock (the engine samples at the clock's time).
    double valueAfter(std::chrono::nanoseconds dt) {
        // The clock moves for good, so successive calls add up: 100ms followed by 1ms samples at
        // 101ms.
        clock.advance(dt);
        // Samples explicitly at the new time, instead of leaving the value from the last
        // display-link tick before it.
        stepAnimations();
        return shown[0];
    }
};

TEST_F(Engine, ValuesAreWrittenAtTicksAndTickingStopsWhenDone) {
    animateTo(100, Animation::linear(1), 0);
    EXPECT_EQ(shown[0], 0); // starts where it was
    EXPECT_EQ(ui::DisplayLink::shared().runningAnimations(), 1);
    clock.advance(500ms); // the display link ticks on the clock; each tick samples
    // At 100 units a second the tolerance allows the last tick to lie 2 ms back.
    EXPECT_NEAR(shown[0], 50, 0.2);
    // This makes 1.1 s in total, past the end of the animation, where the value must be exactly
    // the target and not merely near it.
    clock.advance(600ms);
    EXPECT_EQ(shown[0], 100);
    EXPECT_EQ(runningAnimationCount(), 0u);
    EXPECT_EQ(ui::DisplayLink::shared().runningAnimations(), 0);
    clock.advance(1s);
    EXPECT_EQ(clock.pendingTimerCount(), 0u); // nothing ticks while nothing animates
}

TEST_F(Engine, WithoutAnAnimationTheValueJumpsAndAnyRunningOneStops) {
    animateTo(100, Animation::linear(1), 0);
    clock.advance(300ms);
    animateTo(40, std::nullopt, 0);
    EXPECT_EQ(shown[0], 40);
    EXPECT_EQ(runningAnimationCount(), 0u);
    // Built by hand because animateTo() cannot set the flag. The transaction still carries an
    // animation, which shows that disablesAnimations wins over it.
    Transaction off(Animation::linear(1));
    off.disablesAnimations = true;
    detail::animateProperty(*view, detail::AnimatedProperty::custom, {40}, {80}, write, true, off);
    EXPECT_EQ(shown[0], 80);
}

TEST_F(Engine, RetargetedSpringKeepsItsValueAndVelocity) {
    auto spring = Animation::spring(0.5, 0.6);
    animateTo(100, spring, 0);
    double before = valueAfter(100ms);
    // Velocity estimated in units per second from two samples 1 ms apart.
    double slopeBefore = (valueAfter(1ms) - before) / 1e-3;
    double at = shown[0];
    // The absurd starting value of 999 would show up as a jump if the engine used it.
    animateTo(-50, spring, 999); // `current` is ignored while it runs
    EXPECT_DOUBLE_EQ(shown[0], at);
    double slopeAfter = (valueAfter(1ms) - at) / 1e-3;
    EXPECT_GT(slopeBefore, 100); // moving fast towards 100
    // The spring's acceleration changes with the new target, so the two slopes, measured over
    // neighbouring milliseconds, agree closely but not exactly.
    EXPECT_NEAR(slopeAfter, slopeBefore, std::abs(slopeBefore) * 0.05);
    clock.advance(3s);
    EXPECT_NEAR(shown[0], -50, 1e-9);
    EXPECT_EQ(runningAnimationCount(), 0u);
}

/// The position at `t` of a mass on a damped spring pulled from `from` to `to`, leaving with
/// `v0` (units per second), from the equation m x'' + c x' + k x = 0 itself.
double massOnSpring(double m, double k, double c, double from, double to, double v0, double t) {
    // The equation is solved for the distance from the target, and each branch adds the target
    // back at the end.
    double x0 = from - to;
    double gamma = c / (2 * m), w0sq = k / m;
    // The sign chooses the form of the solution. Mass 1, stiffness 120 and damping 18 give 81 -
    // 120 = -39: the mass oscillates at about 6.24 radians a second while it decays.
    double disc = gamma * gamma - w0sq;
    if (disc < 0) {
        double wd = std::sqrt(-disc);
        return to + std::exp(-gamma * t) * (x0 * std::cos(wd * t) + (v0 + gamma * x0) / wd * std::sin(wd * t));
    }
    // The exact comparison works for the critically damped case: damping 20 and stiffness 100 at
    // mass 1 give 100 - 100, with no rounding.
    if (disc == 0) {
        return to + std::exp(-gamma * t) * (x0 + (v0 + gamma * x0) * t);
    }
    double r1 = -gamma + std::sqrt(disc), r2 = -gamma - std::sqrt(disc);
    // The weights of the two exponentials follow from the start: they add up to x0, and their
    // slopes at time 0 add up to v0.
    double b = (v0 - r1 * x0) / (r2 - r1);
    return to + (x0 - b) * std::exp(r1 * t) + b * std::exp(r2 * t);
}

TEST_F(Engine, InterpolatingSpringFollowsTheMassOnASpring) {
    struct Case {
        const char* name;
        double mass, stiffness, damping, initialVelocity;
    };
    const Case cases[] = {
        {"the artwork's pointer: under-damped", 1, 120, 18, 0},
        {"light and bouncy", 1, 170, 8, 0},
        {"heavy and over-damped", 2, 100, 40, 0},
        {"critically damped", 1, 100, 20, 0},
        {"with a push towards the target", 1, 120, 18, 3},
        {"with a push away from it", 0.5, 200, 6, -2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Also clears what the previous case left, so each case starts at rest at 0 with nothing
        // running.
        animateTo(0, std::nullopt, 0); // at rest at 0
        animateTo(100, Animation::interpolatingSpring(c.mass, c.stiffness, c.damping, c.initialVelocity), 0);
        double elapsed = 0;
        for (int frame = 1; frame <= 60; ++frame) {
            valueAfter(16ms); // sampled at the clock's time now
            elapsed += 0.016;
            // The animation's initial velocity is relative to the distance covered, so 3 over the
            // way from 0 to 100 is 300 units a second. A negative one first moves away from the
            // target.
            double expected = massOnSpring(c.mass, c.stiffness, c.damping, 0, 100, c.initialVelocity * 100, elapsed);
            // The engine may end a spring once it is close enough and put it on its target, so
            // from then on both the shown value and the formula need only be near 100.
            if (runningAnimationCount() == 0) {
                EXPECT_NEAR(shown[0], 100, 0.06) << "settled early at frame " << frame;
                EXPECT_NEAR(expected, 100, 0.06) << "settled early at frame " << frame;
                break;
            }
            EXPECT_NEAR(shown[0], expected, 1e-6) << "frame " << frame;
        }
        clock.advance(5s);
        EXPECT_EQ(shown[0], 100);
        EXPECT_EQ(runningAnimationCount(), 0u);
        animateTo(0, std::nullopt, 100);
    }
    // The parameters become the response and damping fraction of the same oscillator.
    auto a = Animation::interpolatingSpring(1, 120, 18);
    // With mass 1 the response is 2 pi / sqrt(120), about 0.574 s, and the damping fraction is 18
    // / (2 sqrt(120)), about 0.82.
    EXPECT_NEAR(a.response(), 2 * std::numbers::pi / std::sqrt(120.0), 1e-12);
    EXPECT_NEAR(a.dampingFraction(), 18 / (2 * std::sqrt(120.0)), 1e-12);
    EXPECT_EQ(a.kind(), Animation::Kind::spring);
}

TEST_F(Engine, CompletionRunsOnceEveryAnimationHasFinished) {
    int done = 0;
    // A second view gives the completion two separate animations to wait for.
    auto other = std::make_shared<ui::View>();
    withAnimation(
        Animation::linear(1),
        [&] {
            // There is no view tree here to pass the transaction on, so the body fetches the one
            // withAnimation set up. Using it for both properties ties them to the same completion.
            const auto& t = *detail::ambientTransaction();
            detail::animateProperty(*view, detail::AnimatedProperty::custom, {0}, {1}, write, true, t);
            detail::animateProperty(*other, detail::AnimatedProperty::custom, {0}, {1}, write, true, t);
        },
        [&] { ++done; });
    // Drained before the check, so that a completion queued too early would be caught.
    MainExecutor::shared().runUntilIdle();
    EXPECT_EQ(done, 0);
    clock.advance(1100ms);
    MainExecutor::shared().runUntilIdle();
    EXPECT_EQ(done, 1);
}

// --- In the view tree ----------------------------------------------------------------------

struct Mover : View<Mover> {
    // These slots are filled each time the body is evaluated and are how a test reaches the view's
    // state from outside. Calling one before the first evaluation would call an empty function.
    std::shared_ptr<std::function<void()>> toggle;
    std::shared_ptr<std::function<void()>> touch;
    std::optional<Animation> keyed;
    State<bool> moved{false, "moved"};
    State<int> other{0, "other"};
    AnyView body() const {
        // The closures keep copies of the State handles, and setting through a copy still changes
        // this view's state.
        auto m = moved;
        auto o = other;
        *toggle = [m] { m.set(!*m); };
        *touch = [o] { o.set(*o + 1); };
        // Toggling changes both the offset and the opacity, which makes two animations. The
        // filling frame pins the box to the top left, so its x equals the offset: 100 + `other`
        // when moved, `other` alone when not.
        AnyView content =
            box(10, 10)
                .opacity(*moved ? 0.2 : 1)
                .offset(*moved ? 100 + *other : *other, 0)
                .frame(FlexibleFrame{
                    .maxWidth = infinity, .maxHeight = infinity, .alignment = Alignment::topLeading()});
        // Only `moved` is the key, so a change of `other` by itself does not start this animation.
        return keyed ? content.animation(keyed, *moved) : content;
    }
};

struct TreeFixture : ::testing::Test {
    core::ManualClock clock;
    core::ScopedDefaultClock scoped{clock};
    // Created before the view, because the body writes through these pointers as soon as it is
    // evaluated.
    std::shared_ptr<std::function<void()>> toggle = std::make_shared<std::function<void()>>();
    std::shared_ptr<std::function<void()>> touch = std::make_shared<std::function<void()>>();

    std::shared_ptr<HostingView> make(std::optional<Animation> keyed = std::nullopt) {
        return host(Mover{{}, toggle, touch, keyed}, {200, 20});
    }
    // The hosting view's first subview, on which these tests read both the animated frame and the
    // layer's opacity; at() throws if nothing was drawn.
    static ui::View& effectView(HostingView& v) { return *v.subviews().at(0); }
};

TEST_F(TreeFixture, WithAnimationMovesLayoutFramesAndEffectsOverTime) {
    auto view = make();
    // The reference is kept across updates, so the test also relies on the update changing this
    // view in place and not replacing it.
    auto& moving = effectView(*view);
    EXPECT_EQ(moving.frame().origin.x, 0);
    withAnimation(Animation::linear(1), [&] { (*toggle)(); });
    view->updateNow();
    EXPECT_EQ(moving.frame().origin.x, 0); // the first frame shows the old value
    clock.advance(250ms);
    // A quarter of the way: x is 0.25 * 100 = 25, and the opacity is 1 - 0.25 * 0.8 = 0.8.
    EXPECT_NEAR(moving.frame().origin.x, 25, 0.1);
    EXPECT_NEAR(moving.layer()->opacity(), 0.8, 1e-3);
    clock.advance(1s);
    EXPECT_EQ(moving.frame().origin.x, 100);
    EXPECT_DOUBLE_EQ(moving.layer()->opacity(), 0.2);
    // Without an animation the change lands at once.
    (*toggle)();
    view->updateNow();
    EXPECT_EQ(moving.frame().origin.x, 0);
    EXPECT_EQ(runningAnimationCount(), 0u);
}

TEST_F(TreeFixture, ValueKeyedAnimationRunsOnlyWhenItsKeyChanged) {
    auto view = make(Animation::linear(1));
    auto& moving = effectView(*view);
    (*touch)(); // `other` is not the key: lands at once
    view->updateNow();
    EXPECT_EQ(moving.frame().origin.x, 1);
    EXPECT_EQ(runningAnimationCount(), 0u);
    (*toggle)(); // the key changed: animates without withAnimation
    view->updateNow();
    clock.advance(500ms);
    // Animates from 1 to 101, since `other` is already 1, so half-way is 51.
    EXPECT_NEAR(moving.frame().origin.x, 1 + 50, 0.1);
    clock.advance(1s);
    EXPECT_EQ(moving.frame().origin.x, 101);
}

TEST_F(TreeFixture, TransactionModifierCanSwitchAnimationsOff) {
    // Wraps the mover so that the modifier acts on the transaction on its way down to it.
    struct Off : View<Off> {
        AnyView inner;
        AnyView body() const {
            return inner.transaction([](Transaction& t) { t.disablesAnimations = true; });
        }
    };
    auto view = host(Off{{}, Mover{{}, toggle, touch, std::nullopt}}, {200, 20});
    withAnimation(Animation::linear(1), [&] { (*toggle)(); });
    view->updateNow();
    // Already at the end although the clock has not moved: the modifier overrides the animation
    // asked for by withAnimation.
    EXPECT_EQ(view->subviews().at(0)->frame().origin.x, 100);
    EXPECT_EQ(runningAnimationCount(), 0u);
}

TEST_F(TreeFixture, RepeatForeverKeepsSweepingAtGivenTimes) {
    auto view = make();
    auto& moving = effectView(*view);
    withAnimation(Animation::linear(1).repeatForever(false), [&] { (*toggle)(); });
    view->updateNow();
    // The steps add up to 250, 750 and 1750 ms. The last lies three quarters into the second
    // sweep, so x is 75 again and not held at 100.
    for (auto [at, x] : {std::pair{250ms, 25.0}, {500ms, 75.0}, {1000ms, 75.0}}) {
        clock.advance(at);
        EXPECT_NEAR(moving.frame().origin.x, x, 0.1);
    }
    EXPECT_EQ(runningAnimationCount(), 2u); // frame and effect, never finishing
    // Destroys the view tree, so `moving` must not be used after this. The engine drops the
    // animations at a later tick, which is why the clock moves on before the counts are checked.
    view.reset();
    clock.advance(20ms); // the views are gone: their animations stop
    EXPECT_EQ(runningAnimationCount(), 0u);
    EXPECT_EQ(ui::DisplayLink::shared().runningAnimations(), 0);
}

} // namespace
} // namespace platform::declarative::test
