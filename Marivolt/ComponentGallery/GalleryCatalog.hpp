#pragma once

// What the gallery's pages draw: wallpapers of the catalog the application has (the Discover
// feed's wallpaper sections, in the manifest's order) with their thumbnails, loaded through the
// shared thumbnail store. Main executor only.

#include "MarivoltKit/Records/SceneCapabilities.hpp"
#include "Platform/core/Task.hpp"
#include "Platform/core/TaskHandle.hpp"
#include "Platform/graphics/Image.hpp"
#include "Platform/reactive/Cancellable.hpp"
#include "Platform/reactive/Published.hpp"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace marivolt {

class CatalogManager;

struct GalleryWallpaper {
    std::string identifier;
    std::string title;
    // The catalog media record of its thumbnail (the feed's media reference); empty: the
    // wallpaper's own identifier.
    std::string thumbnailIdentifier;
    // Null until its thumbnail has loaded (or when none could be).
    std::shared_ptr<const platform::graphics::Image> thumbnail;
    bool operator==(const GalleryWallpaper&) const = default;
};

class GalleryCatalog : public platform::reactive::ObservableObject,
                       public std::enable_shared_from_this<GalleryCatalog> {
public:
    // Where the wallpapers and their pictures come from.
    struct Source {
        // The wallpapers' identifiers and titles, in order; called again when `changes` fires.
        std::function<std::vector<GalleryWallpaper>()> wallpapers;
        // Fires when the wallpapers may have changed (the feed arrived); may be empty.
        std::function<platform::reactive::AnyCancellable(std::function<void()>)> changes;
        // The decoded thumbnail of a thumbnail identifier, null when there is none.
        std::function<platform::core::Task<std::shared_ptr<const platform::graphics::Image>>(std::string)>
            thumbnail;
    };

    // At most this many wallpapers are shown.
    static constexpr std::size_t limit = 8;

    // The catalog manager's feed (its stored Discover v3 catalog) and MarivoltThumbnailStore.
    static Source source(std::shared_ptr<CatalogManager> manager);
    static std::shared_ptr<GalleryCatalog> make(Source source);

    std::vector<GalleryWallpaper> wallpapers() const { return wallpapers_.get(); }
    // The thumbnail loads in flight (tests wait for them).
    std::size_t pendingLoads() const;

private:
    explicit GalleryCatalog(Source source) : source_(std::move(source)) {}
    void reload();
    void loadThumbnail(const GalleryWallpaper& wallpaper);

    Source source_;
    platform::reactive::Published<std::vector<GalleryWallpaper>> wallpapers_{*this, {}};
    platform::reactive::AnyCancellable changes_;
    std::vector<platform::core::TaskHandle<void>> loads_;
};

} // namespace marivolt
