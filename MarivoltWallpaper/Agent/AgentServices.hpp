#pragma once

// How the agent's shared objects are made from the process's own sources: the screens the player
// manager sees, the trackers, and the status item's environment.

#include "Marivolt/PlayerManager/PlayerArrangement.hpp"

#include <functional>
#include <memory>
#include <vector>

namespace marivolt {
class PlayerManager;
}

namespace marivolt::wallpaper {

// The window system's screens as the player manager sees them: frames with the origin at the
// bottom left of the primary display, y growing upwards; the same object for a screen until its
// name, identifier or frame changes.
std::vector<ScreenRef> agentScreens();
// Hands the window system's screens to the player manager (before PlayerManager::shared()).
void installSystemScreens();
// The snapshot manager (agent mode): the seam's factory when one is installed, else the landed
// SnapshotManager, made the players' snapshot sink.
std::shared_ptr<void> startSnapshots();
// The shared extension health drain with the daily failure report among its group handlers:
// drained at once, every hour and after each wake of the machine.
void startExtensionHealthDrain();

// What the agent starts after its status item, in this order: the daily heartbeat, the extension
// health drain (with the daily render-failure report among its handlers), then the
// wallpaper keep tracker over the player manager.
struct AgentTrackerSteps {
    std::function<void()> startHeartbeat;
    std::function<void()> startHealthDrain;
    std::function<void()> startKeepTracker;

    // The process's own: DailyHeartbeat::shared(), startExtensionHealthDrain() and
    // WallpaperKeepTracker::shared() over `playerManager`.
    static AgentTrackerSteps system(std::shared_ptr<PlayerManager> playerManager);
};
// Runs the steps in their order (agent mode).
void startTrackersAndHealthDrain(const AgentTrackerSteps& steps);

} // namespace marivolt::wallpaper
