#pragma once

// The wallpaper card: a rounded face showing the thumbnail (or the placeholder, shimmering while
// loading), and while the card is hovered the caption band, the hover preview, the title and the
// hover action; the badge at the top-leading corner and the capability symbols, both moved up to
// the parallax's foreground depth towards the pointer; the whole face tilted, lifted, lit and
// shadowed by the hover treatment (cardHoverEffects).
//
// A card follows the hover state its container hands it, or, with `tracksHover` and none given,
// the pointer over itself (paused while the enclosing card container scrolls: hover ends when
// scrolling starts). A disabled card shows no hover and darkens the top 30 % of its picture.
// With `keepsHoverLayersMounted` the hover layers stay in the tree and only their opacity changes
// (the action takes hits only while hovered); without it they are made on entry and dropped on
// exit. The card observes its size only with a parallax and a hover source.

#include "MarivoltKit/Records/SceneCapabilities.hpp"
#include "MarivoltUI/Cards/CardHoverState.hpp"
#include "MarivoltUI/Cards/CardImage.hpp"
#include "MarivoltUI/Cards/CardParallax.hpp"
#include "MarivoltUI/Cards/CardScrollActivity.hpp"

#include "Platform/declarative/Declarative.hpp"

#include <functional>
#include <optional>
#include <string>

namespace marivolt {

struct CardView : platform::declarative::View<CardView> {
    using Builder = std::function<platform::declarative::AnyView()>;
    using Location = std::optional<platform::graphics::Point>;

    std::string title;
    CardImage thumbnail;
    bool isLoading = false;
    double cornerRadius = 14;
    bool disabled = false;
    std::optional<CardParallax> parallax;
    std::optional<CardHoverState> hoverState;
    bool tracksHover = true;
    bool keepsHoverLayersMounted = false;
    std::function<void(Location)> onHoverLocationChanged;
    Builder hoverPreview;
    Builder hoverAction;
    Builder badge;
    SceneCapabilities capabilities;

    platform::declarative::State<bool> internalIsHovered{false, "internalIsHovered"};
    platform::declarative::State<Location> hoverLocation{std::nullopt, "hoverLocation"};
    platform::declarative::State<platform::graphics::Size> cardSize{platform::graphics::Size{}, "cardSize"};

    CardView(std::string cardTitle, CardImage picture, bool loading, double radius, bool isDisabled,
             std::optional<CardParallax> cardParallax, std::optional<CardHoverState> givenHover, bool tracks,
             bool keepsMounted, std::function<void(Location)> locationChanged, Builder preview,
             Builder action, Builder cardBadge, SceneCapabilities set)
        : title(std::move(cardTitle)), thumbnail(std::move(picture)), isLoading(loading),
          cornerRadius(radius), disabled(isDisabled), parallax(cardParallax), hoverState(givenHover),
          tracksHover(tracks), keepsHoverLayersMounted(keepsMounted),
          onHoverLocationChanged(std::move(locationChanged)), hoverPreview(std::move(preview)),
          hoverAction(std::move(action)), badge(std::move(cardBadge)), capabilities(set) {}
    // Without the loading flag and the builders: always counted as loading, empty layers.
    CardView(std::string cardTitle, CardImage picture, double radius, bool isDisabled,
             std::optional<CardParallax> cardParallax, std::optional<CardHoverState> givenHover, bool tracks,
             bool keepsMounted, std::function<void(Location)> locationChanged, SceneCapabilities set)
        : CardView(std::move(cardTitle), std::move(picture), true, radius, isDisabled, cardParallax,
                   givenHover, tracks, keepsMounted, std::move(locationChanged), {}, {}, {}, set) {}

    bool isEffectivelyHovered() const;
    Location effectiveHoverLocation() const;
    platform::graphics::Size foregroundOffset() const;

    platform::declarative::AnyView body() const;
};

} // namespace marivolt
