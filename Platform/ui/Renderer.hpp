#pragma once

#include "Platform/core/Clock.hpp"
#include "Platform/graphics/Color.hpp"
#include "Platform/graphics/Image.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

class QImage;
class QPainter;
class QRegion;

namespace platform::ui {

class Layer;
class View;

/// Draws view and layer trees with QPainter: background, contents, the view's own drawing,
/// sublayers, subviews and border, each node through its 3-D and 2-D transforms about its anchor
/// point; a node with opacity below 1, a shadow, a mask or a clip path is drawn as one group into
/// an image of its own, so opacity and shadow apply to the node and everything in it together.
///
/// Rasters: such a group, and a node without children that draws something (contents, text,
/// shapes, rounded or bordered backgrounds), is kept as an image at the scale it is drawn at and
/// drawn from it while its drawingVersion(), size and scale stay the same, so transform, opacity,
/// shadow and position changes cost one image draw. Its shadow is the kept image's blurred alpha,
/// kept too. Live content (video pictures, widgets, other processes' surfaces) and subtrees with
/// running layer animations are drawn afresh each time. While the scale a node is drawn at
/// moves (an ancestor's zoom animating), a leaf is drawn in place and, in a window's paint, a
/// group is drawn from its raster resampled until the scale holds (see Options::sharpensLater).
class Renderer {
public:
    struct Options {
        core::Clock::TimePoint now = core::defaultClock().now(); // for the animations' values
        bool drawsHostedWidgets = true;
        /// Keep each layer's drawing as a raster at the drawn scale and draw from it while it
        /// stays valid (see below); off, every node is drawn from scratch on every frame.
        bool usesCaches = true;
        /// When set, only what falls into this region (in the painter's logical coordinates)
        /// is drawn: nodes whose drawn rectangle misses it are skipped with their subtrees.
        const QRegion* damage = nullptr;
        /// Set by a window's paint into a backing store that keeps what the last paint drew:
        /// the window and the count of its paints, so a group's raster that was whole at the
        /// paint before is brought up to date where the damage says instead of being drawn again
        /// whole; the device's size in pixels; and the pixels the paint moved in the device
        /// before drawing (a scrolled clip view's, device pixels, with the clip's layer), which
        /// a group raster around that clip moves the same way.
        struct DeviceShift {
            int x = 0, y = 0, width = 0, height = 0;
            int dx = 0, dy = 0;
            const Layer* clip = nullptr;
        };
        struct Paint {
            const void* target = nullptr;
            std::uint64_t serial = 0;
            int width = 0, height = 0;
            const DeviceShift* shift = nullptr;
        };
        const Paint* paint = nullptr;
        /// Set by a window's paint: materials over which nothing beneath changed since the last
        /// paint (the damage touched them only from above), whose kept backdrops stand although
        /// the paint leaves out what lies beneath them outside its damage.
        const std::vector<const Layer*>* standingBackdrops = nullptr;
        /// Set by a window's paint: materials touched from beneath whose rectangle the paint
        /// draws again only as far as backdropDamageReach() goes around each change beneath
        /// (nothing else beneath them changed since the last paint). What they read of the
        /// window outside the damage is taken from their kept sources.
        const std::vector<const Layer*>* partlyRedrawnBackdrops = nullptr;
        /// Set by a window's paint, which draws again at the next frame where the layers of
        /// takeResampledLayers() lie: a kept group whose scale moved since it was last drawn, by
        /// less than kResampleLimit of the scale its raster was made at, is drawn from that
        /// raster resampled instead of being made again at every step of a zoom (a hovered
        /// card growing by 1 %); drawn again at the scale it was last drawn at, the scale holds
        /// and its raster is made again at it, sharp. Off (pictures, tests), every raster is
        /// made at the scale it is drawn at.
        bool sharpensLater = false;
    };
    /// How far, as a share of the scale its raster was made at, a group's scale may move while
    /// it is drawn from that raster (Options::sharpensLater).
    static constexpr double kResampleLimit = 0.03;
    /// How far below the scale of its last raster a kept group whose content moves may be drawn
    /// from a raster made at that scale while its scale moves (Options::sharpensLater): drawn
    /// smaller, a raster loses nothing a moving picture shows.
    static constexpr double kHeldShrinkLimit = 0.25;

