#pragma once

// The drawn illustrations of the first-run pages: the application's icon floating over a soft
// coloured glow (shown only while its page is the current one), and a miniature Lock Screen with
// a fixed clock.

#include "PelwarnProduct/Onboarding/OnboardingPageIsCurrentKey.hpp"
#include "Platform/declarative/Declarative.hpp"

#include <memory>

namespace marivolt {

struct MarivoltOnboardingWindowIconMock : platform::declarative::View<MarivoltOnboardingWindowIconMock> {
    platform::declarative::Environment<pelwarn::OnboardingPageIsCurrentKey> isCurrentOnboardingPage;
    platform::declarative::Environment<platform::declarative::ColorSchemeKey> colorScheme;
    std::shared_ptr<const platform::graphics::Image> appIcon; // none: only the glow is drawn

    explicit MarivoltOnboardingWindowIconMock(std::shared_ptr<const platform::graphics::Image> appIcon)
        : appIcon(std::move(appIcon)) {}

    // The icon's side and the glow's width for the space offered.
    static double iconSide(platform::declarative::Size offered);
    static double glowWidth(platform::declarative::Size offered);

    platform::declarative::AnyView body() const;
};

struct MarivoltLockScreenMock : platform::declarative::View<MarivoltLockScreenMock> {
    // Always this time, in every locale.
    static constexpr const char* clockText = "10:09";
    platform::declarative::AnyView body() const;
};

} // namespace marivolt
