#pragma once

// The gallery's "playback" page: the HUD bar's item look in each state (at rest, hovered,
// pressed, selected, highlighted, selected and highlighted) in light and dark, the transport row
// over the application's player manager, and the "Play On" items the library would offer now.

#include "Marivolt/ComponentGallery/GalleryCatalog.hpp"
#include "Platform/declarative/Declarative.hpp"

namespace marivolt {

struct PlaybackControlsPage : platform::declarative::View<PlaybackControlsPage> {
    platform::declarative::AnyView body() const;
};

} // namespace marivolt
