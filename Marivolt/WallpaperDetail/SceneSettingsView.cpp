/*
 * Draws the settings sheet of a scene: a header with a reset button, then a row for each manifest
 * setting with a control chosen by its type. body takes the effective values from the shared
 * preferences and builds bindings that return the value captured at that moment; edits go through
 * store back to the preferences under the scene's id. The static helpers convert between stored
 * values and what is shown: slider bounds and steps, number text, and hex strings for colours.
 */
#include "Marivolt/WallpaperDetail/SceneSettingsView.hpp"

#include "PelwarnFoundation/Formatters/SharedFormatters.hpp"
#include "Platform/declarative/ColorWell.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace marivolt {

namespace dv = platform::declarative;
namespace graphics = platform::graphics;
using dv::AnyView;
using Type = ManifestSetting::ValueType;

namespace {

// A text button in the accent colour with no bezel; tertiary and inert while disabled.
struct LinkButtonStyle {
    bool isEnabled = true;
    AnyView makeBody(const dv::ButtonStyleConfiguration& configuration) const {
        AnyView label = configuration.label.foregroundColor(isEnabled ? dv::Color::accentColor()
                                                                      : dv::Color::tertiaryLabel());
        return configuration.isPressed ? label.opacity(0.6) : label;
    }
};

AnyView titleText(const ManifestSetting& setting) {
    return dv::Text(setting.title).font(dv::Font::callout());
}

AnyView nothing() {
    return AnyView(dv::EmptyView{});
}

// Halves away from zero, as std::round does.
double roundedToHundredths(double value) {
    return std::round(value * 100) / 100;
}

} // namespace

void SceneSettingsView::store(const SettingValue& value, const ManifestSetting& setting) const {
    preferences->setValue(value, setting.name, sceneID, manifest.settings);
}

// Replaces the scene's stored values with an empty set in one call instead of writing each default
// back, so no setting has to be visited.
void SceneSettingsView::resetToDefaults() const {
    preferences->setValues({}, sceneID);
}

bool SceneSettingsView::hasOverrides() const {
    return preferences->hasOverrides(sceneID, manifest.settings);
}

// An accent given to the view wins; otherwise the application accent is resolved against the
// current colour scheme, which yields the concrete colour that hexString needs.
graphics::Color SceneSettingsView::accentColor() const {
    if (accent) {
        return *accent;
    }
    return dv::Color::accentColor().resolve(*colorScheme);
}

// A missing bound falls back to 0 or 1, and the upper bound is raised to the lower when it would
// fall beneath it. A minimum of 5 with no maximum gives 5 to 5, an empty range that
// snappedSliderValue handles separately.
SceneSettingsView::SliderBounds SceneSettingsView::sliderBounds(const ManifestSetting& setting) {
    const double lower = setting.minimum.value_or(0);
    const double upper = std::max(setting.maximum.value_or(1), lower);
    return {lower, upper};
}

// Integers snap to whole numbers, other numbers to hundredths of the slider's range. With bounds 0
// to 2, a value of 0.333 is 16.65 hundredths of the way along, so t becomes 17 and the result is
// 0.34.
double SceneSettingsView::snappedSliderValue(double value, const ManifestSetting& setting,
                                             SliderBounds bounds) {
    const double range = bounds.upper - bounds.lower;
    // An empty range would mean dividing by zero below. The negated comparison also catches a NaN
    // range, which `range <= 0` would let through.
    if (!(range > 0)) {
        return value;
    }
    double snapped = value;
    if (setting.type == Type::integer) {
        snapped = std::round(value);
    } else {
        const double t = std::round((value - bounds.lower) / range * 100);
        snapped = (bounds.upper * t + bounds.lower * (100 - t)) / 100;
    }
    // Rounding an integer can step past a fractional upper bound: 2.5 rounds to 3, and an upper
    // bound of 2.5 brings it back to 2.5.
    return std::min(snapped, bounds.upper);
}

// Picks whole numbers for integers, percent for numbers declared from 0 to 1, and up to two
// decimals for the rest. The percent form needs both bounds written in the manifest: an absent
// bound compares unequal here, even though sliderBounds would fill in the same 0 and 1. For
// example, 0.125 becomes 12.5, then 13, and is formatted from 0.13.
std::string SceneSettingsView::valueText(const ManifestSetting& setting, double value,
                                         const platform::foundation::Locale& locale) {
    using Formatter = pelwarn::NumberFormatter;
    Formatter::Settings settings;
    double shown = value;
    if (setting.type == Type::integer) {
        settings.style = Formatter::Style::decimal;
        settings.maximumFractionDigits = 0;
        shown = std::round(value);
    } else if (setting.minimum == 0.0 && setting.maximum == 1.0) {
        settings.style = Formatter::Style::percent;
        settings.maximumFractionDigits = 0;
        // Rounded here so that halves go away from zero, whatever the formatter's own rounding.
        shown = std::round(value * 100) / 100;
    } else {
        settings.style = Formatter::Style::decimal;
        settings.maximumFractionDigits = 2;
        shown = roundedToHundredths(value);
    }
    const Formatter formatter(settings, locale);
    if (auto text = formatter.string(shown)) {
        return *text;
    }
    // Reached only when the formatter gives no text; std::to_string writes six decimals, so 0.25
    // would read 0.250000.
    return std::to_string(shown);
}

