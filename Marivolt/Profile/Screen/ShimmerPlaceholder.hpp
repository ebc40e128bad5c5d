#pragma once

#include "Platform/core/Clock.hpp"
#include "Platform/declarative/Declarative.hpp"

#include <optional>

namespace marivolt {

// A stand-in for a value that is still loading: a faint rounded block (corner radius 4) across
// which a band of light sweeps from the upper left to the lower right every 1.8 s, lightening
// only (screen blend). Each placeholder's sweep starts when it comes on screen, so placeholders
// that appear at different moments sweep independently. Redrawn at most 30 times a second.
struct ShimmerPlaceholder : platform::declarative::View<ShimmerPlaceholder> {
    static constexpr double kCycleSeconds = 1.8;
    static constexpr double kCornerRadius = 4;
    static constexpr double kFramesPerSecond = 30;

    double width = 0;
    double height = 0;
    // The wall time the sweep counts from, set when the placeholder appears.
    platform::declarative::State<std::optional<platform::core::Clock::WallTime>> appearedAt{std::nullopt,
                                                                                            "appearedAt"};

    ShimmerPlaceholder(double w, double h) : width(w), height(h) {}

    // Where the band's gradient starts, `elapsed` seconds after the placeholder appeared: from
    // (-1.2, -0.2) at the start of a cycle, linearly to (1.2, 1.2) at its end; the gradient ends
    // (0.8, 0.8) further on.
    static platform::declarative::UnitPoint startPoint(double elapsed);

    // The block and its band for a start point, without the timeline.
    static platform::declarative::AnyView face(double width, double height,
                                               platform::declarative::UnitPoint start);

    platform::declarative::AnyView body() const;
};

} // namespace marivolt
