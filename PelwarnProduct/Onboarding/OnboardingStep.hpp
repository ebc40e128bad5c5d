#pragma once

#include "PelwarnProduct/Onboarding/OnboardingCustomContentStep.hpp"
#include "PelwarnProduct/Onboarding/OnboardingCustomStep.hpp"
#include "PelwarnProduct/Onboarding/OnboardingFeature.hpp"
#include "PelwarnProduct/Onboarding/OnboardingHighlight.hpp"

#include <variant>
#include <vector>

namespace pelwarn {

/// One page of an onboarding: a welcome page with feature rows, an artwork page, a page of header
/// texts around caller content, or a page of caller content only.
struct OnboardingStep {
    enum class Kind { intro, highlight, custom, content };
    std::variant<std::vector<OnboardingFeature>, OnboardingHighlight, OnboardingCustomStep,
                 OnboardingCustomContentStep>
        payload;

    static OnboardingStep intro(std::vector<OnboardingFeature> features) { return {std::move(features)}; }
    static OnboardingStep highlight(OnboardingHighlight highlight) { return {std::move(highlight)}; }
    static OnboardingStep custom(OnboardingCustomStep step) { return {std::move(step)}; }
    static OnboardingStep content(OnboardingCustomContentStep step) { return {std::move(step)}; }

    Kind kind() const { return Kind(payload.index()); }
};

} // namespace pelwarn
