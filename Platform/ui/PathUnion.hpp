#pragma once

// The union of two outlines, as one outline without the edges where they overlap or touch.

#include "Platform/ui/Path.hpp"

class QPainterPath;

namespace platform::ui {

/// The region covered by `a` or `b`, each filled with the non-zero winding rule; the result
/// fills with the same rule. Curves that cross are flattened where they meet (Qt's union).
Path united(const Path& a, const Path& b);
/// A Qt path as ours (its fill rule included).
Path pathFromQt(const QPainterPath& path);

} // namespace platform::ui
