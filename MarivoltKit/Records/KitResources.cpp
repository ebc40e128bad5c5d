/*
 * Finds the kit's resource bundle once and serves localized texts from it. A first call to
 * localized may therefore trigger the folder search, and it ends the process if no bundle opens.
 */
#include "MarivoltKit/Records/KitResources.hpp"

#include "PelwarnFoundation/Logging/AppLogger.hpp"

#include <cstdlib>
#include <iostream>

namespace marivolt {

std::vector<std::filesystem::path> KitResources::searchFolders() {
    pelwarn::Bundle mainBundle = pelwarn::Bundle::main();
    std::vector<std::filesystem::path> folders{
        mainBundle.resourcePath(), pelwarn::Bundle::ofLibrary().resourcePath(), mainBundle.bundlePath()};
#ifdef MARIVOLT_KIT_RESOURCES_DIR
    // Appended last, so the build tree's copy is used only when the earlier folders hold none.
    folders.emplace_back(MARIVOLT_KIT_RESOURCES_DIR);
#endif
    return folders;
}

std::optional<pelwarn::Bundle> KitResources::find(const std::vector<std::filesystem::path>& folders) {
    for (const auto& folder : folders) {
        // With an error code the check does not throw for an unreadable path; the folder is simply
        // skipped.
        std::error_code error;
        if (!std::filesystem::is_directory(folder, error))
            continue;
        if (auto bundle = pelwarn::Bundle::open(folder / kBundleName))
            return bundle;
    }
    return std::nullopt;
}

const pelwarn::Bundle& KitResources::bundle() {
    // A function-local static: the first caller searches, concurrent callers wait for it.
    static const pelwarn::Bundle found = [] {
        if (auto bundle = find(searchFolders()))
            return *bundle;
        pelwarn::AppLogger::critical("unable to find bundle named MarivoltKit_MarivoltKit");
        // endl flushes the message before abort, which ends the process without normal cleanup.
        std::cerr << "unable to find bundle named MarivoltKit_MarivoltKit" << std::endl;
        std::abort();
    }();
    return found;
}

std::string KitResources::localized(std::string_view english) {
    return bundle().localizedString(english);
}

std::string KitResources::localized(std::string_view english, std::string_view language) {
    return bundle().localizedString(english, "Localizable", language);
}

} // namespace marivolt
