#pragma once

// The wallpapers of the gallery's grid page: every wallpaper of the catalog's wallpaper sections
// (not only the gallery's first few), each with its thumbnail's file once loaded through the
// gallery's source, and the mean hue of that thumbnail for the colour order. Main executor only.

#include "Marivolt/ComponentGallery/GalleryCatalog.hpp"
#include "Platform/foundation/URL.hpp"
#include "Platform/reactive/Published.hpp"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace marivolt {

struct GridPageWallpaper {
    std::string id;
    std::string title;
    int catalogOrder = 0; // its place in the feed: later entries were added later
    double hue = 0;       // 0 ... 360, of the thumbnail's mean colour
    std::optional<platform::foundation::URL> thumbnail;
    bool operator==(const GridPageWallpaper&) const = default;
};

class GridPageModel : public platform::reactive::ObservableObject,
                      public std::enable_shared_from_this<GridPageModel> {
public:
    static std::shared_ptr<GridPageModel> make(std::shared_ptr<GalleryCatalog> catalog);

    std::vector<GridPageWallpaper> wallpapers() const { return wallpapers_.get(); }
    bool isLoading() const { return isLoading_.get(); }
    // Lists the wallpapers again and loads the thumbnails not loaded yet; ends when they are.
    platform::core::Task<void> reload();

    // The hue of a picture's mean colour, in degrees (0 for a grey or an empty picture).
    static double meanHue(const platform::graphics::Image& image);

private:
    explicit GridPageModel(std::shared_ptr<GalleryCatalog> catalog) : catalog_(std::move(catalog)) {}

    std::shared_ptr<GalleryCatalog> catalog_;
    platform::reactive::Published<std::vector<GridPageWallpaper>> wallpapers_{*this, {}};
    platform::reactive::Published<bool> isLoading_{*this, false};
};

} // namespace marivolt
