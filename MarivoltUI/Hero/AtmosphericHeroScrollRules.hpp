#pragma once

// The rules of the atmospheric hero scroll view that do not need a view: the hero's height from
// the page's geometry, the throttle between the scroll offset and the background, the page
// position's threshold, the hero's engagement, page synchronisation and which items the
// atmosphere shows. The view applies them; the tests read them directly.

#include "MarivoltUI/Hero/AtmosphericHeroScrollConfiguration.hpp"
#include "Platform/declarative/Geometry.hpp"
#include "Platform/reactive/Published.hpp"

#include <cstddef>
#include <optional>
#include <vector>

namespace marivolt {

// What of the page's geometry decides the hero's height; equal field by field.
struct HeroHeightGeometry {
    double width = 0;
    double height = 0;
    platform::declarative::EdgeInsets safeAreaInsets;
    double minimumHeroHeight = 0;
    double maximumHeroHeight = 0;
    double heroAspectRatio = 0;
    bool fillsViewportHeight = false;
    bool operator==(const HeroHeightGeometry&) const = default;

    static HeroHeightGeometry of(double width, double height, platform::declarative::EdgeInsets insets,
                                 const AtmosphericHeroScrollConfiguration& configuration);
    // The full width (the side insets included) over the aspect ratio, within the bounds (the
    // maximum applied last), then at least the view's height with its top inset when the hero
    // fills the viewport; the minimum while the full width is 0.
    double heroHeight() const;
};

// The new hero height to store for a geometry, or none when it moves by 0.5 points or less.
std::optional<double> updatedHeroHeight(double current, const HeroHeightGeometry& geometry);

// The throttled vertical offset the background follows, published only by the scroll view's
// handler and observed only by the background's wrapper, so scrolling evaluates the background
// and not the page.
class AtmosphericHeroScrollMetrics : public platform::reactive::ObservableObject {
public:
    platform::reactive::Published<double> scrollOffset{*this, 0.0};
};

// A shift of the background's hero media, artwork, artwork mask and material (added to the
// configuration's four vertical offsets) that a page moves while it scrolls. It is observed only by
// the background's wrapper, like the scroll offset, so a change of it evaluates the background and
// not the scroll view, its hero or its rows.
class AtmosphericHeroBackgroundShift : public platform::reactive::ObservableObject {
public:
    platform::reactive::Published<double> verticalOffset{*this, 0.0};
};

// `configuration` with `shift` added to its four vertical offsets of the background.
AtmosphericHeroScrollConfiguration shiftedBackgroundConfiguration(AtmosphericHeroScrollConfiguration configuration,
                                                                  double shift);

// The offset to publish for a reported one: clamped to 0 ... heroHeight + scrollFadeExtension,
// published when it moved by at least scrollOffsetUpdateThreshold, or when it reached 0 or the
// limit and the published value is not there yet; none otherwise.
std::optional<double> throttledScrollOffset(double reported, double published, double heroHeight,
                                            const AtmosphericHeroScrollConfiguration& configuration);

// The page position to store for a reported one (unclamped), or none when it moved by less
// than the threshold.
std::optional<double> updatedPageProgress(double current, double reported, double threshold);

// The hero may hold the scroll gesture only while part of it is on screen.
inline bool effectiveHeroEngagement(bool reported, double publishedOffset, double heroHeight) {
    return reported && publishedOffset < heroHeight;
}

// The page after a synchronisation: the initial item's index when it is present, else the
// current page clamped to 0 ... count - 1 (0 for no items).
double synchronizedHeroPage(std::optional<std::size_t> initialIndex, double current, std::size_t count);

// The indices of the items the atmosphere shows: the current item (floor of the clamped page)
// and the next one when there is one.
std::vector<std::size_t> visibleAtmosphericIndices(std::size_t count, double fractionalPage);

} // namespace marivolt
