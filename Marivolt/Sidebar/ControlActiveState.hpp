#pragma once

// Whether the controls of the window a view sits in are active: the rows of the sidebar draw at
// half opacity while their window is not the key window (the hosting view sets the state from
// its window and follows it).

#include "Platform/declarative/Environment.hpp"

namespace marivolt {

using platform::declarative::ControlActiveState;
using platform::declarative::ControlActiveStateKey;

// The opacity of a sidebar row's content in that state.
inline double sidebarContentOpacity(ControlActiveState state) {
    return state == ControlActiveState::inactive ? 0.5 : 1.0;
}

} // namespace marivolt
