#pragma once

// A curated collection shown as a shelf of its wallpapers, under an editorial header made from the
// collection; when the blocked tags hide every member, the header alone with a note. "Show All"
// and the header's action open the collection's page. Its position is not remembered.

#include "Marivolt/Discover/DiscoverSectionView.hpp"
#include "Marivolt/DiscoverCollections/DiscoverCollection.hpp"
#include "Marivolt/Shell/Router.hpp"

#include <memory>
#include <optional>
#include <vector>

namespace marivolt {

struct DiscoverCollectionWallpaperSection : platform::declarative::View<DiscoverCollectionWallpaperSection> {
    DiscoverCollectionPlacement placement;
    DiscoverCollection collection;
    double width = 0;
    std::vector<MarivoltCatalogItem> items;
    std::optional<DiscoverShelfNavigationCommand> navigationCommand;
    // Where the collection's page is pushed; null: the services container's router.
    std::shared_ptr<Router> router;

    DiscoverCollectionWallpaperSection(DiscoverCollectionPlacement placement_, DiscoverCollection collection_,
                                       double width_, std::vector<MarivoltCatalogItem> items_,
                                       std::optional<DiscoverShelfNavigationCommand> command = std::nullopt)
        : placement(std::move(placement_)), collection(std::move(collection_)), width(width_),
          items(std::move(items_)), navigationCommand(std::move(command)) {}

    // The editorial presentation: the collection's title and description, the placement's title
    // as the eyebrow unless it is empty or the collection's own title.
    DiscoverModernShelfPresentation presentation() const;
    // The shelf itself (also for the tests and the gallery).
    DiscoverSectionView sectionView() const;
    void openCollection() const;

    platform::declarative::AnyView body() const;
};

} // namespace marivolt
