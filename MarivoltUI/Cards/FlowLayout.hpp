#pragma once

// A layout placing its children left to right at their ideal sizes, starting a new row where the
// next child would make the row wider than the width offered; each row is aligned to the leading
// edge, centred or aligned to the trailing edge, and its children sit at its top. `spacing` is the
// gap between neighbours of a row and between rows. A child wider than the width gets a row of its
// own and overflows it. Without a finite width (none, infinite, not a number) everything is one
// row. Nothing is kept between passes: every child is measured once per sizing pass and twice per
// placement, so the layout suits a modest number of small children.

#include "Platform/declarative/Declarative.hpp"

#include <cstddef>
#include <optional>
#include <vector>

namespace marivolt {

enum class FlowLayoutAlignment { leading, center, trailing };

struct FlowLayout {
    double spacing = 8;
    FlowLayoutAlignment alignment = FlowLayoutAlignment::leading;

    struct Row {
        std::vector<std::size_t> indices; // the children of the row, ascending
        double height = 0;                // its tallest child's
        double width = 0;                 // its children's widths and the spacings between them
        bool operator==(const Row&) const = default;
    };
    struct Arrangement {
        std::vector<Row> rows;
        platform::graphics::Size size;
    };

    // The rows for children of these sizes and the layout's size: the width offered when it is
    // finite, else the widest row's; the rows' heights and the spacings between them.
    Arrangement arrangeRows(const std::vector<platform::graphics::Size>& sizes,
                            std::optional<double> proposedWidth) const;

    platform::graphics::Size sizeThatFits(platform::declarative::ProposedSize proposal,
                                          const platform::declarative::LayoutSubviews& subviews) const;
    void placeSubviews(platform::graphics::Rect bounds, platform::declarative::ProposedSize proposal,
                       const platform::declarative::LayoutSubviews& subviews) const;
    bool operator==(const FlowLayout&) const = default;
};

// The children placed by the flow layout.
platform::declarative::AnyView flow(FlowLayout layout, std::vector<platform::declarative::AnyView> children);

} // namespace marivolt
