#pragma once

// The main window's screen for the public catalog: a paged grid of wallpaper cards under a search
// text, five filters and a sort option, for the browse, newest, category, section and search
// routes. The screen owns one BrowseDataSource for its life (made from its first selections) and
// afterwards only tells it what changed: a filter or sort change from the popover writes the
// preference keys at once (when the screen keeps its filters) and then reloads in a main-executor
// task; a search submitted in the toolbar field searches the same source. The toolbar holds the
// tile-layout toggle, the filter button with its popover and the search field. It picks the empty,
// error and loading states, opens the detail pager on a card tap and logs card impressions
// ("search" or "browse"). Main thread only.

#include "Marivolt/BrowseScreen/BrowseDataSource.hpp"
#include "Marivolt/BrowseScreen/BrowseViewRules.hpp"
#include "Marivolt/BrowseScreen/BrowserSearchableModifier.hpp"
#include "MarivoltUI/Grids/CollectionGridLayout.hpp"
#include "Platform/declarative/Declarative.hpp"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace marivolt {

class ImpressionLog;
class Router;

// A record's identity in the grids: its record name.
inline std::string collectionGridID(const MarivoltRecord& record) {
    return record.recordID().recordName;
}

// What a browse screen reaches; each one left empty is the application's own (the shared
// catalog, preferences, router and impression log, the standard keyword completions).
struct BrowseViewDependencies {
    BrowseDataSourceDependencies source;
    AppPreferences* preferences = nullptr;
    std::shared_ptr<Router> router;
    std::optional<BrowserSearchableModifier::Dependencies> search;
    ImpressionLog* impressions = nullptr;
    // Told of every data source and search modifier made, in order (tests and tools).
    std::function<void(const std::shared_ptr<BrowseDataSource>&)> onSourceMade;
    std::function<void(const std::shared_ptr<BrowserSearchableModifier>&)> onSearchModifierMade;
};

struct BrowseView : platform::declarative::View<BrowseView> {
    using Categories = BrowseDataSource::Categories;
    template <class T> using State = platform::declarative::State<T>;

    static constexpr double minItemWidth = 240;
    static constexpr double spacing = 10;
    static constexpr std::int64_t pageSize = 60;

    std::optional<std::string> searchQuery;
    std::optional<BrowseSectionQuery> sectionQuery;
    bool persistsFilters = false;
    BrowseViewDependencies dependencies;

    State<BrowseDataSource::Categories> selectedCategories;
    State<BrowseDataSource::Resolutions> selectedResolutions;
    State<BrowseDataSource::Formats> selectedFormats;
    State<BrowseDataSource::Colors> selectedColors;
    State<BrowseDataSource::MotionLevels> selectedMotionLevels;
    State<BrowseSortOption> sortOption;
    State<CollectionGridLayout> layout{CollectionGridLayout::masonry, "layout"};
    State<bool> showFilterPopover{false, "showFilterPopover"};
    // The pointer lies over the load-more error banner: the cards beneath take no hover or tap.
    State<bool> bannerHovered{false, "bannerHovered"};
    platform::declarative::StateObject<BrowseDataSource> dataSource;
    platform::declarative::StateObject<BrowserSearchableModifier> searchModifier;

    // Every argument may be absent; see browseViewSetup for what the screen starts with.
    explicit BrowseView(std::optional<std::string> searchQuery = std::nullopt,
                        std::optional<BrowseSectionQuery> sectionQuery = std::nullopt,
                        std::optional<Categories> categories = std::nullopt,
                        std::optional<BrowseSortOption> sortOption = std::nullopt,
                        std::optional<bool> persistsFilters = std::nullopt,
                        BrowseViewDependencies dependencies = {});

    // The screen's current selections.
    BrowseFilterSelection selection() const;
    // True while the data source searches.
    bool isInSearchResults() const;
    std::string navigationTitleText() const;
    std::string filterSummary() const;
    // The index of the record with this record name in the source's current records; -1 when
    // it is not there any more.
    std::int64_t position(const std::string& recordName) const;

    // What the popover's callbacks and the search field do.
    void filtersChanged(const std::string& dimension, std::vector<std::string> rawValues,
                        std::function<void(BrowseDataSource&)> assign) const;
    void sortChanged(BrowseSortOption option) const;
    void persistFilters() const;
    void submitSearch(const std::string& text) const;
    void openDetail(const MarivoltRecord& record) const;

    platform::declarative::AnyView body() const;
    bool operator==(const BrowseView& other) const {
        return searchQuery == other.searchQuery && sectionQuery == other.sectionQuery &&
               persistsFilters == other.persistsFilters;
    }

private:
    BrowseView(std::optional<std::string> searchQuery, std::optional<BrowseSectionQuery> sectionQuery,
               BrowseViewDependencies dependencies, const BrowseViewSetup& setup);
    static AppPreferences& preferencesOf(const BrowseViewDependencies& dependencies);
    AppPreferences& preferences() const;
    std::shared_ptr<Router> router() const;
    platform::declarative::AnyView grid() const;
    platform::declarative::AnyView filterButton() const;
    platform::declarative::AnyView layoutToggle() const;
};

} // namespace marivolt
