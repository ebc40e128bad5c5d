#pragma once

// The gallery's "discover-hero" page: the Discover hero as the Discover page will place it, over
// the hero items of the catalog's Discover feed. Behind, the paging media layer (thumbnails, the
// looping muted preview of the current page); in front, the hero view (titles, eyebrow, details,
// page dots and paging). The page's scroll position moves the media layer.

#include "Marivolt/DiscoverHero/DiscoverHeroItem.hpp"
#include "Marivolt/DiscoverHero/DiscoverHeroMediaStore.hpp"
#include "Platform/declarative/Declarative.hpp"

#include <memory>
#include <vector>

namespace marivolt {

class CatalogManager;

// The hero items of the feed's hero section (within the manifest's limit), each with the record
// the feed item makes; empty without a manager or a feed.
std::vector<DiscoverHeroItem> discoverHeroPageItems(const CatalogManager* manager);

struct DiscoverHeroPage : platform::declarative::View<DiscoverHeroPage> {
    std::shared_ptr<CatalogManager> manager;
    platform::declarative::StateObject<DiscoverHeroMediaStore> store{[] { return DiscoverHeroMediaStore::make(); }};
    platform::declarative::State<double> fractionalPage{0, "fractionalPage"};

    explicit DiscoverHeroPage(std::shared_ptr<CatalogManager> manager) : manager(std::move(manager)) {}
    platform::declarative::AnyView body() const;
};

} // namespace marivolt
