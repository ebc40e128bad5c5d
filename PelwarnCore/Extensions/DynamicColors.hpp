#pragma once

// Colours that follow the appearance they are drawn for, the appearance-change notification's
// name, and the vibrancy modifier that blends content with what lies beneath it.

#include "PelwarnCore/Extensions/ColorExtensions.hpp"

#include "Platform/declarative/Declarative.hpp"
#include "Platform/ui/SystemColor.hpp"

#include <functional>
#include <optional>
#include <string>
#include <variant>

namespace pelwarn {

// A colour as the toolkit is handed one: a fixed value or a named system colour (whose value
// depends on the appearance it is resolved for).
using ColorValue = std::variant<Color, platform::ui::SystemColor>;
Color resolve(const ColorValue& value, const Appearance& appearance);

// `f` of the way from `from` to `to`, component by component in sRGB (alpha too); none when a
// colour has no sRGB form.
std::optional<Color> blended(const Color& from, double f, const Color& to);

class DynamicColor {
public:
    using Provider = std::function<Color(const Appearance&)>;

    // A colour resolved by `provider` for the appearance each time it is drawn.
    explicit DynamicColor(Provider provider);
    // With `dynamic` false the plain colour (not dynamic; a system colour still takes the value
    // of the appearance, as the platform's named colours do); with true a colour whose provider
    // hands out `color` for every appearance, so it is resolved afresh each time it is drawn.
    DynamicColor(ColorValue color, bool dynamic);

    bool isDynamic() const { return provider_ != nullptr; }
    // Runs the provider (or resolves the plain colour) now.
    Color resolve(const Appearance& appearance) const;
    Color resolve(const platform::declarative::EnvironmentValues& environment) const {
        return resolve(appearanceFor(environment));
    }
    // A declarative colour holding this colour's aqua and dark aqua resolutions, for the places
    // that take a declarative colour (foreground styles, fills).
    platform::declarative::Color color() const;

    // The toolkit's colours; each read builds a new colour.
    static DynamicColor label();
    static DynamicColor secondaryLabel();
    static DynamicColor controlAccent();
    // The label colour halfway toward white in the vibrant dark appearance, toward black in
    // every other one.
    static DynamicColor emphasizedLabel();
    // The accent (or the system red) 0.6 brighter in dark aqua, 0.1 brighter in every other.
    static DynamicColor brightenedAccent();
    static DynamicColor brightenedRed();
    // The accent 0.2 more saturated and 0.025 darker.
    static DynamicColor deepenedAccent();
    // The disabled control text colour at alpha 0.08.
    static DynamicColor faintFill();
    // Halfway from the label to the secondary label colour (the secondary one should the blend
    // fail), and from the secondary to the tertiary label colour.
    static DynamicColor midLabel();
    static DynamicColor midSecondaryLabel();

private:
    Provider provider_;
    ColorValue plain_ = Color::clear();
};

// A view that fills the space offered to it with a dynamic colour, resolved by its provider
// whenever the view is evaluated for the environment's appearance (and again on every change of
// the scheme or the contrast).
struct DynamicColorView : platform::declarative::View<DynamicColorView> {
    DynamicColor color;
    platform::declarative::Environment<platform::declarative::ColorSchemeKey> scheme;
    platform::declarative::Environment<platform::declarative::ColorSchemeContrastKey> contrast;
    explicit DynamicColorView(DynamicColor c) : color(std::move(c)) {}
    platform::declarative::AnyView body() const;
};

// The name of the distributed notification that announces a switch between light and dark,
// which the declarative appearance posts to this process's observers.
const std::string& interfaceThemeChangedNotification();

// The blend mode that suits the settings: normal with reduce transparency or increased contrast,
// else lighten in the dark scheme and darken in the light one.
platform::declarative::BlendMode vibrantBlendMode(bool reduceTransparency,
                                                  platform::declarative::ColorSchemeContrast contrast,
                                                  platform::declarative::ColorScheme scheme);

// Blends its content with what lies beneath it by vibrantBlendMode of the environment where it
// is installed.
struct Vibrant : platform::declarative::View<Vibrant> {
    platform::declarative::AnyView content;
    platform::declarative::Environment<platform::declarative::ReduceTransparencyKey> reduceTransparency;
    platform::declarative::Environment<platform::declarative::ColorSchemeContrastKey> contrast;
    platform::declarative::Environment<platform::declarative::ColorSchemeKey> scheme;
    explicit Vibrant(platform::declarative::AnyView c) : content(std::move(c)) {}
    platform::declarative::AnyView body() const;
};
platform::declarative::AnyView vibrant(platform::declarative::AnyView view);

} // namespace pelwarn