// Writes the form that color reads back: a hash and six lower-case digits, with alpha left out.
// Converting to sRGB first keeps the digits independent of the colour space the picker delivered.
// A component of 0.5 becomes 127.5, rounds to 128 and is written as 80.
std::string SceneSettingsView::hexString(const graphics::Color& color) {
    const auto srgb = color.converted(graphics::ColorSpace::sRGB);
    auto component = [](double c) {
        // std::clamp passes NaN through, and casting NaN to unsigned is undefined, so non-finite
        // components become 0 first. This sends positive infinity to 0 as well, not to 1.
        if (!std::isfinite(c)) {
            c = 0;
        }
        return static_cast<unsigned>(std::round(std::clamp(c, 0.0, 1.0) * 255));
    };
    // Room for seven characters and the terminating null; the clamp in component keeps each value
    // within two hex digits, so nothing is cut off.
    char text[8];
    std::snprintf(text, sizeof text, "#%02x%02x%02x", component(srgb.red), component(srgb.green),
                  component(srgb.blue));
    return text;
}

// Turns stored text into a colour, falling back to black when the length is not seven or one of
// the last six characters is not a hex digit. Both letter cases are accepted.
graphics::Color SceneSettingsView::color(std::string_view hex) {
    if (hex.size() != 7) {
        return graphics::Color::black();
    }
    unsigned value = 0;
    for (char c : hex.substr(1)) {
        unsigned digit = 0;
        if (c >= '0' && c <= '9') {
            digit = unsigned(c - '0');
        } else if (c >= 'a' && c <= 'f') {
            digit = unsigned(c - 'a' + 10);
        } else if (c >= 'A' && c <= 'F') {
            digit = unsigned(c - 'A' + 10);
        } else {
            return graphics::Color::black();
        }
        // Each digit shifts the earlier ones up by four bits, leaving red in the top byte of 24.
        // For #ff8000 the bytes are 255, 128 and 0, which gives 1, about 0.502 and 0.
        value = value * 16 + digit;
    }
    return graphics::Color::sRGB(((value >> 16) & 255) / 255.0, ((value >> 8) & 255) / 255.0,
                                 (value & 255) / 255.0);
}

