#pragma once

namespace marivolt::wallpaper {

// Installs the player coordinator as the agent's coordinator seam: the agent's start-up then
// starts PlayerCoordinator::startShared in the process's mode, with the scene kinds the agent's
// seams name. Call it before the application delegate starts.
void installPlayerCoordinatorSeam();

} // namespace marivolt::wallpaper
