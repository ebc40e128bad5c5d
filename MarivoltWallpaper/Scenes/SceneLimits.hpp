#pragma once

#include <optional>
#include <string>

namespace marivolt::wallpaper {

// How hard a scene may work: the frame rate it is driven at, the fraction of the full pixel
// resolution it renders at, whether it is paused, and which conditions of the machine and the
// desktop made it so.
struct SceneLimits {
    // The system's thermal state.
    enum class ThermalState { nominal, fair, serious, critical };

    int framesPerSecond = 30;
    double renderScale = 1.0;
    bool paused = false;
    std::optional<std::string> reason; // the conditions in force joined by ", "; nothing when none

    // The unconstrained value: 30 frames per second at full scale, running, no reason.
    SceneLimits() = default;
    // The tightest of the constraints of the conditions in force.
    SceneLimits(ThermalState thermalState, bool onBattery, bool lowPowerMode, bool mostlyCovered);

    // Field by field; the render scale by exact equality, the reason included.
    bool operator==(const SceneLimits&) const = default;
};

} // namespace marivolt::wallpaper
