#pragma once

// The soft edge of a card scroll view: on system version 26 and later the content fades out at
// the scroll view's edges (Platform/declarative's `scrollEdgeEffectStyle`, soft, all edges);
// earlier systems show the content unchanged.

#include "Platform/declarative/Declarative.hpp"

namespace marivolt {

struct SoftScrollEdgeModifier {
    platform::declarative::AnyView body(platform::declarative::AnyView content) const;
};

} // namespace marivolt
