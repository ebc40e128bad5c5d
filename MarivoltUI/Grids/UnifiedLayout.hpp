#pragma once

// The one geometry of every card grid: equal-width columns filling the width less a 14-point inset
// on each side, tiles of aspect 1.6, laid out as plain rows (`grid`) or with one tall tile per
// column (`masonry`, a tall tile being 1.5 tiles plus half a spacing). `unifiedItemFrames` is a
// pure function of its inputs (tested without a display); `UnifiedLayout` is the layout container
// that sizes itself and places its children with it.

#include "MarivoltUI/Grids/CollectionGridLayout.hpp"
#include "Platform/declarative/Declarative.hpp"

#include <cstdint>
#include <optional>
#include <vector>

namespace marivolt {

namespace unified_geometry {
inline constexpr double horizontalInset = 14; // each side
inline constexpr double aspectRatio = 1.6;    // width / height of a tile
} // namespace unified_geometry

// The width the columns share: `width` less both insets, never below 0 (a NaN width gives 0).
double unifiedAvailableWidth(double width);

// The column count for an available width: the ceiling rule of a usable maximum width (finite and
// greater than 0) or the truncating rule of the minimum width. A quotient that is not finite or
// does not fit in 64 bits (an infinite width, a zero denominator) gives one column; so does any
// quotient below 1.
std::int64_t unifiedColumnCount(double available, double spacing, double minItemWidth,
                                std::optional<double> maxItemWidth);

// The frame of each of `count` cards (index i at i), origin at the grid area's top-left corner.
// The card width is never negative: where the spacings leave no room the cards are 0 wide.
std::vector<platform::graphics::Rect> unifiedItemFrames(std::int64_t count, CollectionGridLayout layout,
                                                        std::optional<double> maxItemWidth, double width,
                                                        double minItemWidth, double spacing);

// The greatest bottom edge of `frames`; 0 for none.
double unifiedContentHeight(const std::vector<platform::graphics::Rect>& frames);

// A layout container over `unifiedItemFrames` (never with a maximum width). The chunk fields
// travel with the value for the grids that stack several instances; they change no frame.
struct UnifiedLayout {
    double minItemWidth = 0;
    double spacing = 0;
    std::int64_t chunkIndex = 0;
    std::int64_t chunkSize = 0;
    CollectionGridLayout layout = CollectionGridLayout::masonry;
    bool isLastChunk = false;
    std::int64_t startIndex = 0;

    platform::graphics::Size sizeThatFits(platform::declarative::ProposedSize proposal,
                                          const platform::declarative::LayoutSubviews& subviews) const;
    void placeSubviews(platform::graphics::Rect bounds, platform::declarative::ProposedSize proposal,
                       const platform::declarative::LayoutSubviews& subviews) const;
    bool operator==(const UnifiedLayout&) const = default;
};

// The children placed by `layout`.
platform::declarative::AnyView unifiedLayout(UnifiedLayout layout,
                                             std::vector<platform::declarative::AnyView> children);

} // namespace marivolt
