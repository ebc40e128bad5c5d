/*
 * Computes animated values over time and writes them to their owners on the display link's ticks.
 * animateValue decides whether a change jumps or runs; a run takes over value and velocity from
 * the one it replaces and goes into the engine's map under its key and property. The engine
 * samples each entry at the default clock's time, calls its writer, and drops it once it has
 * finished or its owner is gone. Curves give progress between two values, springs an offset from
 * the target. withAnimation and withTransaction put the transaction in force on a per-thread stack
 * while their body runs.
 */
#include "Platform/declarative/Animation.hpp"

#include "Platform/core/ClockChanges.hpp"
#include "Platform/core/MainExecutor.hpp"
#include "Platform/declarative/Core.hpp"
#include "Platform/ui/Animation.hpp"
#include "Platform/ui/DisplayLink.hpp"
#include "Platform/ui/View.hpp"

#include <algorithm>
#include <cmath>
#include <map>
#include <numbers>

namespace platform::declarative {

// ---------------------------------------------------------------------------------------------
// Curves

namespace {
struct Poly {
    double a, b, c;
    double at(double s) const { return ((a * s + b) * s + c) * s; }
    double slope(double s) const { return (3 * a * s + 2 * b) * s + c; }
};
// Expands one coordinate of a cubic Bézier curve from 0 to 1 into powers of the parameter s.
// Control values 0 and 1 give c = 0, b = 3 and a = -2, so at(0.25) is 0.15625.
Poly poly(double p1, double p2) {
    double c = 3 * p1;
    double b = 3 * (p2 - p1) - c;
    return {1 - c - b, b, c};
}
// Newton's method finds the s at which x equals the time t, since a timing curve gives y against x
// and not against s. It starts at s = t, takes at most eight steps and stops where x is flat, as
// the step would divide by zero.
double solveParameter(const UnitCurve& k, double t) {
    auto x = poly(k.x1, k.x2);
    double s = t;
    for (int i = 0; i < 8; ++i) {
        double d = x.slope(s);
        if (d == 0) {
            break;
        }
        s -= (x.at(s) - t) / d;
    }
    return s;
}
} // namespace

double UnitCurve::value(double t) const {
    if (x1 == x2 && y1 == y2) {
        return t; // both control points on one spot: the straight line
    }
    return poly(y1, y2).at(solveParameter(*this, t));
}

double UnitCurve::velocity(double t) const {
    if (x1 == x2 && y1 == y2) {
        return 1;
    }
    // dy/dx is the quotient of both slopes at the same s; where x is flat it gives 0 instead of
    // dividing by zero.
    double s = solveParameter(*this, t);
    double dx = poly(x1, x2).slope(s);
    return dx == 0 ? 0 : poly(y1, y2).slope(s) / dx;
}

// ---------------------------------------------------------------------------------------------
// Animation values

Animation Animation::timingCurve(UnitCurve curve, double duration) {
    Animation a;
    a.kind_ = Kind::curve;
    a.curve_ = curve;
    a.duration_ = std::max(0.0, duration);
    return a;
}

Animation Animation::spring(double response, double dampingFraction, double blendDuration) {
    Animation a;
    a.kind_ = Kind::spring;
    a.response_ = std::max(response, 1e-3);
    a.dampingFraction_ = std::max(dampingFraction, 0.0);
    a.blendDuration_ = std::max(blendDuration, 0.0);
    return a;
}

Animation Animation::interpolatingSpring(double mass, double stiffness, double damping, double initialVelocity) {
    mass = std::max(mass, 1e-6);
    stiffness = std::max(stiffness, 1e-6);
    // Turns the physical constants into period and damping ratio: mass 1, stiffness 100 and
    // damping 10 give a response of about 0.628 and a fraction of 10 / 20 = 0.5.
    Animation a = spring(2 * std::numbers::pi * std::sqrt(mass / stiffness),
                         std::max(damping, 0.0) / (2 * std::sqrt(stiffness * mass)), 0);
    a.initialVelocity_ = initialVelocity;
    return a;
}

Animation Animation::delay(double seconds) const {
    Animation a = *this;
    a.delay_ = std::max(0.0, seconds);
    return a;
}

Animation Animation::speed(double factor) const {
    Animation a = *this;
    a.speed_ = factor > 0 ? factor : 1;
    return a;
}

Animation Animation::repeatCount(int count, bool autoreverses) const {
    Animation a = *this;
    a.repeatCount_ = std::max(1, count);
    a.forever_ = false;
    a.autoreverses_ = autoreverses;
    return a;
}

Animation Animation::repeatForever(bool autoreverses) const {
    Animation a = *this;
    a.forever_ = true;
    a.autoreverses_ = autoreverses;
    return a;
}

Animation::Sample Animation::sampleCurve(double elapsed) const {
    // Speed scales the delay too: at speed 2 a delay of 1 s is over after 0.5 s.
    double t = elapsed * speed_ - delay_;
    if (t <= 0) {
        return {0, false};
    }
    if (duration_ <= 0) {
        return {1, !forever_};
    }
    double runs = t / duration_;
    if (!forever_ && runs >= repeatCount_) {
        return {1, true}; // the model value holds at the end, whichever way the last run went
    }
    // With a duration of 2 and t = 2.5, runs is 1.25: one run done, a quarter into the next. That
    // run is odd, so with autoreverses the curve is read at 0.75.
    double whole = std::floor(runs);
    double local = runs - whole;
    bool backwards = autoreverses_ && (static_cast<long long>(whole) % 2 == 1);
    return {curve_.value(backwards ? 1 - local : local), false};
}

// Solves the damped oscillator in closed form for the offset from the target, so a sample depends
// on t alone and not on earlier frames; late or skipped ticks add no error.
SpringState springDisplacement(double response, double zeta, double x0, double v0, double t) {
    double w0 = 2 * std::numbers::pi / response;
    if (zeta < 1) {
        double wd = w0 * std::sqrt(1 - zeta * zeta);
        double decay = std::exp(-zeta * w0 * t);
        double a = x0;
        // Chosen so that at t = 0 the offset is x0 and the velocity v0. With zeta 0, decay stays 1
        // and the swing never dies down.
        double b = (v0 + zeta * w0 * x0) / wd;
        double c = std::cos(wd * t), s = std::sin(wd * t);
        double x = decay * (a * c + b * s);
        double v = decay * ((-zeta * w0) * (a * c + b * s) + (-a * wd * s + b * wd * c));
        return {x, v};
    }
    // Critical damping needs its own formula: wd and root would both be 0, and the other two
    // branches divide by wd or by r2 - r1.
    if (zeta == 1) {
        double decay = std::exp(-w0 * t);
        double b = v0 + w0 * x0;
        double x = decay * (x0 + b * t);
        double v = decay * (b - w0 * (x0 + b * t));
        return {x, v};
    }
    double root = w0 * std::sqrt(zeta * zeta - 1);
    double r1 = -zeta * w0 + root, r2 = -zeta * w0 - root;
    double c2 = (v0 - r1 * x0) / (r2 - r1);
    double c1 = x0 - c2;
    double e1 = std::exp(r1 * t), e2 = std::exp(r2 * t);
    return {c1 * e1 + c2 * e2, c1 * r1 * e1 + c2 * r2 * e2};
}

// ---------------------------------------------------------------------------------------------
// Transactions in force

namespace detail {

// The last holder to let go fires the action, so it also fires when nothing was animated or when a
// run was stopped or replaced. It is posted, not called, because the reference can drop while the
// engine is changing its map.
AnimationCompletion::~AnimationCompletion() {
    if (action_) {
        core::MainExecutor::shared().post(std::move(action_));
    }
}

namespace {
// Holds pointers, not copies: a transaction must stay alive until it is popped.
std::vector<const Transaction*>& ambientStack() {
    thread_local std::vector<const Transaction*> stack;
    return stack;
}
} // namespace

const Transaction* ambientTransaction() {
    auto& stack = ambientStack();
    return stack.empty() ? nullptr : stack.back();
}

void pushAmbientTransaction(const Transaction* transaction) {
    ambientStack().push_back(transaction);
}
void popAmbientTransaction() {
    ambientStack().pop_back();
}

} // namespace detail

void withTransaction(const Transaction& transaction, const std::function<void()>& body) {
    detail::pushAmbientTransaction(&transaction);
    // Pops when body throws as well, so a failed body leaves no dangling transaction in force.
    struct Pop {
        ~Pop() { detail::popAmbientTransaction(); }
    } pop;
    body();
}

void withAnimation(std::optional<Animation> animation, const std::function<void()>& body,
                   std::function<void()> completion) {
    Transaction transaction;
    transaction.animation = animation;
    if (completion) {
        transaction.completion = std::make_shared<detail::AnimationCompletion>(std::move(completion));
    }
    withTransaction(transaction, body);
}

// ---------------------------------------------------------------------------------------------
// The engine

namespace {

using Seconds = std::chrono::duration<double>;

struct Running {
    std::weak_ptr<void> owner;
    detail::ValueWriter write;
    Animation animation;
    core::Clock::TimePoint start;
    // sample indexes from, current and velocity by the size of target, so the four need equal
    // lengths; animateValue writes the target directly when they would differ.
    std::vector<double> from, target, current, velocity;
    std::vector<double> initialVelocity;
    double tolerance = 1e-3;
    std::shared_ptr<detail::AnimationCompletion> completion;
    double startVelocity(std::size_t i) const { return i < initialVelocity.size() ? initialVelocity[i] : 0; }
};

class Engine {
public:
    static Engine& shared() {
        static Engine engine;
        return engine;
    }

