#pragma once

// The paginated grid over a data source with every card a payload source and the unified
// promotion host inside the grid's scroll view, around the padded card area only (through the
// grid's scroll-content decoration): the header and the loading row stay outside it, and the
// host, its tracking view and its copies scroll with the cards. Every grid argument reaches the
// paginated grid unchanged. The browse results and a profile's tabs use it.

#include "MarivoltUI/Grids/PaginatedCollectionGrid.hpp"
#include "MarivoltUI/Promotion/PromotableGridCell.hpp"

namespace marivolt {

template <class DataSource, class ID, class Payload>
struct PromotablePaginatedCollectionGrid
    : platform::declarative::View<PromotablePaginatedCollectionGrid<DataSource, ID, Payload>> {
    using Item = typename DataSource::Item;
    using Functions = PromotableGridFunctions<Item, ID, Payload>;

    platform::declarative::ObservedObject<DataSource> dataSource;
    double minItemWidth = 0;
    std::optional<double> maxItemWidth;
    double spacing = 0;
    std::int64_t pageSize = 0;
    bool showLoadingIndicator = true;
    platform::declarative::Binding<CollectionGridLayout> layout;
    std::optional<std::string> emptyStateIcon;
    std::optional<std::string> emptyStateTitle;
    std::optional<std::string> emptyStateMessage;
    std::optional<std::string> emptyStateActionTitle;
    std::function<void()> emptyStateAction;
    std::optional<platform::declarative::AnyView> headerContent;
    std::function<void(double)> onScrollOffsetChange;
    double horizontalContentPadding = 0;
    double bottomContentPadding = 0;
    bool isEnabled = true;
    std::optional<std::string> diagnosticsName;
    bool allowsHitTesting = false;
    typename Functions::Identify id;
    typename Functions::MakePayload payload;
    typename Functions::Tap onTap;
    typename Functions::ContextMenu contextMenu;
    typename Functions::SourceContent sourceContent;
    typename Functions::PromotedContent promotedContent;
    // What `id`, `payload` and `sourceContent` depend on besides the item (see
    // `CollectionGridCards::builderKey`); none: every card is evaluated again with new cards.
    platform::declarative::IdentityValue cardsKey;
    // Told each item whose built card lies at least half in view (`CollectionGrid::withCardShown`).
    std::function<void(const Item&)> onCardShown;

    PromotablePaginatedCollectionGrid(
        std::shared_ptr<DataSource> source, double minItemWidth_, std::optional<double> maxItemWidth_,
        double spacing_, std::int64_t pageSize_, platform::declarative::Binding<CollectionGridLayout> layout_,
        bool showLoadingIndicator_, std::optional<std::string> emptyStateIcon_,
        std::optional<std::string> emptyStateTitle_, std::optional<std::string> emptyStateMessage_,
        std::optional<std::string> emptyStateActionTitle_, std::function<void()> emptyStateAction_,
        std::optional<platform::declarative::AnyView> headerContent_,
        std::function<void(double)> onScrollOffsetChange_, double horizontalContentPadding_,
        double bottomContentPadding_, bool isEnabled_, std::optional<std::string> diagnosticsName_,
        bool allowsHitTesting_, typename Functions::Identify id_, typename Functions::MakePayload payload_,
        typename Functions::Tap onTap_, typename Functions::ContextMenu contextMenu_,
        typename Functions::SourceContent sourceContent_,
        typename Functions::PromotedContent promotedContent_)
        : dataSource(std::move(source)), minItemWidth(minItemWidth_), maxItemWidth(maxItemWidth_),
          spacing(spacing_), pageSize(pageSize_), showLoadingIndicator(showLoadingIndicator_),
          layout(std::move(layout_)), emptyStateIcon(std::move(emptyStateIcon_)),
          emptyStateTitle(std::move(emptyStateTitle_)), emptyStateMessage(std::move(emptyStateMessage_)),
          emptyStateActionTitle(std::move(emptyStateActionTitle_)),
          emptyStateAction(std::move(emptyStateAction_)), headerContent(std::move(headerContent_)),
          onScrollOffsetChange(std::move(onScrollOffsetChange_)),
          horizontalContentPadding(horizontalContentPadding_), bottomContentPadding(bottomContentPadding_),
          isEnabled(isEnabled_), diagnosticsName(std::move(diagnosticsName_)),
          allowsHitTesting(allowsHitTesting_), id(std::move(id_)), payload(std::move(payload_)),
          onTap(std::move(onTap_)), contextMenu(std::move(contextMenu_)),
          sourceContent(std::move(sourceContent_)), promotedContent(std::move(promotedContent_)) {}

    PromotablePaginatedCollectionGrid withCardsKey(platform::declarative::IdentityValue key) const {
        auto copy = *this;
        copy.cardsKey = std::move(key);
        return copy;
    }
    PromotablePaginatedCollectionGrid withCardShown(std::function<void(const Item&)> shown) const {
        auto copy = *this;
        copy.onCardShown = std::move(shown);
        return copy;
    }

    // The caller's arrangement, read and written through the binding.
    CollectionGridLayout layoutValue() const { return layout.get(); }
    void setLayout(CollectionGridLayout value) const { layout.set(value); }
    const platform::declarative::Binding<CollectionGridLayout>& projectedLayout() const { return layout; }

    // The paginated grid underneath, with the decoration that puts the host around the cards.
    PaginatedCollectionGrid<DataSource> grid() const {
        auto identify = id;
        auto makePayload = payload;
        auto content = sourceContent;
        PaginatedCollectionGrid<DataSource> paginated(
            dataSource.object(), minItemWidth, maxItemWidth, spacing, pageSize, layout, showLoadingIndicator,
            emptyStateIcon, emptyStateTitle, emptyStateMessage, emptyStateActionTitle, emptyStateAction,
            headerContent, onScrollOffsetChange, horizontalContentPadding, bottomContentPadding,
            [identify, makePayload, content](const Item& item) {
                return promotableSourceCell(item, identify, makePayload, content);
            });
        auto enabled = isEnabled;
        auto name = diagnosticsName;
        auto hits = allowsHitTesting;
        auto tap = onTap;
        auto menu = contextMenu;
        auto promoted = promotedContent;
        return paginated.withCardsKey(cardsKey).withCardShown(onCardShown).withScrollContentDecoration(
            [enabled, name, hits, tap, menu, promoted](platform::declarative::AnyView cardArea) {
                return promotableGridHost<ID, Payload>(std::move(cardArea), enabled, name, hits, tap, menu,
                                                       promoted);
            });
    }

    platform::declarative::AnyView body() const { return platform::declarative::AnyView(grid()); }
};

} // namespace marivolt
