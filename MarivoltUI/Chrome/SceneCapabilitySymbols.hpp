#pragma once

// The badge of a scene wallpaper's capabilities: one white symbol per capability of the set, in a
// row at the top-trailing corner of the space it is given (8 points in), with the set's summary
// as its tooltip and accessibility label. An empty set draws nothing; a set holding only bits
// that name nothing draws the empty inset.

#include "MarivoltKit/Records/SceneCapabilities.hpp"
#include "Platform/declarative/Declarative.hpp"

namespace marivolt {

struct SceneCapabilitySymbols : platform::declarative::View<SceneCapabilitySymbols> {
    SceneCapabilities capabilities;

    SceneCapabilitySymbols() = default;
    explicit SceneCapabilitySymbols(SceneCapabilities set) : capabilities(set) {}

    platform::declarative::AnyView body() const;
    bool operator==(const SceneCapabilitySymbols&) const = default;
};

} // namespace marivolt
