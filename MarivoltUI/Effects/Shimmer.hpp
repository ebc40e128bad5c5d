#pragma once

// The shimmer: a diagonal band of a gradient that sweeps across a view again and again, used by
// the loading placeholders. A view modifier over the framework's repeating animation: the band
// starts beyond the top-leading corner and the animation carries it beyond the bottom-trailing one
// (mirrored for right-to-left layouts). The sweep starts when the band is first built, on the
// default clock: the first frame shows it at rest, the animation's delay counts from there, and
// appearing builds the shimmer once (no change is posted to start it). Each frame of the sweep
// builds only the band again.

#include "Platform/declarative/Declarative.hpp"
#include "Platform/declarative/LayoutDirection.hpp"

#include <optional>
#include <variant>

namespace marivolt {

struct Shimmer {
    // How the moving gradient meets the content.
    class Mode {
    public:
        // Laid over the content with a blend mode.
        struct Overlay {
            platform::declarative::BlendMode blendMode = platform::declarative::BlendMode::normal;
            bool operator==(const Overlay&) const = default;
        };
        // The content's mask: its opaque parts show the content.
        struct Mask {
            bool operator==(const Mask&) const = default;
        };
        // Drawn behind the content.
        struct Background {
            bool operator==(const Background&) const = default;
        };
        using Value = std::variant<Overlay, Mask, Background>;

        static Mode overlay(platform::declarative::BlendMode blendMode) { return Mode(Overlay{blendMode}); }
        static Mode mask() { return Mode(Mask{}); }
        static Mode background() { return Mode(Background{}); }
        const Value& value() const { return value_; }
        bool operator==(const Mode&) const = default;

    private:
        explicit Mode(Value value) : value_(value) {}
        Value value_;
    };

    // Linear over 1.5 s after 0.25 s, repeated forever without reversing; made once.
    static const platform::declarative::Animation& defaultAnimation();
    // Black at 0.3 opacity, black, black at 0.3 opacity, in equal steps; made once.
    static const platform::declarative::Gradient& defaultGradient();

    // min = 0 - bandSize, max = 1 + bandSize.
    Shimmer(platform::declarative::Animation animation, platform::declarative::Gradient gradient,
            double bandSize, Mode mode);

    platform::declarative::Animation animation;
    platform::declarative::Gradient gradient;
    double min;
    double max;
    Mode mode;
    // Set when the content is this colour filling its frame and nothing else (`shimmeringFill`):
    // the band in mask mode is then drawn as one gradient of the colour.
    std::optional<platform::declarative::Color> fill;
    platform::declarative::Environment<platform::declarative::LayoutDirectionKey> layoutDirection;

    platform::declarative::AnyView body(platform::declarative::AnyView content) const;
    bool operator==(const Shimmer& other) const {
        return animation == other.animation && gradient == other.gradient && min == other.min &&
               max == other.max && mode == other.mode && fill == other.fill;
    }

    // The band's gradient points in the view's unit space (y down) for a direction and a state.
    struct Points {
        platform::declarative::UnitPoint start;
        platform::declarative::UnitPoint end;
        bool operator==(const Points&) const = default;
    };
    static Points points(double min, double max, platform::declarative::LayoutDirection direction,
                         bool initial);

    // `gradient` as `color` seen through it as a mask: each stop the colour at the stop's
    // opacity. None when a stop's opacity depends on the appearance.
    static std::optional<platform::declarative::Gradient>
    tinted(const platform::declarative::Gradient& gradient, const platform::declarative::Color& color);
};

// The view modified by the shimmer when `active`, the view itself (no modifier, no state) when
// not. The program's calls pass true, the default animation and gradient, 0.75 and the mask.
platform::declarative::AnyView
shimmering(platform::declarative::AnyView view, bool active = true,
           platform::declarative::Animation animation = Shimmer::defaultAnimation(),
           platform::declarative::Gradient gradient = Shimmer::defaultGradient(), double bandSize = 0.3,
           Shimmer::Mode mode = Shimmer::Mode::mask());
// The same with a linear animation over `duration` seconds after `delay`, repeated forever
// (reversing when `bounce`), the default gradient, a band size of 0.3 and the mask.
platform::declarative::AnyView shimmering(platform::declarative::AnyView view, bool active, double duration,
                                          bool bounce, double delay);

// A `color` fill shimmering in mask mode: the same picture as
// `shimmering(AnyView(color), true, animation, gradient, bandSize, Shimmer::Mode::mask())`, drawn
// as one moving gradient of the colour at the band's opacities. The masked form draws the fill
// and the band each into a layer of the view's size and multiplies one by the other on every
// frame of the sweep; this one fills the view once a frame and keeps no layer.
platform::declarative::AnyView
shimmeringFill(platform::declarative::Color color,
               platform::declarative::Animation animation = Shimmer::defaultAnimation(),
               platform::declarative::Gradient gradient = Shimmer::defaultGradient(), double bandSize = 0.3);

} // namespace marivolt
