#pragma once

// How a card grid arranges its tiles: `masonry` gives every column one tall tile (the first of an
// even column, the last of an odd one), `grid` is plain rows of equal tiles. Screens keep the value
// in their own state and hand the grids a binding of it, so a picker can switch the arrangement.

#include <array>

namespace marivolt {

enum class CollectionGridLayout { masonry, grid };

constexpr std::array<CollectionGridLayout, 2> allCollectionGridLayouts() {
    return {CollectionGridLayout::masonry, CollectionGridLayout::grid};
}

} // namespace marivolt
