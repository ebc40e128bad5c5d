#include "MarivoltKit/DefaultCatalog/DefaultCatalog.hpp"

#include "MarivoltKit/DiscoverFeed/DiscoverCatalogV3Loader.hpp"
#include "MarivoltKit/Records/KitResources.hpp"
#include "Platform/foundation/Paths.hpp"
#include "Platform/foundation/UserDefaults.hpp"

namespace marivolt {

namespace {

std::optional<std::filesystem::path> besideKitBundle(const char* name, const char* marker) {
    // The bundle's search without its stop: a process without the kit's bundle has no seed.
    const auto bundle = KitResources::find(KitResources::searchFolders());
    if (!bundle)
        return std::nullopt;
    const std::filesystem::path folder = bundle->bundlePath().parent_path() / name;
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

std::filesystem::path DefaultCatalog::feedStoreFolder() {
    return platform::foundation::Paths::applicationSupport() / "Marivolt" / "DiscoverV3";
}

std::shared_ptr<DiscoverCatalogV3Loader>
DefaultCatalog::feedLoader(const std::filesystem::path& storeFolder) {
    auto endpoint = DiscoverCatalogV3Endpoint::defaultEndpoint();
    auto fetch = DiscoverCatalogV3Transport::defaultFetch(endpoint, DiscoverCatalogV3Transport::makeSession(),
                                                          platform::foundation::UserDefaults::standard());
    return DiscoverCatalogV3Loader::make(std::move(endpoint), DiscoverCatalogV3Store(storeFolder),
                                         std::move(fetch), 4);
}

} // namespace marivolt