AnyView SceneSettingsView::body() const {
    const auto effective = preferences->valuesFor(sceneID, manifest.settings);
    const bool canReset = hasOverrides();
    // The actions and bindings below run after body has returned, so they hold this copy instead
    // of `this`.
    const SceneSettingsView sheet = *this;

    // The disabled state is put together by hand from canReset: the action does nothing, the style
    // only dims the label, and hit testing is switched off further down.
    AnyView reset = dv::Button(dv::LocalizedStringKey("Reset to Defaults"), [sheet, canReset] {
        if (canReset) {
            sheet.resetToDefaults();
        }
    });
    reset =
        dv::buttonStyle(reset.font(dv::Font::callout()), LinkButtonStyle{canReset}).fixedSize(true, false);
    reset = dv::help(reset, dv::LocalizedStringKey(resetTooltip));
    if (!canReset) {
        reset = reset.allowsHitTesting(false);
    }
    std::vector<AnyView> rows;
    rows.push_back(dv::HStack(dv::VerticalAlignment::center, std::nullopt,
                              {dv::Text(dv::LocalizedStringKey("Customize"))
                                   .font(dv::Font::callout().withWeight(dv::FontWeight::semibold)),
                               dv::Spacer(), reset}));

    for (const auto& setting : manifest.settings) {
        auto found = effective.find(setting.name);
        const SettingValue value = found != effective.end() ? found->second : setting.defaultValue;
        // Stays empty when the value does not have the kind its setting type calls for, since the
        // cases below break out before building a control.
        AnyView row = nothing();
        switch (setting.type) {
        case Type::integer:
        case Type::number: {
            const auto number = value.numberValue();
            if (!number) {
                break;
            }
            const auto bounds = sliderBounds(setting);
            const std::string text = valueText(setting, *number);
            // The getter returns the number captured for this build, while the setter snaps the
            // dragged value before storing it. Integer settings are stored through
            // SettingValue::number too, already rounded.
            auto binding = dv::Binding<double>::make(
                [v = *number] { return v; },
                [sheet, setting, bounds](const double& v) {
                    sheet.store(SettingValue::number(snappedSliderValue(v, setting, bounds)), setting);
                });
            AnyView slider = dv::Slider(binding, bounds.lower, bounds.upper);
            slider =
                dv::accessibilityValue(dv::accessibilityLabel(slider, dv::LocalizedStringKey(setting.title)),
                                       dv::LocalizedStringKey(text));
            row = dv::VStack(dv::HorizontalAlignment::leading, sliderLineSpacing,
                             {dv::HStack(dv::VerticalAlignment::center, std::nullopt,
                                         {titleText(setting), dv::Spacer(),
                                          dv::Text(text)
                                              .font(dv::Font::callout().monospacedDigit())
                                              .foregroundColor(dv::Color::secondaryLabel())}),
                              slider});
            break;
        }
        case Type::boolean: {
            const auto flag = value.booleanValue();
            if (!flag) {
                break;
            }
            auto binding = dv::Binding<bool>::make(
                [v = *flag] { return v; },
                [sheet, setting](const bool& on) { sheet.store(SettingValue::boolean(on), setting); });
            // The toggle's own label is empty because the title stands at the other end of the
            // row; the accessibility label gives the name back to assistive tools.
            AnyView toggle =
                dv::toggleStyle(dv::Toggle(AnyView(dv::EmptyView{}), binding), dv::ToggleStyle::switchStyle);
            toggle = dv::accessibilityLabel(toggle, dv::LocalizedStringKey(setting.title));
            row = dv::HStack(dv::VerticalAlignment::center, std::nullopt,
                             {titleText(setting), dv::Spacer(), toggle});
            break;
        }
        case Type::choice: {
            const auto* text = value.stringValue();
            if (!text) {
                break;
            }
            std::vector<dv::Picker<std::string>::Option> options;
            // A choice without declared options gets an empty menu. Each option string serves as
            // both the stored value and the localisation key of its label.
            for (const auto& option : setting.options.value_or(std::vector<std::string>{})) {
                options.push_back({option, dv::LocalizedStringKey(option)});
            }
            auto binding =
                dv::Binding<std::string>::make([v = *text] { return v; },
                                               [sheet, setting](const std::string& chosen) {
                                                   sheet.store(SettingValue::string(chosen), setting);
                                               });
            AnyView menu = dv::Picker<std::string>(binding, std::move(options), dv::PickerStyle::menu);
            menu = dv::accessibilityLabel(menu.fixedSize(true, true), dv::LocalizedStringKey(setting.title));
            row = dv::HStack(dv::VerticalAlignment::center, std::nullopt,
                             {titleText(setting), dv::Spacer(minimumGap), menu});
            break;
        }
        case Type::color: {
            const auto* text = value.stringValue();
            if (!text) {
                break;
            }
            // A colour setting holds either the accent keyword or a hex string, so the keyword has
            // to be tested before the text is parsed; color would turn a non-hex word into black.
            const bool accentMode = *text == accentKeyword;
            const graphics::Color accentShown = accentColor();
            std::vector<AnyView> parts{titleText(setting), dv::Spacer(minimumGap)};
            if (setting.accent.value_or(false)) {
                // Ticking the box stores the keyword, so the colour follows the accent from then
                // on. Unticking stores the accent's present hex value, which keeps the shown
                // colour as it was but fixes it.
                auto binding = dv::Binding<bool>::make(
                    [accentMode] { return accentMode; },
                    [sheet, setting, accentShown](const bool& on) {
                        sheet.store(
                            SettingValue::string(on ? std::string(accentKeyword) : hexString(accentShown)),
                            setting);
                    });
                AnyView checkbox =
                    dv::toggleStyle(dv::Toggle(dv::Text(dv::LocalizedStringKey("Accent Colour"))
                                                   .font(dv::Font::callout())
                                                   .fixedSize(true, false),
                                               binding),
                                    dv::ToggleStyle::checkbox);
                parts.push_back(dv::accessibilityLabel(checkbox, dv::LocalizedStringKey("Accent Colour")));
            }
            const graphics::Color shown = accentMode ? accentShown : color(*text);
            // A picked colour is stored as hex and so replaces the keyword, which takes the
            // setting out of accent mode.
            auto binding = dv::Binding<graphics::Color>::make(
                [shown] { return shown; },
                [sheet, setting](const graphics::Color& picked) {
                    sheet.store(SettingValue::string(hexString(picked)), setting);
                });
            parts.push_back(dv::ColorWell(binding, setting.title, accentMode));
            row = dv::HStack(dv::VerticalAlignment::center, std::nullopt, std::move(parts));
            break;
        }
        }
        // Rows are identified by setting name instead of position, and empty rows are added too.
        // The names within a manifest need to be distinct for these identities to be.
        rows.push_back(row.id(dv::IdentityValue(setting.name)));
    }
    return dv::help(AnyView(dv::VStack(dv::HorizontalAlignment::leading, rowSpacing, std::move(rows))),
                    dv::LocalizedStringKey(tooltip));
}

} // namespace marivolt
