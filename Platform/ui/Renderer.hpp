#pragma once

#include "Platform/core/Clock.hpp"
#include "Platform/graphics/Color.hpp"
#include "Platform/graphics/Image.hpp"

#include <optional>

class QPainter;

namespace platform::ui {

class Layer;
class View;

/// Draws view and layer trees with QPainter: background, contents, the view's own drawing,
/// sublayers, subviews and border, each node through its transform about its anchor point; a
/// node with opacity below 1, a shadow or a mask is drawn as one group into an image of its own,
/// so opacity and shadow apply to the node and everything in it together.
class Renderer {
public:
    struct Options {
        core::Clock::TimePoint now = core::defaultClock().now(); // for the animations' values
        bool drawsHostedWidgets = true;
    };

    /// Draws `view` with the painter in its superview's coordinates.
    static void renderView(QPainter& painter, View& view, const Options& options);
    /// Draws `layer` with the painter in its superlayer's coordinates.
    static void renderLayer(QPainter& painter, Layer& layer, const Options& options);

    /// True when `view` paints every pixel of its bounds opaquely at `now` (an opaque view or
    /// background, or a subview that does so over all of it), so nothing under it shows.
    static bool coversOpaquely(View& view, core::Clock::TimePoint now);

    /// The one picture that makes up everything `view` shows at `now`, at `scale` pixels per
    /// point, when drawing the tree would only copy it: a view's pictureCoveringBounds() at full
    /// opacity, untransformed and unclipped, covering `view` exactly, with nothing drawn above it.
    /// Null otherwise (a fade in progress, bars around the picture, anything on top).
    static std::shared_ptr<const graphics::Image> solePicture(View& view, core::Clock::TimePoint now,
                                                              double scale);

    /// `view` and its subtree at `scale` pixels per point, over `background` (transparent when
    /// none), as premultiplied BGRA. Layout runs first where it is needed.
    static graphics::Image renderToImage(View& view, double scale = 1,
                                         std::optional<graphics::Color> background = std::nullopt);
};

} // namespace platform::ui
