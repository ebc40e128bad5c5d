#pragma once

// The adjustable settings a wallpaper package declares, the values a user may give them, and the
// rules that hold a stored value to the current declarations before a scene sees it.
//
// The package manifest keeps its declared settings as a list of ManifestSetting; the operations
// here take that list, so they serve the manifest and anyone holding its settings alike.

#include "Platform/foundation/JsonFwd.hpp"

#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace marivolt {

// The value of one scene setting: a number, a boolean or a text. Integer settings carry whole
// numbers as numbers. Two values are equal when they are the same case with equal payloads.
class SettingValue {
public:
    enum class Case { number, boolean, string };

    static SettingValue number(double value) { return SettingValue(Payload(std::in_place_index<0>, value)); }
    static SettingValue boolean(bool value) { return SettingValue(Payload(std::in_place_index<1>, value)); }
    static SettingValue string(std::string value) {
        return SettingValue(Payload(std::in_place_index<2>, std::move(value)));
    }

    Case kind() const { return static_cast<Case>(payload_.index()); }
    // The payload of that case, or nullopt / nullptr for another case.
    std::optional<double> numberValue() const;
    std::optional<bool> booleanValue() const;
    const std::string* stringValue() const { return std::get_if<2>(&payload_); }

    // The payload as an untyped value: a JSON number, boolean or text.
    platform::foundation::Json anyValue() const;

    bool operator==(const SettingValue&) const = default;

    // The bare payload. Reading tries a boolean, then a number, then a text; anything else throws
    // platform::foundation::JsonError. Writing a non-finite number throws JsonError too.
    static SettingValue fromJSON(const platform::foundation::Json& json);
    platform::foundation::Json toJSON() const;

private:
    using Payload = std::variant<double, bool, std::string>;
    explicit SettingValue(Payload payload) : payload_(std::move(payload)) {}
    Payload payload_;
};

// Setting name to value, for one wallpaper.
using SettingValues = std::map<std::string, SettingValue>;

// One declared scene setting.
struct ManifestSetting {
    enum class ValueType { integer, number, boolean, choice, color };

    std::string name; // the key its value is stored under
    ValueType type = ValueType::number;
    SettingValue defaultValue = SettingValue::number(0);
    std::optional<double> minimum;
    std::optional<double> maximum;
    std::optional<std::vector<std::string>> options;
    std::optional<bool> accent; // absent counts as false
    std::string title;          // the label shown to the user

    bool operator==(const ManifestSetting&) const = default;

    // The value this setting accepts in place of `candidate`, or nullopt when it accepts none:
    // integer and number settings take a finite number when both bounds are declared, clamped
    // (integers then rounded half up); booleans a boolean; choices one of the options; colours
    // "accent" when the setting allows it, or a "#rrggbb" text, lower-cased.
    std::optional<SettingValue> normalizedValue(const SettingValue& candidate) const;

    static std::string_view toString(ValueType type);
    static std::optional<ValueType> valueTypeFromString(std::string_view text);
};

// The colour value that stands for the user's accent colour.
inline constexpr std::string_view accentKeyword = "accent";
// Used in place of an accent colour that is not in colour form.
inline constexpr std::string_view fallbackAccentColor = "#007aff";

// "#" and six hexadecimal digits (exactly seven bytes), lower-cased; nullopt for any other text.
std::optional<std::string> normalizedColor(std::string_view text);

// One entry per declared setting, in declared order: the stored value when the setting accepts
// it (normalised), else the declared default. Stored names nobody declares are left out.
SettingValues resolvedSettingValues(std::span<const ManifestSetting> settings, const SettingValues& stored);

// The stored values worth keeping: declared, accepted, and different from the default once
// normalised.
SettingValues settingOverrides(std::span<const ManifestSetting> settings, const SettingValues& stored);

// `values` with every "accent" text of a colour setting replaced by the accent colour (the colour
// form of `accentColor`, or the fallback accent when it has none).
SettingValues applyingAccentColor(std::span<const ManifestSetting> settings, std::string_view accentColor,
                                  SettingValues values);

} // namespace marivolt
