#pragma once

// The pages of the onboarding card: welcome, picking styles, curated collections, the Lock Screen
// and the iPhone-interest question. Plain views: the card's flow supplies the buttons below them.
// Every text is looked up in the main bundle's "Localizable" table with its English text as key.

#include "MarivoltKit/Records/MarivoltInterest.hpp"
#include "Platform/declarative/Declarative.hpp"

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_set>

namespace marivolt {

// The application's image `name` (a PNG among the bundle's resources), resizable and fitted; an
// empty view when it is missing, so the frame around it keeps its area.
platform::declarative::AnyView onboardingResourceImage(const std::string& name);

struct MarivoltWelcomeOnboardingPage : platform::declarative::View<MarivoltWelcomeOnboardingPage> {
    std::shared_ptr<const platform::graphics::Image> appIcon;
    explicit MarivoltWelcomeOnboardingPage(std::shared_ptr<const platform::graphics::Image> appIcon)
        : appIcon(std::move(appIcon)) {}
    platform::declarative::AnyView body() const;
};

struct MarivoltStylesOnboardingPage : platform::declarative::View<MarivoltStylesOnboardingPage> {
    platform::declarative::Binding<std::unordered_set<MarivoltInterest>> selectedInterests;
    std::int64_t minimumSelectionCount = 3;
    MarivoltStylesOnboardingPage(
        platform::declarative::Binding<std::unordered_set<MarivoltInterest>> selectedInterests,
        std::int64_t minimumSelectionCount)
        : selectedInterests(std::move(selectedInterests)), minimumSelectionCount(minimumSelectionCount) {}
    platform::declarative::AnyView body() const;
};

struct MarivoltCollectionsOnboardingPage : platform::declarative::View<MarivoltCollectionsOnboardingPage> {
    platform::declarative::AnyView body() const;
};

struct MarivoltIPhoneInterestOnboardingPage
    : platform::declarative::View<MarivoltIPhoneInterestOnboardingPage> {
    platform::declarative::AnyView body() const;
};

struct MarivoltLockScreenOnboardingPage : platform::declarative::View<MarivoltLockScreenOnboardingPage> {
    platform::declarative::AnyView body() const;
};

} // namespace marivolt
