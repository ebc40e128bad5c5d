#pragma once

// The look of a card under the pointer. `cardHoverEffects` gives any card-shaped view its border
// (highlighted while hovered) and, with a parallax, a tilt towards the pointer (two nested
// rotations in depth, about x then y), a plus-lighter light spot under it clipped to the card, a
// lift and a drop shadow; without one, only the border and a lift of 1.05. Location changes
// follow a quick critically damped spring (at once without a parallax), hover changes a bouncier
// spring (an ease-in-out of 0.2 s without a parallax). A resting card carries only the border
// and inert effects.

#include "MarivoltUI/Cards/CardHoverState.hpp"
#include "MarivoltUI/Cards/CardParallax.hpp"

#include "Platform/declarative/Declarative.hpp"

#include <optional>
#include <utility>

namespace marivolt {

// The pointer's place on the card from -1 to 1 on each axis (clamped at the edges); (0, 0) with
// no location or a card without area.
std::pair<double, double> normalizedHoverPoint(const std::optional<platform::graphics::Point>& location,
                                               platform::graphics::Size size);

// What the treatment applies for a state, worked out on its own (the view uses the same).
struct CardHoverLook {
    double tiltXDegrees = 0; // about the horizontal axis
    double tiltYDegrees = 0; // about the vertical axis
    double perspective = 0;
    double scale = 1;
    double borderOpacity = 0;
    std::optional<platform::declarative::UnitPoint> lightCentre; // none: no light spot
    double shadowOpacity = 0;                                    // 0: a clear shadow
    double shadowRadius = 0;
    double shadowYOffset = 0;
    bool operator==(const CardHoverLook&) const = default;
};
CardHoverLook cardHoverLook(const CardHoverState& hoverState, platform::graphics::Size size,
                            const std::optional<CardParallax>& parallax);

platform::declarative::AnyView cardHoverEffects(platform::declarative::AnyView view,
                                                const CardHoverState& hoverState,
                                                platform::graphics::Size size, double cornerRadius,
                                                platform::declarative::RoundedCornerStyle cornerStyle,
                                                const std::optional<CardParallax>& parallax);

} // namespace marivolt
