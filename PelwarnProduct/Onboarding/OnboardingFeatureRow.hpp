#pragma once

#include "PelwarnProduct/Onboarding/OnboardingFeature.hpp"

namespace pelwarn {

/// One feature line of a welcome page: the symbol in a 40-point circle of the feature's colour,
/// then the title over the description, taking all the width offered.
struct OnboardingFeatureRow : platform::declarative::View<OnboardingFeatureRow> {
    OnboardingFeature feature;

    explicit OnboardingFeatureRow(OnboardingFeature feature) : feature(std::move(feature)) {}
    platform::declarative::AnyView body() const;
    bool operator==(const OnboardingFeatureRow&) const = default;
};

} // namespace pelwarn
