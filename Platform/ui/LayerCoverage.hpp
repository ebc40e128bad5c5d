#pragma once

// Questions about what a layer shows at a moment, asked by the renderer when it looks for a
// picture it can copy as it is, and by the layer hosts and remote contexts that hand such a
// picture on. They read only the layer's own state, so they live apart from the renderer.

#include "Platform/core/Clock.hpp"
#include "Platform/graphics/Geometry.hpp"

namespace platform::ui {

class Layer;

/// True when `layer` is drawn as a plain copy over exactly `area` (in its superlayer's
/// coordinates) at `now`: shown, at full opacity, with its frame equal to `area`, untransformed,
/// unclipped, unmasked, unfiltered, with no corners, border, shadow, backdrop or blend mode.
bool coversPlainly(const Layer& layer, const graphics::Rect& area, core::Clock::TimePoint now);

/// The last sublayer of `layer` that shows anything at `now` (not hidden, opacity above 0).
Layer* topSublayer(const Layer& layer, core::Clock::TimePoint now);

} // namespace platform::ui
