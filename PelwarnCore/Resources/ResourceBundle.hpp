#pragma once

// The toolkit's own resource bundle, "PelwarnKit_PelwarnCore.bundle", with its strings tables.

#include "PelwarnFoundation/Bundle/Bundle.hpp"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace pelwarn {

inline constexpr const char* toolkitResourceBundleName = "PelwarnKit_PelwarnCore.bundle";

// The bundle, found and opened once per process (safe against concurrent first calls) in the
// main bundle's resource folder, the resource folder of the bundle holding the toolkit's code and
// the main bundle's own folder, in that order. When none holds it the process stops with
// "unable to find bundle named PelwarnKit_PelwarnCore": the application was packaged wrongly.
const Bundle& toolkitResources();

// The folders searched, in order, for a main bundle and the bundle holding the toolkit's code
// (the toolkit is linked statically, so that is the main bundle too).
std::vector<std::filesystem::path> toolkitResourceFolders(const Bundle& mainBundle, const Bundle& codeBundle);
// The first folder that holds a bundle of that name that opens.
std::optional<Bundle> findToolkitResources(const std::vector<std::filesystem::path>& folders);

// A text of the toolkit's default strings table for the current language.
std::string toolkitLocalizedString(const std::string& key);
std::string toolkitLocalizedString(const std::string& key, const std::string& language);

} // namespace pelwarn
