#pragma once

#include "PelwarnFoundation/Bundle/Bundle.hpp"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace marivolt {

// The kit's resource bundle "MarivoltKit_MarivoltKit.bundle" and its localized texts.
class KitResources {
public:
    static constexpr const char* kBundleName = "MarivoltKit_MarivoltKit.bundle";

    // The bundle, found once per process (concurrent first callers wait for one search) in, in
    // order: the main bundle's resource folder, the resource folder of the bundle holding the
    // kit's code, the main bundle's own folder, and the build tree's resource folder. A missing
    // bundle stops the process with "unable to find bundle named MarivoltKit_MarivoltKit".
    static const pelwarn::Bundle& bundle();
    static std::vector<std::filesystem::path> searchFolders();
    // The first folder of the list that holds an openable kit bundle.
    static std::optional<pelwarn::Bundle> find(const std::vector<std::filesystem::path>& folders);

    // The English text translated for the current locale from the bundle's default table; the
    // English text itself when there is no translation.
    static std::string localized(std::string_view english);
    static std::string localized(std::string_view english, std::string_view language);
};

} // namespace marivolt
