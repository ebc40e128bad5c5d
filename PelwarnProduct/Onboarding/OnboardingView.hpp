#pragma once

#include "PelwarnProduct/Onboarding/OnboardingStep.hpp"
#include "PelwarnProduct/Onboarding/OnboardingViewConfiguration.hpp"

#include "Platform/declarative/Declarative.hpp"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace pelwarn {

/// A paged onboarding of exactly `configuration.size`: the steps laid out side by side on one
/// strip, one page showing, the strip sliding to the next page when the page's action button is
/// pressed. The last page's button calls `onComplete` (each press); the caller removes the view.
/// `currentPage` is the view's own state: it survives the caller rebuilding the view value (new
/// steps, new enabling flags) and only a new view starts at page 0 again.
struct OnboardingView : platform::declarative::View<OnboardingView> {
    std::string appName;
    std::shared_ptr<const platform::graphics::Image> appIcon; // none: no icon on welcome pages
    std::vector<OnboardingStep> steps;
    std::function<void()> onComplete;
    std::string completeButtonTitle;
    OnboardingViewConfiguration configuration;
    platform::declarative::State<int> currentPage{0, "currentPage"};

    /// Without a `completeButtonTitle` the last button reads the localised "Get Started", looked
    /// up here.
    OnboardingView(std::string appName, std::shared_ptr<const platform::graphics::Image> appIcon,
                   std::vector<OnboardingStep> steps, std::function<void()> onComplete,
                   std::optional<std::string> completeButtonTitle = std::nullopt,
                   OnboardingViewConfiguration configuration = OnboardingViewConfiguration::standard());

    platform::declarative::AnyView body() const;

    platform::declarative::AnyView introPage(const std::vector<OnboardingFeature>& features,
                                             bool isLast) const;
    platform::declarative::AnyView highlightPage(const OnboardingHighlight& highlight, bool isLast) const;
    platform::declarative::AnyView customPage(const OnboardingCustomStep& step, bool isLast) const;
    platform::declarative::AnyView contentPage(const OnboardingCustomContentStep& step, bool isLast) const;
    platform::declarative::AnyView pageIndicator() const;

    /// The action of every page's button: on the last page `onComplete`, otherwise the next page
    /// (in a transaction of the default animation; the strip's own ease-in-ease-out wins).
    void advance(bool isLast) const;

private:
    platform::declarative::AnyView page(std::size_t index) const;
    platform::declarative::AnyView actionButton(const std::optional<std::string>& primaryTitle,
                                                bool isEnabled, bool isLast) const;
    platform::declarative::AnyView artwork(const OnboardingHighlight& highlight) const;
};

} // namespace pelwarn
