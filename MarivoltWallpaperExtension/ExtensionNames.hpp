#pragma once

// The extension's names, its logger and the writer of its health markers.
//
// The renderer service and the application group are named from the extension's own bundle
// identifier, so a build flavour's extension ("com.pelwarn.Marivolt<flavour>.WallpaperExtension")
// talks to the agent and suite of the same flavour.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace marivolt::extension {

// The identifier used when the bundle carries none.
inline constexpr std::string_view releaseBundleIdentifier = "com.pelwarn.Marivolt.WallpaperExtension";
// The log subsystem, the same in every flavour, and the category.
inline constexpr std::string_view logSubsystem = "com.pelwarn.Marivolt.WallpaperExtension";
inline constexpr std::string_view logCategory = "extension";
// The defaults key of the health markers and how many the list keeps.
inline constexpr std::string_view healthMarkersKey = "extensionHealthMarkers";
inline constexpr std::size_t healthMarkerLimit = 50;

// "H8MW3TRV5N.group.com.pelwarn.Marivolt" + flavour + ".renderer", the flavour being what is left
// of the bundle identifier once every "com.pelwarn.Marivolt", then every ".WallpaperExtension",
// is removed.
std::string rendererServiceName(std::optional<std::string_view> bundleIdentifier);
// The same for the main bundle's identifier (any thread).
std::string rendererServiceName();

// The service name with every ".renderer" removed: the shared suite, the group container and the
// prefix of the stills-changed notification.
std::string applicationGroupIdentifier(std::optional<std::string_view> bundleIdentifier);
std::string applicationGroupIdentifier();

// The extension's bundle identifier (the main bundle's, else the release one). Tests may set
// another; nullopt restores the bundle's.
std::string extensionBundleIdentifier();
void setExtensionBundleIdentifierForTesting(std::optional<std::string> identifier);

// The sandbox has no counterpart here: the group container is Paths::groupContainer of the
// group, the extension's own caches folder Paths::caches() plus its bundle identifier.
std::optional<std::filesystem::path> groupContainer();
std::filesystem::path extensionCachesFolder();

// One message to the system log under the extension's subsystem and category, default level.
void extensionLog(std::string_view message);

// Appends one health marker to the group suite's list (at most the newest 50 kept) and logs
// "health: <kind> <reason>[ <value truncated>]". A suite that cannot be opened drops it silently.
// Any thread.
void recordHealthMarker(const std::string& kind, const std::string& reason,
                        std::optional<double> value = std::nullopt);

} // namespace marivolt::extension