    /// What the renderer did since the last reset (main thread).
    struct Statistics {
        std::uint64_t nodesDrawn = 0;
        std::uint64_t nodesCulled = 0; // skipped: outside the damage
        std::uint64_t rastersMade = 0; // a layer's raster drawn anew
        std::uint64_t rastersLimited = 0; // of those, drawn only over the part that can show
        std::uint64_t rastersReused = 0;
        std::uint64_t rasterPixels = 0;    // the pixels of the rasters made
        std::uint64_t rastersPrepared = 0; // made by prepareAhead, before they showed
        std::uint64_t hiddenPreparations = 0; // views hidden by opacity 0 whose rasters prepareAhead made
        std::uint64_t shadowsMade = 0;     // a blurred alpha made anew
        std::uint64_t shadowsReused = 0;
        std::uint64_t shadowRingsDrawn = 0; // a shadow drawn only around its raster's opaque part
        std::uint64_t backdropsMade = 0;    // a backdrop blurred anew (what lies beneath changed)
        std::uint64_t backdropsReused = 0;
        std::uint64_t backdropPixels = 0; // the raster pixels those new backdrops covered
        std::uint64_t rastersUpdated = 0;   // a group's raster brought up to date in place
        std::uint64_t updatedPixels = 0;    // the raster pixels those updates drew again
        std::uint64_t rastersResampled = 0; // a kept raster drawn at a scale it was not made at
    };
    static Statistics& statistics();
    static void resetStatistics() { statistics() = {}; }

    /// Where `layer` and its subtree draw now, in the coordinates of the window (of the top
    /// view's superview), including shadows, transforms and perspective; empty when hidden.
    static graphics::Rect windowRect(Layer& layer);
    /// `rect` (window points, where something inside `changed` drew or draws) grown by what the
    /// layers around `changed` spread of those pixels past them: a shadow cast from a group's
    /// pixels, edges mirrored beside a layer. A change there changes that spread too, also where
    /// it lies outside the change. With `throughShadows` false only the mirrored edges count
    /// (the change kept every pixel's coverage, so a shadow cast from it stays as it is).
    static graphics::Rect spreadWindowRect(Layer& changed, const graphics::Rect& rect, bool throughShadows);
    /// Whether what the layer last drew depends on the pixels beneath it, outside its own
    /// subtree: a backdrop that read through to the window, or a raster kept under the key of
    /// what lay beneath it. Such a layer is drawn again where it is when its content scrolls.
    static bool readsWhatLiesBeneath(Layer& layer);
    /// Whether the layer holds a backdrop made of what lay beneath it that can stand while
    /// nothing beneath changes (a window then leaves damage above it as it is).
    static bool keepsBackdrop(Layer& layer);
    /// How far around a change of the window's pixels beneath `layer`'s kept backdrop the
    /// material's drawing can change (`reach`), and how far past the material's rectangle its
    /// capture reads (`footprint`), in the window's device pixels; none when the backdrop cannot
    /// be brought up to date from a paint of part of the window (none kept with its source, or
    /// not read from the window's pixels under a plain scale).
    struct BackdropReach {
        int reach = 0;
        int footprint = 0;
    };
    static std::optional<BackdropReach> backdropDamageReach(Layer& layer);
    /// The materials the last paints asked to draw again in part whose kept sources could not
    /// be merged (their place or size changed): the window draws them again whole.
    static std::vector<std::weak_ptr<Layer>> takeMissedPartialBackdrops();

    /// The layers whose kept rasters the last drawing of a tree (with Options::sharpensLater)
    /// drew at a scale they were not made at, once each; the list starts empty at each drawing.
    /// The window draws them again at its next frame, where their raster is made sharp if their
    /// scale held.
    static std::vector<std::weak_ptr<Layer>> takeResampledLayers();

    /// Draws `view` with the painter in its superview's coordinates.
    static void renderView(QPainter& painter, View& view, const Options& options);
    /// Draws `layer` with the painter in its superlayer's coordinates.
    static void renderLayer(QPainter& painter, Layer& layer, const Options& options);

