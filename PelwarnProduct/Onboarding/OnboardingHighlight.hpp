#pragma once

#include "Platform/declarative/Declarative.hpp"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace pelwarn {

/// An artwork page: a looping video of the main bundle, the caller's artwork or a gradient with
/// a symbol and the subtitle, then an optional badge, the title and the description.
struct OnboardingHighlight {
    std::string title;
    std::string subtitle;
    std::string description;
    std::optional<std::string> artworkSystemName;
    std::vector<platform::declarative::Color> artworkGradient;
    std::optional<platform::declarative::AnyView> artworkView;
    std::optional<std::string> videoPath; // a resource name with its extension
    std::optional<std::string> badge;

    OnboardingHighlight(std::string title, std::string subtitle, std::string description,
                        std::optional<std::string> artworkSystemName,
                        std::vector<platform::declarative::Color> artworkGradient,
                        std::optional<std::string> videoPath = std::nullopt,
                        std::optional<std::string> badge = std::nullopt)
        : title(std::move(title)), subtitle(std::move(subtitle)), description(std::move(description)),
          artworkSystemName(std::move(artworkSystemName)), artworkGradient(std::move(artworkGradient)),
          videoPath(std::move(videoPath)), badge(std::move(badge)) {}

    /// With the caller's artwork: `artwork` runs once, here.
    OnboardingHighlight(std::string title, std::string subtitle, std::string description,
                        std::vector<platform::declarative::Color> artworkGradient,
                        std::optional<std::string> badge,
                        const std::function<platform::declarative::AnyView()>& artwork)
        : title(std::move(title)), subtitle(std::move(subtitle)), description(std::move(description)),
          artworkGradient(std::move(artworkGradient)), artworkView(artwork()), badge(std::move(badge)) {}
};

} // namespace pelwarn
