#pragma once

// The gallery's "capabilities" page: the capability badge for each capability and for
// combinations over the catalog's thumbnails, the shimmer on a loading placeholder, the two
// fade gradients as strips, and the performance mode and diagnostics switches in effect.

#include "Marivolt/ComponentGallery/GalleryCatalog.hpp"
#include "Platform/declarative/Declarative.hpp"

namespace marivolt {

struct CapabilitiesPage : platform::declarative::View<CapabilitiesPage> {
    platform::declarative::ObservedObject<GalleryCatalog> catalog;

    explicit CapabilitiesPage(std::shared_ptr<GalleryCatalog> source) : catalog(std::move(source)) {}
    platform::declarative::AnyView body() const;
};

} // namespace marivolt
