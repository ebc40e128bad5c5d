/*
 * Turns an item's four state flags and the colour scheme into a foreground, a blended backdrop and
 * a clip.
 */
#include "Marivolt/PlaybackControls/HUDBarStyleModifier.hpp"

#include "Platform/system/OperatingSystemVersion.hpp"

namespace marivolt {

using namespace platform::declarative;

// The order of the tests decides: in dark, an item both selected and hovered gets 0.2 from the
// selected rule, not 0.25. In light, pressed, selected and hovered all give 0.75.
double HUDBarStyleModifier::backgroundOpacity(bool dark, bool pressed, bool selected, bool hovered,
                                              bool highlighted) {
    if (pressed)
        return dark ? 0.5 : 0.75;
    if (selected && highlighted)
        return dark ? 0.55 : 0.75;
    if (selected)
        return dark ? 0.2 : 0.75;
    if (hovered)
        return dark ? 0.25 : 0.75;
    if (highlighted)
        return 0.15;
    return 0;
}

bool HUDBarStyleModifier::usesNewerLook() {
    return platform::system::OperatingSystemVersion::current().majorVersion >= 26;
}

AnyView HUDBarStyleModifier::body(AnyView content) const {
    const bool newer = usesNewerLook();
    const bool dark = colorScheme.get() == ColorScheme::dark;
    const double grey = dark ? 0.45 : 0.88;
    // Adding light in dark mode and darkening in light mode makes the grey stand out from what
    // lies beneath in both.
    AnyView background =
        blendMode(Color::sRGB(grey, grey, grey, 1), dark ? BlendMode::plusLighter : BlendMode::plusDarker);
    // Joined before the opacity is applied, so at rest the material vanishes together with the
    // grey.
    if (!newer)
        background = background.background(materialFill(AnyShape(Rectangle{}), Material::ultraThin));
    const auto foreground =
        isPressed ? Color::system(platform::ui::SystemColor::headerText) : Color::primary().opacity(0.9);
    return content.foregroundColor(foreground)
        .background(
            background.opacity(backgroundOpacity(dark, isPressed, isSelected, isHovered, highlighted)))
        .clipShape(AnyShape(RoundedRectangle(newer ? 6 : 5, RoundedCornerStyle::continuous)));
}

} // namespace marivolt
