#pragma once

#include "Marivolt/Model/PreferenceKey.hpp"

#include <optional>
#include <string_view>

namespace marivolt {

// Which path shows the wallpapers: the agent's own desktop windows (classic), or the system
// wallpaper extension with pixels from the agent's renderer. Stored as its raw value text.
enum class ActiveWallpaperPath { classic, extension };

std::string_view toString(ActiveWallpaperPath path);
// "classic" or "extension", exactly; nullopt for any other text.
std::optional<ActiveWallpaperPath> activeWallpaperPathFromRawValue(std::string_view rawValue);

template <>
struct PreferenceCoding<ActiveWallpaperPath>
    : RawValuePreferenceCoding<ActiveWallpaperPath, toString, activeWallpaperPathFromRawValue> {};

} // namespace marivolt