    using Key = std::pair<const void*, detail::AnimatedProperty>;

    Running* find(const void* key, detail::AnimatedProperty property) {
        auto it = running_.find({key, property});
        if (it == running_.end()) {
            return nullptr;
        }
        if (it->second.owner.expired()) {
            running_.erase(it); // an address used again by a new view
            settle();
            return nullptr;
        }
        return &it->second;
    }

    void start(Key key, Running running) {
        running_.insert_or_assign(key, std::move(running));
        if (!target_) {
            target_ = ui::DisplayLink::shared().addTarget([] { Engine::shared().step(); });
        }
        if (!ticking_) {
            ticking_ = true;
            tickClockChanges_ = core::defaultClockChanges();
            ui::DisplayLink::shared().animationBegan();
        } else if (tickClockChanges_ != core::defaultClockChanges()) {
            // Another clock took over (a test's manual clock): tick on that one from now on. The
            // clock's address would not tell: a new clock can take the address of a gone one.
            tickClockChanges_ = core::defaultClockChanges();
            ui::DisplayLink::shared().animationEnded();
            ui::DisplayLink::shared().animationBegan();
        }
    }

    void stop(Key key) {
        if (running_.erase(key) > 0) {
            settle();
        }
    }

    void step() {
        if (running_.empty()) {
            return;
        }
        // What the values write now are the animations' steps, not changes of their own.
        ui::AnimationStepScope steps;
        auto now = core::defaultClock().now();
        for (auto it = running_.begin(); it != running_.end();) {
            // The lock keeps the owner alive through the write, which animateProperty's writer
            // needs because it holds a bare pointer.
            auto owner = it->second.owner.lock();
            if (!owner) {
                it = running_.erase(it);
                continue;
            }
            bool finished = sample(it->second, now);
            // Written before the entry is erased, so the last value the owner gets is the exact
            // target.
            it->second.write(it->second.current);
            if (finished) {
                it = running_.erase(it);
            } else {
                ++it;
            }
        }
        settle();
    }

