#pragma once

// The one rule for whether a window can be seen through the window list: the wallpaper agent's
// players and the application's preview videos both ask it.

#include "Platform/graphics/Geometry.hpp"

#include <cstdint>
#include <optional>
#include <vector>

namespace platform::system {

class WindowServer;

// Whether the rectangles together cover `target` entirely (an empty target is never covered).
bool rectsCover(const std::vector<graphics::Rect>& rects, const graphics::Rect& target);

// Whether the on-screen window `windowNumber`, whose frame is `frame` (in the window list's
// coordinates), is covered: the on-screen windows of ordinary or higher layers above it that are
// fully opaque together cover its whole frame. A translucent window above it (opacity below 1)
// does not cover it, nor does a window of a layer below the ordinary one. None when the server
// has no window list to ask (the caller then takes the window as seen).
std::optional<bool> isWindowCovered(WindowServer& server, std::uint32_t windowNumber,
                                    const graphics::Rect& frame);

} // namespace platform::system
