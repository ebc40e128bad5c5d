#pragma once

// A card declares itself a promotion source:
//
//   cardPromotionSource(card, id, payload)          the payload form the unified host reads;
//                                                   hidden (opacity 0, never animated) while the
//                                                   host draws its promoted copy
//   cardPromotionFrameSource(card, id, isPromoted)  the frame form the binding host and
//                                                   cardPromotionOverlay read; it tells
//   cardPromotionSourceVisual(part)                 the parts inside it to vanish while promoted
//
// While the enclosing card container scrolls, a payload source publishes only when the host
// names it in its scroll set, a frame source only while promoted. The performance token
// "noCardPromotionSources" makes every form return its content unchanged.
//
// cardPromotionOverlay(view, activeID, allowsHitTesting, content) draws content at the rectangle
// of the last frame source with the active identifier.

#include "MarivoltUI/Cards/CardScrollActivity.hpp"
#include "MarivoltUI/Diagnostics/MarivoltPerformanceIsolation.hpp"
#include "MarivoltUI/Promotion/CardPromotionSourceKeys.hpp"

#include <functional>
#include <optional>

namespace marivolt {

// Whether "noCardPromotionSources" is in the process's performance mode (read once).
bool cardPromotionSourcesSwitchedOff();

struct CardPromotionSourceModifier {
    CardPromotionID id;
    bool isPromoted = false;
    CardContainerScrolling isScrolling;

    CardPromotionSourceModifier(CardPromotionID identifier, bool promoted)
        : id(std::move(identifier)), isPromoted(promoted) {}
    platform::declarative::AnyView body(platform::declarative::AnyView content) const;
};

template <class Payload> struct CardPromotionPayloadSourceModifier {
    CardPromotionID id;
    Payload payload;
    CardContainerScrolling isScrolling;
    platform::declarative::Environment<CardPromotionHiddenSourceIDsKey> hiddenSourceIDs;
    platform::declarative::Environment<CardPromotionScrollPreferenceSourceIDsKey> scrollPreferenceSourceIDs;

    CardPromotionPayloadSourceModifier(CardPromotionID identifier, Payload value)
        : id(std::move(identifier)), payload(std::move(value)) {}

    platform::declarative::AnyView body(platform::declarative::AnyView content) const {
        namespace declarative = platform::declarative;
        const bool publishes = !*isScrolling || (*scrollPreferenceSourceIDs).contains(id);
        const bool isHidden = (*hiddenSourceIDs).contains(id);
        // The publisher stays in the tree while the container scrolls and publishes nothing: taken
        // out and put back at each start and end of a scroll, it changed the drawing of whatever
        // holds the card (a shelf's row kept as one raster was made again twice a scroll).
        auto identifier = id;
        auto value = payload;
        declarative::AnyView publisher =
            declarative::AnyView(declarative::Color::clear())
                .anchorPreference<CardPromotionPayloadPreferenceKey<Payload>>(
                    [identifier, value, publishes](declarative::Anchor<platform::graphics::Rect> anchor) {
                        if (!publishes)
                            return typename CardPromotionPayloadPreferenceKey<Payload>::Value{};
                        return typename CardPromotionPayloadPreferenceKey<Payload>::Value{
                            CardPromotionPayloadSource<Payload>{identifier, anchor, value}};
                    });
        // Hiding is opacity alone, and never fades, even inside an animated change.
        return content.background(publisher).opacity(isHidden ? 0 : 1).animation(std::nullopt, isHidden);
    }
};

struct CardPromotionSourceVisualModifier {
    platform::declarative::Environment<CardPromotionSourceIsPromotedKey> isPromoted;
    platform::declarative::AnyView body(platform::declarative::AnyView content) const;
};

template <class Payload>
platform::declarative::AnyView cardPromotionSource(platform::declarative::AnyView view, CardPromotionID id,
                                                   Payload payload) {
    if (cardPromotionSourcesSwitchedOff())
        return view;
    return view.modifier(CardPromotionPayloadSourceModifier<Payload>(std::move(id), std::move(payload)));
}
// The name the catalog screens use.
template <class Payload>
platform::declarative::AnyView cardPromotionPayloadSource(platform::declarative::AnyView view,
                                                          CardPromotionID id, Payload payload) {
    return cardPromotionSource(std::move(view), std::move(id), std::move(payload));
}

platform::declarative::AnyView cardPromotionFrameSource(platform::declarative::AnyView view,
                                                        CardPromotionID id, bool isPromoted);
platform::declarative::AnyView cardPromotionSourceVisual(platform::declarative::AnyView view);

// `content` gets the active source's rectangle in the overlay's space and places itself there;
// nothing shows without an active identifier or a frame source carrying it. With
// `allowsHitTesting` false, pointer events pass through to the view below.
platform::declarative::AnyView
cardPromotionOverlay(platform::declarative::AnyView view, std::optional<CardPromotionID> activeID,
                     bool allowsHitTesting,
                     std::function<platform::declarative::AnyView(platform::graphics::Rect)> content);

} // namespace marivolt
