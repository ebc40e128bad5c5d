/*
 * Draws a glow behind a view by masking a strongly saturated window material with a radial fade.
 * The free functions at the end wrap a view in either the background view or the modifier, and
 * both lead to the tinted view, which applies the mask to its material. The settings travel
 * through these layers as plain doubles matched by position. The leading inset comes first in some
 * lists and last in others, so a swapped pair would still compile.
 */
#include "MarivoltUI/Effects/Aurora.hpp"

#include "MarivoltUI/Effects/FadeGradients.hpp"
#include "PelwarnCore/Declarative/Animations.hpp"
#include "PelwarnCore/Extensions/ColorExtensions.hpp"

namespace marivolt {

namespace declarative = platform::declarative;
using declarative::AnyView;
using declarative::Color;
using platform::graphics::Point;
using platform::graphics::Rect;
using UiEffect = platform::ui::VisualEffectView;

const Color& atmosphereBase() {
    static const Color color = [] {
        // Runs four times while the static colour is made. The four results are what the colour
        // holds, so the darkness test is not repeated when the appearance changes.
        auto provider = [](pelwarn::AppearanceName name) {
            if (pelwarn::isDark(pelwarn::Appearance{name}))
                return platform::graphics::Color::sRGB(10 / 255.0, 10 / 255.0, 10 / 255.0, 1);
            return platform::graphics::Color::sRGB(248 / 255.0, 247 / 255.0, 245 / 255.0, 1);
        };
        // The appearances a declarative subtree can be drawn in: aqua, dark aqua and their
        // increased-contrast variants.
        return Color::dynamic(provider(pelwarn::AppearanceName::aqua),
                              provider(pelwarn::AppearanceName::darkAqua),
                              provider(pelwarn::AppearanceName::accessibilityHighContrastAqua),
                              provider(pelwarn::AppearanceName::accessibilityHighContrastDarkAqua));
    }();
    return color;
}

AnyView AnimatableAuroraModifier::body(AnyView content) const {
    // Local copies let the drawing closure capture plain values and not a pointer to this
    // modifier, so it does not depend on how long the modifier lives.
    const double inset = animatableData, opacity = intensity, sx = width, sy = height,
                 offset = verticalOffset, radiusShare = feather;
    declarative::Canvas canvas(
        [=](declarative::CanvasContext& context, platform::graphics::Size size) {
            // Made at the first drawing and shared by every later one, as it depends on none of
            // the settings.
            static const declarative::Gradient fade = smoothFadeGradient(Color::white(), Color::clear());
            context.setOpacity(opacity);
            // With a size of 1000 by 800, an inset of 200 and an offset of -0.44, the span is 800
            // and the centre is (600, 48). An offset of 0 puts the centre at half the height.
            const double span = size.width - inset;
            const Point centre{inset + span * 0.5, size.height * (offset + 0.5)};
            // Moving to the centre, scaling and moving back keeps the centre in place while the
            // circle becomes an ellipse. Scaling alone would work about the origin and shift the
            // glow as well.
            context.translateBy(centre.x, centre.y);
            context.scaleBy(sx, sy);
            context.translateBy(-centre.x, -centre.y);
            // Ten points beyond the top and the bottom edge: a glow centred on an edge reaches
            // into that margin too.
            context.fillRadialGradient(Rect{0, -10, size.width, size.height + 20}, fade, centre, 0,
                                       span * radiusShare);
        },
        {inset, opacity, sx, sy, offset, radiusShare});
    // A wide radial fade: drawn at a quarter of the resolution, it looks the same.
    return declarative::softMask(std::move(content), AnyView(std::move(canvas)));
}

AnyView TintedAuroraView::body() const {
    AnyView material(declarative::VisualEffectView(UiEffect::Material::windowBackground,
                                                   UiEffect::BlendingMode::behindWindow,
                                                   UiEffect::State::followsWindowActiveState, false));
    // The inset goes first here because it fills animatableData, the first field of the aggregate.
    // It is also the value the animation watches, so a change of intensity or size alone does not
    // start it.
    return declarative::saturation(std::move(material), 5)
        .modifier(AnimatableAuroraModifier{leadingInset, intensity, width, height, verticalOffset, feather})
        .animation(pelwarn::quickEaseInOut(), leadingInset);
}

AnyView AuroraBackgroundModifier::body(AnyView content) const {
    return content.background(
        AnyView(TintedAuroraView(intensity, width, height, verticalOffset, feather, leadingInset)));
}

AnyView AuroraBackgroundView::body() const {
    // The base colour is the background of the glow, so it shows wherever the mask fades the
    // material out.
    return AnyView(TintedAuroraView(intensity, width, height, verticalOffset, feather, leadingInset))
        .background(AnyView(atmosphereBase()));
}

AnyView auroraBackground(AnyView view, double leadingInset, double intensity, double width, double height,
                         double verticalOffset, double feather) {
    return view.background(
        AnyView(AuroraBackgroundView(leadingInset, intensity, width, height, verticalOffset, feather)));
}

AnyView tintedAuroraBackground(AnyView view, double intensity, double width, double height,
                               double verticalOffset, double feather, double leadingInset) {
    return view.modifier(
        AuroraBackgroundModifier{intensity, width, height, verticalOffset, feather, leadingInset});
}

AnyView shellAuroraBackground(AnyView view, double leadingInset) {
    // The offset of -0.44 puts the centre at 0.06 of the height, near the top edge. For a span of
    // 1000 the radius is 500, which the width factor stretches to 1450 sideways while the height
    // stays at 500.
    return auroraBackground(std::move(view), leadingInset, 1, 2.9, 1, -0.44, 0.5);
}

} // namespace marivolt
