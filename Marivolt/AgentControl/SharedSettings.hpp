#pragma once

// The settings keys of the application-group suite that the main application, the agent and the
// extension share: one declaration, compiled into each process, so all agree on every name, type,
// default and stored form. Each key is made the first time a process touches it, registering its
// default in the suite's registration domain (this process only), so plain reads of the suite see
// the default too. A stored value that does not read as the key's type reads as the default.

#include "Marivolt/AgentControl/ActiveWallpaperPath.hpp"
#include "Marivolt/Model/PreferenceKey.hpp"
#include "PelwarnFoundation/Bundle/Bundle.hpp"
#include "Platform/foundation/UserDefaults.hpp"

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace marivolt {

// Bundle information kept as its JSON text ({"id", "version", "build"}), through
// JsonTextPreferenceCoding in SharedSettings.cpp.
template <> struct PreferenceCoding<pelwarn::Bundle::Info> {
    static std::optional<platform::foundation::PropertyList> encode(const pelwarn::Bundle::Info& value);
    static std::optional<pelwarn::Bundle::Info> decode(const platform::foundation::PropertyList& stored);
};

class SharedSettings {
public:
    using UserDefaults = platform::foundation::UserDefaults;
    using PlaybackSpeeds = std::map<std::string, double>;

    // The application group's suite: the one accessor every caller goes through.
    static UserDefaults& suite() { return UserDefaults::appGroup(); }
    // The keys over the application group's suite.
    static SharedSettings& shared();

    // The keys over another suite (tests).
    explicit SharedSettings(UserDefaults suite);

#define MARIVOLT_SHARED_SETTING(Type, name) MARIVOLT_PREFERENCE_KEY_MEMBER(Type, name)

    // Playback speed by wallpaper identifier; entries at speed 1 are not stored.
    MARIVOLT_SHARED_SETTING(PlaybackSpeeds, playbackSpeeds)
    MARIVOLT_SHARED_SETTING(bool, pauseDesktopOnBattery)
    MARIVOLT_SHARED_SETTING(bool, pauseDesktopInLowPowerMode)
    MARIVOLT_SHARED_SETTING(bool, scenesReactToClicks)
    MARIVOLT_SHARED_SETTING(bool, scenesReactToSound)
    // Removed by the agent at each launch.
    MARIVOLT_SHARED_SETTING(std::optional<std::string>, error)
    // The agent's own bundle identifier, version and build, written at each launch.
    MARIVOLT_SHARED_SETTING(std::optional<pelwarn::Bundle::Info>, clientInfo)
    MARIVOLT_SHARED_SETTING(bool, enableAerialCreation)
    MARIVOLT_SHARED_SETTING(bool, shareUsageData)
    MARIVOLT_SHARED_SETTING(bool, forceLegacyAerials)
    MARIVOLT_SHARED_SETTING(bool, daemonConnected)
    MARIVOLT_SHARED_SETTING(ActiveWallpaperPath, activeWallpaperPath)
    // "automatic" or "classic".
    MARIVOLT_SHARED_SETTING(std::string, wallpaperPathPreference)
    MARIVOLT_SHARED_SETTING(std::vector<std::string>, wallpaperDisplaysChangedInSystemSettings)
    MARIVOLT_SHARED_SETTING(std::optional<std::string>, wallpaperClassicPathReason)
    MARIVOLT_SHARED_SETTING(bool, wallpaperRendererAwaitingApproval)
    // Seconds since 1970 when the agent last stopped its desktop players because the extension
    // path took over; 0 when it never did.
    MARIVOLT_SHARED_SETTING(double, wallpaperHelperStoodDownAt)

#undef MARIVOLT_SHARED_SETTING

private:
    static std::map<std::string, double> playbackSpeedsDefault() {
        return {};
    }
    static bool pauseDesktopOnBatteryDefault() {
        return false;
    }
    static bool pauseDesktopInLowPowerModeDefault() {
        return false;
    }
    static bool scenesReactToClicksDefault() {
        return true;
    }
    static bool scenesReactToSoundDefault() {
        return true;
    }
    static std::optional<std::string> errorDefault() {
        return std::nullopt;
    }
    static std::optional<pelwarn::Bundle::Info> clientInfoDefault() {
        return std::nullopt;
    }
    static bool enableAerialCreationDefault() {
        return true;
    }
    static bool shareUsageDataDefault() {
        return true;
    }
    static bool forceLegacyAerialsDefault() {
        return false;
    }
    static bool daemonConnectedDefault() {
        return false;
    }
    static ActiveWallpaperPath activeWallpaperPathDefault() {
        return ActiveWallpaperPath::classic;
    }
    static std::string wallpaperPathPreferenceDefault() {
        return "automatic";
    }
    static std::vector<std::string> wallpaperDisplaysChangedInSystemSettingsDefault() {
        return {};
    }
    static std::optional<std::string> wallpaperClassicPathReasonDefault() {
        return std::nullopt;
    }
    static bool wallpaperRendererAwaitingApprovalDefault() {
        return false;
    }
    static double wallpaperHelperStoodDownAtDefault() {
        return 0;
    }

    UserDefaults suite_;
};

} // namespace marivolt
