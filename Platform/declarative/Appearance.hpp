#pragma once

// The user's look in the declarative environment. The process follows one appearance source
// (Platform/system's, the desktop portal or the defaults keys): each change sets `colorScheme`,
// `colorSchemeContrast`, `accessibilityReduceMotion` and `accessibilityReduceTransparency` in the
// environment of every hosting view, so every dynamic colour of the mounted trees resolves anew,
// and tells this process's observers of the distributed centre
// ("AppleInterfaceThemeChangedNotification"). A subtree keeps a scheme of its own with
// `.environment<ColorSchemeKey>(ColorScheme::dark)`.

#include "Platform/declarative/Environment.hpp"
#include "Platform/system/Appearance.hpp"

#include <functional>
#include <memory>

namespace platform::declarative {

inline constexpr const char* interfaceThemeChangedNotification = "AppleInterfaceThemeChangedNotification";

/// Writes the settings into the four environment values.
void applyAppearance(EnvironmentValues& environment, const system::AppearanceSettings& settings);

class SystemAppearance {
public:
    /// Follows `source` (the process's shared source when none) from now on. Main thread only.
    static void start(std::shared_ptr<system::AppearanceSource> source = nullptr);
    /// Stops following (hosting views keep the environment they were given).
    static void stop();
    static bool isFollowing();
    /// The settings in force (the source's, with reduce transparency from the setting below).
    static system::AppearanceSettings current();

    /// Reduce transparency is this process's own setting (no desktop publishes one); off by
    /// default. Changing it counts as an appearance change.
    static void setReduceTransparency(bool on);
    static bool reduceTransparency();

    /// Hosting views (and anything else) hear each change on the main thread; the returned
    /// number removes the listener.
    static std::uint64_t addListener(std::function<void(const system::AppearanceSettings&)> listener);
    static void removeListener(std::uint64_t id);
};

} // namespace platform::declarative
