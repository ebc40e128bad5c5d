#pragma once

// The window system's screens handed to the player manager, in the application and in the agent
// alike: both processes edit the same configuration over the same displays.

#include "Marivolt/PlayerManager/PlayerArrangement.hpp"

#include <vector>

namespace marivolt {

// The window system's screens as the player manager sees them: frames with the origin at the
// bottom left of the primary display, y growing upwards; the same object for a screen until its
// name, identifier or frame changes. Main thread only.
std::vector<ScreenRef> windowSystemScreens();

// Hands the window system's screens, the main screen and the screen changes to the player manager.
// Call before PlayerManager::shared() is first used; the changes are followed only when the
// toolkit's application exists by then.
void installWindowSystemScreens();

} // namespace marivolt
