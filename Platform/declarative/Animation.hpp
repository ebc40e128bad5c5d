#pragma once

// Animation values (timing curves, springs, delay, speed, repetition) and the engine that runs
// them: one presentation value per animated property, sampled on the default clock at each
// display-link tick and written into the Platform/ui views.

#include "Platform/core/Clock.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <vector>

namespace platform::ui {
class View;
}

namespace platform::declarative {

/// A cubic Bézier easing curve from (0, 0) to (1, 1) through the control points (x1, y1) and
/// (x2, y2). The value at a progress t solves x(s) = t with at most 8 Newton steps from s = t
/// and answers y(s); neither t nor the result is clamped.
struct UnitCurve {
    double x1 = 0, y1 = 0, x2 = 1, y2 = 1;

    static UnitCurve linear() { return {0, 0, 1, 1}; }
    static UnitCurve easeIn() { return {0.42, 0, 1, 1}; }
    static UnitCurve easeOut() { return {0, 0, 0.58, 1}; }
    static UnitCurve easeInOut() { return {0.42, 0, 0.58, 1}; }
    static UnitCurve bezier(double x1, double y1, double x2, double y2) { return {x1, y1, x2, y2}; }

    double value(double t) const;
    /// dy/dt at progress t (the slope of the eased value).
    double velocity(double t) const;
    bool operator==(const UnitCurve&) const = default;
};

/// How a change moves from its old value to its new one. A value type: presets built from it
/// compare equal.
class Animation {
public:
    enum class Kind : std::uint8_t { curve, spring };

    /// The default animation: ease in-out over 0.35 s.
    Animation() = default;
    static Animation linear(double duration = 0.35) { return timingCurve(UnitCurve::linear(), duration); }
    static Animation easeIn(double duration = 0.35) { return timingCurve(UnitCurve::easeIn(), duration); }
    static Animation easeOut(double duration = 0.35) { return timingCurve(UnitCurve::easeOut(), duration); }
    static Animation easeInOut(double duration = 0.35) {
        return timingCurve(UnitCurve::easeInOut(), duration);
    }
    static Animation timingCurve(UnitCurve curve, double duration);
    /// A damped spring: `response` is the period of the undamped oscillation in seconds,
    /// `dampingFraction` 1 is critical damping, below it the value overshoots.
    static Animation spring(double response = 0.5, double dampingFraction = 0.825, double blendDuration = 0);
    /// A spring given by its physics: a `mass` on a spring of `stiffness` with `damping`,
    /// starting with `initialVelocity` (a share of the change per second, towards the new
    /// value). The same oscillator as `spring`: a response of 2π √(mass / stiffness) and a
    /// damping fraction of damping / (2 √(stiffness × mass)).
    static Animation interpolatingSpring(double mass, double stiffness, double damping,
                                         double initialVelocity = 0);

    /// Waits `seconds` before starting.
    Animation delay(double seconds) const;
    /// Runs `factor` times as fast (the delay too).
    Animation speed(double factor) const;
    /// Runs `count` times; with `autoreverses` every second run goes backwards. Curves only: a
    /// spring runs once.
    Animation repeatCount(int count, bool autoreverses = true) const;
    Animation repeatForever(bool autoreverses = true) const;

    Kind kind() const { return kind_; }
    const UnitCurve& curve() const { return curve_; }
    double duration() const { return duration_; }
    double response() const { return response_; }
    double dampingFraction() const { return dampingFraction_; }
    double blendDuration() const { return blendDuration_; }
    /// The velocity a spring starts with besides the one the value already had, as a share of
    /// the change per second (0 for `spring`).
    double initialVelocity() const { return initialVelocity_; }
    double delaySeconds() const { return delay_; }
    double speedFactor() const { return speed_; }
    /// The number of runs, or nothing when repeated forever.
    std::optional<int> runs() const { return forever_ ? std::nullopt : std::optional<int>(repeatCount_); }
    bool autoreverses() const { return autoreverses_; }

    /// The progress from 0 (old value) to 1 (new value) of a curve animation `elapsed` seconds
    /// after it began (delay and speed applied), and whether it has finished. Springs answer
    /// through `springDisplacement`.
    struct Sample {
        double progress;
        bool finished;
    };
    Sample sampleCurve(double elapsed) const;

