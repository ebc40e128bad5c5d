/*
 * Finds the library's resource bundle on first use and answers localised texts from it. The folder
 * list is built from the main and code bundles, the search takes the first folder where the bundle
 * opens, and the result is kept for the rest of the process. Both text lookups go through that
 * kept bundle, so either may be the call that starts the search.
 */
#include "MarivoltUI/Resources/ResourceBundle.hpp"

#include "PelwarnFoundation/Logging/AppLogger.hpp"

#include <cstdlib>
#include <iostream>

namespace marivolt {

namespace fs = std::filesystem;
using pelwarn::Bundle;

std::vector<fs::path> uiModuleResourceFolders(const Bundle& mainBundle, const Bundle& codeBundle) {
    std::vector<fs::path> folders;
    // A bundle without a resource folder offers none (its path names a folder that is not there).
    for (const Bundle* bundle : {&mainBundle, &codeBundle}) {
        auto folder = bundle->resourcePath();
        // With an error code a folder that can't be examined counts as no directory instead of
        // throwing.
        std::error_code error;
        if (!folder.empty() && fs::is_directory(folder, error))
            folders.push_back(std::move(folder));
    }
    // Added without a check, so the list is never empty.
    folders.push_back(mainBundle.bundlePath());
    return folders;
}

std::optional<Bundle> findUIModuleResources(const std::vector<fs::path>& folders) {
    for (const auto& folder : folders) {
        if (auto bundle = Bundle::open(folder / uiModuleResourceBundleName))
            return bundle;
    }
    return std::nullopt;
}

const Bundle& uiModuleResources() {
    // A function-local static: its initialisation runs once, other first callers wait for it.
    static const Bundle resources = [] {
        if (auto found = findUIModuleResources(uiModuleResourceFolders(Bundle::main(), Bundle::ofLibrary())))
            return *found;
        // Aborting unwinds nothing, so the message is logged and flushed first.
        const char* message = "unable to find bundle named MarivoltKit_MarivoltUI";
        pelwarn::AppLogger::critical(message);
        std::cerr << message << std::endl;
        std::abort();
    }();
    return resources;
}

std::string uiLocalizedString(const std::string& key) {
    return uiModuleResources().localizedString(key);
}

std::string uiLocalizedString(const std::string& key, const std::string& language) {
    return uiModuleResources().localizedString(key, "Localizable", language);
}

} // namespace marivolt
