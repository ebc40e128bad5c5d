#include "Marivolt/Model/SceneSettingsPreferences.hpp"

#include "PelwarnFoundation/Logging/AppLogger.hpp"
#include "Platform/core/MainExecutor.hpp"
#include "Platform/foundation/Json.hpp"

namespace marivolt {

std::optional<platform::foundation::PropertyList>
PreferenceCoding<SettingValue>::encode(const SettingValue& value) {
    try {
        return platform::foundation::PropertyList(platform::foundation::writeJson(value.toJSON()));
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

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

SceneSettingsPreferences& SceneSettingsPreferences::shared() {
    // Never destroyed: the instance serves until the process ends, static teardown included.
    static auto* instance =
        new std::shared_ptr<SceneSettingsPreferences>(make(platform::foundation::UserDefaults::appGroup()));
    return **instance;
}

SceneSettingsPreferences::SceneSettingsPreferences(platform::foundation::UserDefaults suite)
    : key_(keyName, SceneSettingsMap{}, std::move(suite)) {
    values.set(key_.get());
}

std::shared_ptr<SceneSettingsPreferences>
SceneSettingsPreferences::make(platform::foundation::UserDefaults suite) {
    auto preferences = std::make_shared<SceneSettingsPreferences>(std::move(suite));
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
    SettingValues entry = entryOf(key_.get(), wallpaperId);
    entry.insert_or_assign(name, value);
    setValues(settingOverrides(settings, entry), wallpaperId);
}

void SceneSettingsPreferences::setValues(const SettingValues& newValues, const std::string& wallpaperId) {
    SceneSettingsMap map = key_.get();
    if (newValues.empty())
        map.erase(wallpaperId);
    else
        map.insert_or_assign(wallpaperId, newValues);
    if (map != values.get())
        values.set(map);
    if (map != key_.get()) {
        try {
            key_.set(map);
        } catch (const std::exception& error) {
            pelwarn::AppLogger::warning(std::string("Could not write \"") + keyName + "\": " + error.what());
        }
    }
}

} // namespace marivolt
