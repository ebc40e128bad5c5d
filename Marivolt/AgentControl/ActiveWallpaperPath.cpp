/*
 * Converts the wallpaper path choice to and from its stored text; both functions must keep the
 * same spellings, or a stored value stops reading back.
 */
#include "Marivolt/AgentControl/ActiveWallpaperPath.hpp"

namespace marivolt {

std::string_view toString(ActiveWallpaperPath path) {
    return path == ActiveWallpaperPath::extension ? "extension" : "classic";
}

std::optional<ActiveWallpaperPath> activeWallpaperPathFromRawValue(std::string_view rawValue) {
    if (rawValue == "classic")
        return ActiveWallpaperPath::classic;
    if (rawValue == "extension")
        return ActiveWallpaperPath::extension;
    return std::nullopt;
}

} // namespace marivolt
