#pragma once

// The extension's side of the wallpaper stills: the agent writes one still per display into the
// group container ("Library/Caches/WallpaperStills/display-<id>.jpg") and announces it; the
// extension reads them on demand (nothing is cached), makes surfaces and the settings thumbnail
// from them, and hops the announcement to the main thread.
//
// Every operation reports failure by returning nothing, without a log line.

#include "Platform/graphics/Image.hpp"
#include "Platform/graphics/SharedSurface.hpp"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace marivolt::extension {

// The stand-in for a surface handed to the system: one shared surface holding one frame
// (premultiplied BGRA, sRGB).
using Surface = std::shared_ptr<platform::graphics::SharedSurfaceWriter>;

inline constexpr int thumbnailWidth = 640;
inline constexpr int thumbnailHeight = 360;
inline constexpr const char* fixedThumbnailName = "marivolt-thumbnail.png";
inline constexpr const char* thumbnailPrefix = "marivolt-thumbnail";

// The group container's stills folder; nothing when there is no container.
std::optional<std::filesystem::path> stillsFolder();
// "display-" + the identifier as an unsigned decimal number + ".jpg".
std::string stillFileName(std::uint32_t displayID);

// The still of one display, read anew on every call. Any thread.
std::optional<platform::graphics::Image> loadStill(std::uint32_t displayID);
// The still with the latest modification date among the folder's "display-" files; a date that
// cannot be read counts as the distant past, and among equal dates the first listed wins.
std::optional<platform::graphics::Image> newestStill();

// A new surface of width x height with `image` drawn to fill it, centred, its overflow on one
// axis cut equally on both sides; nothing for a side below 1. Any thread.
Surface makeSurface(const platform::graphics::Image& image, int width, int height);
// The same fill as an image of the target size (premultiplied BGRA), filtered at high quality.
std::optional<platform::graphics::Image> aspectFillImage(const platform::graphics::Image& image, int width,
                                                         int height);

// The fallback gradient (three stops from deep violet through pink to sky blue, from the bottom
// left corner to the top right one) in a new premultiplied BGRA bitmap; nothing for a side below 1.
std::optional<platform::graphics::Image> gradientImage(int width, int height);

// Writes the settings thumbnail into the extension's caches folder and returns its path:
// "marivolt-thumbnail-<UUID>.png" made from the newest still, or, with no still, the gradient as
// "marivolt-thumbnail.png", made once and then reused. Old thumbnails but the newest one are
// removed first, so at most two are left.
std::optional<std::filesystem::path> makeSettingsThumbnail();

// Run on the main thread for every stills-changed notification, once installed (main thread only).
extern std::function<void()> stillsChangedHandler;
// The notification's callback (any thread): posts one main-thread run of stillsChangedHandler.
void handleStillsChanged();

} // namespace marivolt::extension
