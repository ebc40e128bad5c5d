#pragma once

// The gallery's "card-views" page: the browse screen's wallpaper cards over the catalog's
// thumbnails as the shared thumbnail store holds them (full cards with badges and capability
// marks, a promoted copy coming up with its grid card's image through the hand-off, light source
// cards), playlist cards (a playlist of the catalog's wallpapers, the favourites playlist, one
// marked favourite) and playlist item rows selected, as a drop target and plain.

#include "Marivolt/ComponentGallery/GalleryCatalog.hpp"
#include "Platform/declarative/Declarative.hpp"

namespace marivolt {

struct CardViewsPage : platform::declarative::View<CardViewsPage> {
    platform::declarative::ObservedObject<GalleryCatalog> catalog;

    explicit CardViewsPage(std::shared_ptr<GalleryCatalog> source) : catalog(std::move(source)) {}
    platform::declarative::AnyView body() const;
};

} // namespace marivolt
