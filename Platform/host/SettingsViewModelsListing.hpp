#pragma once

// How the settings application lists an extension's wallpapers: the settings view models an
// extension supplies ("WallpaperSettingsViewModelsXPC", whose "box" holds the property-list tree
// it was unarchived from) read with the system's own rules, one line per item of each pane:
//
//   <extension> pane=<desktop|screenSaver> group=<id> sort=<sortID> order=<sortOrder> name=<name>
//   thumbnail=<path>
//
// A URL in the view models is {"relative": "<absolute URL text>"}; a file URL's thumbnail is
// listed by its path, any other by its text, a button thumbnail as "button:<case>". Panes
// without items list nothing; an object of no view models lists "<extension> no view models".

#include "Platform/host/runtime/ObjectRuntime.hpp"

#include <string>
#include <vector>

namespace platform::host {

struct SettingsWallpaper {
    std::string pane;
    std::string group;
    std::string sortID;
    std::int64_t sortOrder = 0;
    std::string name;
    std::string thumbnail;
    bool operator==(const SettingsWallpaper&) const = default;
};

/// The items of both panes, desktop first; none for a value that holds no view models.
std::vector<SettingsWallpaper> settingsWallpapers(const objc::Value& viewModels);
/// The lines the settings application prints for one extension's answer.
std::vector<std::string> settingsListing(const std::string& extension, const objc::Value& viewModels);

} // namespace platform::host
