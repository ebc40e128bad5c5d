#pragma once

// What the lazy grids' placements did, counted over every grid of the process since it started:
// for a benchmark or a test that looks at one turn at a time (take the counts before and after
// the turn). Main thread only, as the grids are.

#include <cstdint>

namespace platform::declarative::detail {

struct LazyGridTurnCounts {
    /// Cells built (made) by a placement.
    std::uint64_t cellsBuilt = 0;
    /// Cells built before that a placement put at another frame than their last one (cells kept
    /// by a change of cells, moved to their new index), and of those the ones put out of sight
    /// because their line waits.
    std::uint64_t keptCellsMoved = 0;
    std::uint64_t keptCellsOutOfSight = 0;
    /// Cells dropped: by a change of cells (their identity gone) or by leaving the margin.
    std::uint64_t cellsDropped = 0;
    /// Placements of a grid, and the lines the last of them left for a later turn (lines that
    /// show, then the margin's).
    std::uint64_t placements = 0;
    std::uint64_t lastVisibleLinesLeft = 0;
    std::uint64_t lastMarginLinesLeft = 0;
};

const LazyGridTurnCounts& lazyGridTurnCounts();

} // namespace platform::declarative::detail