    std::size_t count() const { return running_.size(); }

    /// Samples at `now`, filling current and velocity; true when finished (current = target).
    static bool sample(Running& r, core::Clock::TimePoint now) {
        double elapsed = std::chrono::duration_cast<Seconds>(now - r.start).count();
        auto& a = r.animation;
        std::size_t n = r.target.size();
        if (a.kind() == Animation::Kind::curve) {
            auto s = a.sampleCurve(elapsed);
            double t = elapsed * a.speedFactor() - a.delaySeconds();
            // Progress per second. From 0 to 100 over 2 s at speed 1, a curve slope of 1 gives a
            // velocity of 100 * 0.5 = 50, which a spring replacing this run starts with.
            double slope =
                (s.finished || t <= 0 || a.duration() <= 0)
                    ? 0
                    : a.curve().velocity(std::fmod(t / a.duration(), 1.0)) * a.speedFactor() / a.duration();
            for (std::size_t i = 0; i < n; ++i) {
                double span = r.target[i] - r.from[i];
                r.current[i] = s.finished ? r.target[i] : r.from[i] + span * s.progress;
                r.velocity[i] = span * slope;
            }
            return s.finished;
        }
        double t = std::max(0.0, elapsed * a.speedFactor() - a.delaySeconds());
        bool settled = true;
        for (std::size_t i = 0; i < n; ++i) {
            double x0 = r.from[i] - r.target[i];
            auto state = springDisplacement(a.response(), a.dampingFraction(), x0, r.startVelocity(i), t);
            r.current[i] = r.target[i] + state.displacement;
            r.velocity[i] = state.velocity * a.speedFactor();
            double w0 = 2 * std::numbers::pi / a.response();
            // Both must be small: a spring passing through its target has no offset but is not
            // done. Multiplying by w0 turns the offset limit into a velocity limit, 0.05 at a
            // response of 0.5 giving about 0.63. One component still moving keeps the whole run
            // going.
            if (std::abs(state.displacement) > r.tolerance || std::abs(state.velocity) > r.tolerance * w0) {
                settled = false;
            }
        }
        if (settled) {
            r.current = r.target;
            std::fill(r.velocity.begin(), r.velocity.end(), 0.0);
        }
        return settled;
    }

private:
    /// Lets the display link stop ticking once nothing runs.
    void settle() {
        if (running_.empty() && ticking_) {
            ticking_ = false;
            ui::DisplayLink::shared().animationEnded();
        }
    }

