#pragma once

// The gallery's "carousel-buttons" page: the carousel's navigation buttons in both sizes and
// both directions, at rest, hovered (drawn as the pointer over them draws them) and focused,
// over a dark still-like band as the hero shows them, and the flatter paging buttons beside.

#include "Platform/declarative/Declarative.hpp"

namespace marivolt {

struct CarouselButtonsPage : platform::declarative::View<CarouselButtonsPage> {
    platform::declarative::AnyView body() const;
};

} // namespace marivolt
