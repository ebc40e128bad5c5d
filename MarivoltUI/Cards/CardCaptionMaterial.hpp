#pragma once

// The frosted band behind the text of a card or a poster: the ultra-thin material with a 20 %
// black wash, faded out towards its top edge along the ease-in-out curve. It fills the size it
// is offered; the wash does not change with the appearance, the material does.

#include "Platform/declarative/Declarative.hpp"

namespace marivolt {

struct CardCaptionMaterial : platform::declarative::View<CardCaptionMaterial> {
    // Clear white at the top to white at the bottom, 16 stops along the ease-in-out curve; made
    // once (concurrent first reads wait for the one making it). Only its alpha is used.
    static const platform::declarative::Gradient& fadeGradient();

    platform::declarative::AnyView body() const;
    bool operator==(const CardCaptionMaterial&) const = default;
};

} // namespace marivolt
