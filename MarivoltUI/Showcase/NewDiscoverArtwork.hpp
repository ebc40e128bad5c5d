#pragma once

// The framed artwork of a featured card: the card's picture (filling the frame, or fitted over a
// blurred, enlarged and darkened copy of itself), or while there is none its palette as a diagonal
// gradient with its pattern at 0.75; an optional darkening of the lower half; continuous corners,
// a white hairline inside the edge and a soft shadow below. Pictures come from the image cache,
// which this view observes, so a picture decoded later replaces the palette.

#include "MarivoltUI/Showcase/NewDiscoverImageCache.hpp"
#include "MarivoltUI/Showcase/NewDiscoverModel.hpp"

#include "Platform/declarative/Declarative.hpp"

namespace marivolt {

struct NewDiscoverArtwork : platform::declarative::View<NewDiscoverArtwork> {
    enum class ImageMode { fill, fitOverBackground };

    NewDiscoverCard item;
    double cornerRadius = 16;
    ImageMode imageMode = ImageMode::fill;
    bool showsBottomGradient = false;
    platform::declarative::ObservedObject<NewDiscoverImageCache> images{NewDiscoverImageCache::shared()};

    NewDiscoverArtwork(NewDiscoverCard card, double radius, ImageMode mode, bool bottomGradient)
        : item(std::move(card)), cornerRadius(radius), imageMode(mode), showsBottomGradient(bottomGradient) {}
    platform::declarative::AnyView body() const;
    bool operator==(const NewDiscoverArtwork&) const = default;
};

// The card's palette spread evenly from the top-leading to the bottom-trailing corner.
platform::declarative::AnyView newDiscoverPalette(const NewDiscoverCard& card);

// The picture of the card's file from `cache` when it is decoded (asking for it otherwise).
std::shared_ptr<const platform::graphics::Image> newDiscoverPicture(NewDiscoverImageCache& cache,
                                                                    const NewDiscoverCard& card);

} // namespace marivolt
