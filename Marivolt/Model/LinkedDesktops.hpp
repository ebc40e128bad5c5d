#pragma once

#include "Marivolt/Model/PlayerConfiguration.hpp"

namespace marivolt {

// Keeps the displays of each linked desktop group on one queue before a configuration is saved.
//
// In individual mode, for every group (a root display and the displays whose desktop source it
// is, in identifier order), the first member whose desktop queue differs from `previous` is the
// one the user changed (the root when none did); when it has a queue, every other member gets a
// copy of it, disabled exactly when that member is excluded. Does nothing in mirrored mode or
// without desktop links.
void propagateLinkedDesktops(PlayerConfiguration& configuration, const PlayerConfiguration& previous);

} // namespace marivolt
