#pragma once

// How the agent's shared objects are made from the process's own sources: the screens the player
// manager sees, the trackers, and the status item's environment.

#include "Marivolt/PlayerManager/PlayerArrangement.hpp"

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
// The daily heartbeat and the wallpaper keep tracker (agent mode).
void startTrackers(const std::shared_ptr<PlayerManager>& playerManager);
// The snapshot manager (agent mode): the seam's factory when one is installed, else the landed
// SnapshotManager, made the players' snapshot sink.
std::shared_ptr<void> startSnapshots();
// The extension health drain, drained again after each wake of the machine.
void startExtensionHealthDrain();

} // namespace marivolt::wallpaper
