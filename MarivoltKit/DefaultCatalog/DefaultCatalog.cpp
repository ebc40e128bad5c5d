#include "MarivoltKit/DefaultCatalog/DefaultCatalog.hpp"

#include "MarivoltKit/Records/KitResources.hpp"

namespace marivolt {

namespace {

std::optional<std::filesystem::path> besideKitBundle(const char* name, const char* marker) {
    const std::filesystem::path folder = KitResources::bundle().bundlePath().parent_path() / name;
    std::error_code error;
    if (!std::filesystem::is_regular_file(folder / marker, error))
        return std::nullopt;
    return folder;
}

} // namespace

std::optional<std::filesystem::path> DefaultCatalog::seedFolder() {
    return besideKitBundle(kSeedFolderName, "seed.json");
}

std::optional<std::filesystem::path> DefaultCatalog::feedFolder() {
    return besideKitBundle(kFeedFolderName, "catalog.json");
}

} // namespace marivolt
