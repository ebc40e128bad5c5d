#pragma once

// The plain rules of the chunked collection grids, apart from any view: how many cards a chunk
// holds, how the items split into chunks and what each chunk is called, and which card and chunk
// draw raised while the pointer is over them.

#include "Platform/declarative/Declarative.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace marivolt {

// The column count a chunk is sized for. It is the column count the chunk lays its cards out in
// (the card area less its insets), so every chunk but the last holds whole rows.
std::int64_t chunkColumnCount(double width, double spacing, double minItemWidth,
                              std::optional<double> maxItemWidth);

// The largest multiple of `columns` not above `baseChunkSize`, but at least one row.
std::int64_t effectiveChunkSize(std::int64_t baseChunkSize, std::int64_t columns);

// Consecutive chunks of `chunkSize` items (the last holds the rest): [first, end) of each.
struct ChunkRange {
    std::size_t first = 0;
    std::size_t end = 0;
    bool operator==(const ChunkRange&) const = default;
};
std::vector<ChunkRange> chunkRanges(std::size_t itemCount, std::int64_t chunkSize);

// "chunk_" and the chunk's position in decimal.
std::string chunkIdentifier(std::size_t chunk);

// A card's pointer entering (true) or leaving (false) within its chunk: the card entered becomes
// the chunk's hovered one; a card that leaves clears it only while it still is the hovered one
// (the pointer may already be on its neighbour). Answers what to tell the chunk's owner, if
// anything.
std::optional<bool> cellHoverChanged(std::optional<platform::declarative::IdentityValue>& hoveredItem,
                                     bool entered, const platform::declarative::IdentityValue& item);

// A chunk reporting hover: entering makes it the raised chunk; leaving clears that only while it
// still is the raised one.
void chunkHoverChanged(std::optional<std::size_t>& hoveredChunk, bool entered, std::size_t chunk);

// The z-order of a card or chunk: 10 raised, 0 otherwise.
inline double hoverZIndex(bool raised) {
    return raised ? 10 : 0;
}

} // namespace marivolt
