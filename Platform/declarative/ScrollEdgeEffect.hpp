#pragma once
// The look of a scroll view's edges where its content passes under them. `soft` fades the
// content out over `scrollEdgeSoftBand` points at the top and bottom edges of the set (the edges
// a vertical scroll view's content passes); `hard` and `automatic` leave the content as it is.
// Leading and trailing edges are accepted and drawn plainly.
#include "Platform/declarative/Core.hpp"

namespace platform::declarative {

enum class ScrollEdgeEffectStyle { automatic, hard, soft };

/// The height of the soft fade at an edge, in points.
inline constexpr double scrollEdgeSoftBand = 12;

/// `view` (a scroll view) with the edges in `edges` (the `Edge` bits) drawn in `style`.
AnyView scrollEdgeEffectStyle(AnyView view, ScrollEdgeEffectStyle style, unsigned edges);

} // namespace platform::declarative