    std::map<Key, Running> running_;
    bool ticking_ = false;
    std::uint64_t tickClockChanges_ = 0;
    std::uint64_t target_ = 0;
};

} // namespace

namespace detail {

void animateValue(std::weak_ptr<void> owner, const void* key, AnimatedProperty property,
                  const std::vector<double>& current, const std::vector<double>& target,
                  const ValueWriter& write, bool animate, const Transaction& transaction) {
    auto& engine = Engine::shared();
    Engine::Key engineKey{key, property};
    Running* running = engine.find(key, property);
    // A run to the same target goes on untouched, even when this call asks for no animation.
    if (running && running->target == target) {
        return; // already on its way there
    }
    bool animated = animate && transaction.animation && !transaction.disablesAnimations;
    // An expired owner also covers a view that no shared_ptr holds: weak_from_this gives an empty
    // pointer, and the value jumps.
    if (!animated || owner.expired()) {
        if (running) {
            engine.stop(engineKey);
        }
        write(target);
        return;
    }
    std::vector<double> from = current, velocity(target.size(), 0.0);
    if (running && running->current.size() == target.size()) {
        // The stored current is as old as the last tick, so the run is sampled again for the new
        // one to take over without a jump.
        Engine::sample(*running, core::defaultClock().now());
        from = running->current;
        velocity = running->velocity;
    }
    if (from == target || from.size() != target.size()) {
        if (running) {
            engine.stop(engineKey);
        }
        write(target);
        return;
    }
    double span = 0;
    for (std::size_t i = 0; i < target.size(); ++i) {
        span = std::max(span, std::abs(target[i] - from[i]));
    }
    if (transaction.animation->kind() == Animation::Kind::spring && transaction.animation->initialVelocity() != 0) {
        // A spring's own push, on top of the velocity the value had: towards the new value.
        for (std::size_t i = 0; i < target.size(); ++i) {
            // Counted in distances per second: 2 on the way from 0 to 100 adds 200.
            velocity[i] += transaction.animation->initialVelocity() * (target[i] - from[i]);
        }
    }
    Running next;
    next.owner = std::move(owner);
    next.write = write;
    next.animation = *transaction.animation;
    next.start = core::defaultClock().now();
    next.from = from;
    next.target = target;
    next.current = from;
    next.velocity = velocity;
    next.initialVelocity = velocity;
    // A two-thousandth of the widest change, within bounds: 0 to 1 gives 0.0005, 0 to 100 or more
    // gives 0.05, and tiny changes stop at 0.00001.
    next.tolerance = std::clamp(span * 5e-4, 1e-5, 0.05);
    next.completion = transaction.completion;
    // Puts the start value in place until the first tick writes the next one.
    write(from);
    engine.start(engineKey, std::move(next));
}

// The pointer leads into the engine's map: read it at once, since a later step, stop or lookup can
// erase the entry. Null means that nothing runs for this key.
const std::vector<double>* animationTarget(const void* key, AnimatedProperty property) {
    auto* running = Engine::shared().find(key, property);
    return running ? &running->target : nullptr;
}

void stopAnimation(const void* key, AnimatedProperty property) {
    Engine::shared().stop({key, property});
}

void animateProperty(ui::View& view, AnimatedProperty property, const std::vector<double>& current,
                     const std::vector<double>& target, const PropertyWriter& write, bool animate,
                     const Transaction& transaction) {
    ui::View* v = &view;
    animateValue(
        view.weak_from_this(), v, property, current, target,
        [v, write](const std::vector<double>& value) { write(*v, value); }, animate, transaction);
}

const std::vector<double>* animationTarget(const ui::View& view, AnimatedProperty property) {
    return animationTarget(static_cast<const void*>(&view), property);
}

} // namespace detail

// Runs whose owner is gone still count until a step or a lookup drops them.
std::size_t runningAnimationCount() {
    return Engine::shared().count();
}

// Samples at the default clock's present time; the call itself moves no time.
void stepAnimations() {
    Engine::shared().step();
}

} // namespace platform::declarative
