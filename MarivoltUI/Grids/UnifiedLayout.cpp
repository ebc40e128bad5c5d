#include "MarivoltUI/Grids/UnifiedLayout.hpp"

#include <algorithm>
#include <cmath>

namespace marivolt {

namespace declarative = platform::declarative;
using platform::graphics::Point;
using platform::graphics::Rect;
using platform::graphics::Size;

double unifiedAvailableWidth(double width) {
    const double available = width - 2 * unified_geometry::horizontalInset;
    return available >= 0 ? available : 0; // NaN compares false: 0
}

std::int64_t unifiedColumnCount(double available, double spacing, double minItemWidth,
                                std::optional<double> maxItemWidth) {
    double quotient;
    if (maxItemWidth && std::isfinite(*maxItemWidth) && *maxItemWidth > 0)
        quotient = std::ceil((available + spacing) / (spacing + *maxItemWidth));
    else
        quotient = std::trunc((available + spacing) / (minItemWidth + spacing));
    // 2^63 is the first double outside the signed 64-bit range; such a column count (or an
    // infinite or undefined one) is no layout anyone asked for, and one column still draws.
    constexpr double limit = 9223372036854775808.0;
    if (!std::isfinite(quotient) || quotient >= limit || quotient < -limit)
        return 1;
    return std::max<std::int64_t>(static_cast<std::int64_t>(quotient), 1);
}

std::vector<Rect> unifiedItemFrames(std::int64_t count, CollectionGridLayout layout,
                                    std::optional<double> maxItemWidth, double width, double minItemWidth,
                                    double spacing) {
    std::vector<Rect> frames;
    if (count <= 0)
        return frames;
    frames.reserve(static_cast<std::size_t>(count));
    const double available = unifiedAvailableWidth(width);
    const std::int64_t columns = unifiedColumnCount(available, spacing, minItemWidth, maxItemWidth);
    const double s = spacing;
    // Where the spacings alone are wider than the room, the cards get no width at all rather than
    // a negative one (which would draw every card mirrored or not at all).
    const double cardWidth = std::max((available - s * double(columns - 1)) / double(columns), 0.0);
    const double cardHeight = cardWidth / unified_geometry::aspectRatio;
    auto x = [&](std::int64_t column) {
        return (s + cardWidth) * double(column) + unified_geometry::horizontalInset;
    };

    if (layout == CollectionGridLayout::grid) {
        for (std::int64_t i = 0; i < count; ++i)
            frames.emplace_back(x(i % columns), (s + cardHeight) * double(i / columns), cardWidth,
                                cardHeight);
        return frames;
    }

    const double tallHeight = cardHeight + (s * 0.5 + cardHeight * 0.5);
    // Cards are dealt to the columns in turn; each column stacks its own from the top. Only the
    // columns that hold cards need a running edge.
    const std::int64_t used = std::min(columns, count);
    const std::int64_t fullRows = count / columns, remainder = count % columns;
    std::vector<double> nextTop(static_cast<std::size_t>(used), 0.0);
    for (std::int64_t i = 0; i < count; ++i) {
        const std::int64_t column = i % columns, row = i / columns;
        const std::int64_t inColumn = fullRows + (column < remainder ? 1 : 0);
        const bool tall = column % 2 == 0 ? row == 0 : row == inColumn - 1;
        const double height = tall ? tallHeight : cardHeight;
        double& top = nextTop[static_cast<std::size_t>(column)];
        frames.emplace_back(x(column), top, cardWidth, height);
        top = top + s + height;
    }
    return frames;
}

double unifiedContentHeight(const std::vector<Rect>& frames) {
    double bottom = 0;
    for (const auto& frame : frames)
        bottom = std::max(bottom, frame.origin.y + frame.size.height);
    return bottom;
}

Size UnifiedLayout::sizeThatFits(declarative::ProposedSize proposal,
                                 const declarative::LayoutSubviews& subviews) const {
    const double width = proposal.width.value_or(0);
    const auto frames =
        unifiedItemFrames(std::int64_t(subviews.size()), layout, std::nullopt, width, minItemWidth, spacing);
    return Size{width, unifiedContentHeight(frames)};
}

void UnifiedLayout::placeSubviews(Rect bounds, declarative::ProposedSize,
                                  const declarative::LayoutSubviews& subviews) const {
    const auto frames = unifiedItemFrames(std::int64_t(subviews.size()), layout, std::nullopt,
                                          bounds.size.width, minItemWidth, spacing);
    for (std::size_t i = 0; i < subviews.size(); ++i) {
        const auto& frame = frames[i];
        subviews[i].place(Point{bounds.minX() + frame.minX(), bounds.minY() + frame.minY()},
                          declarative::UnitPoint::topLeading(),
                          declarative::ProposedSize{frame.size.width, frame.size.height});
    }
}

declarative::AnyView unifiedLayout(UnifiedLayout layout, std::vector<declarative::AnyView> children) {
    return declarative::layout(layout, std::move(children));
}

} // namespace marivolt
