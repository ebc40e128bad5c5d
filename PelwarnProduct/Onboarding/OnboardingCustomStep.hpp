#pragma once

#include "Platform/declarative/Declarative.hpp"

#include <functional>
#include <optional>
#include <string>

namespace pelwarn {

/// A page of header texts around the caller's content, with an optional validation message
/// shown above the action button while it is disabled. An empty `title` makes `subtitle` the
/// headline.
struct OnboardingCustomStep {
    std::string title;
    std::optional<std::string> subtitle;
    std::string description;
    platform::declarative::AnyView contentView;
    std::optional<std::string> primaryButtonTitle; // none: the localised "Next"
    bool isPrimaryButtonEnabled = true;
    std::optional<std::string> validationMessage;

    /// `content` runs once, here.
    OnboardingCustomStep(std::string title, std::optional<std::string> subtitle, std::string description,
                         std::optional<std::string> primaryButtonTitle, bool isPrimaryButtonEnabled,
                         std::optional<std::string> validationMessage,
                         const std::function<platform::declarative::AnyView()>& content)
        : title(std::move(title)), subtitle(std::move(subtitle)), description(std::move(description)),
          contentView(content()), primaryButtonTitle(std::move(primaryButtonTitle)),
          isPrimaryButtonEnabled(isPrimaryButtonEnabled), validationMessage(std::move(validationMessage)) {}
};

} // namespace pelwarn
