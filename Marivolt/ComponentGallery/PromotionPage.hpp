#pragma once

// The gallery's "promotion" page: a scrolling grid of the catalog's cards under the unified
// promotion host, the browse grid's behaviour before the browse screen exists. The card under
// the pointer is lifted out of the grid (drawn again above it with the standard parallax, its
// cell hidden); a tap opens a small sheet naming the tapped wallpaper, a secondary click a
// context menu with its title; the floating bar over the grid is excluded from tracking.

#include "Marivolt/ComponentGallery/GalleryCatalog.hpp"
#include "Platform/declarative/Declarative.hpp"

#include <optional>
#include <string>

namespace marivolt {

struct PromotionPage : platform::declarative::View<PromotionPage> {
    platform::declarative::ObservedObject<GalleryCatalog> catalog;
    platform::declarative::State<bool> showsSheet{false, "showsSheet"};
    platform::declarative::State<std::string> tapped{"", "tapped"};
    platform::declarative::State<std::string> lastMenu{"none", "lastMenu"};

    explicit PromotionPage(std::shared_ptr<GalleryCatalog> source) : catalog(std::move(source)) {}
    platform::declarative::AnyView body() const;
};

} // namespace marivolt
