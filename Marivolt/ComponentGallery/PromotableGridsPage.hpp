#pragma once

// The gallery's "promotable-grids" page: the browse screen's promotable paginated grid (cards at
// least 240 points wide, 10 apart, pages of 60, diagnostics name "BrowseGrid") over the
// catalog's browse pages, the card under the pointer lifted out of it; below it the members of
// the catalog's first collection in a promotable collection layout, and a row of three cards
// under the binding promotion host with its active identifier and promoted set written beside
// it. Taps and context menus on the grids' cards name the wallpaper in the status line.

#include "Marivolt/ComponentGallery/GalleryBrowseDataSource.hpp"
#include "Marivolt/ComponentGallery/GalleryCatalog.hpp"
#include "MarivoltUI/Grids/CollectionGridLayout.hpp"
#include "MarivoltUI/Promotion/CardPromotionSignatures.hpp"

#include "Platform/declarative/Declarative.hpp"

#include <optional>
#include <set>
#include <string>

namespace marivolt {

struct PromotableGridsPage : platform::declarative::View<PromotableGridsPage> {
    static constexpr int pageSize = 60;

    platform::declarative::ObservedObject<GalleryCatalog> catalog;
    platform::declarative::StateObject<GalleryBrowseDataSource> browseSource;
    platform::declarative::State<CollectionGridLayout> layout{CollectionGridLayout::masonry, "layout"};
    platform::declarative::State<std::string> lastAction{"none", "lastAction"};
    platform::declarative::State<std::optional<CardPromotionID>> activeID{std::nullopt, "activeID"};
    platform::declarative::State<std::set<CardPromotionID>> promotedIDs{{}, "promotedIDs"};

    // `source` empty: the catalog's browse pages.
    explicit PromotableGridsPage(std::shared_ptr<GalleryCatalog> catalog,
                                 std::function<std::shared_ptr<GalleryBrowseDataSource>()> source = {});
    platform::declarative::AnyView body() const;
};

} // namespace marivolt
