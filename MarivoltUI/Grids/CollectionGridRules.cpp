/*
 * Arithmetic and small state changes with no view involved: the column count sets the chunk size,
 * and the chunk size cuts the items into ranges. The hover functions change only the optional
 * their caller passes in.
 */
#include "MarivoltUI/Grids/CollectionGridRules.hpp"

#include "MarivoltUI/Grids/UnifiedLayout.hpp"

#include <algorithm>

namespace marivolt {

std::int64_t chunkColumnCount(double width, double spacing, double minItemWidth,
                              std::optional<double> maxItemWidth) {
    return unifiedColumnCount(unifiedAvailableWidth(width), spacing, minItemWidth, maxItemWidth);
}

std::int64_t effectiveChunkSize(std::int64_t baseChunkSize, std::int64_t columns) {
    columns = std::max<std::int64_t>(columns, 1);
    // Integer division drops the partial row: 20 cards in 3 columns give 6 * 3 = 18. A base of 2
    // in 3 columns gives 0, which the outer maximum lifts to one row of 3.
    return std::max(columns, (baseChunkSize / columns) * columns);
}

std::vector<ChunkRange> chunkRanges(std::size_t itemCount, std::int64_t chunkSize) {
    std::vector<ChunkRange> chunks;
    const auto size = static_cast<std::size_t>(std::max<std::int64_t>(chunkSize, 1));
    // Rounds up: 45 items in chunks of 20 reserve 64 / 20 = 3 ranges, ending in [40, 45).
    chunks.reserve((itemCount + size - 1) / size);
    for (std::size_t first = 0; first < itemCount; first += size)
        chunks.push_back({first, std::min(first + size, itemCount)});
    return chunks;
}

std::string chunkIdentifier(std::size_t chunk) {
    return "chunk_" + std::to_string(chunk);
}

std::optional<bool> cellHoverChanged(std::optional<platform::declarative::IdentityValue>& hoveredItem,
                                     bool entered, const platform::declarative::IdentityValue& item) {
    if (entered) {
        hoveredItem = item;
        return true;
    }
    // If the neighbour's entry arrives first, this late leave no longer matches and gives
    // `nullopt`, so the owner is not told that hovering ended.
    if (hoveredItem && *hoveredItem == item) {
        hoveredItem.reset();
        return false;
    }
    return std::nullopt;
}

void chunkHoverChanged(std::optional<std::size_t>& hoveredChunk, bool entered, std::size_t chunk) {
    if (entered)
        hoveredChunk = chunk;
    else if (hoveredChunk == chunk)
        hoveredChunk.reset();
}

} // namespace marivolt
