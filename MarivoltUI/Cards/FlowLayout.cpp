/*
 * Breaks children into rows and places them. Sizing and placement both measure the children and
 * pass the sizes to `arrangeRows`, which knows nothing of views, so the two passes share one rule
 * for breaking rows. Placement then walks the rows and turns them into positions.
 */
#include "MarivoltUI/Cards/FlowLayout.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace marivolt {

namespace declarative = platform::declarative;
using platform::graphics::Point;
using platform::graphics::Rect;
using platform::graphics::Size;

namespace {

// The sizes keep the subviews' order, which lets a row's indices serve for both lists.
std::vector<Size> measure(const declarative::LayoutSubviews& subviews) {
    std::vector<Size> sizes;
    sizes.reserve(subviews.size());
    for (const auto& subview : subviews)
        sizes.push_back(subview.sizeThatFits(declarative::ProposedSize::unspecified()));
    return sizes;
}

} // namespace

FlowLayout::Arrangement FlowLayout::arrangeRows(const std::vector<Size>& sizes,
                                                std::optional<double> proposedWidth) const {
    // Not-a-number has to count as unbounded: the width comparison below would fail for it, and
    // every child would land in a row of its own.
    const bool bounded = proposedWidth && std::isfinite(*proposedWidth);
    const double limit = bounded ? *proposedWidth : std::numeric_limits<double>::infinity();
    Arrangement out;
    Row row;
    double x = 0;
    auto close = [&] {
        // `x` already includes the gap after the last child, which is taken off here.
        row.width = std::max(x - spacing, 0.0);
        out.rows.push_back(std::move(row));
        row = Row{};
    };
    for (std::size_t i = 0; i < sizes.size(); ++i) {
        const auto [width, height] = sizes[i];
        // `x` is where the next child would start. With a limit of 100, spacing 8 and widths 40,
        // 50 and 30, the second child ends at 48 + 50 = 98 and fits; the third would end at 106 +
        // 30 = 136 and opens a new row. The test for an empty row keeps an oversized first child
        // from closing a row with nothing in it.
        if (x + width <= limit || row.indices.empty()) {
            row.indices.push_back(i);
            x += width + spacing;
            row.height = std::max(row.height, height);
        } else {
            close();
            row.indices.push_back(i);
            x = width + spacing;
            row.height = height;
        }
    }
    if (!row.indices.empty())
        close();
    double widest = 0, height = 0;
    for (const auto& each : out.rows) {
        widest = std::max(widest, each.width);
        height += each.height;
    }
    // Without rows the unsigned `size() - 1` would wrap round to a huge number.
    if (!out.rows.empty())
        height += spacing * double(out.rows.size() - 1);
    out.size = Size{bounded ? limit : widest, height};
    return out;
}

Size FlowLayout::sizeThatFits(declarative::ProposedSize proposal,
                              const declarative::LayoutSubviews& subviews) const {
    return arrangeRows(measure(subviews), proposal.width).size;
}

void FlowLayout::placeSubviews(Rect bounds, declarative::ProposedSize,
                               const declarative::LayoutSubviews& subviews) const {
    const auto arrangement = arrangeRows(measure(subviews), bounds.size.width);
    double y = bounds.minY();
    for (const auto& row : arrangement.rows) {
        double x = bounds.minX();
        // In bounds 100 wide, a row of 60 starts 20 in; a row of 120 starts at the leading edge,
        // as the negative half is raised to 0.
        if (alignment == FlowLayoutAlignment::center)
            x = bounds.minX() + std::max((bounds.size.width - row.width) * 0.5, 0.0);
        else if (alignment == FlowLayoutAlignment::trailing)
            x = bounds.maxX() - row.width; // a row wider than the bounds starts before them
        for (const auto index : row.indices) {
            const auto& subview = subviews[index];
            const auto size = subview.sizeThatFits(declarative::ProposedSize::unspecified());
            subview.place(Point{x, y}, declarative::UnitPoint::topLeading(),
                          declarative::ProposedSize::unspecified());
            x += size.width + spacing;
        }
        y += row.height + spacing;
    }
}

declarative::AnyView flow(FlowLayout layout, std::vector<declarative::AnyView> children) {
    return declarative::layout(layout, std::move(children));
}

} // namespace marivolt
