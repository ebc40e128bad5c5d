#include "MarivoltUI/Effects/Shimmer.hpp"

#include "Platform/core/Clock.hpp"


namespace marivolt {

namespace declarative = platform::declarative;
using declarative::AnyView;
using declarative::UnitPoint;

namespace {

// A display frame at 60 Hz, a little less so that ticks a frame apart are never both skipped.
constexpr auto kFrame = std::chrono::microseconds(16000);

// The sweep of one shown band: the progress the animation engine writes at each display-link
// tick and the node it asks to build the band again. One per band identity (a state object), so
// the sweep starts when the band is first built, with no change of its own to wait for, and
// ends with the band.
struct ShimmerSweep {
    std::shared_ptr<bool> alive = std::make_shared<bool>(true); // ends the sweep with the band
    std::weak_ptr<declarative::NodeToken> node;
    std::optional<declarative::Animation> animation; // the one running
    double progress = 0;
    bool starting = false;
    // When the band was last asked to build again: the engine also steps at every redraw of any
    // window, and building the band at each of those (each build asking for another redraw)
    // would never let the main executor go idle.
    std::optional<platform::core::Clock::TimePoint> lastBuild;
    ShimmerSweep() = default;
    ShimmerSweep(const ShimmerSweep&) = delete;
    ShimmerSweep& operator=(const ShimmerSweep&) = delete;
    // Takes the sweep out of the engine at once, so the display link stops ticking for it.
    ~ShimmerSweep() { declarative::detail::stopAnimation(this, declarative::detail::AnimatedProperty::custom); }
};

// The band between the resting points (progress 0) and the running ones (1), moved by its own
// sweep: only the band is built again at each frame of the sweep, and appearing builds it once.
struct ShimmerBand {
    declarative::Animation animation;
    declarative::Gradient gradient;
    Shimmer::Points from;
    Shimmer::Points to;
    Shimmer::Mode mode = Shimmer::Mode::mask();
    // The content's colour when the content is that colour's fill alone, with the band's
    // gradient seen through it (mask mode).
    std::optional<declarative::Gradient> tintedGradient;
    declarative::StateObject<ShimmerSweep> sweep{[] { return std::make_shared<ShimmerSweep>(); }};

    // Starts the sweep from the resting points on the default clock, now: the first frame shows
    // the band at rest and the animation's delay counts from the band's appearance. A band
    // given another animation starts again from rest.
    void startSweep() const {
        const auto held = sweep.object();
        if (held->animation == animation)
            return;
        declarative::detail::stopAnimation(held.get(), declarative::detail::AnimatedProperty::custom);
        held->animation = animation;
        held->alive = std::make_shared<bool>(true);
        held->progress = 0;
        if (auto* node = declarative::detail::evaluatingNode())
            held->node = node->token();
        const std::weak_ptr<ShimmerSweep> weak = held;
        held->starting = true;
        declarative::detail::animateValue(
            std::weak_ptr<void>(held->alive), held.get(), declarative::detail::AnimatedProperty::custom, {0.0},
            {1.0},
            [weak](const std::vector<double>& data) {
                auto sweep = weak.lock();
                if (!sweep || data.empty())
                    return;
                auto token = sweep->node.lock();
                if (!sweep->starting && (!token || !token->node)) {
                    // The band left its graph (its window closed, its card went): let the
                    // engine drop the sweep at this tick rather than tick on for nothing.
                    sweep->alive.reset();
                    return;
                }
                // The value the band is being built with now, or one it shows already (the
                // engine writes at every tick, through the delay too), needs no new build.
                if (sweep->progress == data[0])
                    return;
                sweep->progress = data[0];
                if (sweep->starting)
                    return;
                // At most one build a display frame; the end of a finite sweep is always built.
                const auto now = platform::core::defaultClock().now();
                if (sweep->lastBuild && data[0] != 1.0 && now - *sweep->lastBuild < kFrame)
                    return;
                sweep->lastBuild = now;
                token->node->markDirty("@shimmer");
            },
            true, declarative::Transaction(animation));
        held->starting = false;
    }

