#pragma once

// The settings view models the extension offers the system's wallpaper settings: one group
// "marivolt-group" with one item, the live wallpaper the agent renders, in both the desktop and
// the screen-saver pane, sorted with the system's aerials and pictured by the settings thumbnail.
// They reach the system as an object of its own class "WallpaperSettingsViewModelsXPC": the view
// models are wrapped in the carrier, archived, and read back with the system's class put in
// place of the carrier's class name.

#include "MarivoltWallpaperExtension/SettingsViewModelShims.hpp"
#include "Platform/foundation/URL.hpp"
#include "Platform/host/runtime/ObjectRuntime.hpp"

#include <string>
#include <string_view>

namespace marivolt::extension {

inline constexpr const char* marivoltChoiceIdentifier = "marivolt";
inline constexpr const char* marivoltGroupIdentifier = "marivolt-group";
inline constexpr const char* aerialsSortIdentifier = "com.apple.wallpaper.aerials";
inline constexpr std::int64_t marivoltGroupSortOrder = -50;
inline constexpr const char* systemSettingsViewModelsClassName = "WallpaperSettingsViewModelsXPC";

// "Marivolt (Debug)" when the identifier contains "-debug.", else "Marivolt".
std::string displayNameFor(std::string_view bundleIdentifier);
// The extension's display name, computed once per process from its bundle identifier.
const std::string& extensionDisplayName();

// Both panes with no groups.
SettingsViewModels emptySettingsViewModels();
// The view models for a bundle identifier, display name and thumbnail.
SettingsViewModels marivoltSettingsViewModels(const std::string& bundleIdentifier,
                                              const std::string& displayName,
                                              const platform::foundation::URL& thumbnail);

// Builds the view models with a new settings thumbnail and remaps them; with no thumbnail logs
// "  [Settings] Failed to generate thumbnail" and remaps the empty ones. Null when the remap
// fails. Blocking (it writes the thumbnail): run it off the main thread.
platform::host::objc::ObjectRef makeSettingsViewModels();
// The system object for `models`, or null; each failure logs one "  [Remap] " line. Any thread.
platform::host::objc::ObjectRef remapSettingsViewModels(const SettingsViewModels& models);

} // namespace marivolt::extension
