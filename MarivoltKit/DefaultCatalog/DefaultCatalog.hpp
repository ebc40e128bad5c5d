#pragma once

// Where the default catalog made at build time lives: beside the kit's resource bundle (the
// build tree's Resources/, an application bundle's Contents/Resources), as the seed folder of
// the cloud records and the folder of the Discover feed.

#include <filesystem>
#include <optional>

namespace marivolt {

struct DefaultCatalog {
    static constexpr const char* kSeedFolderName = "MarivoltCatalogSeed";
    static constexpr const char* kFeedFolderName = "MarivoltDiscoverFeed";

    // The folders beside the kit bundle that KitResources found, when they are there.
    static std::optional<std::filesystem::path> seedFolder();
    static std::optional<std::filesystem::path> feedFolder();
};

} // namespace marivolt
