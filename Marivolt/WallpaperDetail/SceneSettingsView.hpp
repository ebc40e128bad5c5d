#pragma once

#include "Marivolt/Model/SceneSettingsPreferences.hpp"
#include "MarivoltKit/Packages/PackageManifest.hpp"
#include "Platform/declarative/Declarative.hpp"
#include "Platform/foundation/Locale.hpp"
#include "Platform/graphics/Color.hpp"

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace marivolt {

// The small form in which the user adjusts the settings a scene package declares: a slider for
// each number, a switch for each flag, a menu for each choice and a colour well (with an optional
// "Accent Colour" check box) for each colour. Nothing is kept here: every row shows the store's
// value for `sceneID` and every change goes straight back through the store, which keeps only the
// values that differ from the package's defaults. So a value changed elsewhere (another window,
// the agent, a reset) shows at once, and "Reset to Defaults" only has to drop the wallpaper's
// entry.
struct SceneSettingsView : platform::declarative::View<SceneSettingsView> {
    static constexpr double rowSpacing = 10;
    static constexpr double sliderLineSpacing = 2;
    static constexpr double minimumGap = 12;
    static constexpr const char* tooltip = "Saved for this wallpaper on this Mac.";
    static constexpr const char* resetTooltip = "Use the settings this wallpaper comes with";

    std::string sceneID;
    MarivoltPackageManifest manifest;
    platform::declarative::ObservedObject<SceneSettingsPreferences> preferences;
    // The colour that stands for "accent"; none: the system's control accent colour.
    std::optional<platform::graphics::Color> accent;
    platform::declarative::Environment<platform::declarative::ColorSchemeKey> colorScheme;

    SceneSettingsView(std::string id, MarivoltPackageManifest packageManifest,
                      std::shared_ptr<SceneSettingsPreferences> store,
                      std::optional<platform::graphics::Color> accentColor = std::nullopt)
        : sceneID(std::move(id)), manifest(std::move(packageManifest)), preferences(std::move(store)),
          accent(accentColor) {}

    platform::declarative::AnyView body() const;

    // Stores `value` for one setting: the wallpaper's map as the defaults hold it now, with this
    // value put in, filtered down to the overrides worth keeping (an empty result removes the
    // wallpaper's entry).
    void store(const SettingValue& value, const ManifestSetting& setting) const;
    // Removes every stored value of the wallpaper.
    void resetToDefaults() const;
    // Whether anything stored for the wallpaper differs from the package's defaults.
    bool hasOverrides() const;
    // The colour "accent" stands for here, resolved for the sheet's appearance.
    platform::graphics::Color accentColor() const;

    struct SliderBounds {
        double lower = 0;
        double upper = 1;
    };
    // The slider's range: the declared bounds, 0 and 1 where absent, the upper never below the lower.
    static SliderBounds sliderBounds(const ManifestSetting& setting);
    // The value a slider position stands for: integers rounded (halves away from zero), numbers
    // snapped to hundredths of the range; never above the upper bound. An empty range leaves it.
    static double snappedSliderValue(double value, const ManifestSetting& setting, SliderBounds bounds);
    // The value as the row shows it: a whole number for integers, a percentage without fraction
    // digits for numbers declared from 0 to 1, else up to two fraction digits.
    static std::string
    valueText(const ManifestSetting& setting, double value,
              const platform::foundation::Locale& locale = platform::foundation::Locale::current());
    // "#rrggbb" of the colour's sRGB form, each component clamped and rounded (halves away from zero).
    static std::string hexString(const platform::graphics::Color& color);
    // The opaque sRGB colour of a "#rrggbb" text (the first character is not examined); black for
    // anything else.
    static platform::graphics::Color color(std::string_view hex);
};

} // namespace marivolt
