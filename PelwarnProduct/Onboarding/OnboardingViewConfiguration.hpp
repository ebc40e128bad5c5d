#pragma once

#include "Platform/declarative/Declarative.hpp"

#include <optional>

namespace pelwarn {

/// The sizes, spacings and paddings of an onboarding view, in points. The constructor takes the
/// fields in their order here; `standard()` is the ready-made default.
struct OnboardingViewConfiguration {
    platform::declarative::Size size;
    platform::declarative::EdgeInsets pagePadding;
    double pageAnimationDuration;
    double actionSpacing;
    std::optional<double> actionMaxWidth; // none: the action buttons span the page
    platform::declarative::Alignment actionAlignment;
    double validationSpacing;
    bool showsPageIndicator;
    double pageIndicatorBottomPadding;
    double introIconSize;
    double introIconCornerRadius;
    double introTopPadding;
    double introHeroSpacing;
    double introTitleSpacing;
    double introSectionSpacing;
    double introFeatureSpacing;
    double introFeatureMaxWidth;
    double highlightArtworkHeight;
    double highlightSectionSpacing;
    double customHeaderSpacing;

    /// 480 x 540, 40 points of padding, a 0.3 s slide, no page indicator...: made once per
    /// process, on first use, and never changed.
    static const OnboardingViewConfiguration& standard();

    bool operator==(const OnboardingViewConfiguration&) const = default;
};

} // namespace pelwarn
