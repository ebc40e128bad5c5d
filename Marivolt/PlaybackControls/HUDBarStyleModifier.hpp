#pragma once

// The look of a HUD bar item in its states: the foreground (the header text colour while pressed,
// else the primary colour at 0.9), a grey background blended onto what lies beneath at an opacity
// chosen by the state and the appearance, and a rounded clip. From system version 26 on the
// background is the grey alone with corners of 6 points; before, the grey is backed by the
// ultra-thin material and the corners are 5 points.

#include "Platform/declarative/Declarative.hpp"

namespace marivolt {

struct HUDBarStyleModifier {
    platform::declarative::Environment<platform::declarative::ColorSchemeKey> colorScheme;
    bool isHovered = false;
    bool isPressed = false;
    bool isSelected = false;
    bool highlighted = false;

    HUDBarStyleModifier(bool hovered, bool pressed, bool selected, bool highlight)
        : isHovered(hovered), isPressed(pressed), isSelected(selected), highlighted(highlight) {}

    // The background's opacity: the first rule of pressed, selected (highlighted or not),
    // hovered, highlighted at rest, at rest that matches.
    static double backgroundOpacity(bool dark, bool pressed, bool selected, bool hovered, bool highlighted);
    // Whether the simulated system shows the newer look (version 26 and later).
    static bool usesNewerLook();

    platform::declarative::AnyView body(platform::declarative::AnyView content) const;
    bool operator==(const HUDBarStyleModifier& other) const {
        return isHovered == other.isHovered && isPressed == other.isPressed &&
               isSelected == other.isSelected && highlighted == other.highlighted;
    }
};

} // namespace marivolt
