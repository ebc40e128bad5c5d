#pragma once

// The tuning values of the atmospheric hero scroll view and of its background: a plain value of
// 28 fields, made member-wise with all of them (no defaults), stored as given (nothing is
// validated or clamped: a minimum above the maximum or an aspect ratio of 0 is the hero view's
// bounds to resolve). Lengths in points, offsets positive downwards, opacities 0 ... 1. It has no
// equality.

#include "Platform/declarative/Drawing.hpp"
#include "Platform/ui/VisualEffectView.hpp"

namespace marivolt {

struct AtmosphericHeroScrollConfiguration {
    double minimumHeroHeight;
    double maximumHeroHeight;
    double heroAspectRatio;
    double scrollFadeExtension;
    double scrollOffsetUpdateThreshold;
    double pageProgressUpdateThreshold;
    double heroMediaVerticalOffset;
    double heroMediaBottomFadeHeight;
    bool extendsHeroMediaBackground;
    double atmosphericImageOpacity;
    double atmosphericImageSaturation;
    double atmosphericImageVerticalOffset;
    double atmosphericImageBlurRadius;
    double atmosphericImageMaskVerticalOffset;
    double atmosphericMinimumExtraHeight;
    double transitionMaterialOpacity;
    double transitionMaterialTintOpacity;
    double transitionMaterialScrollTintBoost;
    double transitionMaterialFadeHeight;
    double transitionMaterialContinuationHeight;
    double transitionMaterialVerticalOffset;
    platform::ui::VisualEffectView::Material transitionMaterial;
    platform::ui::VisualEffectView::BlendingMode transitionMaterialBlendingMode;
    platform::declarative::Color backgroundColor;
    bool fillsViewportHeight;
    double boundaryMaterialFadeAboveHeight;
    double boundaryMaterialFadeBelowHeight;
    double boundaryMaterialTintOpacity;
};

} // namespace marivolt
