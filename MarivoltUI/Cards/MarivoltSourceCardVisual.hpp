#pragma once

// The face of a wallpaper source card: the thumbnail filling a tile with 14-point continuous
// corners (aspect kept, cut at the edges), or the placeholder colour (shimmering while loading),
// the scene capabilities' badge over it, and the card's resting hairline border. One
// accessibility element labelled with the title, which is not drawn. It fills the size offered.

#include "MarivoltKit/Records/SceneCapabilities.hpp"
#include "MarivoltUI/Cards/CardImage.hpp"

#include "Platform/declarative/Declarative.hpp"

#include <string>

namespace marivolt {

struct MarivoltSourceCardVisual : platform::declarative::View<MarivoltSourceCardVisual> {
    static constexpr double cornerRadius = 14;

    std::string title;
    CardImage thumbnail;
    bool isLoading = false;
    SceneCapabilities capabilities;

    MarivoltSourceCardVisual() = default;
    MarivoltSourceCardVisual(std::string cardTitle, CardImage picture, bool loading, SceneCapabilities set)
        : title(std::move(cardTitle)), thumbnail(std::move(picture)), isLoading(loading), capabilities(set) {}

    platform::declarative::AnyView body() const;
    bool operator==(const MarivoltSourceCardVisual&) const = default;
};

// The picture layer the cards share: the picture aspect-filled (fading in and out when the change
// is animated), else the placeholder colour, shimmering while `isLoading`.
platform::declarative::AnyView cardPictureLayer(const CardImage& picture, bool isLoading);

} // namespace marivolt
