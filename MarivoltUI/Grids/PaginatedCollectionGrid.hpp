#pragma once

// A collection grid over a paginated data source. When it comes on screen it starts the data
// source's first load, once for as long as it keeps its identity (a cancelled or failed first
// load is not tried again); it hands the grid a load-more action only while the data source has
// more data; and once a first load has started and left no items, with nothing loading, it shows
// the empty state in place of the grid, provided its icon, title and message are all given.

#include "MarivoltUI/Cards/EmptyStateView.hpp"
#include "MarivoltUI/Grids/CollectionGrid.hpp"
#include "MarivoltUI/Grids/PaginatedDataSource.hpp"

#include <memory>
#include <optional>
#include <string>

namespace marivolt {

struct PaginatedEmptyState {
    std::optional<std::string> icon;
    std::optional<std::string> title;
    std::optional<std::string> message;
    std::optional<std::string> actionTitle;
    std::function<void()> action;

    bool complete() const { return icon && title && message; }
};

// Whether the empty state stands in for the grid now.
inline bool showsPaginatedEmptyState(bool itemsEmpty, bool isLoading, bool hasLoadedInitialData,
                                     const PaginatedEmptyState& state) {
    return itemsEmpty && !isLoading && hasLoadedInitialData && state.complete();
}

// The empty state in a scroll view of the reader's size, below the header when there is one; the
// state is at least the reader's height less 160 points high (less than nothing in a lower
// reader), centred.
platform::declarative::AnyView paginatedEmptyStateView(const PaginatedEmptyState& state,
                                                       std::optional<platform::declarative::AnyView> header,
                                                       std::function<void(double)> onScrollOffsetChange);

// The first load: marks it started before awaiting it, so an evaluation during the load cannot
// start it again.
platform::core::Task<void> runInitialLoad(platform::declarative::Binding<bool> started,
                                          std::function<platform::core::Task<void>()> load);

template <class DataSource>
struct PaginatedCollectionGrid : platform::declarative::View<PaginatedCollectionGrid<DataSource>> {
    using Item = typename DataSource::Item;
    using ItemView = std::function<platform::declarative::AnyView(const Item&)>;

    platform::declarative::ObservedObject<DataSource> dataSource;
    double minItemWidth = 0;
    std::optional<double> maxItemWidth;
    double spacing = 0;
    std::int64_t pageSize = 0;
    bool showLoadingIndicator = true;
    platform::declarative::Binding<CollectionGridLayout> layout;
    ItemView itemView;
    PaginatedEmptyState emptyState;
    std::optional<platform::declarative::AnyView> headerContent;
    std::function<void(double)> onScrollOffsetChange;
    double horizontalContentPadding = 0;
    double bottomContentPadding = 0;
    ScrollContentDecoration scrollContentDecoration;
    // What `itemView` depends on besides the item (see `CollectionGridCards::builderKey`).
    platform::declarative::IdentityValue cardsKey;
    // Told each item whose built card lies at least half in view (`CollectionGrid::withCardShown`).
    std::function<void(const Item&)> onCardShown;

    platform::declarative::State<bool> hasLoadedInitialData{false, "hasLoadedInitialData"};

    PaginatedCollectionGrid(
        std::shared_ptr<DataSource> source, double minItemWidth_, std::optional<double> maxItemWidth_,
        double spacing_, std::int64_t pageSize_, platform::declarative::Binding<CollectionGridLayout> layout_,
        bool showLoadingIndicator_, std::optional<std::string> emptyStateIcon,
        std::optional<std::string> emptyStateTitle, std::optional<std::string> emptyStateMessage,
        std::optional<std::string> emptyStateActionTitle, std::function<void()> emptyStateAction,
        std::optional<platform::declarative::AnyView> headerContent_,
        std::function<void(double)> onScrollOffsetChange_, double horizontalContentPadding_,
        double bottomContentPadding_, ItemView itemView_)
        : dataSource(std::move(source)), minItemWidth(minItemWidth_), maxItemWidth(maxItemWidth_),
          spacing(spacing_), pageSize(pageSize_), showLoadingIndicator(showLoadingIndicator_),
          layout(std::move(layout_)),
          itemView(std::move(itemView_)), emptyState{std::move(emptyStateIcon), std::move(emptyStateTitle),
                                                     std::move(emptyStateMessage),
                                                     std::move(emptyStateActionTitle),
                                                     std::move(emptyStateAction)},
          headerContent(std::move(headerContent_)), onScrollOffsetChange(std::move(onScrollOffsetChange_)),
          horizontalContentPadding(horizontalContentPadding_), bottomContentPadding(bottomContentPadding_) {}

    PaginatedCollectionGrid withScrollContentDecoration(ScrollContentDecoration decoration) const {
        auto copy = *this;
        copy.scrollContentDecoration = std::move(decoration);
        return copy;
    }
    PaginatedCollectionGrid withCardsKey(platform::declarative::IdentityValue key) const {
        auto copy = *this;
        copy.cardsKey = std::move(key);
        return copy;
    }
    PaginatedCollectionGrid withCardShown(std::function<void(const Item&)> shown) const {
        auto copy = *this;
        copy.onCardShown = std::move(shown);
        return copy;
    }

    platform::declarative::AnyView body() const {
        namespace declarative = platform::declarative;
        const std::shared_ptr<DataSource> source = dataSource.object();
        const auto items = source->sharedItems();
        const bool empty = showsPaginatedEmptyState(items->empty(), source->isLoading(),
                                                    hasLoadedInitialData.get(), emptyState);
        declarative::AnyView shown;
        if (empty) {
            shown = paginatedEmptyStateView(emptyState, headerContent, onScrollOffsetChange);
        } else {
            CollectionGridLoader::LoadMore loadMore;
            if (source->hasMoreData())
                loadMore = [source] { return source->loadMore(); };
            shown = declarative::AnyView(CollectionGrid<Item>(items, minItemWidth, maxItemWidth, spacing,
                                                              pageSize, layout, std::move(loadMore),
                                                              showLoadingIndicator, headerContent,
                                                              onScrollOffsetChange, horizontalContentPadding,
                                                              bottomContentPadding, itemView)
                                             .withScrollContentDecoration(scrollContentDecoration)
                                             .withCardsKey(cardsKey)
                                             .withCardShown(onCardShown));
        }
        auto started = hasLoadedInitialData.binding();
        // Each branch is an identity of its own: coming back from the empty state builds the grid
        // anew, with a fresh load-more state.
        return declarative::AnyView(declarative::If(empty, shown, shown)).task([started, source] {
            return runInitialLoad(started, [source] { return source->loadInitialData(); });
        });
    }
};

} // namespace marivolt
