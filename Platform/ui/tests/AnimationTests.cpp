/*
 * Checks timing curves and springs as plain functions of time, then layer animations, animation
 * groups and the display link under a hand-driven clock. The fixture makes that clock the default,
 * so an animation moves on only when a test advances it, and exact intermediate values can be
 * expected. The layer tests compare the model value, which changes at once, with presentation(),
 * which gives the value shown at the clock's current time. Completions and redraw targets record
 * into locals of the test, which are read after each advance.
 */
#include "Platform/core/Clock.hpp"
#include "Platform/core/MainExecutor.hpp"
#include "Platform/ui/Animation.hpp"
#include "Platform/ui/DisplayLink.hpp"
#include "Platform/ui/Layer.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <vector>

namespace platform::ui {
namespace {

using namespace std::chrono_literals;

class AnimationTest : public ::testing::Test {
protected:
    core::ManualClock clock;
    // Declared after the clock it refers to: members are destroyed in reverse order, so this one
    // goes first.
    core::ScopedDefaultClock scoped{clock};

    void step(std::chrono::milliseconds ms) { clock.advance(ms); }
    // Runs before the fixture's members are destroyed, so work still queued on the shared executor
    // runs while the manual clock exists and is not left for the next test.
    void TearDown() override { core::MainExecutor::shared().runUntilIdle(); }
};

TEST(TimingFunction, CurvesMatchTheirShape) {
    struct Case {
        TimingFunction curve;
        double t, expected;
    };
    const Case cases[] = {
        {TimingFunction::linear(), 0.3, 0.3},
        {TimingFunction::easeInEaseOut(), 0.5, 0.5},    // symmetric about the middle
        {TimingFunction::easeInEaseOut(), 0.25, 0.129}, // slow start
        {TimingFunction::easeIn(), 0.5, 0.315},
        {TimingFunction::easeOut(), 0.5, 0.685},
        {TimingFunction::easeIn(), -1, 0},
        {TimingFunction::easeIn(), 2, 1},
    };
    // The expected values are rounded to three decimals, hence the tolerance. Ease-in and ease-out
    // mirror each other (0.315 = 1 - 0.685), and times outside 0 to 1 are held at the ends: -1
    // gives 0 and 2 gives 1.
    for (auto& c : cases) {
        EXPECT_NEAR(c.curve.valueAt(c.t), c.expected, 2e-3) << c.t;
    }
}

TEST(Spring, ResponseAndDampingGiveTheExpectedMotion) {
    auto spring = Spring::withResponse(0.5, 0.8);
    // Under-damped: the closed form of a spring of period 0.5 s and damping fraction 0.8.
    double w0 = 2 * M_PI / 0.5, zeta = 0.8, wd = w0 * std::sqrt(1 - zeta * zeta);
    // Here w0 is about 12.57 and wd 0.6 of that, about 7.54, so the first peak is at pi / wd,
    // about 0.417 s; the times sampled lie on both sides of it.
    for (double t : {0.05, 0.1, 0.2, 0.3, 0.5}) {
        double expected =
            1 - std::exp(-zeta * w0 * t) * (std::cos(wd * t) + zeta * w0 / wd * std::sin(wd * t));
        EXPECT_NEAR(spring.valueAt(t), expected, 1e-9) << t;
    }
    // It overshoots a little (about 1.5 % for this damping), then settles.
    double peak = 0;
    for (double t = 0; t < 2; t += 0.001)
        peak = std::max(peak, spring.valueAt(t));
    // The closed form peaks at 1 + exp(-pi * 0.8 / 0.6), about 1.0152.
    EXPECT_NEAR(peak, 1 + std::exp(-M_PI * zeta / std::sqrt(1 - zeta * zeta)), 1e-3);
    double settle = spring.settlingDuration();
    EXPECT_GT(settle, 0.3);
    EXPECT_LT(settle, 1.0);
    // Settled means staying near 1, not just crossing it, so a whole further second is sampled.
    for (double t = settle; t < settle + 1; t += 0.01) {
        EXPECT_NEAR(spring.valueAt(t), 1, 1e-3);
    }
    // Critically and over-damped springs never overshoot.
    for (double fraction : {1.0, 1.5}) {
        auto s = Spring::withResponse(0.5, fraction);
        for (double t = 0; t < 3; t += 0.01)
            ASSERT_LE(s.valueAt(t), 1 + 1e-9) << fraction;
        EXPECT_NEAR(s.valueAt(3), 1, 1e-3);
    }
}

TEST_F(AnimationTest, SteppedAnimationLandsOnItsValuesAndEndsOnTime) {
    auto layer = Layer::make();
    layer->setOpacity(1);
    std::vector<bool> ends;
    auto animation = Animation::basic(LayerProperty::opacity, 1.0, 1.0, TimingFunction::linear());
    // Without this the animation would not start at 0, as the model value is already 1.
    animation.from = 0.0;
    animation.completion = [&](bool finished) { ends.push_back(finished); };
    layer->addAnimation(animation, "fade");

    EXPECT_DOUBLE_EQ(layer->presentation().opacity, 0);
    step(250ms);
    EXPECT_NEAR(layer->presentation().opacity, 0.25, 1e-9);
    step(500ms);
    EXPECT_NEAR(layer->presentation().opacity, 0.75, 1e-9);
    EXPECT_TRUE(ends.empty());
    step(250ms);
    // 250 + 500 + 250 ms is exactly the duration. The completion has run by the time step()
    // returns, once and with true.
    EXPECT_EQ(ends, std::vector<bool>{true});
    EXPECT_FALSE(layer->hasAnimations());
    EXPECT_DOUBLE_EQ(layer->presentation().opacity, 1);
}

TEST_F(AnimationTest, DelayHoldsTheModelValueAndTransformsInterpolate) {
    auto layer = Layer::make();
    auto target = graphics::AffineTransform::scale(2, 2);
    layer->setTransform(target);
    auto animation = Animation::basic(LayerProperty::transform, target, 0.4, TimingFunction::linear());
    animation.from = graphics::AffineTransform::identity();
    animation.delay = 0.1;
    layer->addAnimation(animation, "grow");
    step(50ms);
    EXPECT_EQ(layer->presentation().transform, target); // still in its delay
    step(150ms);                                        // 0.1 s into the animation
    // 200 ms have passed, 100 of them delay, so progress is 0.1 / 0.4 = 0.25 and the scale 1 +
    // 0.25 * (2 - 1) = 1.25.
    EXPECT_NEAR(layer->presentation().transform.a, 1.25, 1e-9);
    EXPECT_NEAR(layer->presentation().transform.d, 1.25, 1e-9);
}

TEST_F(AnimationTest, ImplicitChangesInAGroupAnimateFromWhatIsShown) {
    auto layer = Layer::make();
    layer->setOpacity(0);
    int groupsDone = 0;
    AnimationContext::Settings settings;
    settings.duration = 0.3;
    settings.curve = TimingFunction::easeInEaseOut();
    AnimationContext::runAnimationGroup(
        settings,
        [&] {
            layer->setOpacity(1);
            layer->setCornerRadius(20);
        },
        [&] { ++groupsDone; });

    EXPECT_DOUBLE_EQ(layer->opacity(), 1); // the model changes at once
    step(150ms);
    // Half of 0.3 s on a symmetric curve is half the way: opacity 0.5, and radius 10 between 0 and
    // 20.
    EXPECT_NEAR(layer->presentation().opacity, 0.5, 1e-6);
    EXPECT_NEAR(layer->presentation().cornerRadius, 10, 1e-5);
    EXPECT_EQ(groupsDone, 0);

    // Changing the value half-way starts a new animation from the value shown.
    AnimationContext::runAnimationGroup(settings, [&] { layer->setOpacity(0); });
    EXPECT_NEAR(layer->presentation().opacity, 0.5, 1e-6);
    step(150ms);
    // Half-way again, now from 0.5 down to 0. The same step brings the first group's corner radius
    // to its full 0.3 s.
    EXPECT_NEAR(layer->presentation().opacity, 0.25, 1e-6);
    // The first group ends when its last animation (the corner radius) ends, replaced ones included.
    EXPECT_EQ(groupsDone, 1);

    // Outside a group changes do not animate.
    layer->setCornerRadius(4);
    EXPECT_DOUBLE_EQ(layer->presentation().cornerRadius, 4);
}

TEST_F(AnimationTest, ReplacingAnAnimationEndsTheOldOneUnfinished) {
    auto layer = Layer::make();
    std::vector<int> order;
    auto first = Animation::spring(LayerProperty::opacity, 1.0, Spring::withResponse(0.5, 0.8));
    first.from = 0.0;
    // The number tells which animation ended and its sign whether it finished, so one list checks
    // both outcome and order.
    first.completion = [&](bool finished) { order.push_back(finished ? 1 : -1); };
    layer->addAnimation(first, "k");
    step(100ms);
    double mid = layer->presentation().opacity;
    EXPECT_NEAR(mid, Spring::withResponse(0.5, 0.8).valueAt(0.1), 1e-9);

    // No start value is given, so the animation takes over from the value shown.
    auto second = Animation::basic(LayerProperty::opacity, 0.0, 0.2);
    second.completion = [&](bool finished) { order.push_back(finished ? 2 : -2); };
    layer->addAnimation(second, "k");
    EXPECT_NEAR(layer->presentation().opacity, mid, 1e-9); // starts where the first one was
    step(1s);
    EXPECT_EQ(order, (std::vector<int>{-1, 2}));
}

TEST_F(AnimationTest, DisplayLinkRedrawsAtItsRateWhileSomethingAnimates) {
    auto& link = DisplayLink::shared();
    int redraws = 0;
    auto id = link.addTarget([&] { ++redraws; });
    auto layer = Layer::make();
    layer->addAnimation(Animation::basic(LayerProperty::opacity, 0.0, 0.5), "fade");
    // A single advance delivers the frames that fall within it: 0.5 s * 60 = 30.
    clock.advance(500ms);
    int during = redraws;
    // 60 per second for half a second, give or take the first and the last frame.
    EXPECT_GE(during, 28);
    EXPECT_LE(during, 33);
    clock.advance(1s); // nothing animates any more: no further frames
    EXPECT_LE(redraws, during + 2);
    // The link is shared by the process and the target refers to a local counter, so it must be
    // removed before the test returns.
    link.removeTarget(id);
}

} // namespace
} // namespace platform::ui
