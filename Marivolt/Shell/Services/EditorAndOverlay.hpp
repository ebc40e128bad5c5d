#pragma once

// The wallpaper editor and the main window's status overlay as the services container holds
// them. The editor is the editing session of MarivoltEditor (made once, at the container's
// creation); the overlay is the interface library's (MarivoltUI/Chrome/StatusOverlay.hpp), which
// the main window draws.

#include "MarivoltEditor/Editor/MarivoltEditor.hpp"
#include "MarivoltUI/Chrome/StatusOverlay.hpp"
