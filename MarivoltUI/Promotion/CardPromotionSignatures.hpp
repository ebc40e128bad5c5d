#pragma once

// What the promotion overlay works with: a card as a host knows it, one card to draw, what the
// coordinator publishes, and the half-point signatures that decide whether a publish changes what
// is drawn. Identifiers are type-erased (`CardPromotionID`); the payload is the host's own type.

#include "Platform/declarative/Core.hpp"
#include "Platform/graphics/Geometry.hpp"

#include <cstdint>
#include <optional>
#include <vector>

namespace marivolt {

using CardPromotionID = platform::declarative::IdentityValue;

template <class Payload> struct CardPromotionResolvedSource {
    platform::graphics::Rect frame;
    Payload payload;
};

template <class Payload> struct CardPromotionRenderedSource {
    CardPromotionID id;
    std::optional<CardPromotionResolvedSource<Payload>> fallbackSource;
    std::optional<platform::graphics::Point> hoverLocation;
    bool transformIsActive = false;
};

// The active card (when there is one) is the last entry of `rendered`.
template <class Payload> struct CardPromotionCoordinatorSnapshot {
    std::optional<CardPromotionID> activeID;
    std::vector<CardPromotionRenderedSource<Payload>> rendered;
};

// A coordinate at half-point resolution: doubled and rounded half away from zero (10.25 gives
// 21, -10.25 gives -21). A doubled value beyond the 64-bit range, or infinite, gives the limit on
// its side; NaN gives the upper limit.
std::int64_t cardPromotionSignatureCoordinate(double value);

struct CardPromotionSourceFrameSignature {
    CardPromotionID id;
    std::int64_t minX = 0;
    std::int64_t minY = 0;
    std::int64_t width = 0;
    std::int64_t height = 0;
    bool operator==(const CardPromotionSourceFrameSignature&) const = default;

    // The frame's standardised minimum corner and size, each at half-point resolution.
    static CardPromotionSourceFrameSignature of(const CardPromotionID& id,
                                                const platform::graphics::Rect& frame);
};

struct CardPromotionRenderSignature {
    CardPromotionID id;
    std::optional<CardPromotionSourceFrameSignature> fallbackFrame;
    std::optional<std::int64_t> hoverX;
    std::optional<std::int64_t> hoverY;
    bool transformIsActive = false;
    bool operator==(const CardPromotionRenderSignature&) const = default;

    template <class Payload>
    static CardPromotionRenderSignature of(const CardPromotionRenderedSource<Payload>& entry) {
        CardPromotionRenderSignature signature;
        signature.id = entry.id;
        if (entry.fallbackSource)
            signature.fallbackFrame =
                CardPromotionSourceFrameSignature::of(entry.id, entry.fallbackSource->frame);
        if (entry.hoverLocation) {
            signature.hoverX = cardPromotionSignatureCoordinate(entry.hoverLocation->x);
            signature.hoverY = cardPromotionSignatureCoordinate(entry.hoverLocation->y);
        }
        signature.transformIsActive = entry.transformIsActive;
        return signature;
    }
};

} // namespace marivolt
