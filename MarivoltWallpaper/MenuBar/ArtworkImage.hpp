#pragma once

// A wallpaper's artwork in the menu-bar panel: the picture behind a file at a pixel budget,
// loaded through the panel's artwork store, filling whatever frame its caller gives it (aspect
// fill; the caller clips the overflow). Behind it lies the placeholder, the primary colour at 8 %.
// It starts with the store's cached thumbnail, so a thumbnail decoded before shows on the first
// frame; a task keyed by the file loads it (again) and is replaced when the file changes. A
// result that arrives after its task was cancelled is never shown.

#include "MarivoltWallpaper/MenuBar/MenuBarArtwork.hpp"
#include "Platform/declarative/Declarative.hpp"

#include <filesystem>
#include <memory>
#include <optional>

namespace marivolt::wallpaper {

struct ArtworkImage : platform::declarative::View<ArtworkImage> {
    static constexpr double placeholderOpacity = 0.08;

    // `artwork` is the store to load from: the agent's shared one when null.
    ArtworkImage(std::optional<std::filesystem::path> url, int maxPixels,
                 std::shared_ptr<MenuBarArtwork> artwork = nullptr);

    std::optional<std::filesystem::path> url;
    int maxPixels = 0;
    std::shared_ptr<MenuBarArtwork> artwork;
    platform::declarative::State<MenuBarArtwork::ImagePtr> image;

    platform::declarative::AnyView body() const;
    bool operator==(const ArtworkImage& other) const {
        return url == other.url && maxPixels == other.maxPixels && artwork == other.artwork;
    }

    // The file of a thumbnail URL string ("file:///..."); none for another URL or an empty one.
    static std::optional<std::filesystem::path> file(const std::string& url);
};

} // namespace marivolt::wallpaper
