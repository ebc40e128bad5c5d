#pragma once

// The gallery's "library-inspector" page: the Library screen's inspector pane as the Library shows
// it, side by side for the library's default wallpaper (its own files: thumbnail, moving preview,
// details, the Play control) and for the catalog's first wallpaper as a remote favourite (its
// record's details and tags, the download button's place, the thumbnail from the catalog's media).

#include "Marivolt/ComponentGallery/GalleryCatalog.hpp"
#include "Platform/declarative/Declarative.hpp"

#include <memory>

namespace marivolt {

struct LibraryInspectorPage : platform::declarative::View<LibraryInspectorPage> {
    static constexpr double paneWidth = 300;
    static constexpr double paneHeight = 620;

    platform::declarative::ObservedObject<GalleryCatalog> catalog;

    explicit LibraryInspectorPage(std::shared_ptr<GalleryCatalog> source) : catalog(std::move(source)) {}
    platform::declarative::AnyView body() const;
};

} // namespace marivolt
