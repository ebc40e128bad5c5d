#pragma once

// One artwork as an atmosphere: the atmosphere's base colour, the artwork filling the view,
// enlarged 1.12 times, blurred, saturated and faded as one group, a vertical black darkening
// (lightest in the middle, darkest at the bottom) and a horizontal wash of the base colour
// (stronger on the trailing side). Cut to its frame; it takes no clicks or scrolls.

#include "Platform/declarative/Declarative.hpp"

#include <memory>

namespace marivolt {

struct ArtworkAtmosphereBackground : platform::declarative::View<ArtworkAtmosphereBackground> {
    std::shared_ptr<const platform::graphics::Image> image; // none: the colour layers only
    double opacity = 1;
    double blurRadius = 0;
    double saturation = 1;
    double darkeningOpacity = 0;

    ArtworkAtmosphereBackground(std::shared_ptr<const platform::graphics::Image> image, double opacity,
                                double blurRadius, double saturation, double darkeningOpacity)
        : image(std::move(image)), opacity(opacity), blurRadius(blurRadius), saturation(saturation),
          darkeningOpacity(darkeningOpacity) {}

    platform::declarative::AnyView body() const;
    bool operator==(const ArtworkAtmosphereBackground&) const = default;
};

} // namespace marivolt
