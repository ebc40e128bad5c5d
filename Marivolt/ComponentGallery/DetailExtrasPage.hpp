#pragma once

// The gallery's "detail-extras" page: what the detail screen and the library inspector place around
// a wallpaper. The scene settings sheet for a manifest of one setting of each kind (over the shared
// store, under a wallpaper identifier of the gallery's own), the library's and the detail screen's
// hearts for the first wallpaper, and the related wallpapers of the first wallpaper among the
// others, found in the catalog the application has.

#include "Marivolt/ComponentGallery/GalleryCatalog.hpp"
#include "Platform/declarative/Declarative.hpp"

#include <memory>

namespace marivolt {

struct DetailExtrasPage : platform::declarative::View<DetailExtrasPage> {
    static constexpr const char* sceneID = "gallery-scene-settings";

    platform::declarative::ObservedObject<GalleryCatalog> catalog;

    explicit DetailExtrasPage(std::shared_ptr<GalleryCatalog> source) : catalog(std::move(source)) {}
    platform::declarative::AnyView body() const;
};

} // namespace marivolt
