#pragma once

#include "Marivolt/DiscoverHero/DiscoverAtmosphereCanvas.hpp"
#include "Marivolt/DiscoverHero/DiscoverAtmosphereStore.hpp"
#include "Marivolt/DiscoverHero/DiscoverAtmosphereViewport.hpp"
#include "Marivolt/DiscoverHero/DiscoverShelfAtmosphereMask.hpp"
#include "Platform/declarative/Declarative.hpp"

#include <string>
#include <vector>

namespace marivolt {

// The atmosphere behind the shelves of the modern Discover page: the canvas pinned to the scroll
// viewport (its offset cancels the scrolling), masked to show from the shelf atmosphere's top
// downward, drawn at the surface opacity. From system version 26 on, unless the performance mode
// holds "noBackgroundExtension", the masked canvas gets the background extension effect.
struct DiscoverShelfAtmosphere : platform::declarative::View<DiscoverShelfAtmosphere> {
    platform::declarative::ObservedObject<DiscoverAtmosphereViewport> viewport;
    platform::declarative::ObservedObject<DiscoverAtmosphereStore> atmosphere;
    std::vector<std::string> ids;
    double page = 0;
    bool enabled = true;
    platform::declarative::ColorScheme colorScheme = platform::declarative::ColorScheme::dark;
    double fadeHeight = 0;
    double surfaceOpacity = 1;

    static constexpr const char* noBackgroundExtensionToken = "noBackgroundExtension";

    // Whether the masked canvas gets the background extension effect now.
    static bool usesBackgroundExtension();
    static platform::declarative::AnyView backgroundExtension(platform::declarative::AnyView view);
    platform::declarative::AnyView layers(const platform::declarative::GeometryProxy& proxy) const;
    platform::declarative::AnyView body() const;
};

} // namespace marivolt
