/*
 * Folds the machine's and the desktop's conditions into a single set of limits. Conditions add up
 * rather than replace one another: each one in force contributes a constraint, and the result
 * takes the lowest rate, the lowest scale and a pause if one of them asks for it. The members
 * start at their header defaults, so a constraint can only tighten them.
 */
#include "MarivoltWallpaper/Scenes/SceneLimits.hpp"

#include <algorithm>
#include <vector>

namespace marivolt::wallpaper {

namespace {

struct Constraint {
    int framesPerSecond;
    double renderScale;
    bool paused;
    const char* reason;
};

} // namespace

SceneLimits::SceneLimits(ThermalState thermalState, bool onBattery, bool lowPowerMode, bool mostlyCovered) {
    // One constraint per condition in force, in this order (the order of the reasons).
    std::vector<Constraint> constraints;
    switch (thermalState) {
    case ThermalState::nominal:
        break;
    case ThermalState::fair:
        constraints.push_back({30, 0.85, false, "the Mac is warm"});
        break;
    case ThermalState::serious:
        constraints.push_back({20, 0.6, false, "the Mac is hot"});
        break;
    case ThermalState::critical:
        constraints.push_back({20, 0.6, true, "the Mac is too hot"});
        break;
    }
    if (lowPowerMode) {
        constraints.push_back({20, 0.7, false, "Low Power Mode"});
    }
    if (onBattery) {
        constraints.push_back({20, 0.7, false, "on battery"});
    }
    if (mostlyCovered) {
        constraints.push_back({15, 0.7, false, "mostly covered"});
    }
    // Leaving here keeps the reason empty as an optional instead of an empty string, so the result
    // equals a default-constructed value.
    if (constraints.empty()) {
        return;
    }
    std::string reasons;
    for (const auto& c : constraints) {
        // For a fair thermal state on battery, the rate is min(30, 30, 20) = 20, the scale is
        // min(1.0, 0.85, 0.7) = 0.7, and the reasons read "the Mac is warm, on battery".
        framesPerSecond = std::min(framesPerSecond, c.framesPerSecond);
        renderScale = std::min(renderScale, c.renderScale);
        paused = paused || c.paused;
        reasons += (reasons.empty() ? "" : ", ") + std::string(c.reason);
    }
    reason = std::move(reasons);
}

} // namespace marivolt::wallpaper
