#pragma once

// The model and player-manager headers for the playback views, readable after any Qt header.
// The configuration's records name a member `slots`, which Qt's keyword macro of that name would
// rewrite; the screens that place these views include the declarative layer (and so Qt) first.

#ifdef slots
#pragma push_macro("slots")
#undef slots
#define MARIVOLT_PLAYBACK_MODEL_RESTORES_SLOTS
#endif

#include "Marivolt/AgentControl/SharedSettings.hpp"
#include "Marivolt/PlayerManager/PlayerManager.hpp"

#ifdef MARIVOLT_PLAYBACK_MODEL_RESTORES_SLOTS
#pragma pop_macro("slots")
#undef MARIVOLT_PLAYBACK_MODEL_RESTORES_SLOTS
#endif
