#pragma once

// The atmosphere behind an atmospheric hero page: the background colour, the hero media with
// its decorations, the blurred and saturated artwork of the current hero item cross-fading to
// the next one's as the hero pages, a tinted material over it (the tint deepening as the page
// scrolls), both revealed only below the hero's bottom edge by an eased mask, and an optional
// band of material along that edge. It takes no clicks. "flatAtmosphere" draws the background
// colour alone and "noCompositing" blends the two masked layers without flattening them first.
//
// `AtmosphericHeroMarivolt<Item>` picks the items' artwork; `AtmosphericHeroBackgroundLayers`
// draws from what it picked. Main thread only.

#include "MarivoltUI/Hero/AtmosphericBlurCache.hpp"
#include "MarivoltUI/Hero/AtmosphericHeroBackgroundRules.hpp"
#include "MarivoltUI/Hero/AtmosphericHeroScrollConfiguration.hpp"
#include "Platform/declarative/Declarative.hpp"

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace marivolt {

using AtmosphericImage = std::shared_ptr<const platform::graphics::Image>;

// The current and the next artwork, each at its share of the artwork's opacity, covering the
// container from its top edge. Equal when the pictures are the same objects and the numbers
// equal, so a scroll step that changes masks and tints evaluates none of it again.
struct AtmosphericImageCrossfadeLayer : platform::declarative::View<AtmosphericImageCrossfadeLayer> {
    AtmosphericImage lowerImage;
    double lowerOpacity = 0;
    AtmosphericImage upperImage;
    double upperOpacity = 0;
    platform::graphics::Size containerSize;
    double minimumHeight = 0;
    double verticalOffset = 0;
    double blurRadius = 0;
    double saturation = 1;
    std::shared_ptr<AtmosphericBlurCache> cache;

    platform::declarative::AnyView body() const;
    bool operator==(const AtmosphericImageCrossfadeLayer&) const = default;
};

// The configuration's material, active and not emphasised, under the background colour at
// `tintOpacity`, all at transitionMaterialOpacity.
struct AtmosphericArtworkMaterial : platform::declarative::View<AtmosphericArtworkMaterial> {
    AtmosphericHeroScrollConfiguration configuration;
    double tintOpacity = 0;
    platform::declarative::AnyView body() const;
};

// One artwork painted with the same atmosphere (background colour, blurred artwork, material),
// cut to the space it is given.
struct AtmosphericHeroArtworkPlaceholder : platform::declarative::View<AtmosphericHeroArtworkPlaceholder> {
    AtmosphericImage image;
    AtmosphericHeroScrollConfiguration configuration;
    platform::declarative::State<std::shared_ptr<AtmosphericBlurCache>> cache{AtmosphericBlurCache::make(),
                                                                              "cache"};

    AtmosphericHeroArtworkPlaceholder(AtmosphericImage image_,
                                      AtmosphericHeroScrollConfiguration configuration_)
        : image(std::move(image_)), configuration(std::move(configuration_)) {}
    platform::declarative::AnyView body() const;
};

// The background drawn from picked artwork: whether there are items, the hero media (built
// once per evaluation by the caller, none without items), the current and the next artwork and
// the share of the way to the next.
struct AtmosphericHeroBackgroundLayers : platform::declarative::View<AtmosphericHeroBackgroundLayers> {
    bool hasItems = false;
    std::optional<platform::declarative::AnyView> heroMedia;
    AtmosphericImage lowerImage;
    AtmosphericImage upperImage;
    double transitionProgress = 0;
    double scrollOffset = 0;
    double heroHeight = 0;
    AtmosphericHeroScrollConfiguration configuration;
    // The blurred artwork of this background, kept while its identity lives.
    platform::declarative::State<std::shared_ptr<AtmosphericBlurCache>> cache{AtmosphericBlurCache::make(),
                                                                              "cache"};

    platform::declarative::AnyView body() const;
};

template <class Item>
struct AtmosphericHeroMarivolt : platform::declarative::View<AtmosphericHeroMarivolt<Item>> {
    // Shared, not copied: the background is made anew at every scroll step.
    std::shared_ptr<const std::vector<Item>> items;
    double fractionalPage = 0;
    double scrollOffset = 0;
    double heroHeight = 0;
    AtmosphericHeroScrollConfiguration configuration;
    std::function<AtmosphericImage(const Item&)> backgroundImage;
    std::function<platform::declarative::AnyView()> heroMedia;

    AtmosphericHeroMarivolt(std::shared_ptr<const std::vector<Item>> items_, double fractionalPage_,
                            double scrollOffset_, double heroHeight_,
                            AtmosphericHeroScrollConfiguration configuration_,
                            std::function<AtmosphericImage(const Item&)> backgroundImage_,
                            std::function<platform::declarative::AnyView()> heroMedia_)
        : items(items_ ? std::move(items_) : std::make_shared<const std::vector<Item>>()),
          fractionalPage(fractionalPage_), scrollOffset(scrollOffset_), heroHeight(heroHeight_),
          configuration(std::move(configuration_)), backgroundImage(std::move(backgroundImage_)),
          heroMedia(std::move(heroMedia_)) {}
    AtmosphericHeroMarivolt(std::vector<Item> items_, double fractionalPage_, double scrollOffset_,
                            double heroHeight_, AtmosphericHeroScrollConfiguration configuration_,
                            std::function<AtmosphericImage(const Item&)> backgroundImage_,
                            std::function<platform::declarative::AnyView()> heroMedia_)
        : AtmosphericHeroMarivolt(std::make_shared<const std::vector<Item>>(std::move(items_)), fractionalPage_,
                                  scrollOffset_, heroHeight_, std::move(configuration_),
                                  std::move(backgroundImage_), std::move(heroMedia_)) {}

    // The current item's artwork is asked for on every evaluation, the next one's only past
    // 0.001 of the way to it, the hero media once, and none of them without items.
    platform::declarative::AnyView body() const {
        const auto& all = *items;
        const auto paging = AtmosphericHeroPaging::at(all.size(), fractionalPage);
        AtmosphericHeroBackgroundLayers layers;
        layers.hasItems = !all.empty();
        if (paging.current && backgroundImage)
            layers.lowerImage = backgroundImage(all[*paging.current]);
        if (paging.wantsNextImage() && backgroundImage)
            layers.upperImage = backgroundImage(all[*paging.next]);
        if (!all.empty() && heroMedia)
            layers.heroMedia = heroMedia();
        layers.transitionProgress = paging.transitionProgress;
        layers.scrollOffset = scrollOffset;
        layers.heroHeight = heroHeight;
        layers.configuration = configuration;
        return platform::declarative::AnyView(std::move(layers));
    }
};

} // namespace marivolt
