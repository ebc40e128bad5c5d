#pragma once

// Every item's card in one chunked layout (chunk 0 of 20, not the last chunk, starting at 0),
// each card a payload source identified by its item's own identity, under the unified
// promotion host. The related wallpapers of the detail screen use it.

#include "MarivoltUI/Grids/UnifiedLayout.hpp"
#include "MarivoltUI/Promotion/PromotableGridCell.hpp"

#include <vector>

namespace marivolt {

template <class Item, class ID, class Payload>
struct PromotableCollectionLayout
    : platform::declarative::View<PromotableCollectionLayout<Item, ID, Payload>> {
    using Functions = PromotableGridFunctions<Item, ID, Payload>;
    static constexpr std::int64_t chunkSize = 20;

    std::vector<Item> items;
    double minItemWidth = 0;
    double spacing = 0;
    CollectionGridLayout layout = CollectionGridLayout::masonry;
    bool isEnabled = true;
    std::optional<std::string> diagnosticsName;
    bool allowsHitTesting = false;
    typename Functions::Identify id;
    typename Functions::MakePayload payload;
    typename Functions::Tap onTap;
    typename Functions::ContextMenu contextMenu;
    typename Functions::SourceContent sourceContent;
    typename Functions::PromotedContent promotedContent;

    // The layout the cards are placed with.
    UnifiedLayout unified() const {
        return UnifiedLayout{minItemWidth, spacing, 0, chunkSize, layout, false, 0};
    }

    platform::declarative::AnyView body() const {
        std::vector<platform::declarative::AnyView> cells;
        cells.reserve(items.size());
        for (const auto& item : items)
            cells.push_back(promotableSourceCell(item, id, payload, sourceContent)
                                .id(platform::declarative::IdentityValue(id(item))));
        return promotableGridHost<ID, Payload>(unifiedLayout(unified(), std::move(cells)), isEnabled,
                                               diagnosticsName, allowsHitTesting, onTap, contextMenu,
                                               promotedContent);
    }
};

} // namespace marivolt
