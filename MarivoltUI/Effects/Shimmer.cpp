#include "MarivoltUI/Effects/Shimmer.hpp"

#include "Platform/core/MainExecutor.hpp"

namespace marivolt {

namespace declarative = platform::declarative;
using declarative::AnyView;
using declarative::UnitPoint;

namespace {

// The band between the resting points (progress 0) and the running ones (1). Its progress is
// the animatable data, so the framework moves the gradient's points frame by frame as it would
// move a gradient's points itself.
struct ShimmerBand {
    double animatableData = 0;
    declarative::Gradient gradient;
    Shimmer::Points from;
    Shimmer::Points to;
    Shimmer::Mode mode = Shimmer::Mode::mask();
    // The content's colour when the content is that colour's fill alone, with the band's
    // gradient seen through it (mask mode).
    std::optional<declarative::Gradient> tintedGradient;

    AnyView body(AnyView content) const {
        const double p = animatableData;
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
    const bool initial = *isInitialState;
    const auto direction = *layoutDirection;
    ShimmerBand band{initial ? 0.0 : 1.0,
                     gradient,
                     points(min, max, direction, true),
                     points(min, max, direction, false),
                     mode,
                     fill ? tinted(gradient, *fill) : std::nullopt};
    auto state = isInitialState;
    return content.modifier(std::move(band)).animation(animation, initial).onAppear([state] {
        // The next turn of the main executor, with no delay of its own: the view is on screen
        // in its resting state first, so the change animates.
        platform::core::MainExecutor::shared().post([state] { state.set(false); });
    });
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
