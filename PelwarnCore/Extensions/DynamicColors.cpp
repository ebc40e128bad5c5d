/*
 * Supplies colours that depend on the appearance and picks the blend mode for vibrant content. The
 * factories wrap providers that look up system colours and shift or blend them;
 * DynamicColor::resolve runs the provider for a given appearance, and both color() and
 * DynamicColorView go through it. Results are not kept, so a provider runs again at each resolve.
 */
#include "PelwarnCore/Extensions/DynamicColors.hpp"

#include "Platform/declarative/Appearance.hpp"

#include <cmath>

namespace pelwarn {

using platform::graphics::ColorSpace;
using platform::ui::SystemColor;
namespace declarative = platform::declarative;

// A fixed colour ignores the appearance. Only the dark and contrast flags reach the system lookup,
// so vibrantDark and darkAqua give the same system colour.
Color resolve(const ColorValue& value, const Appearance& appearance) {
    if (const auto* fixed = std::get_if<Color>(&value)) {
        return *fixed;
    }
    return platform::ui::systemColor(std::get<SystemColor>(value), appearance.usesDarkColors(),
                                     appearance.usesIncreasedContrast());
}

// Mixes in sRGB whatever the spaces of the inputs, alpha included. f is not clamped; a quarter of
// the way from 0.2 to 0.6 is 0.2 + 0.4 * 0.25 = 0.3.
std::optional<Color> blended(const Color& from, double f, const Color& to) {
    const Color a = from.converted(ColorSpace::sRGB), b = to.converted(ColorSpace::sRGB);
    auto mix = [f](double x, double y) { return x + (y - x) * f; };
    Color out =
        Color::sRGB(mix(a.red, b.red), mix(a.green, b.green), mix(a.blue, b.blue), mix(a.alpha, b.alpha));
    if (!std::isfinite(out.red) || !std::isfinite(out.green) || !std::isfinite(out.blue) ||
        !std::isfinite(out.alpha)) {
        return std::nullopt;
    }
    return out;
}

DynamicColor::DynamicColor(Provider provider) : provider_(std::move(provider)) {}

// The provider of a dynamic colour makes the same lookup as the plain path, so resolve gives the
// same colour either way.
DynamicColor::DynamicColor(ColorValue color, bool dynamic) : plain_(color) {
    if (dynamic) {
        // The qualified name is needed here, as the member resolve hides the free function.
        provider_ = [color](const Appearance& appearance) { return pelwarn::resolve(color, appearance); };
    }
}

Color DynamicColor::resolve(const Appearance& appearance) const {
    return provider_ ? provider_(appearance) : pelwarn::resolve(plain_, appearance);
}

// Both colours are computed at the call, for aqua and dark aqua only; what a provider gives for
// high-contrast or vibrant names does not reach the result.
declarative::Color DynamicColor::color() const {
    return declarative::Color::dynamic(resolve(Appearance{AppearanceName::aqua}),
                                       resolve(Appearance{AppearanceName::darkAqua}));
}

namespace {

Color system(SystemColor name, const Appearance& appearance) {
    return pelwarn::resolve(ColorValue(name), appearance);
}

DynamicColor systemProvider(SystemColor name) {
    return DynamicColor([name](const Appearance& appearance) { return system(name, appearance); });
}

DynamicColor brightened(SystemColor name) {
    return DynamicColor([name](const Appearance& appearance) {
        // Goes by the exact name: vibrantDark and the high-contrast dark variants get 0.1. The sum
        // is not clamped, so brightness 0.5 becomes 1.1 in dark aqua.
        const double amount = appearance.name == AppearanceName::darkAqua ? 0.6 : 0.1;
        return adjusted(system(name, appearance), 0, 0, amount);
    });
}

DynamicColor midway(SystemColor from, SystemColor to) {
    return DynamicColor([from, to](const Appearance& appearance) {
        const Color second = system(to, appearance);
        // The alphas are averaged too; if the blend fails, the second colour stands in.
        return blended(system(from, appearance), 0.5, second).value_or(second);
    });
}

} // namespace

DynamicColor DynamicColor::label() {
    return systemProvider(SystemColor::label);
}

DynamicColor DynamicColor::secondaryLabel() {
    return systemProvider(SystemColor::secondaryLabel);
}

DynamicColor DynamicColor::controlAccent() {
    return systemProvider(SystemColor::controlAccent);
}

DynamicColor DynamicColor::emphasizedLabel() {
    return DynamicColor([](const Appearance& appearance) {
        const Color label = system(SystemColor::label, appearance);
        // White is for vibrantDark alone; dark aqua blends toward black, as the light appearances
        // do.
        const Color toward = appearance.name == AppearanceName::vibrantDark ? Color::white() : Color::black();
        // Blending two sRGB colours never fails; the label colour stays should it ever.
        return blended(label, 0.5, toward).value_or(label);
    });
}

DynamicColor DynamicColor::brightenedAccent() {
    return brightened(SystemColor::controlAccent);
}

DynamicColor DynamicColor::brightenedRed() {
    return brightened(SystemColor::systemRed);
}

DynamicColor DynamicColor::deepenedAccent() {
    return DynamicColor([](const Appearance& appearance) {
        // The hue stays; saturation 0.7 becomes 0.9 and brightness 1 becomes 0.975.
        return adjusted(system(SystemColor::controlAccent, appearance), 0, 0.2, -0.025);
    });
}

DynamicColor DynamicColor::faintFill() {
    return DynamicColor([](const Appearance& appearance) {
        Color c = system(SystemColor::disabledControlText, appearance);
        // Replaces the system colour's alpha instead of scaling it.
        c.alpha = 0.08;
        return c;
    });
}

DynamicColor DynamicColor::midLabel() {
    return midway(SystemColor::label, SystemColor::secondaryLabel);
}

DynamicColor DynamicColor::midSecondaryLabel() {
    return midway(SystemColor::secondaryLabel, SystemColor::tertiaryLabel);
}

// Resolves for the scheme and contrast found when body runs, so unlike color() it reaches the
// high-contrast variants.
declarative::AnyView DynamicColorView::body() const {
    return declarative::Color(color.resolve(appearanceFor(*scheme, *contrast)));
}

const std::string& interfaceThemeChangedNotification() {
    static const std::string name = declarative::interfaceThemeChangedNotification;
    return name;
}

// Reduced transparency and increased contrast are tested before the scheme, so either one gives
// normal blending: a dark scheme lightens only when both are off.
declarative::BlendMode vibrantBlendMode(bool reduceTransparency, declarative::ColorSchemeContrast contrast,
                                        declarative::ColorScheme scheme) {
    if (reduceTransparency) {
        return declarative::BlendMode::normal;
    }
    if (contrast == declarative::ColorSchemeContrast::increased) {
        return declarative::BlendMode::normal;
    }
    return scheme == declarative::ColorScheme::dark ? declarative::BlendMode::lighten
                                                    : declarative::BlendMode::darken;
}

declarative::AnyView Vibrant::body() const {
    return declarative::blendMode(content, vibrantBlendMode(*reduceTransparency, *contrast, *scheme));
}

// The wrapper leaves the choice of blend mode to body; nothing is decided at this call.
declarative::AnyView vibrant(declarative::AnyView view) {
    return Vibrant(std::move(view));
}

} // namespace pelwarn
