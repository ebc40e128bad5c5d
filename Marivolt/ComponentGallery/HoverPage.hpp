#pragma once

// The gallery's "hover" page: a scrolling grid of 60 card views over the catalog's thumbnails and
// titles with the standard parallax and 14-point corners, inside the scroll activity container
// that pauses card hover while it scrolls, with a row of disabled cards and a row that keeps its
// hover layers mounted above the grid.

#include "Marivolt/ComponentGallery/GalleryCatalog.hpp"
#include "Platform/declarative/Declarative.hpp"

namespace marivolt {

struct HoverPage : platform::declarative::View<HoverPage> {
    platform::declarative::ObservedObject<GalleryCatalog> catalog;

    explicit HoverPage(std::shared_ptr<GalleryCatalog> source) : catalog(std::move(source)) {}
    platform::declarative::AnyView body() const;
};

} // namespace marivolt
