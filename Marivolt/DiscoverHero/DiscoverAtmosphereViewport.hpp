#pragma once

#include "Platform/graphics/Geometry.hpp"
#include "Platform/reactive/Published.hpp"

namespace marivolt {

// The frame of the Discover page's scroll view in window coordinates, extended upward over the
// top safe area. The modern scroll keeps it current; the shelf atmosphere observes it.
class DiscoverAtmosphereViewport : public platform::reactive::ObservableObject {
public:
    platform::reactive::Published<platform::graphics::Rect> frame{*this, platform::graphics::Rect()};
};

} // namespace marivolt
