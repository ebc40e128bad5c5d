#pragma once

// A thumbnail tile: any content filling a rounded tile (continuous corners) with a hairline white
// border drawn in the lighten blend mode, composited as one group and casting a soft drop shadow.
// Without a shadow the shadow stays in place, clear, so the tile is laid out and grouped alike.
// The tile fills the size it is offered.

#include "Platform/declarative/Declarative.hpp"

#include <functional>

namespace marivolt {

struct CardThumbnailView : platform::declarative::View<CardThumbnailView> {
    double cornerRadius = 0;
    bool shadow = true;
    std::function<platform::declarative::AnyView()> content;

    CardThumbnailView() = default;
    CardThumbnailView(double radius, bool castsShadow, std::function<platform::declarative::AnyView()> make)
        : cornerRadius(radius), shadow(castsShadow), content(std::move(make)) {}

    platform::declarative::AnyView body() const;
};

} // namespace marivolt
