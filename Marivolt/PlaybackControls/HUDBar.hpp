#pragma once

// The floating control bar of the main window, centred at its bottom: the transport row, the
// surface picker and the display-settings button. From system version 26 the bar sits on the
// glass effect in a capsule; before it on a translucent material with a hairline border and a
// shadow outside its rounded rectangle. The cards beneath never react to the pointer over it.

#include "Marivolt/PlaybackControls/PlaybackMirror.hpp"
#include "Marivolt/PlaybackControls/PlaybackModel.hpp"
#include "Platform/declarative/Declarative.hpp"

namespace marivolt {

struct DisplaySettingsButton : platform::declarative::View<DisplaySettingsButton> {
    // Opens the display settings for the manager's selected player (none: no display selected).
    static void open();
    platform::declarative::AnyView body() const;
};

struct HUDBar : platform::declarative::View<HUDBar> {
    static constexpr double height = 54;
    // The material the earlier look's visual effect view takes (the system table's raw value).
    static constexpr std::int64_t legacyMaterial = 25;

    platform::declarative::Environment<platform::declarative::ColorSchemeKey> colorScheme;
    platform::declarative::State<DisplayMode> displayMode{DisplayMode::individual, "displayMode"};
    platform::declarative::StateObject<PlaybackSubscriptions> subscriptions{
        [] { return std::make_shared<PlaybackSubscriptions>(); }};

    // Whether the bar takes the glass look (the simulated system is at version 26 or later).
    static bool usesGlass();
    // The bar's content in either look: the row, the picker and the button, 54 points high.
    platform::declarative::AnyView content() const;
    platform::declarative::AnyView body() const;
};

} // namespace marivolt
