#pragma once

// The tinted band behind a classic Discover shelf: the system's control background colour at 30 %
// opacity, one composited group added onto what lies behind it (plus-lighter), filling whatever
// space its container offers.

#include "Platform/declarative/Declarative.hpp"

namespace marivolt {

struct SectionBackgroundView : platform::declarative::View<SectionBackgroundView> {
    static constexpr double opacity = 0.3;

    bool operator==(const SectionBackgroundView&) const { return true; }
    platform::declarative::AnyView body() const;
};

} // namespace marivolt
