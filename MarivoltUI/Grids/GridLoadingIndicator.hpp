#pragma once

// A small circular activity indicator: eight spokes round a centre, the brightest one stepping
// round twelve times a second, in the foreground colour. `size` is its side in points (32, the
// regular size of an activity indicator).

#include "Platform/declarative/Declarative.hpp"

namespace marivolt {

struct GridLoadingIndicator : platform::declarative::View<GridLoadingIndicator> {
    double size = 32;
    platform::declarative::AnyView body() const;
};

} // namespace marivolt
