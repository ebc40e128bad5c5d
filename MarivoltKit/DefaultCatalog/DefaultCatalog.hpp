#pragma once

// Where the default catalog made at build time lives: beside the kit's resource bundle (the
// build tree's Resources/, an application bundle's Contents/Resources), as the seed folder of
// the cloud records and the folder of the Discover feed.

#include <filesystem>
#include <memory>
#include <optional>

namespace marivolt {

class DiscoverCatalogV3Loader;

struct DefaultCatalog {
    static constexpr const char* kSeedFolderName = "MarivoltCatalogSeed";
    static constexpr const char* kFeedFolderName = "MarivoltDiscoverFeed";

    // The folders beside the kit bundle that KitResources found, when they are there.
    static std::optional<std::filesystem::path> seedFolder();
    static std::optional<std::filesystem::path> feedFolder();

    // The folder where the application keeps its copy of the Discover feed: "DiscoverV3" in its
    // Application Support folder.
    static std::filesystem::path feedStoreFolder();
    // A feed loader as the application makes it: the default endpoint (the build's feed folder
    // when no feed host is set), its fetch over a feed session and the standard defaults, four
    // sections at a time, its store in `storeFolder`.
    static std::shared_ptr<DiscoverCatalogV3Loader> feedLoader(const std::filesystem::path& storeFolder);
};

} // namespace marivolt
