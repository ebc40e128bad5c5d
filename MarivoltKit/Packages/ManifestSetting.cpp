/*
 * Holds stored setting values to what a package declares. SettingValue carries one payload to and
 * from JSON, and ManifestSetting::normalizedValue decides whether a value is accepted and in which
 * form. resolvedSettingValues and settingOverrides both go through that decision, the first
 * filling gaps with defaults and the second dropping them. applyingAccentColor works on the
 * resulting values, because normalizedValue leaves the accent keyword in place.
 */
#include "MarivoltKit/Packages/ManifestSetting.hpp"

#include "Platform/foundation/Json.hpp"

#include <algorithm>
#include <cmath>

namespace marivolt {

using platform::foundation::Json;
using platform::foundation::JsonError;

std::optional<double> SettingValue::numberValue() const {
    // The variant index doubles as the kind: 0 is number, 1 boolean, 2 string. The order of Case
    // and of the Payload types must therefore stay the same.
    if (auto p = std::get_if<0>(&payload_))
        return *p;
    return std::nullopt;
}

std::optional<bool> SettingValue::booleanValue() const {
    if (auto p = std::get_if<1>(&payload_))
        return *p;
    return std::nullopt;
}

SettingValue SettingValue::fromJSON(const Json& json) {
    if (json.is_boolean())
        return boolean(json.get<bool>());
    // Integers are read as double as well, so 3 and 3.0 become equal values.
    if (json.is_number())
        return number(json.get<double>());
    if (json.is_string())
        return string(json.get<std::string>());
    throw JsonError("A setting value must be a number, a boolean or a text.");
}

Json SettingValue::toJSON() const {
    switch (kind()) {
    case Case::number: {
        const double value = std::get<0>(payload_);
        // JSON has no form for infinity or NaN, so they are refused here instead of being written
        // as something else.
        if (!std::isfinite(value))
            throw JsonError("A setting value must be a finite number.");
        return value;
    }
    case Case::boolean:
        return std::get<1>(payload_);
    case Case::string:
        return std::get<2>(payload_);
    }
    return Json();
}

// Shares the checks of toJSON, so a non-finite number throws here too.
Json SettingValue::anyValue() const {
    return toJSON();
}

namespace {

bool isHexDigit(unsigned char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// The minimum when it exceeds the value, then the maximum unless the result stays below it: with
// a minimum above the maximum the maximum wins.
double clamped(double value, double minimum, double maximum) {
    // With bounds 0 and 10, the value 15 gives low = 15 and then 10; the value -4 gives low = 0,
    // which is returned.
    const double low = minimum > value ? minimum : value;
    return low < maximum ? low : maximum;
}

// Halves go towards positive infinity: 2.5 gives 3, -2.5 gives -2.
double roundedHalfUp(double value) {
    // floor goes down for negative values too, so the remainder is never negative and one test
    // serves both signs: -2.6 has floor -3 and remainder 0.4, giving -3.
    const double whole = std::floor(value);
    return value - whole >= 0.5 ? whole + 1 : whole;
}

} // namespace

std::optional<std::string> normalizedColor(std::string_view text) {
    // The length is checked first, so text[0] exists and short forms such as "#abc" are refused.
    if (text.size() != 7 || text[0] != '#')
        return std::nullopt;
    std::string lowered(text);
    for (std::size_t i = 1; i < lowered.size(); ++i) {
        const auto c = static_cast<unsigned char>(lowered[i]);
        if (!isHexDigit(c))
            return std::nullopt;
        // Lower-casing gives each colour a single spelling, "#00AAFF" becoming "#00aaff", so that
        // comparing with a default is not upset by case.
        if (c >= 'A' && c <= 'F')
            lowered[i] = static_cast<char>(c - 'A' + 'a');
    }
    return lowered;
}

std::optional<SettingValue> ManifestSetting::normalizedValue(const SettingValue& candidate) const {
    switch (type) {
    case ValueType::integer:
    case ValueType::number: {
        const auto value = candidate.numberValue();
        // Without both bounds a numeric setting accepts nothing, and callers fall back to the
        // default.
        if (!value || !std::isfinite(*value) || !minimum || !maximum)
            return std::nullopt;
        double result = clamped(*value, *minimum, *maximum);
        if (type == ValueType::integer)
            result = roundedHalfUp(result);
        return SettingValue::number(result);
    }
    case ValueType::boolean:
        // No conversion takes place: the number 1 is not taken for true.
        if (candidate.kind() == SettingValue::Case::boolean)
            return candidate;
        return std::nullopt;
    case ValueType::choice: {
        const std::string* text = candidate.stringValue();
        if (!text || !options)
            return std::nullopt;
        // Options are compared exactly, including case.
        if (std::find(options->begin(), options->end(), *text) == options->end())
            return std::nullopt;
        return candidate;
    }
    case ValueType::color: {
        const std::string* text = candidate.stringValue();
        if (!text)
            return std::nullopt;
        // The keyword is returned as it is, not as a colour, so a stored choice keeps following
        // the accent colour until applyingAccentColor replaces it.
        if (*text == accentKeyword)
            return accent.value_or(false) ? std::optional<SettingValue>(candidate) : std::nullopt;
        if (auto color = normalizedColor(*text))
            return SettingValue::string(std::move(*color));
        return std::nullopt;
    }
    }
    return std::nullopt;
}

std::string_view ManifestSetting::toString(ValueType type) {
    switch (type) {
    case ValueType::integer:
        return "integer";
    case ValueType::number:
        return "number";
    case ValueType::boolean:
        return "boolean";
    case ValueType::choice:
        return "choice";
    case ValueType::color:
        return "color";
    }
    return "number";
}

std::optional<ManifestSetting::ValueType> ManifestSetting::valueTypeFromString(std::string_view text) {
    // Searches by way of toString, so the names are spelled in one place only. A new type must be
    // added to this list as well, or its name is not recognised.
    for (auto type :
         {ValueType::integer, ValueType::number, ValueType::boolean, ValueType::choice, ValueType::color}) {
        if (toString(type) == text)
            return type;
    }
    return std::nullopt;
}

SettingValues resolvedSettingValues(std::span<const ManifestSetting> settings, const SettingValues& stored) {
    SettingValues resolved;
    for (const auto& setting : settings) {
        std::optional<SettingValue> value;
        // A refused value leaves `value` empty, just like a missing one, and the default is used.
        // The default goes in as declared, without passing through normalizedValue.
        if (auto it = stored.find(setting.name); it != stored.end())
            value = setting.normalizedValue(it->second);
        // With a repeated name the first declaration wins.
        resolved.try_emplace(setting.name, value ? std::move(*value) : setting.defaultValue);
    }
    return resolved;
}

SettingValues settingOverrides(std::span<const ManifestSetting> settings, const SettingValues& stored) {
    SettingValues overrides;
    if (stored.empty())
        return overrides;
    for (const auto& setting : settings) {
        auto it = stored.find(setting.name);
        if (it == stored.end())
            continue;
        auto value = setting.normalizedValue(it->second);
        // Compares after normalising: with a maximum and default of 10, a stored 50 becomes 10 and
        // is dropped.
        if (!value || *value == setting.defaultValue)
            continue;
        overrides.try_emplace(setting.name, std::move(*value));
    }
    return overrides;
}

SettingValues applyingAccentColor(std::span<const ManifestSetting> settings, std::string_view accentColor,
                                  SettingValues values) {
    // Normalised once before the loop, so each replaced setting gets the same lower-case colour.
    const std::string accent = normalizedColor(accentColor).value_or(std::string(fallbackAccentColor));
    for (const auto& setting : settings) {
        // Other types are left alone, so a choice whose option happens to be "accent" keeps its
        // text.
        if (setting.type != ManifestSetting::ValueType::color)
            continue;
        auto it = values.find(setting.name);
        if (it == values.end())
            continue;
        if (const std::string* text = it->second.stringValue(); text && *text == accentKeyword)
            it->second = SettingValue::string(accent);
    }
    return values;
}

} // namespace marivolt
