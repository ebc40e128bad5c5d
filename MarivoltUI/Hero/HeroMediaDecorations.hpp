#pragma once

// What is laid over and around the hero media at the top of an atmospheric page: a fixed
// vignette darkening its top and its sides, an eased fade dissolving its bottom edge, and (from
// system 26) an extension carrying it under the window's side areas; the eased fade ramp shared
// with the atmosphere's masks; and the media stack that assembles them.

#include "MarivoltUI/Hero/AtmosphericHeroScrollConfiguration.hpp"
#include "Platform/declarative/Declarative.hpp"

#include <array>
#include <utility>

namespace marivolt {

// The ease-in-out unit curve sampled at t = i / 47 for i = 0 ... 47, as (t, eased) pairs: built
// once per process, on first use, and never changed.
const std::array<std::pair<double, double>, 48>& easedFadeSamples();

// 48 stops of white at the eased opacity, from transparent at a base b to opaque at b + d:
// from <= 0 gives b = 0 and d = min(to, 1) (0 when to <= 0); from > 1 gives b = 1, d = 0;
// otherwise b = from and d = max(0, min(to, 1) - from) (a `to` <= 0 counts as 0).
platform::declarative::Gradient easedFadeGradient(double from, double to);

// Whether any of the hero media is still on screen (default true); the detail screen's hero
// overlay reads it.
struct AtmosphericHeroMediaVisibilityKey {
    using Value = bool;
    static bool defaultValue() { return true; }
};
bool isAtmosphericHeroMediaVisible(const platform::declarative::EnvironmentValues& environment);
void setAtmosphericHeroMediaVisible(platform::declarative::EnvironmentValues& environment, bool visible);

// The top shade, the leading shade (solid over the leading safe-area inset, then fading over
// 0.42 of the width) and the trailing shade; not hit-testable.
struct AtmosphericHeroMediaVignetteView : platform::declarative::View<AtmosphericHeroMediaVignetteView> {
    platform::declarative::AnyView body() const;
    bool operator==(const AtmosphericHeroMediaVignetteView&) const = default;
};
// The leading shade's solid share k for a leading inset and a width: min(0.95, max(0.001,
// L / max(1, L + 0.42 W))), with L at least 0 and W at least 1.
double vignetteLeadingShadeStop(double leadingInset, double width);

// The content masked by an eased ramp from transparent at its bottom edge to opaque `height`
// points above it (the whole height when it is taller); unchanged for a height of 0 or less.
struct AtmosphericHeroMediaBottomFade {
    double height = 0;
    platform::declarative::AnyView body(platform::declarative::AnyView content) const;
    bool operator==(const AtmosphericHeroMediaBottomFade&) const = default;
};

// From system 26, when enabled and without the "noBackgroundExtension" token: the content in a
// geometry reader of `height`, drawn through a PageView with a bleed of at least 180 points (or
// the larger side safe-area inset), shifted left by the bleed. Otherwise the content unchanged.
struct AtmosphericHeroMediaExtension {
    bool enabled = false;
    double height = 0;
    platform::declarative::AnyView body(platform::declarative::AnyView content) const;
    bool operator==(const AtmosphericHeroMediaExtension&) const = default;
    // Whether the extension applies now (the system's version, `enabled`, the token).
    bool applies() const;
};

// The hero media stack: the media (told whether it is visible: scrollOffset < heroHeight +
// heroMediaVerticalOffset) under the vignette, framed to the hero's height, the bottom fade, the
// extension, then moved by heroMediaVerticalOffset - scrollOffset rounded to whole points.
platform::declarative::AnyView
atmosphericHeroMediaStack(platform::declarative::AnyView media, double heroHeight, double scrollOffset,
                          const AtmosphericHeroScrollConfiguration& configuration);

} // namespace marivolt