    bool operator==(const Animation&) const = default;

private:
    Kind kind_ = Kind::curve;
    UnitCurve curve_ = UnitCurve::easeInOut();
    double duration_ = 0.35;
    double response_ = 0.5;
    double dampingFraction_ = 0.825;
    double blendDuration_ = 0;
    double initialVelocity_ = 0;
    double delay_ = 0;
    double speed_ = 1;
    int repeatCount_ = 1;
    bool forever_ = false;
    bool autoreverses_ = false;
};

/// The displacement from its target and the velocity of a damped spring `t` seconds after it
/// left `x0` with velocity `v0` (closed form: under-, critically and over-damped).
struct SpringState {
    double displacement;
    double velocity;
};
SpringState springDisplacement(double response, double dampingFraction, double x0, double v0, double t);

struct Transaction;

// ---------------------------------------------------------------------------------------------
// Animatable data

/// Two animatable values interpolated together.
template <class A, class B> struct AnimatablePair {
    A first{};
    B second{};
    bool operator==(const AnimatablePair&) const = default;
};

/// How an animatable value becomes the vector of numbers the engine interpolates, and back:
/// numbers, `AnimatablePair`s of animatable values and arrays of numbers.
template <class T> struct AnimatableVector;
template <class T>
requires std::is_arithmetic_v<T>
struct AnimatableVector<T> {
    static constexpr std::size_t size = 1;
    static void write(const T& v, double* out) { out[0] = double(v); }
    static T read(const double* in) { return T(in[0]); }
};
template <class A, class B> struct AnimatableVector<AnimatablePair<A, B>> {
    static constexpr std::size_t size = AnimatableVector<A>::size + AnimatableVector<B>::size;
    static void write(const AnimatablePair<A, B>& v, double* out) {
        AnimatableVector<A>::write(v.first, out);
        AnimatableVector<B>::write(v.second, out + AnimatableVector<A>::size);
    }
    static AnimatablePair<A, B> read(const double* in) {
        return {AnimatableVector<A>::read(in), AnimatableVector<B>::read(in + AnimatableVector<A>::size)};
    }
};
template <std::size_t N> struct AnimatableVector<std::array<double, N>> {
    static constexpr std::size_t size = N;
    static void write(const std::array<double, N>& v, double* out) { std::copy(v.begin(), v.end(), out); }
    static std::array<double, N> read(const double* in) {
        std::array<double, N> v;
        std::copy(in, in + N, v.begin());
        return v;
    }
};

namespace detail {
template <class V>
concept AnimatableField = requires(V& v) {
    v.animatableData = v.animatableData;
    typename AnimatableVector<std::decay_t<decltype(v.animatableData)>>;
    AnimatableVector<std::decay_t<decltype(v.animatableData)>>::size;
};
template <class V>
concept AnimatableAccessors = requires(V& v, const V& c) {
    c.animatableData();
    v.setAnimatableData(c.animatableData());
    AnimatableVector<std::decay_t<decltype(c.animatableData())>>::size;
};
} // namespace detail

/// A view or view modifier whose `animatableData` the framework interpolates when it changes
/// under an animation: a field named `animatableData`, or the accessors `animatableData()` and
/// `setAnimatableData(value)`, of a number, an `AnimatablePair` or an array of numbers.
template <class V>
concept Animatable = detail::AnimatableField<V> || detail::AnimatableAccessors<V>;

/// The animatable data of `v` as numbers.
template <Animatable V> std::vector<double> animatableVector(const V& v) {
    if constexpr (detail::AnimatableField<V>) {
        using T = std::decay_t<decltype(v.animatableData)>;
        std::vector<double> out(AnimatableVector<T>::size);
        AnimatableVector<T>::write(v.animatableData, out.data());
        return out;
    } else {
        using T = std::decay_t<decltype(v.animatableData())>;
        std::vector<double> out(AnimatableVector<T>::size);
        AnimatableVector<T>::write(v.animatableData(), out.data());
        return out;
    }
}
/// Writes numbers made by `animatableVector` back into `v`'s animatable data.
template <Animatable V> void setAnimatableVector(V& v, const std::vector<double>& data) {
    if constexpr (detail::AnimatableField<V>) {
        using T = std::decay_t<decltype(v.animatableData)>;
        v.animatableData = AnimatableVector<T>::read(data.data());
    } else {
        using T = std::decay_t<decltype(v.animatableData())>;
        v.setAnimatableData(AnimatableVector<T>::read(data.data()));
    }
}

namespace detail {

/// Runs a completion once every animation started under one transaction has finished (and
/// the transaction itself is gone).
struct AnimationCompletion {
    explicit AnimationCompletion(std::function<void()> action) : action_(std::move(action)) {}
    ~AnimationCompletion();
    AnimationCompletion(const AnimationCompletion&) = delete;
    AnimationCompletion& operator=(const AnimationCompletion&) = delete;

private:
    std::function<void()> action_;
};

/// The transaction that `withAnimation` or `withTransaction` has in force on this thread, if any.
const Transaction* ambientTransaction();

/// Writes a presentation value (a vector of numbers) into a view.
using PropertyWriter = std::function<void(ui::View&, const std::vector<double>&)>;

/// Animated properties of a view, by what they hold.
enum class AnimatedProperty : std::uint8_t { frame, effect, color, shape, custom, scrollOffset };

/// Moves `view`'s `property` to `target`. Under an animated transaction (and when `animate`
/// is true) it animates from the value shown now (`current` when nothing runs on it): a
/// retargeted spring keeps its value and velocity. Otherwise any running animation of the
/// property stops and `target` is written at once.
void animateProperty(ui::View& view, AnimatedProperty property, const std::vector<double>& current,
                     const std::vector<double>& target, const PropertyWriter& write, bool animate,
                     const Transaction& transaction);
/// The target of the property's running animation, if one runs.
const std::vector<double>* animationTarget(const ui::View& view, AnimatedProperty property);

/// Writes a presentation value of something other than a view.
using ValueWriter = std::function<void(const std::vector<double>&)>;
/// The same for any animated value: `key` and `property` name it, `owner` keeps it alive (the
/// animation stops when the owner goes), `write` shows a value.
void animateValue(std::weak_ptr<void> owner, const void* key, AnimatedProperty property,
                  const std::vector<double>& current, const std::vector<double>& target,
                  const ValueWriter& write, bool animate, const Transaction& transaction);
const std::vector<double>* animationTarget(const void* key, AnimatedProperty property);
/// Stops the value's running animation, if any, where it stands.
void stopAnimation(const void* key, AnimatedProperty property);

} // namespace detail

/// The animations running now (tests and diagnostics).
std::size_t runningAnimationCount();
/// Samples every running animation at the default clock's time now and writes the values (the
/// display link does this on each tick while anything animates).
void stepAnimations();

} // namespace platform::declarative
