#pragma once

// The gallery's "discover-shelves" page: two Discover shelves of the catalog's wallpapers inside a
// vertical scroll, under the page's interaction host, so the hover arrows, paging, keyboard focus
// and card promotion of the shelves can be seen and driven before the Discover screen uses them.
// The first shelf is classic, the second modern (a standard shelf of the modern layout).

#include "Marivolt/ComponentGallery/GalleryCatalog.hpp"
#include "Marivolt/Discover/DiscoverShelfNavigation.hpp"
#include "Platform/declarative/Declarative.hpp"

#include <memory>
#include <optional>

namespace marivolt {

struct DiscoverShelvesPage : platform::declarative::View<DiscoverShelvesPage> {
    platform::declarative::ObservedObject<GalleryCatalog> catalog;
    platform::declarative::State<std::optional<DiscoverShelfNavigationCommand>> command{std::nullopt, "command"};
    platform::declarative::State<int> sequence{0, "sequence"};

    explicit DiscoverShelvesPage(std::shared_ptr<GalleryCatalog> catalog_) : catalog(std::move(catalog_)) {}
    platform::declarative::AnyView body() const;
};

} // namespace marivolt
