#pragma once

#include "Marivolt/DiscoverHero/DiscoverAtmosphereStore.hpp"
#include "Platform/declarative/Declarative.hpp"

#include <string>
#include <vector>

namespace marivolt {

// The blurred artwork of the current and the next hero item over the window background,
// cross-faded by the fractional page: at page 2.3 item 2 shows fully and item 3 over it at 30 %.
// The dark appearance shows the `original` material under a 55 % black veil, the light one the
// pale `light` material without veil. An id without material leaves its layer out.
struct DiscoverAtmosphereCanvas : platform::declarative::View<DiscoverAtmosphereCanvas> {
    platform::declarative::ObservedObject<DiscoverAtmosphereStore> atmosphere;
    std::vector<std::string> ids;
    double page = 0;
    bool enabled = true;
    platform::declarative::ColorScheme colorScheme = platform::declarative::ColorScheme::dark;
    platform::graphics::Size size;

    static constexpr double darkVeilOpacity = 0.55;

    // The page that is drawn: a finite page above 0, else 0, no further than the last id.
    double clampedPage() const;
    // The layer of the id at position `index` (nothing unless it is the current item, or the
    // next one with a fraction above 0).
    platform::declarative::AnyView layer(std::size_t index, const std::string& id) const;
    // A number standing for everything the canvas draws (its size, scheme, page, and the pictures
    // of the items it shows): two canvases with the same one draw the same picture, so the shelf
    // atmosphere's two parts draw it once (a raster twin key).
    std::uint64_t pictureKey() const;
    platform::declarative::AnyView body() const;
};

} // namespace marivolt
