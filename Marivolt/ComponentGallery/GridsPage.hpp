#pragma once

// The gallery's "grids" page: a paginated collection grid of card views over the catalog's browse
// query in pages of 12 (so the loading row and each further load are seen), its arrangement
// switched between masonry and grid by a segmented picker through the grid's binding, under a
// section header with a "Show All" action; a second tab runs a query that matches nothing and
// shows the grid's empty state.

#include "Marivolt/ComponentGallery/GalleryBrowseDataSource.hpp"
#include "Marivolt/ComponentGallery/GalleryCatalog.hpp"
#include "MarivoltUI/Grids/CollectionGridLayout.hpp"

#include "Platform/declarative/Declarative.hpp"

namespace marivolt {

struct GridsPage : platform::declarative::View<GridsPage> {
    static constexpr int pageSize = 12;
    // The keyword of the empty tab's query; no wallpaper carries it.
    static constexpr const char* unmatchedKeyword = "zz-no-such-keyword";

    using Sources = std::function<std::shared_ptr<GalleryBrowseDataSource>(bool unmatched)>;
    // Where the two tabs' sources come from (tests give their own); empty: the catalog's.
    Sources sources;

    platform::declarative::State<int> tab{0, "tab"};
    platform::declarative::State<CollectionGridLayout> layout{CollectionGridLayout::masonry, "layout"};
    platform::declarative::State<int> showAllPresses{0, "showAllPresses"};
    platform::declarative::StateObject<GalleryBrowseDataSource> catalogSource;
    platform::declarative::StateObject<GalleryBrowseDataSource> unmatchedSource;

    explicit GridsPage(Sources made = {});
    platform::declarative::AnyView body() const;
};

} // namespace marivolt
