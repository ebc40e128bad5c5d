/*
 * Keeps the chosen setting values of each wallpaper in step between a published map and the suite.
 * Reads for display use the published map, which holds just what could be decoded; writes start
 * from the raw stored dictionary. A write ends in setValues(), which publishes first and stores
 * afterwards, while a change noticed in the suite comes back through reload() on the main
 * executor.
 */
#include "Marivolt/Model/SceneSettingsPreferences.hpp"

#include "PelwarnFoundation/Logging/AppLogger.hpp"
#include "Platform/core/MainExecutor.hpp"
#include "Platform/foundation/Json.hpp"

namespace marivolt {

// An exception from building or writing the JSON becomes nullopt, which callers treat as a value
// without a stored form.
std::optional<platform::foundation::PropertyList>
PreferenceCoding<SettingValue>::encode(const SettingValue& value) {
    try {
        return platform::foundation::PropertyList(platform::foundation::writeJson(value.toJSON()));
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// Only text is read: a stored string "5" gives the number, a stored integer 5 gives nullopt.
std::optional<SettingValue>
PreferenceCoding<SettingValue>::decode(const platform::foundation::PropertyList& stored) {
    const auto* text = stored.string();
    if (!text)
        return std::nullopt;
    try {
        return SettingValue::fromJSON(platform::foundation::parseJson(*text));
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// The generic map coding is strict at both levels, so one value that cannot be encoded refuses the
// whole map.
std::optional<platform::foundation::PropertyList> SceneSettingsCoding::encode(const SceneSettingsMap& map) {
    return PreferenceCoding<SceneSettingsMap>::encode(map);
}

std::optional<SceneSettingsMap>
SceneSettingsCoding::decode(const platform::foundation::PropertyList& stored) {
    const auto* wallpapers = stored.dictionary();
    if (!wallpapers)
        return std::nullopt;
    SceneSettingsMap map;
    for (const auto& [wallpaperId, entry] : *wallpapers) {
        const auto* values = entry.dictionary();
        if (!values)
            continue;
        SettingValues decoded;
        for (const auto& [name, text] : *values)
            if (auto value = PreferenceCoding<SettingValue>::decode(text))
                decoded.emplace(name, std::move(*value));
        // With {"a": {"x": "2", "y": "oops"}, "b": 7}, "a" keeps only x, because oops is not JSON,
        // and "b" is skipped. A wallpaper with no readable value gets no entry.
        if (!decoded.empty())
            map.emplace(wallpaperId, std::move(decoded));
    }
    return map;
}

SceneSettingsPreferences& SceneSettingsPreferences::shared() {
    // Never destroyed: the instance serves until the process ends, static teardown included.
    static auto* instance =
        new std::shared_ptr<SceneSettingsPreferences>(make(platform::foundation::UserDefaults::appGroup()));
    return **instance;
}

// `values` is declared before key_ and so constructed first; it starts empty and is filled in the
// body, once the key can be read.
SceneSettingsPreferences::SceneSettingsPreferences(platform::foundation::UserDefaults suite)
    : values(*this, SceneSettingsMap{}), key_(keyName, SceneSettingsMap{}, std::move(suite)) {
    values.set(key_.get());
}

std::shared_ptr<SceneSettingsPreferences>
SceneSettingsPreferences::make(platform::foundation::UserDefaults suite) {
    auto preferences = std::make_shared<SceneSettingsPreferences>(std::move(suite));
    // The object owns the subscription, so a strong pointer in the sink would form a cycle and
    // keep both alive. The delivered map is ignored: reload() reads the key afresh, so a delayed
    // delivery cannot put an older map over a newer one.
    std::weak_ptr<SceneSettingsPreferences> weak = preferences;
    preferences->observer_ = preferences->key_.publisher(false)
                                 .receiveOn(platform::core::MainExecutor::shared())
                                 .sink([weak](const SceneSettingsMap&) {
                                     if (auto self = weak.lock())
                                         self->reload();
                                 });
    return preferences;
}

namespace {
SettingValues entryOf(const SceneSettingsMap& map, const std::string& wallpaperId) {
    auto it = map.find(wallpaperId);
    return it == map.end() ? SettingValues{} : it->second;
}
} // namespace

// Setting `values` notifies observers even for an equal map, hence the comparison; it also quiets
// the notice of this object's own write.
void SceneSettingsPreferences::reload() {
    auto stored = key_.get();
    if (stored != values.get())
        values.set(stored);
}

SettingValues SceneSettingsPreferences::valuesFor(const std::string& wallpaperId,
                                                  std::span<const ManifestSetting> settings) const {
    return resolvedSettingValues(settings, entryOf(values.get(), wallpaperId));
}

bool SceneSettingsPreferences::hasOverrides(const std::string& wallpaperId,
                                            std::span<const ManifestSetting> settings) const {
    return !settingOverrides(settings, entryOf(values.get(), wallpaperId)).empty();
}

void SceneSettingsPreferences::setValue(const SettingValue& value, const std::string& name,
                                        const std::string& wallpaperId,
                                        std::span<const ManifestSetting> settings) {
    // Starts from the stored map, not the published one, to keep a change whose notice has not
    // arrived yet. Choosing a setting's default drops it from the overrides; if none remain,
    // setValues() gets an empty map and removes the entry.
    SettingValues entry = entryOf(key_.get(), wallpaperId);
    entry.insert_or_assign(name, value);
    setValues(settingOverrides(settings, entry), wallpaperId);
}

void SceneSettingsPreferences::setValues(const SettingValues& newValues, const std::string& wallpaperId) {
    using platform::foundation::PropertyList;
    auto suite = key_.suite();
    // One read feeds both `raw` and `map`, so they describe the same stored state.
    const auto stored = suite.object(keyName);
    // The other wallpapers' entries go back as they were stored, whether or not they read.
    PropertyList::Dictionary raw;
    if (stored && stored->dictionary())
        raw = *stored->dictionary();
    SceneSettingsMap map = key_.decodeOrDefault(stored);
    std::optional<PropertyList> entry;
    if (newValues.empty()) {
        map.erase(wallpaperId);
        raw.erase(wallpaperId);
    } else {
        map.insert_or_assign(wallpaperId, newValues);
        entry = PreferenceCoding<SettingValues>::encode(newValues);
        if (entry)
            raw.insert_or_assign(wallpaperId, *entry);
    }
    // Published before the write, so views follow the choice even when nothing is stored below.
    if (map != values.get())
        values.set(map);
    // A missing `entry` is a failure only when there were values to encode; after a removal it is
    // expected.
    if (!newValues.empty() && !entry) {
        pelwarn::AppLogger::warning(std::string("Could not write \"") + keyName + "\": a value of \"" +
                                    wallpaperId + "\" has no stored form.");
        return;
    }
    PropertyList next(std::move(raw));
    // Resetting a wallpaper that has no entry ends here: the dictionary is unchanged, so nothing
    // is written.
    if (suite.object(keyName) == next)
        return;
    try {
        // A failed write is logged and not passed on, so callers of the setters do not learn of
        // it.
        suite.set(std::move(next), keyName);
    } catch (const std::exception& error) {
        pelwarn::AppLogger::warning(std::string("Could not write \"") + keyName + "\": " + error.what());
    }
}

} // namespace marivolt
