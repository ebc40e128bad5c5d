#pragma once

// The gallery's "cards" page: the card faces of the interface library over the catalog's
// thumbnails: thumbnail tiles with and without the frosted band and the shadow, the source card
// loading and loaded with capability badges, card items over the thumbnail files, the two
// collections as posters over their covers, the empty state with and without its button, the
// section header, and the catalog's keywords as chips flowing in the three alignments.

#include "Marivolt/ComponentGallery/GalleryCatalog.hpp"
#include "Platform/declarative/Declarative.hpp"

namespace marivolt {

struct CardsPage : platform::declarative::View<CardsPage> {
    platform::declarative::ObservedObject<GalleryCatalog> catalog;

    explicit CardsPage(std::shared_ptr<GalleryCatalog> source) : catalog(std::move(source)) {}
    platform::declarative::AnyView body() const;
};

} // namespace marivolt
