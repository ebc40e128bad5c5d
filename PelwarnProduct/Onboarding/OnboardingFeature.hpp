#pragma once

#include "Platform/declarative/Declarative.hpp"
#include "Platform/foundation/UUID.hpp"

#include <string>

namespace pelwarn {

/// One line of the welcome page: a symbol in a round badge of `color`, a title and a description.
/// Each feature made gets a new random `id`, its identity in the page's list.
struct OnboardingFeature {
    platform::foundation::UUID id;
    std::string icon;
    std::string title;
    std::string description;
    platform::declarative::Color color;

    OnboardingFeature(std::string icon, std::string title, std::string description,
                      platform::declarative::Color color)
        : icon(std::move(icon)), title(std::move(title)), description(std::move(description)),
          color(std::move(color)) {}
    bool operator==(const OnboardingFeature&) const = default;
};

} // namespace pelwarn
