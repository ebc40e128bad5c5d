#pragma once

// Lists whose rows are reordered by dragging them.

#include "Platform/declarative/Modifiers.hpp"

#include <functional>
#include <vector>

namespace platform::declarative {

class ReorderNode;
struct ReorderView : View<ReorderView> {
    AnyView content; // the rows, stacked
    /// The rows moved (their offsets) and the offset, in the list before the move, they go before.
    std::function<void(const std::vector<std::size_t>& source, std::size_t destination)> onMove;
    using NodeType = ReorderNode;
};

/// How far the pointer travels before a press on a row becomes a drag.
inline constexpr double reorderDragThreshold = 4;

/// The rows one under the other (`spacing` apart); dragging a row and letting go elsewhere calls
/// `onMove` with the row and the place it is dropped at (nothing when it lands where it was).
AnyView
movableRows(std::vector<AnyView> rows, double spacing,
            std::function<void(const std::vector<std::size_t>& source, std::size_t destination)> onMove);

} // namespace platform::declarative
