#pragma once

// Whether the pointer is over a card, and where: in the card's own coordinates (top-left origin,
// y down), absent when there is no position. Equal when both say the same of the hover and both
// locations are absent or equal.

#include "Platform/graphics/Geometry.hpp"

#include <optional>

namespace marivolt {

struct CardHoverState {
    bool isHovered = false;
    std::optional<platform::graphics::Point> location;
    bool operator==(const CardHoverState&) const = default;
};

} // namespace marivolt
