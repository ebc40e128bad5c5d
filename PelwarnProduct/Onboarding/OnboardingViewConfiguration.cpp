/*
 * Holds the default measurements of an onboarding as one shared constant, which the view's
 * constructor copies when the caller passes none.
 */
#include "PelwarnProduct/Onboarding/OnboardingViewConfiguration.hpp"

namespace pelwarn {

const OnboardingViewConfiguration& OnboardingViewConfiguration::standard() {
    // Designated initialisers must keep the order in which the fields are declared. The language
    // makes the first call build the object exactly once, even with several threads, so the
    // returned reference stays valid for later callers.
    static const OnboardingViewConfiguration configuration{
        .size = {480, 540},
        .pagePadding = platform::declarative::EdgeInsets::all(40),
        .pageAnimationDuration = 0.3,
        .actionSpacing = 24,
        .actionMaxWidth = std::nullopt,
        .actionAlignment = platform::declarative::Alignment::center(),
        .validationSpacing = 10,
        .showsPageIndicator = false,
        .pageIndicatorBottomPadding = 16,
        .introIconSize = 120,
        .introIconCornerRadius = 24,
        .introTopPadding = -10,
        .introHeroSpacing = 20,
        .introTitleSpacing = 12,
        .introSectionSpacing = 32,
        .introFeatureSpacing = 20,
        .introFeatureMaxWidth = 360,
        .highlightArtworkHeight = 220,
        .highlightSectionSpacing = 28,
        .customHeaderSpacing = 20,
    };
    return configuration;
}

} // namespace pelwarn
