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
    // Whether the shelves cross between the two schemes as they are revealed (the frame's own
    // scheme is light): the canvas of each scheme is then kept, made ahead while the page rests.
    bool crossesSchemes = false;

    static constexpr const char* noBackgroundExtensionToken = "noBackgroundExtension";
    // Set to 1, the canvas is drawn whole under its mask, made again at every scroll step, as
    // it was before the parts below.
    static constexpr const char* wholeMaskEnvironmentKey = "MARIVOLT_MASKED_SHELF_ATMOSPHERE";
    static bool drawsWholeMask();
    // Set to 1, the canvas of the scheme the shelves cross into is drawn at the crossing, as it
    // was before the kept canvases below.
    static constexpr const char* noKeptSchemeCanvasesEnvironmentKey = "MARIVOLT_NO_KEPT_SCHEME_CANVASES";
    static bool keepsSchemeCanvases();

    // Whether the masked canvas gets the background extension effect now.
    static bool usesBackgroundExtension();
    static platform::declarative::AnyView backgroundExtension(platform::declarative::AnyView view);
    platform::declarative::AnyView layers(const platform::declarative::GeometryProxy& proxy) const;
    // The masked canvas in two parts: the fade band, a masked group as tall as the band, and
    // below it the canvas from its kept raster under a plain clip, each at the surface opacity
    // (they do not overlap). A scroll step then moves kept rasters and makes only the band again.
    // `canvasKey` stands for what the canvas draws: the two parts' drawing groups are twins.
    platform::declarative::AnyView parts(platform::declarative::AnyView canvas, std::uint64_t canvasKey,
                                         const DiscoverShelfAtmosphereMask& mask) const;
    // The canvas of each scheme, as the parts draw it (a drawing group of its twin key) but at
    // opacity 0: nothing of them shows, and a window at rest makes their rasters ahead. At the
    // scheme's crossing the parts' groups then take the kept picture of the new scheme from its
    // twin in place of stretching the artwork over the window again.
    platform::declarative::AnyView keptSchemeCanvases(const platform::graphics::Size& size) const;
    platform::declarative::AnyView body() const;
};

} // namespace marivolt
