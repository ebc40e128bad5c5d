/*
 * Publishes the wallpaper list in two passes: reload() first sets an entry for each listed
 * wallpaper, carrying over the hue and thumbnail an earlier list held under the same id, then
 * awaits the missing thumbnails one after another and publishes the list again after each.
 * meanHue() turns a loaded picture into its entry's hue. The model must be owned by a shared_ptr,
 * which make() sees to, because reload() calls shared_from_this().
 */
#include "Marivolt/ComponentGallery/GridPageModel.hpp"

#include <algorithm>
#include <cmath>

namespace marivolt {

namespace core = platform::core;

std::shared_ptr<GridPageModel> GridPageModel::make(std::shared_ptr<GalleryCatalog> catalog) {
    return std::shared_ptr<GridPageModel>(new GridPageModel(std::move(catalog)));
}

double GridPageModel::meanHue(const platform::graphics::Image& image) {
    if (image.width() <= 0 || image.height() <= 0)
        return 0;
    double r = 0, g = 0, b = 0;
    int samples = 0;
    // A coarse grid of samples is enough for a mean colour.
    const int step = std::max(1, std::min(image.width(), image.height()) / 32);
    // A 640 by 320 picture gives a step of 10, so 64 by 32 samples; a side under 32 divides to 0,
    // which max raises to 1 so that the loops advance.
    for (int y = 0; y < image.height(); y += step) {
        for (int x = 0; x < image.width(); x += step) {
            auto p = image.pixel(x, y);
            r += p.r;
            g += p.g;
            b += p.b;
            ++samples;
        }
    }
    r /= samples * 255.0;
    g /= samples * 255.0;
    b /= samples * 255.0;
    const double high = std::max({r, g, b}), low = std::min({r, g, b}), range = high - low;
    // A grey has no hue, and its zero range would be the divisor below.
    if (range <= 1e-6)
        return 0;
    // A mean of (1, 0, 0.5) gives -0.5 here, then -30 degrees, which wraps to 330.
    double hue = high == r   ? std::fmod((g - b) / range, 6.0)
                 : high == g ? (b - r) / range + 2
                             : (r - g) / range + 4;
    hue *= 60;
    return hue < 0 ? hue + 360 : hue;
}

core::Task<void> GridPageModel::reload() {
    const auto& source = catalog_->source();
    auto listed = source.wallpapers ? source.wallpapers() : std::vector<GalleryWallpaper>{};
    isLoading_.set(true);
    auto previous = wallpapers_.get();
    std::vector<GridPageWallpaper> next;
    int order = 0;
    for (const auto& wallpaper : listed) {
        GridPageWallpaper entry{wallpaper.identifier, wallpaper.title, order++, 0, std::nullopt};
        for (const auto& old : previous) {
            if (old.id == entry.id) {
                entry.hue = old.hue;
                entry.thumbnail = old.thumbnail;
            }
        }
        next.push_back(entry);
    }
    wallpapers_.set(next);
    // Keeps the model, and through it the catalog, alive while the coroutine is suspended.
    auto self = shared_from_this();
    for (std::size_t i = 0; i < next.size(); ++i) {
        if (next[i].thumbnail || !source.thumbnail)
            continue;
        const auto& wallpaper = listed[i];
        const std::string media =
            wallpaper.thumbnailIdentifier.empty() ? wallpaper.identifier : wallpaper.thumbnailIdentifier;
        std::shared_ptr<const platform::graphics::Image> picture;
        try {
            picture = co_await source.thumbnail(media);
        } catch (...) {
            picture = nullptr; // the card shows its placeholder
        }
        auto file = source.thumbnailFile ? source.thumbnailFile(media) : std::nullopt;
        // Read again after the await, since the list may have been replaced meanwhile; an id that
        // is gone matches nothing.
        auto current = wallpapers_.get();
        for (auto& entry : current) {
            if (entry.id != wallpaper.identifier)
                continue;
            if (file)
                entry.thumbnail = platform::foundation::URL::fileURL(*file);
            if (picture)
                entry.hue = meanHue(*picture);
        }
        wallpapers_.set(current);
    }
    isLoading_.set(false);
}

} // namespace marivolt
