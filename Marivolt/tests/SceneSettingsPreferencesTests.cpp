/*
 * Checks how changed scene settings are normalised, published and stored, per wallpaper, under the
 * suite's "sceneSettings" key. Values given through setValue are measured against the declared
 * settings, while setValues takes a whole map without any declarations. The results are read from
 * two sides: the published map in values, and the raw property list in the suite, often through a
 * second instance made on the same suite. Reading ignores what does not fit or does not parse, and
 * stored entries of other wallpapers survive a save untouched.
 */
#include "Marivolt/Model/SceneSettingsPreferences.hpp"
#include "StoreFixtures.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace marivolt::testing {
namespace {

using Type = ManifestSetting::ValueType;

// Fills in the name, type and default alone; limits, options and the accent flag stay unset unless
// the caller adds them.
ManifestSetting declared(std::string name, Type type, SettingValue def) {
    ManifestSetting s;
    s.name = std::move(name);
    s.type = type;
    s.defaultValue = std::move(def);
    return s;
}

// The cases below lean on these details: count runs from 0 to 5 with the default 1, tint and glow
// are both colours but only glow accepts "accent", and sparkle is false by default, so storing
// true always makes an override.
std::vector<ManifestSetting> manifestSettings() {
    auto count = declared("count", Type::integer, SettingValue::number(1));
    count.minimum = 0;
    count.maximum = 5;
    auto tint = declared("tint", Type::color, SettingValue::string("#000000"));
    auto glow = declared("glow", Type::color, SettingValue::string("#ffffff"));
    glow.accent = true;
    auto mode = declared("mode", Type::choice, SettingValue::string("calm"));
    mode.options = std::vector<std::string>{"calm", "storm"};
    return {count, tint, glow, mode, declared("sparkle", Type::boolean, SettingValue::boolean(false))};
}

class SceneSettingsPreferencesTest : public SuiteTest {
protected:
    // Built on the suite of the base fixture, which is constructed first. A further instance made
    // on that suite reads what this one has stored.
    std::shared_ptr<SceneSettingsPreferences> preferences = SceneSettingsPreferences::make(suite);
    const std::vector<ManifestSetting> settings = manifestSettings();
};

// Without overrides, valuesFor resolves to the declared defaults. The key still answers with an
// empty dictionary because a default is registered for it, and registering counts as no write.
TEST_F(SceneSettingsPreferencesTest, FreshSuiteGivesEveryDefault) {
    EXPECT_TRUE(preferences->values.get().empty());
    EXPECT_EQ(preferences->valuesFor("w1", settings), resolvedSettingValues(settings, {}));
    EXPECT_FALSE(preferences->hasOverrides("w1", settings));
    EXPECT_EQ(suite.object("sceneSettings"), PropertyList(PropertyList::Dictionary{}))
        << "the default is registered";
    EXPECT_TRUE(written.empty());
}

TEST_F(SceneSettingsPreferencesTest, SetValueStoresOnlyNormalisedOverrides) {
    const auto three = SettingValue::number(3);
    // The prior value separates two outcomes that look alike at the end: with it, an absent entry
    // proves that an earlier value was removed, and without it, that the new value was refused.
    struct Case {
        const char* label;
        std::string name;
        std::optional<SettingValue> prior; // stored first
        SettingValue value;
        std::optional<SettingValue> stored; // nullopt: the setting has no entry afterwards
    } cases[] = {
        {"integer clamps to the maximum", "count", {}, SettingValue::number(7.6), SettingValue::number(5)},
        {"integer rounds a half upwards", "count", {}, SettingValue::number(2.5), SettingValue::number(3)},
        {"the default removes the entry", "count", three, SettingValue::number(1), std::nullopt},
        {"a text for a number setting removes the earlier value", "count", three, SettingValue::string("3"),
         std::nullopt},
        {"an upper-case colour is stored lower-cased",
         "tint",
         {},
         SettingValue::string("#A1B2C3"),
         SettingValue::string("#a1b2c3")},
        {"a colour of another length is not stored",
         "tint",
         {},
         SettingValue::string("#A1B2C"),
         std::nullopt},
        {"accent is refused without the flag", "tint", {}, SettingValue::string("accent"), std::nullopt},
        {"accent is kept with the flag",
         "glow",
         {},
         SettingValue::string("accent"),
         SettingValue::string("accent")},
        {"an option is kept", "mode", {}, SettingValue::string("storm"), SettingValue::string("storm")},
        {"an unknown option is not stored", "mode", {}, SettingValue::string("Storm"), std::nullopt},
        {"an undeclared name is not stored", "speed", {}, SettingValue::number(2), std::nullopt},
    };
    for (const auto& c : cases) {
        // All cases share "w1", so it is cleared first to keep one case's value out of the next.
        preferences->resetValues("w1");
        preferences->setValue(SettingValue::boolean(true), "sparkle", "w1", settings); // keeps the entry
        if (c.prior)
            preferences->setValue(*c.prior, c.name, "w1", settings);
        preferences->setValue(c.value, c.name, "w1", settings);
        // This lookup throws if "w1" is missing. The sparkle override prevents that in the cases
        // where the tested setting ends without an entry.
        const auto entry = preferences->values.get().at("w1");
        auto it = entry.find(c.name);
        EXPECT_EQ(it == entry.end() ? std::nullopt : std::optional(it->second), c.stored) << c.label;
        // The new instance has nothing but the suite to read from, so equality shows that
        // publishing and storing agree after each change.
        EXPECT_EQ(SceneSettingsPreferences::make(suite)->values.get(), preferences->values.get())
            << c.label << ": what is published is what is stored";
    }
}

TEST_F(SceneSettingsPreferencesTest, TheLastOverrideBackAtItsDefaultRemovesTheWallpaper) {
    preferences->setValue(SettingValue::number(3), "count", "w1", settings);
    preferences->setValue(SettingValue::boolean(true), "sparkle", "w2", settings);
    EXPECT_TRUE(preferences->hasOverrides("w1", settings));
    // Setting count back to its default of 1 removes the override, and as it was the last one,
    // "w1" itself goes too. No empty dictionary stays behind, either in the published map or in
    // the suite, and "w2" keeps its entry.
    preferences->setValue(SettingValue::number(1), "count", "w1", settings);
    EXPECT_FALSE(preferences->values.get().count("w1"));
    const auto stored = suite.dictionary("sceneSettings");
    ASSERT_TRUE(stored);
    EXPECT_FALSE(stored->count("w1"));
    EXPECT_EQ(stored->at("w2"), PropertyList(PropertyList::Dictionary{{"sparkle", PropertyList("true")}}))
        << "values are kept as their JSON text";

    preferences->resetValues("w2");
    EXPECT_TRUE(preferences->values.get().empty());
}

TEST_F(SceneSettingsPreferencesTest, StoredFormIsNestedDictionariesOfJsonText) {
    // Values are stored as JSON text, not as native property list types: the number 3 becomes
    // "3.0", and a string carries its JSON quotes inside the stored text.
    preferences->setValues({{"count", SettingValue::number(3)}, {"mode", SettingValue::string("storm")}},
                           "w1");
    const PropertyList expected(PropertyList::Dictionary{
        {"w1", PropertyList(PropertyList::Dictionary{{"count", PropertyList("3.0")},
                                                     {"mode", PropertyList("\"storm\"")}})}});
    EXPECT_EQ(suite.object("sceneSettings"), expected);

    // From here on, writes are counted afresh. Repeating the same map, or giving an empty one to a
    // wallpaper without an entry, changes nothing and so must not write.
    written.clear();
    preferences->setValues({{"count", SettingValue::number(3)}, {"mode", SettingValue::string("storm")}},
                           "w1");
    preferences->setValues({}, "nobody");
    EXPECT_TRUE(written.empty()) << "unchanged maps are not written";
}

TEST_F(SceneSettingsPreferencesTest, AValueWithoutAStoredFormLosesNothing) {
    preferences->setValues({{"count", SettingValue::number(3)}}, "w1");
    // JSON has no form for NaN, so this map cannot be encoded. The earlier stored map with "w1"
    // has to remain as it was, with neither a partial "w2" nor an emptied key.
    preferences->setValues({{"count", SettingValue::number(std::nan(""))}}, "w2");
    const auto stored = suite.dictionary("sceneSettings");
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->size(), 1u) << "the map is not written, and not removed either";
    EXPECT_TRUE(stored->count("w1"));
}

