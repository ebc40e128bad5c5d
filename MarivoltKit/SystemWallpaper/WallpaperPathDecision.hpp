#pragma once

#include "MarivoltKit/SystemWallpaper/WallpaperPath.hpp"

namespace marivolt {

// Chooses the wallpaper path from a record of facts. Pure: the same record always gives the same
// path, and nothing else is read.
class WallpaperPathDecision {
public:
    WallpaperPathDecision() = delete;

    static constexpr std::int64_t minimumOSMajorVersion = 26;
    // The extension path is given up once more than limit - 1 acquires failed.
    static constexpr std::int64_t acquireFailureLimit = 3;
    static constexpr double neverAcquiredTimeout = 30.0;

    static WallpaperPath decide(const WallpaperPathInputs& inputs);
};

} // namespace marivolt
