/*
 * Hands out wallpaper thumbnails and keeps them in a bounded memory cache. A request runs on the
 * main executor and tries the cache, then a load already running for the same identifier, and only
 * then starts its own. That load asks the source for a local file first and fetches one when there
 * is none. The request that started the load removes it from the running ones and caches the
 * image.
 */
#include "Marivolt/Catalog/MarivoltThumbnailStore.hpp"

#include "Marivolt/Catalog/CatalogManager.hpp"
#include "Platform/core/MainExecutor.hpp"
#include "Platform/ui/Screen.hpp"

#include <cmath>
#include <limits>

namespace marivolt {

namespace core = platform::core;
using platform::foundation::URL;
using platform::graphics::FileImage;

namespace {

// The main screen's backing scale, or 2.0 without a main screen.
double mainScreenScale() {
    auto screen = platform::ui::Screen::main();
    return screen ? screen->backingScaleFactor() : 2.0;
}

// Null for no URL and for a URL that has no file path.
MarivoltThumbnailStore::Image imageOf(const std::optional<URL>& url) {
    if (!url)
        return nullptr;
    auto path = url->filePath();
    return path ? FileImage::byReferencing(*path) : nullptr;
}

} // namespace

MarivoltThumbnailStore& MarivoltThumbnailStore::shared() {
    static MarivoltThumbnailStore store;
    return store;
}

MarivoltThumbnailStore::MarivoltThumbnailStore(Source source) : source_(std::move(source)) {
    // Each empty member gets its own default, so a caller may supply just one. The manager is
    // looked up at every call, so one created after the store is still found.
    if (!source_.cachedImageURL)
        source_.cachedImageURL = [](const std::string& identifier) -> std::optional<URL> {
            auto manager = CatalogManager::current();
            return manager ? manager->cachedImageURL(identifier) : std::nullopt;
        };
    if (!source_.fetchImage)
        source_.fetchImage = [](std::string identifier) -> core::Task<std::optional<URL>> {
            auto manager = CatalogManager::current();
            if (!manager)
                co_return std::nullopt;
            auto fetch = manager->fetchCatalogMedia(std::move(identifier), "", "image", "heic");
            co_return co_await std::move(fetch);
        };
}

std::size_t MarivoltThumbnailStore::cost(std::optional<double> largestPixelProduct,
                                         platform::graphics::Size points, double screenScale) {
    // Half the range keeps the conversion from double defined, and lets the cache add such a cost
    // to its total without wrapping.
    constexpr double kLargest = static_cast<double>(std::numeric_limits<std::size_t>::max() / 2);
    // For example, 400 x 225 pixels cost 360,000. A NaN product fails the comparison and falls
    // through to the size in points.
    if (largestPixelProduct && *largestPixelProduct >= 1)
        return static_cast<std::size_t>(std::min(kLargest, 4 * *largestPixelProduct));
    auto usable = [](double side) { return std::isfinite(side) && side > 0; };
    if (!usable(points.width) || !usable(points.height))
        return 1;
    // 160 x 90 points at scale 2 give 320 * 180 * 4 = 230,400.
    double bytes = points.width * screenScale * points.height * screenScale * 4;
    if (!std::isfinite(bytes) || bytes >= kLargest)
        return static_cast<std::size_t>(kLargest);
    return std::max<std::size_t>(1, static_cast<std::size_t>(bytes));
}

std::size_t MarivoltThumbnailStore::cost(const FileImage& image) {
    std::optional<double> product;
    if (auto pixels = image.pixelSize())
        product = pixels->width * pixels->height;
    const auto points = image.size();
    // The screen is asked only for an image measured in points alone.
    const bool needsScale = (!product || *product < 1) && points.width > 0 && points.height > 0;
    return cost(product, points, needsScale ? mainScreenScale() : 2.0);
}

core::Task<MarivoltThumbnailStore::Image> MarivoltThumbnailStore::thumbnail(std::string identifier) {
    if (identifier.empty())
        co_return nullptr;
    co_await core::resumeOnMain();
    if (auto cached = cache_.object(identifier))
        co_return *cached;
    if (auto running = loadingTasks_.find(identifier); running != loadingTasks_.end()) {
        // Copied, because the request that started the load erases the map entry.
        auto handle = running->second;
        co_return co_await handle.value(); // the load that started it fills the cache
    }
    // No suspension between the checks above and recording the load: a second request for the
    // identifier finds it and joins it.
    auto handle = core::spawnOnMain(load(identifier));
    loadingTasks_.emplace(identifier, handle);
    Image image;
    try {
        image = co_await handle.value();
    } catch (...) {
        image = nullptr; // a load never fails; this only keeps the map clean if one did
    }
    co_await core::resumeOnMain();
    // Erased for a null image too, so the next request loads again. Nothing suspends before the
    // image is cached, so other requests on the main executor never find neither.
    loadingTasks_.erase(identifier);
    if (image)
        cache_.setObject(image, identifier, cost(*image));
    co_return image;
}

core::Task<MarivoltThumbnailStore::Image> MarivoltThumbnailStore::load(std::string identifier) {
    if (auto cached = imageOf(source_.cachedImageURL(identifier)))
        co_return cached;
    auto fetch = source_.fetchImage(identifier);
    auto fetched = co_await std::move(fetch);
    co_return imageOf(fetched);
}

} // namespace marivolt
