#pragma once

// Whether the controls of the window a view sits in are active: the rows of the sidebar draw at
// half opacity while their window is not the key window.

#include "Platform/declarative/Environment.hpp"

namespace marivolt {

enum class ControlActiveState { key, active, inactive };

struct ControlActiveStateKey {
    using Value = ControlActiveState;
    static ControlActiveState defaultValue() { return ControlActiveState::key; }
};

// The opacity of a sidebar row's content in that state.
inline double sidebarContentOpacity(ControlActiveState state) {
    return state == ControlActiveState::inactive ? 0.5 : 1.0;
}

} // namespace marivolt
