#pragma once

// The wallpaper-path controller's records in the application's standard defaults, and the raw
// keys of the application-group suite it reads beside the shared settings (the ones the agent and
// the extension write). Each key is a PreferenceKey made on first use, which registers its
// default in the suite's registration domain then.

#include "Marivolt/AgentControl/ExtensionHealthRecords.hpp"
#include "Marivolt/Model/PreferenceKey.hpp"
#include "Platform/foundation/Date.hpp"
#include "Platform/foundation/UserDefaults.hpp"

#include <cstdint>
#include <map>
#include <optional>
#include <string>

namespace marivolt {

// A date kept as a property-list date.
template <> struct PreferenceCoding<platform::foundation::Date> {
    static std::optional<platform::foundation::PropertyList> encode(platform::foundation::Date value) {
        return platform::foundation::PropertyList(value);
    }
    static std::optional<platform::foundation::Date>
    decode(const platform::foundation::PropertyList& stored) {
        return stored.date();
    }
};

// The controller's own records, in the application's standard defaults.
class WallpaperPathPreferences {
public:
    using UserDefaults = platform::foundation::UserDefaults;
    using Date = platform::foundation::Date;
    using Fallback = std::map<std::string, std::string>;

    explicit WallpaperPathPreferences(UserDefaults suite) : suite_(std::move(suite)) {}

#define MARIVOLT_WALLPAPER_PATH_PREFERENCE(Type, name) MARIVOLT_PREFERENCE_KEY_MEMBER(Type, name)

    // "notSelected", "selected" or "yielded"; any other text counts as "notSelected".
    MARIVOLT_WALLPAPER_PATH_PREFERENCE(std::string, wallpaperExtensionSelectionState)
    MARIVOLT_WALLPAPER_PATH_PREFERENCE(std::optional<Date>, wallpaperExtensionSelectedAt)
    // {"reason", "app", "os"}: the remembered classic reason and the build and system it holds for.
    MARIVOLT_WALLPAPER_PATH_PREFERENCE(std::optional<Fallback>, wallpaperExtensionFallback)
    MARIVOLT_WALLPAPER_PATH_PREFERENCE(std::optional<std::string>, wallpaperExtensionAgentRestartBuild)
    MARIVOLT_WALLPAPER_PATH_PREFERENCE(std::optional<std::string>, wallpaperExtensionFreshnessCheck)
    MARIVOLT_WALLPAPER_PATH_PREFERENCE(std::optional<std::string>, wallpaperExtensionRepairBuild)

#undef MARIVOLT_WALLPAPER_PATH_PREFERENCE

    const UserDefaults& suite() const {
        return suite_;
    }

private:
    static std::string wallpaperExtensionSelectionStateDefault() {
        return "notSelected";
    }
    static std::optional<Date> wallpaperExtensionSelectedAtDefault() {
        return std::nullopt;
    }
    static std::optional<Fallback> wallpaperExtensionFallbackDefault() {
        return std::nullopt;
    }
    static std::optional<std::string> wallpaperExtensionAgentRestartBuildDefault() {
        return std::nullopt;
    }
    static std::optional<std::string> wallpaperExtensionFreshnessCheckDefault() {
        return std::nullopt;
    }
    static std::optional<std::string> wallpaperExtensionRepairBuildDefault() {
        return std::nullopt;
    }

    UserDefaults suite_;
};

// The group-suite keys the agent and the extension write, typed for the controller's reads and
// observers. The spellings are ExtensionHealthKeys'.
class WallpaperPathGroupKeys {
public:
    using UserDefaults = platform::foundation::UserDefaults;

    explicit WallpaperPathGroupKeys(UserDefaults suite);

    PreferenceKey<std::optional<std::string>> crashedLogin;
    // Registered with its default 0.
    PreferenceKey<std::int64_t> acquireFailures;
    // Seconds since 1970; absent or 0 means never.
    PreferenceKey<double> lastAcquire;
    PreferenceKey<double> agentRestartedAt;
    PreferenceKey<std::int64_t> rendererPID;
    PreferenceKey<double> rendererLaunchedAt;
};

} // namespace marivolt
