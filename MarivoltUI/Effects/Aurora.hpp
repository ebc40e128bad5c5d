#pragma once

// The aurora behind the main window's content: a soft elliptical glow near the top, through
// which the window-background material shows saturated five times over, above the atmosphere's
// base colour (near-black in dark aqua, a warm off-white otherwise).
//
// The glow's material blends behind the window; X11 gives no desktop picture to read, so it
// blends within the window over what the window draws beneath it (the base colour, here): the
// glow is the saturated blur of that, tinted by the material.

#include "Platform/declarative/Declarative.hpp"

namespace marivolt {

// The base colour under aurora and atmosphere backgrounds: RGB (10, 10, 10) in dark aqua,
// (248, 247, 245) in every other appearance (the high-contrast dark one included). Made once,
// dynamic: it resolves again with the appearance, without new views.
const platform::declarative::Color& atmosphereBase();

// The mask of the glow: a canvas drawing the radial smooth fade round the centre of the area
// beside the leading inset. Only the leading inset (`animatableData`) is interpolated while
// animating; the other fields change at once.
struct AnimatableAuroraModifier {
    double animatableData = 0; // the leading inset
    double intensity = 1;
    double width = 1;
    double height = 1;
    double verticalOffset = 0;
    double feather = 0.5;

    platform::declarative::AnyView body(platform::declarative::AnyView content) const;
    bool operator==(const AnimatableAuroraModifier&) const = default;
};

// The glow: the window-background material (behind-window blending, following the window's
// active state) saturated by 5, masked by the aurora mask, its leading inset animated with the
// toolkit's quick ease-in-out (0.2 s) whenever it changes.
struct TintedAuroraView : platform::declarative::View<TintedAuroraView> {
    double intensity = 1;
    double width = 1;
    double height = 1;
    double verticalOffset = 0;
    double feather = 0.5;
    double leadingInset = 0;

    TintedAuroraView() = default;
    TintedAuroraView(double intensity, double width, double height, double verticalOffset, double feather,
                     double leadingInset)
        : intensity(intensity), width(width), height(height), verticalOffset(verticalOffset),
          feather(feather), leadingInset(leadingInset) {}

    platform::declarative::AnyView body() const;
    bool operator==(const TintedAuroraView&) const = default;
};

// The content with the glow behind it (no base colour).
struct AuroraBackgroundModifier {
    double intensity = 1;
    double width = 1;
    double height = 1;
    double verticalOffset = 0;
    double feather = 0.5;
    double leadingInset = 0;

    platform::declarative::AnyView body(platform::declarative::AnyView content) const;
    bool operator==(const AuroraBackgroundModifier&) const = default;
};

// The glow over the base colour, which fills the whole view.
struct AuroraBackgroundView : platform::declarative::View<AuroraBackgroundView> {
    // The environment's colour scheme: declared, not read (the base colour resolves itself).
    platform::declarative::Environment<platform::declarative::ColorSchemeKey> colorScheme;
    double leadingInset = 0;
    double intensity = 1;
    double width = 1;
    double height = 1;
    double verticalOffset = 0;
    double feather = 0.5;

    AuroraBackgroundView() = default;
    AuroraBackgroundView(double leadingInset, double intensity, double width, double height,
                         double verticalOffset, double feather)
        : leadingInset(leadingInset), intensity(intensity), width(width), height(height),
          verticalOffset(verticalOffset), feather(feather) {}

    platform::declarative::AnyView body() const;
    bool operator==(const AuroraBackgroundView& other) const {
        return leadingInset == other.leadingInset && intensity == other.intensity && width == other.width &&
               height == other.height && verticalOffset == other.verticalOffset && feather == other.feather;
    }
};

// `View.auroraBackground(leadingInset:intensity:width:height:verticalOffset:feather:)`: the view
// with an AuroraBackgroundView behind it, centred.
platform::declarative::AnyView auroraBackground(platform::declarative::AnyView view, double leadingInset,
                                                double intensity, double width, double height,
                                                double verticalOffset, double feather);
// `View.tintedAuroraBackground(...)`: the view modified by an AuroraBackgroundModifier.
platform::declarative::AnyView tintedAuroraBackground(platform::declarative::AnyView view, double intensity,
                                                      double width, double height, double verticalOffset,
                                                      double feather, double leadingInset);

// The shell's values: intensity 1, width 2.9, height 1, vertical offset -0.44, feather 0.5.
platform::declarative::AnyView shellAuroraBackground(platform::declarative::AnyView view,
                                                     double leadingInset);

} // namespace marivolt