    /// The raster pixels a window makes ahead of need in one pass after a paint: about six
    /// rasters of a catalog card at one pixel per point, so a line of nine cards (and their
    /// borders) is ready over three or four passes without one carrying it all.
    static constexpr std::uint64_t kPreparedPixelsPerPass = 256 * 1024;
    /// The passes a window makes after one paint: one, so that a scroll's frames share the
    /// margin's rasters out (more passes a paint made each frame of a scrolling grid make
    /// rasters that were dropped before they showed: about 37 rasters a frame instead of 29, and
    /// nearly three times the nodes drawn). At rest, for the views hidden by opacity, more, each
    /// posted by the one before while that made something, until one makes nothing or the bound:
    /// one large node is made a pass, and a tree with something to make at every pass (a view
    /// built anew between them) stops there until the next paint, so the main queue runs idle.
    static constexpr int kPreparationPassesPerPaint = 1;
    static constexpr int kPreparationPassesAtRest = 64;
    /// Makes the rasters that are about to show before they do: for each view under `root`
    /// with a prefetch margin (and masks to bounds), the subviews within that margin outside
    /// its visible part (inside `root`'s frame) are drawn into nothing, so their kept rasters,
    /// and the backdrops inside them that depend on nothing outside them, are ready when they
    /// come in. Whole nodes are made, in tree order, until `pixelBudget` raster pixels are spent
    /// (the first one always); what is left waits for the next call. `root` is drawn in
    /// coordinates of `devicePixelRatio` pixels per point. With `hiddenToo` (a window at rest),
    /// then, within the same budget, the views inside `root`'s frame hidden only by their own
    /// opacity of 0 (a fade or a reveal is about to show them) are made as they show while they
    /// fade in, whole, while what such views keep stays under a byte limit
    /// (MARIVOLT_NO_HIDDEN_PREPARATION=1: never). Returns the raster pixels made: 0 once
    /// everything that can be made ahead is.
    static std::uint64_t prepareAhead(View& root, double devicePixelRatio, std::uint64_t pixelBudget,
                                      const Options& options, bool hiddenToo = false);

    /// While a tree is drawn, the part of what `painter` draws on (in its current coordinates)
    /// that can show in the outermost image: that image's bounds, widened by the reach of any
    /// backdrop's blur, mapped through the groups being drawn and widened by each group's own
    /// shadow, blur filter and edge extension. Live content drawn afresh on every frame may
    /// leave out what lies outside it (an edge extension in the bleed beyond a window). None
    /// when not known (no tree being drawn, a mask, turned or tilted groups): draw it all.
    static std::optional<graphics::Rect> visibleRect(QPainter& painter);

    /// True when `view` paints every pixel of its bounds opaquely at `now` (an opaque view or
    /// background, or a subview that does so over all of it), so nothing under it shows.
    static bool coversOpaquely(View& view, core::Clock::TimePoint now);

    /// The one picture that makes up everything `view` shows at `now`, at `scale` pixels per
    /// point, when drawing the tree would only copy it: a view's pictureCoveringBounds() at full
    /// opacity, untransformed and unclipped, covering `view` exactly, with nothing drawn above it.
    /// Null otherwise (a fade in progress, bars around the picture, anything on top).
    /// A view without subviews whose layer's last shown sublayer is a LayerHost covering it
    /// plainly counts too, with that host's coveringPicture().
    static std::shared_ptr<const graphics::Image> solePicture(View& view, core::Clock::TimePoint now,
                                                              double scale);

    /// `view` and its subtree at `scale` pixels per point, over `background` (transparent when
    /// none), as premultiplied BGRA. Layout runs first where it is needed.
    static graphics::Image renderToImage(View& view, double scale = 1,
                                         std::optional<graphics::Color> background = std::nullopt);
    static graphics::Image renderToImage(View& view, double scale, std::optional<graphics::Color> background,
                                         Options options);
    /// As renderToImage with no background, drawn into a raster of the renderer's pool (memory a
    /// raster dropped lately had, not allocated and faulted in anew: a window-sized picture read
    /// once and dropped). Handed back with detail::recycleRaster when read.
    static QImage renderToPooledRaster(View& view, double scale = 1);

private:
    /// Draws `view` onto `image` (cleared, or filled with `background`) as renderToImage does.
    static void drawPicture(QImage& image, View& view, double scale, std::optional<graphics::Color> background,
                            Options options);
};

} // namespace platform::ui
