/*
 * Checks how the values of declared settings are normalised, completed with defaults, reduced to
 * overrides and given an accent colour. Normalising one candidate against its declaration comes
 * first, because resolving and finding overrides both show its effects: a refused value gives way
 * to the default or is dropped, and an accepted one appears in its normal form. Accent replacement
 * then works on a map that is already resolved. The last test covers the step from JSON to a
 * value, where kinds must stay distinct. Small builders keep the tables short, and their fixed
 * names and defaults are what the maps refer to.
 */
#include "MarivoltKit/Packages/ManifestSetting.hpp"

#include "Platform/foundation/Json.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <ostream>

namespace marivolt {
// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// SettingValue; moved into the unnamed namespace below, it would not be picked up and failures
// would not show the JSON form.
inline void PrintTo(const SettingValue& value, std::ostream* out) {
    *out << platform::foundation::writeJson(value.toJSON());
}
} // namespace marivolt

namespace {

using marivolt::ManifestSetting;
using marivolt::SettingValue;
using marivolt::SettingValues;
using Type = ManifestSetting::ValueType;

SettingValue num(double v) {
    return SettingValue::number(v);
}
SettingValue text(const char* v) {
    return SettingValue::string(v);
}

// The bounds are optional because a missing one has a meaning of its own: a number setting with
// just one bound refuses every number.
ManifestSetting setting(std::string name, Type type, SettingValue def,
                        std::optional<double> min = std::nullopt, std::optional<double> max = std::nullopt) {
    ManifestSetting s;
    s.name = std::move(name);
    s.type = type;
    s.defaultValue = std::move(def);
    s.minimum = min;
    s.maximum = max;
    return s;
}

// The setting is named quality and defaults to low; the stored maps below must use that name. No
// options at all is a case of its own, in which even the default text is refused as a candidate.
ManifestSetting choice(std::optional<std::vector<std::string>> options) {
    auto s = setting("quality", Type::choice, text("low"));
    s.options = std::move(options);
    return s;
}

// The flag has three states, and only true lets the word accent through as a value; unset and
// false both refuse it. The default is black, which the override test relies on.
ManifestSetting color(std::optional<bool> accent) {
    auto s = setting("tint", Type::color, text("#000000"));
    s.accent = accent;
    return s;
}

struct NormalizeCase {
    const char* label;
    ManifestSetting setting;
    SettingValue candidate;
    // No value means the candidate was refused, which is different from being changed to fit.
    std::optional<SettingValue> expected;
};

TEST(ManifestSettingTest, NormalisesEachKindOfValue) {
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const auto integer = setting("count", Type::integer, num(5), 0, 10);
    const auto number = setting("speed", Type::number, num(0.5), 0, 1);
    // Numbers are clamped first and rounded afterwards, so 9 with a maximum of 2.5 becomes 2.5 and
    // then 3, above the bound. Halves go up, which takes -2.5 to -2. The minimum is applied before
    // the maximum: with 10 and 2, the value 5 is raised to 10 and then cut to 2. Infinity is
    // refused and not clamped to 10. The non-ASCII colour has 1 + 2 + 4 = 7 bytes, the right
    // length, so only a check of each digit can refuse it.
    const NormalizeCase cases[] = {
        {"integer rounds a half upwards", integer, num(7.5), num(8)},
        {"integer rounds below a half down", integer, num(7.49), num(7)},
        {"integer clamps above the maximum", integer, num(12), num(10)},
        {"integer clamps below the minimum", integer, num(-3), num(0)},
        {"negative half goes towards +inf", setting("n", Type::integer, num(0), -10, 10), num(-2.5), num(-2)},
        {"rounding follows clamping to a fractional bound", setting("n", Type::integer, num(0), 0, 2.5),
         num(9), num(3)},
        {"integer refuses a boolean", integer, SettingValue::boolean(true), std::nullopt},
        {"integer refuses a text", integer, text("3"), std::nullopt},
        {"integer refuses infinity", integer, num(inf), std::nullopt},
        {"integer refuses NaN", integer, num(nan), std::nullopt},
        {"number keeps its fraction", number, num(0.25), num(0.25)},
        {"number without a maximum refuses every number", setting("s", Type::number, num(1), 0), num(0.5),
         std::nullopt},
        {"number without a minimum refuses every number", setting("s", Type::number, num(1), std::nullopt, 3),
         num(0.5), std::nullopt},
        {"minimum above maximum: the maximum wins", setting("s", Type::number, num(1), 10, 2), num(5),
         num(2)},
        {"minimum above maximum, value below both", setting("s", Type::number, num(1), 10, 2), num(-1),
         num(2)},
        {"boolean takes a boolean", setting("b", Type::boolean, SettingValue::boolean(false)),
         SettingValue::boolean(true), SettingValue::boolean(true)},
        {"boolean refuses a number", setting("b", Type::boolean, SettingValue::boolean(false)), num(1),
         std::nullopt},
        {"choice takes one of its options", choice({{"low", "high"}}), text("high"), text("high")},
        {"choice compares case-sensitively", choice({{"low", "high"}}), text("High"), std::nullopt},
        {"choice without options refuses every text", choice(std::nullopt), text("low"), std::nullopt},
        {"colour is lower-cased", color(std::nullopt), text("#AbCdEF"), text("#abcdef")},
        {"colour short form is refused", color(std::nullopt), text("#fff"), std::nullopt},
        {"colour with alpha is refused", color(std::nullopt), text("#ffffffff"), std::nullopt},
        {"colour without # is refused", color(std::nullopt), text("0ffffff"), std::nullopt},
        {"colour with white space is refused", color(std::nullopt), text(" #fffff"), std::nullopt},
        {"colour with a non-hex digit is refused", color(std::nullopt), text("#12345g"), std::nullopt},
        {"colour of seven bytes but non-ASCII is refused", color(std::nullopt),
         text("#\xc3\xa9"
              "1234"),
         std::nullopt},
        {"accent allowed stays accent", color(true), text("accent"), text("accent")},
        {"accent refused without the flag", color(std::nullopt), text("accent"), std::nullopt},
        {"accent refused with the flag false", color(false), text("accent"), std::nullopt},
        {"colour refuses a number", color(true), num(1), std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.setting.normalizedValue(c.candidate), c.expected) << c.label;
    }
}

TEST(ManifestSettingTest, ResolvesOneValuePerDeclaredSetting) {
    const std::vector<ManifestSetting> settings = {
        setting("count", Type::integer, num(5), 0, 10),
        color(std::nullopt),
        setting("on", Type::boolean, SettingValue::boolean(true)),
    };
    // The declarations decide which names come out: unknown has none and is left out, while on is
    // declared but not stored and takes its default. A refused value never removes its setting
    // from the result.
    const SettingValues stored = {
        {"count", SettingValue::boolean(true)}, // wrong kind: the default
        {"tint", text("#FF0000")},
        {"unknown", num(3)},
    };
    const SettingValues expected = {
        {"count", num(5)},
        {"tint", text("#ff0000")},
        {"on", SettingValue::boolean(true)},
    };
    EXPECT_EQ(marivolt::resolvedSettingValues(settings, stored), expected);
    // An empty store still gives one value for each of the three settings, and without
    // declarations the stored values count for nothing.
    EXPECT_EQ(marivolt::resolvedSettingValues(settings, {}).size(), 3u);
    EXPECT_TRUE(marivolt::resolvedSettingValues({}, stored).empty());
}

TEST(ManifestSettingTest, OverridesKeepOnlyAcceptedValuesThatDifferFromTheDefault) {
    const std::vector<ManifestSetting> settings = {
        setting("count", Type::integer, num(5), 0, 10),
        color(std::nullopt),
        choice({{"low", "high"}}),
    };
    // The comparison with the default takes place after normalising: 4.6 rounds to 5, equals the
    // default and is dropped, while 40 is clamped to 10 and kept as 10. Storing the raw 40 would
    // leave a value that the setting does not accept.
    struct Case {
        const char* label;
        SettingValues stored;
        SettingValues expected;
    } cases[] = {
        {"a value that normalises to the default is no override", {{"count", num(4.6)}}, {}},
        {"a clamped value is kept normalised", {{"count", num(40)}}, {{"count", num(10)}}},
        {"black in capitals equals the default", {{"tint", text("#000000")}}, {}},
        {"a capital colour is kept lower-cased", {{"tint", text("#ABCDEF")}}, {{"tint", text("#abcdef")}}},
        {"a three-digit colour is dropped", {{"tint", text("#abc")}}, {}},
        {"an undeclared name is dropped", {{"other", num(1)}}, {}},
        {"a value of another kind than the default differs",
         {{"quality", text("high")}},
         {{"quality", text("high")}}},
        {"an empty map has no overrides", {}, {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(marivolt::settingOverrides(settings, c.stored), c.expected) << c.label;
    }
}

TEST(ManifestSettingTest, AppliesTheAccentColourToColourSettingsOnly) {
    // The word accent becomes the default here, so resolving an empty store leaves the placeholder
    // in the map for the next step to replace.
    auto accentDefault = color(true);
    accentDefault.defaultValue = text("accent");
    const std::vector<ManifestSetting> settings = {accentDefault,
                                                   setting("label", Type::choice, text("accent"))};
    // label has no options, so its own default would be refused as a candidate; it comes through
    // because a default is used as it stands.
    const SettingValues resolved = marivolt::resolvedSettingValues(settings, {});
    EXPECT_EQ(resolved.at("tint"), text("accent"));

    // The given colour is normalised on the way in, from #FF8800 to #ff8800. Replacement goes by
    // the type of the setting and not by the text alone, so label keeps the same word.
    auto applied = marivolt::applyingAccentColor(settings, "#FF8800", resolved);
    EXPECT_EQ(applied.at("tint"), text("#ff8800"));
    EXPECT_EQ(applied.at("label"), text("accent")) << "not a colour setting";

    // A text that is not a colour is replaced by the fixed #007aff. The call starts from resolved
    // again, because applied no longer holds the placeholder.
    applied = marivolt::applyingAccentColor(settings, "orange", resolved);
    EXPECT_EQ(applied.at("tint"), text("#007aff"));

    // Without declarations nothing is known to be a colour, so even a placeholder stays as it is.
    const SettingValues untouched = {{"tint", text("accent")}};
    EXPECT_EQ(marivolt::applyingAccentColor({}, "#ffffff", untouched), untouched);
}

TEST(ManifestSettingTest, ValuesReadFromTheirBarePayload) {
    using platform::foundation::parseJson;
    EXPECT_EQ(SettingValue::fromJSON(parseJson("true")), SettingValue::boolean(true));
    EXPECT_EQ(SettingValue::fromJSON(parseJson("3")), num(3));
    EXPECT_EQ(SettingValue::fromJSON(parseJson("2.5")), num(2.5));
    EXPECT_EQ(SettingValue::fromJSON(parseJson("\"#ffffff\"")), text("#ffffff"));
    // Only booleans, numbers and texts are values; null and arrays throw and do not turn into some
    // default.
    EXPECT_THROW(SettingValue::fromJSON(parseJson("null")), platform::foundation::JsonError);
    EXPECT_THROW(SettingValue::fromJSON(parseJson("[1]")), platform::foundation::JsonError);
    EXPECT_NE(num(1), SettingValue::boolean(true)) << "cases never compare equal";
    // JSON has no form for NaN, so the error comes when the value is converted, not when it is
    // built.
    EXPECT_THROW(num(std::nan("")).toJSON(), platform::foundation::JsonError);
}

} // namespace
