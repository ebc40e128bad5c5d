/*
 * Finds the library's resource bundle by trying an ordered list of folders, and keeps the first
 * that opens for the life of the process. productResourceFolders makes the list,
 * findProductResources walks it, and resourceBundle runs both once, logging and aborting when
 * nothing opens.
 */
#include "PelwarnProduct/Resources/ResourceBundle.hpp"

#include "PelwarnFoundation/Logging/AppLogger.hpp"

#include <cstdlib>
#include <iostream>

namespace pelwarn {

namespace fs = std::filesystem;

std::vector<fs::path> productResourceFolders(const Bundle& mainBundle, const Bundle& codeBundle) {
    std::vector<fs::path> folders;
    for (const Bundle* bundle : {&mainBundle, &codeBundle}) {
        auto folder = bundle->resourcePath();
        std::error_code error;
        // With the error_code form, a folder that is missing or cannot be examined is left out
        // instead of throwing.
        if (!folder.empty() && fs::is_directory(folder, error))
            folders.push_back(std::move(folder));
    }
    // Added without a check, so the list is never empty.
    folders.push_back(mainBundle.bundlePath());
    return folders;
}

std::optional<Bundle> findProductResources(const std::vector<fs::path>& folders) {
    for (const auto& folder : folders) {
        if (auto bundle = Bundle::open(folder / productResourceBundleName))
            return bundle;
    }
    return std::nullopt;
}

const Bundle& resourceBundle() {
    // A function-local static: its initialisation runs once, other first callers wait for it.
    static const Bundle resources = [] {
        if (auto found = findProductResources(productResourceFolders(Bundle::main(), Bundle::ofLibrary())))
            return *found;
        const char* message = "unable to find bundle named PelwarnKit_PelwarnProduct";
        AppLogger::critical(message);
        std::cerr << message << std::endl;
        std::abort();
    }();
    return resources;
}

} // namespace pelwarn
