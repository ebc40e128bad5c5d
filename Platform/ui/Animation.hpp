#pragma once

#include "Platform/graphics/AffineTransform.hpp"
#include "Platform/graphics/Color.hpp"
#include "Platform/graphics/Geometry.hpp"

#include <functional>
#include <optional>
#include <string>
#include <variant>

namespace platform::ui {

/// A cubic Bézier timing curve from (0, 0) to (1, 1) through two control points.
struct TimingFunction {
    double c1x = 0, c1y = 0, c2x = 1, c2y = 1;

    bool operator==(const TimingFunction&) const = default;

    static constexpr TimingFunction linear() { return {0, 0, 1, 1}; }
    static constexpr TimingFunction easeIn() { return {0.42, 0, 1, 1}; }
    static constexpr TimingFunction easeOut() { return {0, 0, 0.58, 1}; }
    static constexpr TimingFunction easeInEaseOut() { return {0.42, 0, 0.58, 1}; }
    /// The curve implicit animations use when none is given.
    static constexpr TimingFunction defaultCurve() { return {0.25, 0.1, 0.25, 1}; }

    /// The eased progress for the time fraction `t` (clamped to 0...1).
    double valueAt(double t) const;
};

/// A damped spring pulling a value from 0 to 1, as mass, stiffness and damping.
struct Spring {
    double mass = 1;
    double stiffness = 100;
    double damping = 10;
    double initialVelocity = 0; // in units of the whole distance per second

    bool operator==(const Spring&) const = default;

    /// The spring described by its response (the period of the undamped oscillation, seconds)
    /// and its damping fraction (1 is critically damped, less bounces).
    static Spring withResponse(double response, double dampingFraction);

    /// The progress at `t` seconds: 0 at the start, tending to 1.
    double valueAt(double t) const;
    /// How long until the progress stays within 0.1 % of the target.
    double settlingDuration() const;
};

/// The layer properties that animate.
enum class LayerProperty {
    opacity,
    transform,
    backgroundColor,
    cornerRadius,
    borderWidth,
    borderColor,
    shadowOpacity,
    shadowRadius,
    shadowOffset,
};
const char* toString(LayerProperty property);

using AnimatableValue = std::variant<double, graphics::Color, graphics::AffineTransform, graphics::Size>;

/// The value between `from` and `to` at progress `p` (which a spring may carry past 1). Values of
/// different kinds give `to`.
AnimatableValue interpolate(const AnimatableValue& from, const AnimatableValue& to, double p);

/// One animation of a layer property. Without `from` it starts at the value shown when it is
/// added. A duration of zero with a spring curve means the spring's settling duration.
struct Animation {
    LayerProperty property = LayerProperty::opacity;
    std::optional<AnimatableValue> from;
    AnimatableValue to = 0.0;
    double duration = 0.25;
    std::variant<TimingFunction, Spring> curve = TimingFunction::defaultCurve();
    double delay = 0;
    /// Called on the main executor when the animation ends (true) or is removed or replaced
    /// before its end (false).
    std::function<void(bool finished)> completion;
    /// Off: once over, the animation stays on its layer holding its end value (its completion
    /// has run) until it is removed or replaced.
    bool removedOnCompletion = true;

    static Animation basic(LayerProperty property, AnimatableValue to, double duration,
                           TimingFunction curve = TimingFunction::defaultCurve());
    static Animation spring(LayerProperty property, AnimatableValue to, Spring spring);

    /// How long the animation runs, delay excluded.
    double activeDuration() const;
    /// The progress at `elapsed` seconds since it began (delay excluded); 1 once over.
    double progressAt(double elapsed) const;
};

/// The current implicit-animation settings: while a group runs, changes to animatable layer
/// properties made on the main thread animate from the value shown to the new value.
class AnimationContext {
public:
    struct Settings {
        double duration = 0.25;
        std::variant<TimingFunction, Spring> curve = TimingFunction::defaultCurve();
    };

    /// Runs `changes` with implicit animations of `settings`; `completion` runs on the main
    /// executor once every animation the changes started has ended (at once when none did).
    static void runAnimationGroup(Settings settings, const std::function<void()>& changes,
                                  std::function<void()> completion = {});
    /// The settings in force, if a group is running.
    static const Settings* current();

    /// Notes one more animation of the group in force; returns the completion to give it.
    static std::function<void(bool)> joinCurrentGroup();
};

/// Marks the changes made while it lives (on the main thread) as the steps of running animations
/// (the declarative layer's values written at a display frame), not changes of their own. While
/// the wheel turns, a window whose redraw holds nothing but such steps paints them with the
/// wheel's next step (Window's README, the wheel's bullets). Nested scopes are allowed.
class AnimationStepScope {
public:
    AnimationStepScope();
    ~AnimationStepScope();
    AnimationStepScope(const AnimationStepScope&) = delete;
    AnimationStepScope& operator=(const AnimationStepScope&) = delete;
    /// Whether an animation's step is being written now.
    static bool active();
};

} // namespace platform::ui
