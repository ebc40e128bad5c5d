#pragma once

#include "Platform/declarative/Declarative.hpp"

#include <functional>
#include <optional>
#include <string>

namespace pelwarn {

/// A page of the caller's content above the action block (validation line and button). With
/// `reservesValidationMessageSpace` the line keeps its height whether or not a message shows, so
/// the button never moves.
struct OnboardingCustomContentStep {
    platform::declarative::AnyView contentView;
    std::optional<std::string> primaryButtonTitle;
    bool isPrimaryButtonEnabled = true;
    std::optional<std::string> validationMessage;
    bool reservesValidationMessageSpace = false;

    /// `content` runs once, here.
    OnboardingCustomContentStep(std::optional<std::string> primaryButtonTitle, bool isPrimaryButtonEnabled,
                                std::optional<std::string> validationMessage,
                                bool reservesValidationMessageSpace,
                                const std::function<platform::declarative::AnyView()>& content)
        : contentView(content()), primaryButtonTitle(std::move(primaryButtonTitle)),
          isPrimaryButtonEnabled(isPrimaryButtonEnabled), validationMessage(std::move(validationMessage)),
          reservesValidationMessageSpace(reservesValidationMessageSpace) {}
};

} // namespace pelwarn
