#pragma once

// The card's content: the paged onboarding view built from the manager's active flow (its pages,
// button titles, validation and card size), and the overlay that lays the card over the main
// window while the manager says onboarding shows. Main thread only.

#include "Marivolt/Shell/OnboardingManager.hpp"
#include "PelwarnProduct/Onboarding/OnboardingStep.hpp"
#include "PelwarnProduct/Onboarding/OnboardingViewConfiguration.hpp"
#include "Platform/declarative/Declarative.hpp"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

namespace marivolt {

struct MarivoltOnboardingFlow : platform::declarative::View<MarivoltOnboardingFlow> {
    static constexpr std::int64_t minimumInterests = 3;

    platform::declarative::ObservedObject<OnboardingManager> onboardingManager;
    platform::declarative::Binding<std::unordered_set<MarivoltInterest>> interests;
    std::function<void()> onComplete;

    MarivoltOnboardingFlow(std::shared_ptr<OnboardingManager> manager,
                           platform::declarative::Binding<std::unordered_set<MarivoltInterest>> interests,
                           std::function<void()> onComplete);

    static bool isFeatureIntroduction(std::optional<OnboardingManager::Flow> flow);
    // 510 x 515 with the first run's paddings; a feature introduction is 440 high with less
    // padding above and below.
    static const pelwarn::OnboardingViewConfiguration& baseConfiguration();
    static pelwarn::OnboardingViewConfiguration configuration(std::optional<OnboardingManager::Flow> flow);
    // "Start Using Marivolt", "Save Styles", "Explore Collections", "I'm interested" (localized).
    static std::string completeButtonTitle(std::optional<OnboardingManager::Flow> flow);
    // "Choose N more to continue" below the minimum, else none.
    static std::optional<std::string> stylesValidationMessage(std::size_t chosen);

    std::vector<pelwarn::OnboardingStep> steps() const;
    platform::declarative::AnyView body() const;
};

// The application's icon (the bundle's icon file), read once; none without one.
std::shared_ptr<const platform::graphics::Image> marivoltApplicationIcon();

struct MarivoltOnboardingOverlay : platform::declarative::View<MarivoltOnboardingOverlay> {
    platform::declarative::ObservedObject<OnboardingManager> manager;
    platform::declarative::Binding<std::unordered_set<MarivoltInterest>> interests;
    platform::declarative::State<bool> showOnboarding{false, "showOnboarding"};
    std::function<void()> onComplete;
    std::function<void(OnboardingManager::FeatureIntroductionResponse)> onDismiss;

    MarivoltOnboardingOverlay(std::shared_ptr<OnboardingManager> manager,
                              platform::declarative::Binding<std::unordered_set<MarivoltInterest>> interests,
                              std::function<void()> onComplete,
                              std::function<void(OnboardingManager::FeatureIntroductionResponse)> onDismiss);

    platform::declarative::AnyView body() const;
};

// Fills the main window's onboarding slot with the overlay (at start-up, before the window).
void installOnboardingOverlay();

} // namespace marivolt