    AnyView body(AnyView content) const {
        startSweep();
        const double p = sweep->progress;
        auto mix = [p](UnitPoint a, UnitPoint b) {
            return UnitPoint{a.x + (b.x - a.x) * p, a.y + (b.y - a.y) * p};
        };
        if (tintedGradient && std::holds_alternative<Shimmer::Mode::Mask>(mode.value()))
            return declarative::styleView(declarative::LinearGradient{
                *tintedGradient, mix(from.start, to.start), mix(from.end, to.end)});
        AnyView band = declarative::styleView(
            declarative::LinearGradient{gradient, mix(from.start, to.start), mix(from.end, to.end)});
        return std::visit(
            [&](const auto& m) -> AnyView {
                using M = std::decay_t<decltype(m)>;
                if constexpr (std::is_same_v<M, Shimmer::Mode::Overlay>) {
                    return content.overlay(declarative::blendMode(band, m.blendMode),
                                           declarative::Alignment::center());
                } else if constexpr (std::is_same_v<M, Shimmer::Mode::Mask>) {
                    return declarative::mask(content, band);
                } else {
                    return content.background(band);
                }
            },
            mode.value());
    }
    bool operator==(const ShimmerBand&) const = default;
};

} // namespace

const declarative::Animation& Shimmer::defaultAnimation() {
    static const declarative::Animation animation =
        declarative::Animation::linear(1.5).delay(0.25).repeatForever(false);
    return animation;
}

const declarative::Gradient& Shimmer::defaultGradient() {
    static const declarative::Gradient gradient =
        declarative::Gradient::evenly({declarative::Color::black().opacity(0.3), declarative::Color::black(),
                                       declarative::Color::black().opacity(0.3)});
    return gradient;
}

Shimmer::Shimmer(declarative::Animation animation, declarative::Gradient gradient, double bandSize, Mode mode)
    : animation(animation), gradient(std::move(gradient)), min(0 - bandSize), max(1 + bandSize), mode(mode) {}

Shimmer::Points Shimmer::points(double min, double max, declarative::LayoutDirection direction,
                                bool initial) {
    if (direction == declarative::LayoutDirection::rightToLeft)
        return initial ? Points{{max, min}, {1, 0}} : Points{{0, 1}, {min, max}};
    return initial ? Points{{min, min}, {0, 0}} : Points{{1, 1}, {max, max}};
}

AnyView Shimmer::body(AnyView content) const {
    const auto direction = *layoutDirection;
    ShimmerBand band;
    band.animation = animation;
    band.gradient = gradient;
    band.from = points(min, max, direction, true);
    band.to = points(min, max, direction, false);
    band.mode = mode;
    band.tintedGradient = fill ? tinted(gradient, *fill) : std::nullopt;
    return content.modifier(std::move(band));
}

std::optional<declarative::Gradient> Shimmer::tinted(const declarative::Gradient& gradient,
                                                     const declarative::Color& color) {
    declarative::Gradient out;
    for (const auto& stop : gradient.stops) {
        // A mask reads only the alpha of its pixels, so each stop passes the colour at its
        // alpha; a stop that changes with the appearance cannot be fixed here.
        if (stop.color.isDynamic())
            return std::nullopt;
        const double alpha = stop.color.resolve(declarative::ColorScheme::light).alpha;
        out.stops.push_back({color.opacity(alpha), stop.location});
    }
    return out;
}

AnyView shimmering(AnyView view, bool active, declarative::Animation animation,
                   declarative::Gradient gradient, double bandSize, Shimmer::Mode mode) {
    if (!active)
        return view;
    return view.modifier(Shimmer(animation, std::move(gradient), bandSize, mode));
}

AnyView shimmering(AnyView view, bool active, double duration, bool bounce, double delay) {
    return shimmering(std::move(view), active,
                      declarative::Animation::linear(duration).delay(delay).repeatForever(bounce),
                      Shimmer::defaultGradient(), 0.3, Shimmer::Mode::mask());
}

AnyView shimmeringFill(declarative::Color color, declarative::Animation animation,
                       declarative::Gradient gradient, double bandSize) {
    Shimmer shimmer(animation, std::move(gradient), bandSize, Shimmer::Mode::mask());
    shimmer.fill = color;
    // The colour stays the content, so a gradient that cannot be tinted masks it as before.
    return AnyView(std::move(color)).modifier(std::move(shimmer));
}

} // namespace marivolt
