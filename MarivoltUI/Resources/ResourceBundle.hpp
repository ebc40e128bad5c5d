#pragma once

// The interface library's own resource bundle, "MarivoltKit_MarivoltUI.bundle", with its strings
// tables: every localised text of the library (capability titles, accessibility labels and
// hints) is an English key looked up in its default table for the current language.

#include "PelwarnFoundation/Bundle/Bundle.hpp"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace marivolt {

inline constexpr const char* uiModuleResourceBundleName = "MarivoltKit_MarivoltUI.bundle";

// The bundle, found and opened once per process (safe against concurrent first calls) in the
// main bundle's resource folder, the resource folder of the bundle holding the library's code and
// the main bundle's own folder, in that order. When none holds it the process stops with
// "unable to find bundle named MarivoltKit_MarivoltUI": the installation is broken.
const pelwarn::Bundle& uiModuleResources();

// The candidate folders, in order, for a main bundle and the bundle holding the library's code
// (the library is linked statically, so in a process that is the main bundle too). A bundle
// without a resource folder adds no candidate for it.
std::vector<std::filesystem::path> uiModuleResourceFolders(const pelwarn::Bundle& mainBundle,
                                                           const pelwarn::Bundle& codeBundle);
// The bundle of that name in the first folder where one opens.
std::optional<pelwarn::Bundle> findUIModuleResources(const std::vector<std::filesystem::path>& folders);

// A text of the library's default strings table, for the current language or the one given.
std::string uiLocalizedString(const std::string& key);
std::string uiLocalizedString(const std::string& key, const std::string& language);

} // namespace marivolt
