#pragma once

// The gallery's "discover-modern" page: the modern Discover frame as the Discover page will use
// it, over the hero items of the catalog's Discover feed (the hero's media layer and title block)
// and six placeholder shelves of the catalog's wallpapers, sized by the modern layout model. The
// frame fills the pane: scrolling it reveals the shelves over the atmosphere.

#include "Marivolt/ComponentGallery/GalleryCatalog.hpp"
#include "Marivolt/DiscoverHero/DiscoverHeroMediaStore.hpp"
#include "Platform/declarative/Declarative.hpp"

#include <memory>

namespace marivolt {

class CatalogManager;

struct DiscoverModernPage : platform::declarative::View<DiscoverModernPage> {
    platform::declarative::ObservedObject<GalleryCatalog> catalog;
    std::shared_ptr<CatalogManager> manager;
    platform::declarative::StateObject<DiscoverHeroMediaStore> store{[] { return DiscoverHeroMediaStore::make(); }};

    DiscoverModernPage(std::shared_ptr<GalleryCatalog> catalog_, std::shared_ptr<CatalogManager> manager_)
        : catalog(std::move(catalog_)), manager(std::move(manager_)) {}
    platform::declarative::AnyView body() const;
};

} // namespace marivolt
