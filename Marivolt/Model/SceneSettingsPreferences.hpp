#pragma once

// The values the user chose for the declared settings of scene wallpapers, per wallpaper, in the
// application-group suite under "sceneSettings". The main application writes; the agent reads the
// same key and hands the effective values to the running scene. Everything runs on the main
// thread.
//
// Stored form: a dictionary of wallpaper identifier to a dictionary of setting name to the JSON
// text of the value (a bare number, true or false, or a quoted string). A wallpaper's entry is
// never stored empty.
//
// The map is read entry by entry: a wallpaper whose entry is not a dictionary, or a value that
// does not read as a setting value, is left out of `values` and the rest is kept. A write changes
// only the entry of the wallpaper it is about; every other entry is written back exactly as it
// was stored, unreadable ones included, so nothing this process could not read is lost.

#include "Marivolt/Model/PreferenceKey.hpp"
#include "MarivoltKit/Packages/ManifestSetting.hpp"
#include "Platform/foundation/UserDefaults.hpp"
#include "Platform/reactive/Reactive.hpp"

#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>

namespace marivolt {

// Wallpaper identifier to that wallpaper's stored values.
using SceneSettingsMap = std::map<std::string, SettingValues>;

// One setting value kept as its JSON text; a text that does not read as a setting value does
// not read.
template <> struct PreferenceCoding<SettingValue> {
    static std::optional<platform::foundation::PropertyList> encode(const SettingValue& value);
    static std::optional<SettingValue> decode(const platform::foundation::PropertyList& stored);
};

// The stored map, read entry by entry (see above); only a stored value that is not a dictionary
// at all reads as the default. Writing is all or nothing: a value without a stored form (a
// non-finite number) leaves the map without one.
struct SceneSettingsCoding {
    static std::optional<platform::foundation::PropertyList> encode(const SceneSettingsMap& map);
    static std::optional<SceneSettingsMap> decode(const platform::foundation::PropertyList& stored);
};

// Observable: every change of `values` first sends objectWillChange, so views that observe the
// store redraw from it.
class SceneSettingsPreferences : public platform::reactive::ObservableObject,
                                 public std::enable_shared_from_this<SceneSettingsPreferences> {
public:
    static constexpr const char* keyName = "sceneSettings";

    // The process-wide instance over the application-group suite.
    static SceneSettingsPreferences& shared();

    // Registers the empty map as the key's default, loads the map and observes the key; changes
    // are delivered on the main executor.
    static std::shared_ptr<SceneSettingsPreferences> make(platform::foundation::UserDefaults suite);

    // The stored values of every wallpaper, as last read or written.
    platform::reactive::Published<SceneSettingsMap> values;

    // Every declared setting with the value the scene is to use: the stored one when the setting
    // accepts it (normalised), else the default. Reads the published map.
    SettingValues valuesFor(const std::string& wallpaperId, std::span<const ManifestSetting> settings) const;
    // Whether some stored value is accepted by its setting and differs from its default.
    bool hasOverrides(const std::string& wallpaperId, std::span<const ManifestSetting> settings) const;
    // Stores one chosen value; the wallpaper keeps only the overrides worth keeping afterwards.
    void setValue(const SettingValue& value, const std::string& name, const std::string& wallpaperId,
                  std::span<const ManifestSetting> settings);
    // Replaces all stored values of a wallpaper as given; an empty map removes its entry.
    void setValues(const SettingValues& newValues, const std::string& wallpaperId);
    void resetValues(const std::string& wallpaperId) { setValues({}, wallpaperId); }
    // Reads the key again and republishes the map when it changed.
    void reload();

    explicit SceneSettingsPreferences(platform::foundation::UserDefaults suite);

private:
    PreferenceKey<SceneSettingsMap, SceneSettingsCoding> key_;
    platform::reactive::AnyCancellable observer_;
};

} // namespace marivolt
