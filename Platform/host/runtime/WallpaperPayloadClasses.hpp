#pragma once

// The payload classes of the other system's private wallpaper extension framework: the objects
// that travel between its wallpaper service and a wallpaper extension. The framework stand-in
// (framework/WallpaperExtensionKit.cpp) registers them when it is opened; the simulated service
// registers them itself.

#include "Platform/host/runtime/ObjectRuntime.hpp"

#include <array>
#include <string_view>

namespace platform::host::objc {

/// The fifteen class names, in the order the extension looks them up.
inline constexpr std::array<std::string_view, 15> wallpaperPayloadClassNames = {
    "WallpaperIDXPC",
    "WallpaperCreationRequestXPC",
    "WallpaperUpdateRequestXPC",
    "WallpaperRemoteContextXPC",
    "WallpaperSnapshotXPC",
    "WallpaperContentTypeSetXPC",
    "WallpaperChoiceIDXPC",
    "WallpaperChoiceIDsXPC",
    "WallpaperExtensionChoiceRequestXPC",
    "WallpaperChoiceRequestAdditionResultXPC",
    "WallpaperDebugRequestXPC",
    "WallpaperDebugResponseXPC",
    "WallpaperMigrationVersionXPC",
    "WallpaperSettingsViewModelsXPC",
    "AuditTokenXPC",
};

/// The basic classes every side allows beside the ones it names.
inline constexpr std::array<std::string_view, 7> basicClassNames = {
    "NSString", "NSNumber", "NSData", "NSArray", "NSDictionary", "NSURL", "NSError"};

/// The settings view models' class and the one key its objects read from a keyed archive.
inline constexpr std::string_view settingsViewModelsClassName = "WallpaperSettingsViewModelsXPC";
inline constexpr std::string_view settingsViewModelsArchiveKey = "WallpaperSettingsViewModels";

/// Registers the fifteen classes in `registry`. Each boxes its content in one instance variable
/// "box", but for "WallpaperSnapshotXPC", whose first instance variable "surface" holds the
/// snapshot's surface. "WallpaperSettingsViewModelsXPC" is made by keyed unarchiving (secure
/// coding): it keeps the property-list tree under "WallpaperSettingsViewModels" (a dictionary)
/// in its "box".
void registerWallpaperPayloadClasses(ClassRegistry& registry = ClassRegistry::shared());

} // namespace platform::host::objc
