#pragma once

// The visible part of the nearest enclosing scroll view, for views that clip what they track to
// it: asked from a view's body node (`detail::evaluatingNode()` while the body runs), answered in
// the coordinates of a geometry reader inside that view. The scroll view's axes are its node's
// own, so the nearest one counts whatever it scrolls along (as the lazy stacks and grids take it).

#include "Platform/declarative/Modifiers.hpp"

#include <optional>

namespace platform::declarative {

/// The visible rectangle of the nearest scroll view at or above `node`, in the coordinates of
/// `proxy`'s reader; none when no scroll view encloses it.
std::optional<Rect> enclosingScrollBounds(const Node& node, const GeometryProxy& proxy);

/// The same for the nearest scroll view that scrolls along `axis` (`Axes::horizontal` or
/// `Axes::vertical`; one scrolling both ways counts for either), skipping the others.
std::optional<Rect> enclosingScrollBounds(const Node& node, const GeometryProxy& proxy, unsigned axis);

} // namespace platform::declarative
