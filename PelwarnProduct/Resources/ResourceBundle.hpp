#pragma once

// The product library's own resource bundle, "PelwarnKit_PelwarnProduct.bundle", with its strings
// tables: every text of the library is its English text used as a key of the default table.

#include "PelwarnFoundation/Bundle/Bundle.hpp"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace pelwarn {

inline constexpr const char* productResourceBundleName = "PelwarnKit_PelwarnProduct.bundle";

// The bundle, found and opened once per process (concurrent first calls wait for the one lookup)
// in the main bundle's resource folder, the resource folder of the bundle holding the library's
// code and the main bundle's own folder, in that order. When none holds it the process stops with
// "unable to find bundle named PelwarnKit_PelwarnProduct": the installation is broken.
const Bundle& resourceBundle();

// The candidate folders, in order, for a main bundle and the bundle holding the library's code
// (linked statically: in a process that is the main bundle again). A bundle whose resource folder
// does not exist offers no candidate for it.
std::vector<std::filesystem::path> productResourceFolders(const Bundle& mainBundle, const Bundle& codeBundle);
// The bundle of that name in the first folder where one opens.
std::optional<Bundle> findProductResources(const std::vector<std::filesystem::path>& folders);

} // namespace pelwarn
