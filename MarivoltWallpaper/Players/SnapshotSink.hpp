#pragma once

#include "MarivoltWallpaper/Players/DisplayScreen.hpp"
#include "Platform/graphics/Image.hpp"

#include <memory>

namespace marivolt::wallpaper {

// Where a player hands the still it captured of its display on the classic path without aerial
// creation: the agent's snapshot manager, which writes it and makes it the desktop picture. The
// players only know this interface; the agent installs its manager at start-up.
class SnapshotSink {
public:
    virtual ~SnapshotSink() = default;

    // Queues the work and returns; throws only when the screen cannot be named (no UUID).
    virtual void applySnapshot(const platform::graphics::Image& image, const DisplayScreen& screen) = 0;

    // The installed sink, or null before the agent installed one. Main thread only.
    static std::shared_ptr<SnapshotSink> shared();
    static void setShared(std::shared_ptr<SnapshotSink> sink);
};

} // namespace marivolt::wallpaper
