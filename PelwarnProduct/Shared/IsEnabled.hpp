#pragma once

// Whether the controls of a subtree can be used. The view layer's buttons have no enabled state of
// their own: `disabled(view, true)` tells the subtree's styles (which read `IsEnabledKey`) and
// stops every press from reaching the subtree, so its buttons ignore clicks.

#include "Platform/declarative/Declarative.hpp"

namespace pelwarn {

struct IsEnabledKey {
    using Value = bool;
    static bool defaultValue() { return true; }
};

inline bool isEnabled(const platform::declarative::EnvironmentValues& environment) {
    return environment.get<IsEnabledKey>();
}

/// Off when an enclosing subtree is disabled already: a disabled subtree cannot enable its parts.
inline platform::declarative::AnyView disabled(platform::declarative::AnyView view, bool isDisabled) {
    if (!isDisabled)
        return view;
    return view.environment<IsEnabledKey>(false).allowsHitTesting(false);
}

} // namespace pelwarn
