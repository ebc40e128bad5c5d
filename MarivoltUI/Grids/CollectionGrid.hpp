#pragma once

// The scrolling card grid of the browse and profile screens. Its items are split into chunks of
// whole rows (a multiple of the column count the cards are laid out in), shown in a lazy stack so
// only the chunks near the visible region are built; each chunk lays its cards out with the
// unified geometry. The hovered card draws above its neighbours and its chunk above the next
// ones. With `onLoadMore` the grid reserves the loading row's height below the cards, watches
// the last chunk's distance to the visible bottom edge and asks for more items (see
// `CollectionGridLoader`), and loads at once when it comes on screen with no items.
// `CollectionGridContent` is the same chunked content without the scroll view.

#include "MarivoltUI/Grids/CollectionGridCards.hpp"
#include "MarivoltUI/Grids/CollectionGridLayout.hpp"
#include "MarivoltUI/Grids/CollectionGridLoader.hpp"

#include "Platform/declarative/Declarative.hpp"

#include <functional>
#include <optional>
#include <string>

namespace marivolt {

inline constexpr const char* collectionGridCoordinateSpace = "CollectionGridScrollView";

using ScrollContentDecoration = std::function<platform::declarative::AnyView(platform::declarative::AnyView)>;

// The item-independent grid the generic one builds.
struct CollectionGridView : platform::declarative::View<CollectionGridView> {
    std::shared_ptr<const CollectionGridCards> cards;
    double minItemWidth = 0;
    std::optional<double> maxItemWidth;
    double spacing = 0;
    std::int64_t chunkSize = 0;
    CollectionGridLoader::LoadMore onLoadMore;
    bool showLoadingIndicator = true;
    std::optional<platform::declarative::AnyView> headerContent;
    std::function<void(double)> onScrollOffsetChange;
    double horizontalContentPadding = 0;
    double bottomContentPadding = 0;
    platform::declarative::Binding<CollectionGridLayout> layout;
    ScrollContentDecoration scrollContentDecoration;
    std::string coordinateSpace = collectionGridCoordinateSpace;

    platform::declarative::StateObject<CollectionGridLoader> loader{
        [] { return std::make_shared<CollectionGridLoader>(); }};