TEST_F(SceneSettingsPreferencesTest, StoredValuesThatNoLongerFitAreIgnored) {
    // setValues gets no declarations, so it stores a text for the integer count and the undeclared
    // name "gone" as they are. The reading side has to filter them: count falls back to 1 and no
    // override is reported.
    preferences->setValues({{"count", SettingValue::string("three")}, {"gone", SettingValue::number(1)}},
                           "w1");
    EXPECT_FALSE(preferences->hasOverrides("w1", settings));
    EXPECT_EQ(preferences->valuesFor("w1", settings).at("count"), SettingValue::number(1));
    // setValue does have the declarations, and it rebuilds the wallpaper's entry from what still
    // fits them.
    preferences->setValue(SettingValue::boolean(true), "sparkle", "w1", settings);
    EXPECT_EQ(preferences->values.get().at("w1"), (SettingValues{{"sparkle", SettingValue::boolean(true)}}))
        << "the next change drops what no longer fits";
}

TEST_F(SceneSettingsPreferencesTest, AnEntryThatDoesNotReadLosesNeitherItselfNorTheOthers) {
    // As another build, or a damaged file, may leave the key: one wallpaper with a readable and an
    // unreadable value, one whose entry is no dictionary, one that reads whole.
    const PropertyList w2(
        PropertyList::Dictionary{{"mode", PropertyList("\"storm\"")}, {"count", PropertyList("{not json")}});
    const PropertyList w3("not a dictionary");
    const PropertyList w1(PropertyList::Dictionary{{"count", PropertyList("3.0")}});
    // Writes to the suite directly, past the preferences object, which could not produce such
    // entries itself. The reload then makes it read them.
    suite.set(PropertyList(PropertyList::Dictionary{{"w1", w1}, {"w2", w2}, {"w3", w3}}), "sceneSettings");
    preferences->reload();

    // What can be read is kept value by value: "w2" keeps its mode and loses just the broken
    // count, while "w3" has nothing readable and does not appear.
    const SceneSettingsMap readable{{"w1", {{"count", SettingValue::number(3)}}},
                                    {"w2", {{"mode", SettingValue::string("storm")}}}};
    EXPECT_EQ(preferences->values.get(), readable);
    EXPECT_EQ(SceneSettingsPreferences::make(suite)->values.get(), readable)
        << "a fresh instance reads the same";
    EXPECT_EQ(preferences->valuesFor("w1", settings).at("count"), SettingValue::number(3));

    // A save for another wallpaper writes its entry and every other entry as it was stored.
    preferences->setValue(SettingValue::boolean(true), "sparkle", "w4", settings);
    // Compares the raw stored form, since the published map leaves out the unreadable parts and
    // could not show their loss.
    auto after = suite.dictionary("sceneSettings");
    ASSERT_TRUE(after);
    EXPECT_EQ(after->at("w1"), w1);
    EXPECT_EQ(after->at("w2"), w2) << "the unreadable value stays stored";
    EXPECT_EQ(after->at("w3"), w3);
    EXPECT_EQ(after->at("w4"), PropertyList(PropertyList::Dictionary{{"sparkle", PropertyList("true")}}));
    preferences->resetValues("w4");
    EXPECT_EQ(suite.dictionary("sceneSettings")->at("w1"), w1);

    // A change to the wallpaper itself keeps its readable overrides and drops what does not fit.
    preferences->setValue(SettingValue::boolean(true), "sparkle", "w2", settings);
    // Now "w2" itself was changed, so its entry is written anew from its readable values and the
    // unreadable count is gone. For a change to "w4" the same count was kept.
    EXPECT_EQ(suite.dictionary("sceneSettings")->at("w2"),
              PropertyList(PropertyList::Dictionary{{"mode", PropertyList("\"storm\"")},
                                                    {"sparkle", PropertyList("true")}}));
}

TEST_F(SceneSettingsPreferencesTest, AnotherInstanceHearsTheWriteAndRepublishesOnce) {
    auto reader = SceneSettingsPreferences::make(suite);
    int published = 0;
    auto counting = reader->values.publisher().sink([&](const SceneSettingsMap&) { ++published; });
    // Discards a value delivered on subscribing, so the count covers the write alone.
    published = 0;
    preferences->setValue(SettingValue::number(4), "count", "w1", settings);
    // The reader is not told directly by the writer; the change reaches it through work that
    // drainMain lets run, so checking before this line would be too early.
    drainMain();
    EXPECT_EQ(reader->valuesFor("w1", settings).at("count"), SettingValue::number(4));
    EXPECT_EQ(published, 1);
    // The reader already holds the stored values, so reading them again must not publish a second
    // time.
    reader->reload();
    EXPECT_EQ(published, 1);
}

} // namespace
} // namespace marivolt::testing
