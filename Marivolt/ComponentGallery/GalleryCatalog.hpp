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

#include <cstdint>
#include <filesystem>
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

// A curated collection of the catalog, with its cover's thumbnail once loaded.
struct GalleryCollection {
    std::string identifier;
    std::string title;
    std::string description;
    std::int64_t count = 0;
    std::string coverIdentifier; // the catalog media record of its cover's thumbnail
    std::shared_ptr<const platform::graphics::Image> cover;
    std::vector<std::string> members; // the wallpapers' identifiers, in the collection's order
    bool operator==(const GalleryCollection&) const = default;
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
        // The collections, in order; the catalog's keywords, each once; the file a thumbnail
        // identifier's picture was loaded from. Each may be empty (none, no file).
        std::function<std::vector<GalleryCollection>()> collections;
        std::function<std::vector<std::string>()> keywords;
        std::function<std::optional<std::filesystem::path>(const std::string&)> thumbnailFile;
        // The feed's hero items, in order and within its limit, each with its large still as
        // the thumbnail identifier (its thumbnail when it has none); may be empty.
        std::function<std::vector<GalleryWallpaper>()> heroes;
    };

    // At most this many wallpapers are shown.
    static constexpr std::size_t limit = 8;

    // The catalog manager's feed (its stored Discover v3 catalog) and MarivoltThumbnailStore.
    static Source source(std::shared_ptr<CatalogManager> manager);
    static std::shared_ptr<GalleryCatalog> make(Source source);

    std::vector<GalleryWallpaper> wallpapers() const { return wallpapers_.get(); }
    std::vector<GalleryCollection> collections() const { return collections_.get(); }
    std::vector<std::string> keywords() const {
        return source_.keywords ? source_.keywords() : std::vector<std::string>{};
    }
    // The file of a wallpaper's loaded thumbnail, when its source names one.
    std::optional<std::filesystem::path> thumbnailFile(const GalleryWallpaper& wallpaper) const;
    // Where the wallpapers come from (pages that show more than `limit` read it themselves).
    const Source& source() const { return source_; }
    // The thumbnail loads in flight (tests wait for them).
    std::size_t pendingLoads() const;

private:
    explicit GalleryCatalog(Source source) : source_(std::move(source)) {}
    void reload();
    void loadThumbnail(const GalleryWallpaper& wallpaper);
    void loadCover(const GalleryCollection& collection);

    Source source_;
    platform::reactive::Published<std::vector<GalleryWallpaper>> wallpapers_{*this, {}};
    platform::reactive::Published<std::vector<GalleryCollection>> collections_{*this, {}};
    platform::reactive::AnyCancellable changes_;
    std::vector<platform::core::TaskHandle<void>> loads_;
};

} // namespace marivolt
