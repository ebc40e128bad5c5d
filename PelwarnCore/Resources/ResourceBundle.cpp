/*
 * Looks for the toolkit's bundle in a list of candidate folders and serves localized strings from
 * it. The folder list and the search are separate functions taking their inputs as arguments;
 * `toolkitResources` joins them with the process's real bundles and keeps the result, and both
 * string lookups go through it.
 */
#include "PelwarnCore/Resources/ResourceBundle.hpp"

#include "PelwarnFoundation/Logging/AppLogger.hpp"

#include <cstdlib>
#include <iostream>

namespace pelwarn {

namespace fs = std::filesystem;

std::vector<fs::path> toolkitResourceFolders(const Bundle& mainBundle, const Bundle& codeBundle) {
    std::vector<fs::path> folders;
    for (auto folder : {mainBundle.resourcePath(), codeBundle.resourcePath(), mainBundle.bundlePath()}) {
        if (!folder.empty()) {
            // Empty paths are dropped because joining one with the bundle's name would give a path
            // relative to the working directory.
            folders.push_back(std::move(folder));
        }
    }
    return folders;
}

std::optional<Bundle> findToolkitResources(const std::vector<fs::path>& folders) {
    for (const auto& folder : folders) {
        if (auto bundle = Bundle::open(folder / toolkitResourceBundleName)) {
            return bundle;
        }
    }
    return std::nullopt;
}

const Bundle& toolkitResources() {
    static const Bundle resources = [] {
        if (auto found = findToolkitResources(toolkitResourceFolders(Bundle::main(), Bundle::ofLibrary()))) {
            return *found;
        }
        const char* message = "unable to find bundle named PelwarnKit_PelwarnCore";
        AppLogger::critical(message);
        // `std::endl` flushes the message before `abort`, which runs no destructors or exit
        // handlers.
        std::cerr << message << std::endl;
        std::abort();
    }();
    return resources;
}

std::string toolkitLocalizedString(const std::string& key) {
    return toolkitResources().localizedString(key);
}

std::string toolkitLocalizedString(const std::string& key, const std::string& language) {
    return toolkitResources().localizedString(key, "Localizable", language);
}

} // namespace pelwarn
