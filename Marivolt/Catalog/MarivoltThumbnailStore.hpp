#pragma once

// The application's shared memory cache of wallpaper thumbnails, keyed by wallpaper identifier (a
// record name; one beginning with "/" is a file path the catalog manager's look-up may accept).
// A thumbnail is found through the catalog manager: its cached media first, then a fetch of the
// wallpaper's thumbnail media from the cloud catalog. At most one load per identifier runs at a
// time; images are made by reference to their files (decoded when first drawn).
//
// Lives on the main executor: thumbnail() and its loads run there. `cache()` may be read
// directly by other screens with the same keys.

#include "Marivolt/Catalog/ThumbnailMemoryCache.hpp"
#include "Platform/core/Task.hpp"
#include "Platform/core/TaskHandle.hpp"
#include "Platform/foundation/URL.hpp"
#include "Platform/graphics/FileImage.hpp"

#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace marivolt {

class MarivoltThumbnailStore {
public:
    using Image = std::shared_ptr<platform::graphics::FileImage>;
    static constexpr std::size_t kCountLimit = 400;
    static constexpr std::size_t kTotalCostLimit = 268435456; // 256 MiB of decoded pixels

    // Where loads find their files. Either member left empty asks the application's catalog
    // manager (CatalogManager::current(); none when there is no manager yet).
    struct Source {
        std::function<std::optional<platform::foundation::URL>(const std::string&)> cachedImageURL;
        std::function<platform::core::Task<std::optional<platform::foundation::URL>>(std::string)> fetchImage;
    };

    // The single instance of the application, made on first use.
    static MarivoltThumbnailStore& shared();

    explicit MarivoltThumbnailStore(Source source = {});
    MarivoltThumbnailStore(const MarivoltThumbnailStore&) = delete;
    MarivoltThumbnailStore& operator=(const MarivoltThumbnailStore&) = delete;

    ThumbnailMemoryCache<Image>& cache() { return cache_; }

    // The thumbnail of the wallpaper, or null when none could be found (tried again next time).
    // The empty identifier gives null at once. Never fails.
    platform::core::Task<Image> thumbnail(std::string identifier);

    // Whether a load for the identifier is in progress.
    bool isLoading(const std::string& identifier) const { return loadingTasks_.contains(identifier); }

    // What an image costs in the cache: four bytes per pixel of its largest representation; for
    // one without pixels, its size in points at the screen's scale; at least 1.
    static std::size_t cost(std::optional<double> largestPixelProduct, platform::graphics::Size points,
                            double screenScale);
    static std::size_t cost(const platform::graphics::FileImage& image);

private:
    platform::core::Task<Image> load(std::string identifier);

    Source source_;
    ThumbnailMemoryCache<Image> cache_{kCountLimit, kTotalCostLimit};
    std::map<std::string, platform::core::TaskHandle<Image>> loadingTasks_;
};

} // namespace marivolt
