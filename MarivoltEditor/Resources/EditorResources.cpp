/*
 * Finds the editor's resource bundle once and answers text lookups from it. The first lookup
 * gathers the candidate folders, opens the bundle in the first folder that yields one and keeps it
 * for the life of the process; later lookups go straight to the kept bundle. When no folder yields
 * one the process aborts, so callers have no missing bundle to handle. Number texts are looked up
 * first and filled in afterwards.
 */
#include "MarivoltEditor/Resources/EditorResources.hpp"

#include "PelwarnFoundation/Logging/AppLogger.hpp"

#include <cstdlib>
#include <iostream>

namespace marivolt {

namespace fs = std::filesystem;
using pelwarn::Bundle;

std::vector<fs::path> editorModuleResourceFolders(const Bundle& mainBundle, const Bundle& codeBundle) {
    std::vector<fs::path> folders;
    for (const Bundle* bundle : {&mainBundle, &codeBundle}) {
        auto folder = bundle->resourcePath();
        // The error_code form of is_directory reports a folder that cannot be examined as "not a
        // directory" instead of throwing.
        std::error_code error;
        if (!folder.empty() && fs::is_directory(folder, error)) {
            folders.push_back(std::move(folder));
        }
    }
    folders.push_back(mainBundle.bundlePath());
    return folders;
}

std::optional<Bundle> findEditorModuleResources(const std::vector<fs::path>& folders) {
    for (const auto& folder : folders) {
        if (auto bundle = Bundle::open(folder / editorModuleResourceBundleName)) {
            return bundle;
        }
    }
    return std::nullopt;
}

const Bundle& editorModuleResources() {
    // A function-local static: its initialisation runs once, other first callers wait for it.
    static const Bundle resources = [] {
        if (auto found =
                findEditorModuleResources(editorModuleResourceFolders(Bundle::main(), Bundle::ofLibrary()))) {
            return *found;
        }
        const char* message = "unable to find bundle named MarivoltKit_MarivoltEditor";
        pelwarn::AppLogger::critical(message);
        std::cerr << message << std::endl;
        std::abort();
    }();
    return resources;
}

std::string editorLocalizedString(const std::string& key) {
    return editorModuleResources().localizedString(key);
}

std::string editorLocalizedString(const std::string& key, const std::string& language) {
    return editorModuleResources().localizedString(key, "Localizable", language);
}

std::string substituteNumber(const std::string& format, long long number) {
    auto at = format.find("%lld");
    if (at == std::string::npos) {
        return format;
    }
    // The 4 is the length of "%lld": "Frame %lld" with 12 becomes "Frame 12", and a second "%lld"
    // would stay as it is.
    return format.substr(0, at) + std::to_string(number) + format.substr(at + 4);
}

std::string editorLocalizedFormat(const std::string& key, long long number) {
    return substituteNumber(editorLocalizedString(key), number);
}

} // namespace marivolt
