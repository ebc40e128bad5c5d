/*
 * Builds a grid of cards in equal columns and records how often their bodies run. The grid
 * function makes one card per index and hands them all the caller's registry. As a body runs, it
 * adds to the shared count and leaves a binding to its hover state in the slot for its index, so a
 * caller can change one card from outside and see how many bodies ran. The layout sizes and places
 * through the same measurement, so both agree for a given width.
 */
#pragma once

// A grid of cards of about ten views each, shared by the grid test and the benchmark.

#include "Platform/declarative/Declarative.hpp"

#include <cmath>
#include <string>
#include <vector>

namespace platform::declarative::cards {

/// Equal columns of at least `minWidth`, tiles of aspect 1.6, `spacing` between them.
struct ColumnsLayout {
    double minWidth = 120;
    double spacing = 10;

    Size sizeThatFits(ProposedSize p, const LayoutSubviews& subviews) const {
        // Without a finite width the grid takes four minimum widths, 480 by default.
        double width = p.width && std::isfinite(*p.width) ? *p.width : minWidth * 4;
        auto [columns, tile] = measure(width);
        // Rounds up: 7 cards in 3 columns give (7 + 2) / 3 = 3 rows.
        std::size_t rows = (subviews.size() + columns - 1) / columns;
        // The last row has no spacing below it. Without the check for zero rows, an empty grid
        // would get a negative height.
        return {width, rows == 0 ? 0 : double(rows) * (tile.height + spacing) - spacing};
    }
    void placeSubviews(Rect bounds, ProposedSize, const LayoutSubviews& subviews) const {
        auto [columns, tile] = measure(bounds.size.width);
        for (std::size_t i = 0; i < subviews.size(); ++i) {
            // Fills row by row: with 3 columns, card 4 goes to column 1 of row 1, counting from 0.
            double x = bounds.origin.x + double(i % columns) * (tile.width + spacing);
            double y = bounds.origin.y + double(i / columns) * (tile.height + spacing);
            subviews[i].place({x, y}, UnitPoint::topLeading(), ProposedSize(tile));
        }
    }
    std::pair<std::size_t, Size> measure(double width) const {
        // A row of n tiles has n - 1 gaps, so one spacing is added to the width before dividing.
        // For 480 that is 490 / 130, so 3 columns, each (480 - 20) / 3, about 153 wide. At least
        // one column is kept, as callers divide by the count.
        std::size_t columns = std::max<std::size_t>(1, std::size_t((width + spacing) / (minWidth + spacing)));
        double w = (width - spacing * double(columns - 1)) / double(columns);
        return {columns, {w, w / 1.6}};
    }
};

struct Registry {
    // Indexed by card. A slot is tied to its card once that card's body has run.
    std::vector<Binding<bool>> hovered;
    int evaluations = 0;
};

struct Card : View<Card> {
    int index = 0;
    std::shared_ptr<Registry> registry;
    State<bool> hovered{false, "hovered"};

    AnyView body() const {
        ++registry->evaluations;
        // Grows on demand, so bodies may run in any order.
        if (registry->hovered.size() <= std::size_t(index)) {
            registry->hovered.resize(std::size_t(index) + 1);
        }
        registry->hovered[std::size_t(index)] = hovered.binding();
        auto face = RoundedRectangle(14, RoundedCornerStyle::continuous);
        return ZStack({Color::sRGB(0.2, 0.3, 0.4 + 0.001 * index),
                       VStack(HorizontalAlignment::leading, 4,
                              {Text("Card " + std::to_string(index), Font::system(14, 500)),
                               Text("A wallpaper")})
                           .padding(12)
                           .frame(FlexibleFrame{.maxWidth = infinity,
                                                .maxHeight = infinity,
                                                .alignment = Alignment::bottomLeading()}),
                       Capsule()
                           .fill(Color::white().opacity(0.8))
                           .frame(40, 16)
                           .padding(8)
                           .frame(FlexibleFrame{.maxWidth = infinity,
                                                .maxHeight = infinity,
                                                .alignment = Alignment::topTrailing()}),
                       If(hovered.get(), Color::white().opacity(0.2))})
            .clipShape(face)
            .overlay(face.strokeBorder(Color::white().opacity(0.12), 0.5));
    }
    // Compares the registry by pointer, so a rising count does not make cards unequal. Hover state
    // is left out: it is the card's own, not an input from its parent.
    bool operator==(const Card& other) const { return index == other.index && registry == other.registry; }
};

inline AnyView grid(int count, const std::shared_ptr<Registry>& registry) {
    std::vector<int> indices(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        indices[std::size_t(i)] = i;
    }
    return layout(ColumnsLayout{}, {ForEach(
                                       indices, [](int i) { return i; },
                                       [&](int i) {
                                           return Card{{}, i, registry};
                                       })});
}

} // namespace platform::declarative::cards
