#pragma once

#include "Platform/declarative/Declarative.hpp"

namespace pelwarn {

/// Whether the page holding a view is the onboarding page showing. Every page of an
/// `OnboardingView` sees true while it is the current page and false otherwise; outside an
/// onboarding it reads true. Page content reads it to act only while its own page shows.
struct OnboardingPageIsCurrentKey {
    using Value = bool;
    static bool defaultValue() { return true; }
};

inline bool isOnboardingPageCurrent(const platform::declarative::EnvironmentValues& environment) {
    return environment.get<OnboardingPageIsCurrentKey>();
}
inline void setOnboardingPageCurrent(platform::declarative::EnvironmentValues& environment, bool isCurrent) {
    environment.set<OnboardingPageIsCurrentKey>(isCurrent);
}

} // namespace pelwarn
