#pragma once

#include "Platform/declarative/Declarative.hpp"

namespace marivolt {

// The window's title bar shows the wrapped screen's own content instead of a background of its
// own: no hairline, no material, and the window's title bar kept transparent while the screen
// is the active destination (whatever its scroll position).
struct HiddenToolbarBackgroundModifier {
    platform::declarative::AnyView body(platform::declarative::AnyView content) const;
};

platform::declarative::AnyView hiddenToolbarBackground(platform::declarative::AnyView content);

} // namespace marivolt