    platform::declarative::AnyView body() const;
};

template <class Item> struct CollectionGrid : platform::declarative::View<CollectionGrid<Item>> {
    using ItemView = std::function<platform::declarative::AnyView(const Item&)>;

    // Shared, not copied: a grid over a data source's items takes them as they are held.
    std::shared_ptr<const std::vector<Item>> items;
    double minItemWidth = 0;
    std::optional<double> maxItemWidth;
    double spacing = 0;
    ItemView itemView;
    std::int64_t chunkSize = 0;
    CollectionGridLoader::LoadMore onLoadMore;
    bool showLoadingIndicator = true;
    std::optional<platform::declarative::AnyView> headerContent;
    std::function<void(double)> onScrollOffsetChange;
    double horizontalContentPadding = 0;
    double bottomContentPadding = 0;
    platform::declarative::Binding<CollectionGridLayout> layout;
    ScrollContentDecoration scrollContentDecoration;
    // What `itemView` depends on besides the item (see `CollectionGridCards::builderKey`).
    platform::declarative::IdentityValue cardsKey;
    // Told each item whose built card lies at least half in view (see `CollectionGridCards::shown`).
    std::function<void(const Item&)> onCardShown;
    std::string coordinateSpace = collectionGridCoordinateSpace;

    CollectionGrid(std::vector<Item> items_, double minItemWidth_, std::optional<double> maxItemWidth_,
                   double spacing_, std::int64_t chunkSize_,
                   platform::declarative::Binding<CollectionGridLayout> layout_,
                   CollectionGridLoader::LoadMore onLoadMore_, bool showLoadingIndicator_,
                   std::optional<platform::declarative::AnyView> headerContent_,
                   std::function<void(double)> onScrollOffsetChange_, double horizontalContentPadding_,
                   double bottomContentPadding_, ItemView itemView_)
        : CollectionGrid(std::make_shared<const std::vector<Item>>(std::move(items_)), minItemWidth_,
                         maxItemWidth_, spacing_, chunkSize_, std::move(layout_), std::move(onLoadMore_),
                         showLoadingIndicator_, std::move(headerContent_), std::move(onScrollOffsetChange_),
                         horizontalContentPadding_, bottomContentPadding_, std::move(itemView_)) {}
    CollectionGrid(std::shared_ptr<const std::vector<Item>> items_, double minItemWidth_,
                   std::optional<double> maxItemWidth_, double spacing_, std::int64_t chunkSize_,
                   platform::declarative::Binding<CollectionGridLayout> layout_,
                   CollectionGridLoader::LoadMore onLoadMore_, bool showLoadingIndicator_,
                   std::optional<platform::declarative::AnyView> headerContent_,
                   std::function<void(double)> onScrollOffsetChange_, double horizontalContentPadding_,
                   double bottomContentPadding_, ItemView itemView_)
        : items(std::move(items_)), minItemWidth(minItemWidth_), maxItemWidth(maxItemWidth_),
          spacing(spacing_), itemView(std::move(itemView_)), chunkSize(chunkSize_),
          onLoadMore(std::move(onLoadMore_)), showLoadingIndicator(showLoadingIndicator_),
          headerContent(std::move(headerContent_)), onScrollOffsetChange(std::move(onScrollOffsetChange_)),
          horizontalContentPadding(horizontalContentPadding_), bottomContentPadding(bottomContentPadding_),
          layout(std::move(layout_)) {}

    // A copy that hands the padded card area to `decoration` and shows what it returns (none:
    // the card area itself).
    CollectionGrid withScrollContentDecoration(ScrollContentDecoration decoration) const {
        auto copy = *this;
        copy.scrollContentDecoration = std::move(decoration);
        return copy;
    }
    // A copy whose cards name `key` as all their builder depends on besides the item: built
    // cards whose items stay are then kept when the grid is handed a longer list.
    CollectionGrid withCardsKey(platform::declarative::IdentityValue key) const {
        auto copy = *this;
        copy.cardsKey = std::move(key);
        return copy;
    }
    // A copy that tells `shown` each item whose built card lies at least half in view, each time
    // the card's chunk is placed; what `shown` depends on belongs in the cards key.
    CollectionGrid withCardShown(std::function<void(const Item&)> shown) const {
        auto copy = *this;
        copy.onCardShown = std::move(shown);
        return copy;
    }

    platform::declarative::AnyView body() const {
        CollectionGridView grid;
        grid.cards = CollectionGridCards::of(items, itemView, cardsKey, onCardShown);
        grid.minItemWidth = minItemWidth;
        grid.maxItemWidth = maxItemWidth;
        grid.spacing = spacing;
        grid.chunkSize = chunkSize;
        grid.onLoadMore = onLoadMore;
        grid.showLoadingIndicator = showLoadingIndicator;
        grid.headerContent = headerContent;
        grid.onScrollOffsetChange = onScrollOffsetChange;
        grid.horizontalContentPadding = horizontalContentPadding;
        grid.bottomContentPadding = bottomContentPadding;
        grid.layout = layout;
        grid.scrollContentDecoration = scrollContentDecoration;
        return platform::declarative::AnyView(std::move(grid));
    }
};

// The chunked cards without a scroll view, `width` wide (a negative width counts as 0).
struct CollectionGridContentView : platform::declarative::View<CollectionGridContentView> {
    std::shared_ptr<const CollectionGridCards> cards;
    double width = 0;
    double minItemWidth = 0;
    std::optional<double> maxItemWidth;
    double spacing = 0;
    std::int64_t chunkSize = 0;
    CollectionGridLayout layout = CollectionGridLayout::masonry;
    platform::declarative::AnyView body() const;
};

template <class Item>
struct CollectionGridContent : platform::declarative::View<CollectionGridContent<Item>> {
    std::vector<Item> items;
    double width = 0;
    double minItemWidth = 0;
    std::optional<double> maxItemWidth;
    double spacing = 0;
    std::int64_t chunkSize = 0;
    CollectionGridLayout layout = CollectionGridLayout::masonry;
    std::function<platform::declarative::AnyView(const Item&)> itemView;

    CollectionGridContent(std::vector<Item> items_, double width_, double minItemWidth_,
                          std::optional<double> maxItemWidth_, double spacing_, std::int64_t chunkSize_,
                          CollectionGridLayout layout_,
                          std::function<platform::declarative::AnyView(const Item&)> itemView_)
        : items(std::move(items_)), width(width_), minItemWidth(minItemWidth_), maxItemWidth(maxItemWidth_),
          spacing(spacing_), chunkSize(chunkSize_), layout(layout_), itemView(std::move(itemView_)) {}

    platform::declarative::AnyView body() const {
        return platform::declarative::AnyView(
            CollectionGridContentView{{},
                                      CollectionGridCards::of(items, itemView),
                                      width,
                                      minItemWidth,
                                      maxItemWidth,
                                      spacing,
                                      chunkSize,
                                      layout});
    }
};

} // namespace marivolt
