#pragma once

// A thumbnail tile (CardThumbnailView) filled with a picture, cut to the tile with its aspect
// ratio kept. With `blur`, the lower part of the picture is frosted: the ultra-thin material over
// it, and the sharp picture again above the material, masked to full strength down to 58 % of
// the height and eased out to almost nothing by 90 %. Without a picture, the redacted placeholder
// colour (and no material, whatever `blur` says).

#include "MarivoltUI/Cards/CardImage.hpp"

#include "Platform/declarative/Declarative.hpp"

namespace marivolt {

struct CardImageThumbnailView : platform::declarative::View<CardImageThumbnailView> {
    CardImage image;
    double cornerRadius = 0;
    bool blur = false;
    bool shadow = true;

    CardImageThumbnailView() = default;
    CardImageThumbnailView(CardImage picture, double radius, bool frosted = false, bool castsShadow = true)
        : image(std::move(picture)), cornerRadius(radius), blur(frosted), shadow(castsShadow) {}

    // The mask of the sharp picture over the frosted band: white from 58 % of the height,
    // eased out (to 0.015 opacity) by 90 %.
    static const platform::declarative::LinearGradient& frostMask();

    platform::declarative::AnyView body() const;
    bool operator==(const CardImageThumbnailView&) const = default;
};

} // namespace marivolt
