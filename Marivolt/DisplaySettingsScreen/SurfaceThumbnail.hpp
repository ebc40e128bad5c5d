#pragma once

// The picture of what a surface plays: a custom still image, downsampled once and kept for the
// process, or else the current item's thumbnail by reference, over a placeholder fill.

#include "Marivolt/Model/PlayerQueue.hpp"
#include "Platform/declarative/Declarative.hpp"
#include "Platform/graphics/Image.hpp"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace marivolt::displaysettings {

// The longer side, in pixels, of a still image as the page draws it.
inline constexpr int stillImageMaxPixelSize = 640;

// The file's image 0, upright and at most 640 pixels on its longer side; one point per pixel.
// Cached for the process by path; a file that cannot be read or decoded gives none and is tried
// again next time. Main thread only.
std::shared_ptr<const platform::graphics::Image> downsampledImage(const std::filesystem::path& file);
// Tests: how many images the cache holds.
std::size_t downsampledImageCacheCount();

// The image a file URL of a thumbnail refers to, read only when drawn; none for other URLs.
std::optional<platform::declarative::Image> thumbnailImage(const std::string& url);

// The placeholder (secondary colour at 0.25) under the still image when one decodes, else under
// the item's thumbnail, else alone; the image fills the space offered.
platform::declarative::AnyView surfaceThumbnail(const std::optional<std::filesystem::path>& stillImageURL,
                                                const std::optional<PlaylistItem>& item);

// The current item of a queue: items[index] while index is in range; none otherwise.
std::optional<PlaylistItem> currentItem(const std::optional<PlayerQueue>& queue);

} // namespace marivolt::displaysettings
