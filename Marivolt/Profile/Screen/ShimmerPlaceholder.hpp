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

    // The part of the rounded block that the band's gradient lights, between the lines through
    // its start and its end across the gradient's direction (beyond them its colours are clear).
    // Only that part is filled with the band each frame; the rest of the block would be drawn
    // over with nothing. Empty when the band lies wholly outside the block.
    struct BandShape : platform::declarative::Shape<BandShape> {
        platform::declarative::UnitPoint start;
        platform::declarative::UnitPoint end;
        BandShape(platform::declarative::UnitPoint s, platform::declarative::UnitPoint e)
            : start(s), end(e) {}
        platform::ui::Path path(const platform::graphics::Rect& rect) const;
        bool operator==(const BandShape&) const = default;
    };

    platform::declarative::AnyView body() const;
};

} // namespace marivolt
