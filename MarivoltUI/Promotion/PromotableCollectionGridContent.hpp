/*
 * Splits its inputs between two layers: measurements and items go to a chunked grid whose cells
 * each publish a payload, and the switches and interaction handlers go to one host wrapped around
 * that whole grid. Payloads travel up from the cells to the host, which picks the card under the
 * pointer and draws its copy above the grid. The view keeps no state of its own.
 */
#pragma once

// The chunked grid content with every card a payload source, under the unified promotion host.
// The grid of a Discover collection's detail page uses it.

#include "MarivoltUI/Grids/CollectionGrid.hpp"
#include "MarivoltUI/Promotion/PromotableGridCell.hpp"

#include <vector>

namespace marivolt {

template <class Item, class ID, class Payload>
struct PromotableCollectionGridContent
    : platform::declarative::View<PromotableCollectionGridContent<Item, ID, Payload>> {
    using Functions = PromotableGridFunctions<Item, ID, Payload>;

    std::vector<Item> items;
    double width = 0;
    double minItemWidth = 0;
    std::optional<double> maxItemWidth;
    double spacing = 0;
    std::int64_t chunkSize = 0;
    CollectionGridLayout layout = CollectionGridLayout::masonry;
    bool isEnabled = true;
    std::optional<std::string> diagnosticsName;
    bool allowsHitTesting = false;
    // Should give each item a distinct identifier: when sources are resolved by identifier, a
    // later one replaces an earlier one with the same value, so only one of two such cards could
    // be promoted.
    typename Functions::Identify id;
    typename Functions::MakePayload payload;
    typename Functions::Tap onTap;
    typename Functions::ContextMenu contextMenu;
    // Draws the card in its grid place, while `promotedContent` draws the copy laid over it; a
    // visible difference between the two would show as a jump when promotion starts.
    typename Functions::SourceContent sourceContent;
    typename Functions::PromotedContent promotedContent;

    // Sets every field, so the defaults above never take effect. `width_`, `minItemWidth_` and
    // `spacing_` are plain doubles told apart by position alone; swapping two still compiles.
    PromotableCollectionGridContent(std::vector<Item> items_, double width_, double minItemWidth_,
                                    std::optional<double> maxItemWidth_, double spacing_,
                                    std::int64_t chunkSize_, CollectionGridLayout layout_, bool isEnabled_,
                                    std::optional<std::string> diagnosticsName_, bool allowsHitTesting_,
                                    typename Functions::Identify id_,
                                    typename Functions::MakePayload payload_, typename Functions::Tap onTap_,
                                    typename Functions::ContextMenu contextMenu_,
                                    typename Functions::SourceContent sourceContent_,
                                    typename Functions::PromotedContent promotedContent_)
        : items(std::move(items_)), width(width_), minItemWidth(minItemWidth_), maxItemWidth(maxItemWidth_),
          spacing(spacing_), chunkSize(chunkSize_), layout(layout_), isEnabled(isEnabled_),
          diagnosticsName(std::move(diagnosticsName_)), allowsHitTesting(allowsHitTesting_),
          id(std::move(id_)), payload(std::move(payload_)), onTap(std::move(onTap_)),
          contextMenu(std::move(contextMenu_)), sourceContent(std::move(sourceContent_)),
          promotedContent(std::move(promotedContent_)) {}

    platform::declarative::AnyView body() const {
        // Local copies let the cell builder capture values instead of `this`, so it stays usable
        // after this view value is gone.
        auto identify = id;
        auto makePayload = payload;
        auto content = sourceContent;
        // Cells are built as sources whatever `isEnabled` says; only the host receives that
        // switch.
        CollectionGridContent<Item> grid(items, width, minItemWidth, maxItemWidth, spacing, chunkSize, layout,
                                         [identify, makePayload, content](const Item& item) {
                                             return promotableSourceCell(item, identify, makePayload,
                                                                         content);
                                         });
        // `ID` and `Payload` are spelled out because the grid is type-erased to `AnyView` here and
        // carries neither.
        return promotableGridHost<ID, Payload>(platform::declarative::AnyView(std::move(grid)), isEnabled,
                                               diagnosticsName, allowsHitTesting, onTap, contextMenu,
                                               promotedContent);
    }
};

} // namespace marivolt
