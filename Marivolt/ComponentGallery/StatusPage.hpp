#pragma once

// The gallery's "status" page: buttons that drive the application's own status overlay (each
// style, with and without automatic dismissal, progress steps including 1.5, dismiss), bringing
// the main window forward where it shows; and a button that opens a popover of two sections of
// checked and unchecked rows, with and without badges.

#include "Marivolt/ComponentGallery/GalleryCatalog.hpp"
#include "Marivolt/ComponentGallery/GalleryStatusTarget.hpp"
#include "Platform/declarative/Declarative.hpp"

#include <memory>

namespace marivolt {

struct StatusPage : platform::declarative::View<StatusPage> {
    platform::declarative::ObservedObject<GalleryCatalog> catalog;
    platform::declarative::State<bool> popoverShown{false, "popoverShown"};

    explicit StatusPage(std::shared_ptr<GalleryCatalog> source) : catalog(std::move(source)) {}
    platform::declarative::AnyView body() const;
};

} // namespace marivolt
