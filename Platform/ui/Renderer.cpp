#include "Platform/ui/Renderer.hpp"

#include "Platform/foundation/EnvironmentSwitch.hpp"
#include "Platform/ui/BoxBlur.hpp"
#include "Platform/ui/GradientLayer.hpp"
#include "Platform/ui/GraphicsContext.hpp"
#include "Platform/ui/Layer.hpp"
#include "Platform/ui/LayerCoverage.hpp"
#include "Platform/ui/LayerHost.hpp"
#include "Platform/ui/LeafPictures.hpp"
#include "Platform/ui/OpaqueInterior.hpp"
#include "Platform/ui/QtConversions.hpp"
#include "Platform/ui/RasterPool.hpp"
#include "Platform/ui/RasterTwins.hpp"
#include "Platform/ui/RasterResolution.hpp"
#include "Platform/ui/ComposeLog.hpp"
#include "Platform/ui/DamageWalk.hpp"
#include "Platform/ui/RenderBands.hpp"
#include "Platform/ui/RendererCounters.hpp"
#include "Platform/ui/SharedShadows.hpp"
#include "Platform/ui/View.hpp"
#include "Platform/ui/Window.hpp"
#include "Platform/ui/WindowSupport.hpp"

#include <QPaintEngine>
#include <QPainter>
#include <QPainterPath>
#include <QRegion>
#include <QTransform>

#include <algorithm>
#include <cstdio>
#include <string>
#include <type_traits>
#include <typeinfo>
#include <atomic>
#include <list>
#include <unordered_map>
#include <chrono>
#include <functional>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#include <immintrin.h>
#endif

namespace platform::ui {

namespace {

// A strip (one pixel across) that the painter's transform keeps axis-aligned, turned a quarter at
// most, and that holds at least a pixel per device pixel along its length (a gradient layer's
// strip): drawn at its place in device pixels without filtering. Each device pixel then takes one
// of the strip's pixels, as filtering would give for such a strip, at a fraction of the cost of
// filtered sampling through a turned transform. False, and nothing drawn, for anything else.
bool drawStripUnfiltered(QPainter& p, const QRectF& rect, const QImage& image) {
    if (image.width() != 1 && image.height() != 1) {
        return false;
    }
    const QTransform t = p.transform();
    if (t.type() == QTransform::TxProject) {
        return false;
    }
    const double size = std::abs(t.m11()) + std::abs(t.m12()) + std::abs(t.m21()) + std::abs(t.m22());
    const double tiny = 1e-9 * size;
    const bool straight = std::abs(t.m12()) <= tiny && std::abs(t.m21()) <= tiny;
    const bool turned = std::abs(t.m11()) <= tiny && std::abs(t.m22()) <= tiny;
    if (!straight && !turned) {
        return false;
    }
    const auto sign = [tiny](double v) { return std::abs(v) <= tiny ? 0.0 : v < 0 ? -1.0 : 1.0; };
    const QTransform turn(sign(t.m11()), sign(t.m12()), sign(t.m21()), sign(t.m22()), 0, 0);
    const QImage placed = turn.isIdentity() ? image : image.transformed(turn);
    const QRectF device = t.mapRect(rect);
    // Fewer strip pixels than device pixels along it would show steps: left to filtering.
    if ((placed.width() > 1 && placed.width() < device.width()) ||
        (placed.height() > 1 && placed.height() < device.height())) {
        return false;
    }
    p.resetTransform();
    p.setRenderHint(QPainter::SmoothPixmapTransform, false);
    const auto whole = [](double v) { return std::abs(v - std::round(v)) < 1e-6; };
    if (placed.height() == 1 && device.height() >= 2 && whole(device.left()) && whole(device.top()) &&
        whole(device.width()) && whole(device.height()) && placed.format() == QImage::Format_ARGB32_Premultiplied) {
        // A row stretched down over whole device pixels: the row as the device shows it (the
        // nearest strip pixel for each device pixel, as the stretched draw takes), stacked a few
        // times, blended band by band with plain unscaled draws, which cost a fraction of a
        // stretched draw's pixel.
        const int left = int(std::round(device.left())), top = int(std::round(device.top()));
        const int width = int(std::round(device.width())), height = int(std::round(device.height()));
        QRect reach(left, top, width, height);
        if (p.hasClipping()) {
            reach &= p.clipBoundingRect().toAlignedRect();
        }
        if (reach.isEmpty()) {
            return true;
        }
        constexpr int kRows = 32;
        const int rows = std::min(kRows, reach.height());
        QImage band(reach.width(), rows, QImage::Format_ARGB32_Premultiplied);
        auto* first = reinterpret_cast<QRgb*>(band.scanLine(0));
        const auto* source = reinterpret_cast<const QRgb*>(placed.constScanLine(0));
        const double step = double(placed.width()) / double(width);
        for (int x = 0; x < reach.width(); ++x) {
            const int at = std::clamp(int((double(reach.left() - left + x) + 0.5) * step), 0, placed.width() - 1);
            first[x] = source[at];
        }
        for (int y = 1; y < rows; ++y) {
            std::memcpy(band.scanLine(y), first, std::size_t(reach.width()) * sizeof(QRgb));
        }
        for (int y = reach.top(); y <= reach.bottom(); y += rows) {
            p.drawImage(QPoint(reach.left(), y), band, QRect(0, 0, reach.width(), std::min(rows, reach.bottom() + 1 - y)));
        }
        return true;
    }
    p.drawImage(device, placed);
    return true;
}

/// The rectangle an image of `imageSize` takes in `bounds` under `gravity`.
QRectF contentsRect(QSizeF imageSize, const QRectF& bounds, ContentsGravity gravity) {
    if (imageSize.isEmpty()) {
        return bounds;
    }
    double sx = bounds.width() / imageSize.width(), sy = bounds.height() / imageSize.height();
    double s = 1;
    switch (gravity) {
    case ContentsGravity::resize:
        return bounds;
    case ContentsGravity::resizeAspect:
        s = std::min(sx, sy);
        break;
    case ContentsGravity::resizeAspectFill:
        s = std::max(sx, sy);
        break;
    case ContentsGravity::center:
        s = 1;
        break;
    }
    QSizeF size(imageSize.width() * s, imageSize.height() * s);
    return {bounds.center().x() - size.width() / 2, bounds.center().y() - size.height() / 2, size.width(),
            size.height()};
}

/// Blurs the alpha of a premultiplied ARGB image with three box passes (close to a Gaussian of
/// `sigma` pixels) and tints it with `color`.
QImage shadowOf(const QImage& source, double sigma, const QColor& color) {
    int w = source.width(), h = source.height();
    std::vector<float> alpha(std::size_t(w) * h), scratch(alpha.size());
    for (int y = 0; y < h; ++y) {
        auto* row = reinterpret_cast<const QRgb*>(source.constScanLine(y));
        for (int x = 0; x < w; ++x) {
            alpha[std::size_t(y) * w + x] = float(qAlpha(row[x])) / 255.f;
        }
    }
    if (sigma > 0.3) {
        int radius = std::max(1, int(std::lround((std::sqrt(4 * sigma * sigma + 1) - 1) / 2)));
        float norm = 1.f / float(2 * radius + 1);
        // Along each row with a running sum; past the edges counts as transparent.
        auto across = [&](const std::vector<float>& in, std::vector<float>& out) {
            for (int y = 0; y < h; ++y) {
                const float* src = in.data() + std::size_t(y) * w;
                float* dst = out.data() + std::size_t(y) * w;
                float sum = 0;
                for (int i = 0; i <= std::min(radius, w - 1); ++i) {
                    sum += src[i];
                }
                for (int x = 0; x < w; ++x) {
                    dst[x] = sum * norm;
                    const int leave = x - radius, enter = x + radius + 1;
                    if (leave >= 0) {
                        sum -= src[leave];
                    }
                    if (enter < w) {
                        sum += src[enter];
                    }
                }
            }
        };
        // Down the columns, all of them at once a row at a time, so memory is read in order.
        std::vector<float> sums(static_cast<std::size_t>(w));
        auto down = [&](const std::vector<float>& in, std::vector<float>& out) {
            std::fill(sums.begin(), sums.end(), 0.f);
            for (int i = 0; i <= std::min(radius, h - 1); ++i) {
                const float* src = in.data() + std::size_t(i) * w;
                for (int x = 0; x < w; ++x) {
                    sums[std::size_t(x)] += src[x];
                }
            }
            for (int y = 0; y < h; ++y) {
                float* dst = out.data() + std::size_t(y) * w;
                for (int x = 0; x < w; ++x) {
                    dst[x] = sums[std::size_t(x)] * norm;
                }
                const int leave = y - radius, enter = y + radius + 1;
                if (leave >= 0) {
                    const float* src = in.data() + std::size_t(leave) * w;
                    for (int x = 0; x < w; ++x) {
                        sums[std::size_t(x)] -= src[x];
                    }
                }
                if (enter < h) {
                    const float* src = in.data() + std::size_t(enter) * w;
                    for (int x = 0; x < w; ++x) {
                        sums[std::size_t(x)] += src[x];
                    }
                }
            }
        };
        for (int i = 0; i < 3; ++i) {
            across(alpha, scratch);
            down(scratch, alpha);
        }
    }
    QImage out(w, h, QImage::Format_ARGB32_Premultiplied);
    float ca = float(color.alphaF());
    const float red = float(color.red()), green = float(color.green()), blue = float(color.blue());
    for (int y = 0; y < h; ++y) {
        auto* row = reinterpret_cast<QRgb*>(out.scanLine(y));
        const float* in = alpha.data() + std::size_t(y) * w;
        for (int x = 0; x < w; ++x) {
            float a = std::clamp(in[x] * ca, 0.f, 1.f);
            row[x] =
                qRgba(int(red * a + 0.5f), int(green * a + 0.5f), int(blue * a + 0.5f), int(a * 255 + 0.5f));
        }
    }
    return out;
}

} // namespace

namespace detail {

/// The pixels of a kept mask that change anything, row by row: the runs it clears (coverage 0)
/// and the ramps it multiplies (their coverage kept beside them); what it shows whole is in no
/// run. A rounded clip over a large raster thus cuts only its corner rows, read once when the
/// clip is made, not every pixel of the outline each time the raster is drawn again.
struct MaskRuns {
    struct Run {
        int x = 0, length = 0;
        std::size_t coverage = 0; // where the ramp's coverage starts in `coverage`
        bool clears = false;
    };
    std::vector<std::size_t> rowStart; // the runs of row y are [rowStart[y], rowStart[y + 1])
    std::vector<Run> runs;
    std::vector<std::uint8_t> coverage;
    bool made = false; // found (at the mask's first use after the one it was made for)
};

/// The rasters the renderer keeps for one layer.
struct LayerRenderCache {
    // The layer and its subtree, drawn over its bounds at `scale` pixels per point.
    QImage image;
    QRect imageShown; // the part of `image` its mask lets through (every other pixel is clear)
    std::uint64_t clearScanned = 0; // the serial of `image` whose clear margins were looked for
    std::uint64_t uniformScanned = 0; // the serial of `image` looked at for one colour throughout
    std::uint64_t uniformSerial = 0;  // the serial of `image` when it is `uniformPixel` throughout
    QRgb uniformPixel = 0;           // an opaque colour
    std::uint64_t version = 0;
    double scale = 0;
    QSizeF size;
    bool moving = false;      // something inside animated while it was drawn: never reused
    bool drawWhole = false;   // drawn only where it could show, then found still: drawn whole next
    std::uint64_t twinKey = 0; // the layer's raster twin key when `image` was made (0: none)
    std::uint64_t twinWanted = 0; // the layer's raster twin key (setRasterTwin)
    const LeafPictureSource* leafPictureSource = nullptr; // setLeafPictureSource
    std::uint64_t serial = 0; // of this image, for the shadow made from it
    // Made on one of the renderer's threads for the drawing under way, before its walk reached
    // the layer: the walk's first draw from it is the drawing's use of a new raster, not a reuse.
    bool handedOut = false;
    // The blurred alpha of `image`, tinted with the shadow colour at full strength, with room
    // around it for the blur.
    QImage shadow;
    std::uint64_t shadowSerial = 0;
    double shadowSigma = -1; // in image pixels
    QRgb shadowColor = 0;
    int shadowPad = 0;    // pixels of `image` added on each side
    int shadowReduce = 1; // the blur ran at 1 / shadowReduce of the image's resolution
    QRect shadowOpaque;   // the opaque interior of `image` the shadow was made of (its pixels)
    // The alpha `shadow` was blurred from (Format_Alpha8): a raster drawn again with other
    // colours but the same outline (a card's border at a change of colour scheme) keeps it.
    QImage shadowAlpha;
    // A leaf drawn straight into a kept raster around it: the version and scale it was drawn
    // at, and whether it was drawn again at both (it then keeps a raster of its own).
    std::uint64_t drawnInsideVersion = ~std::uint64_t(0);
    double drawnInsideScale = 0;
    bool keptInside = false;
    // The size a leaf had when it was last drawn, and the scale it was drawn at (a leaf being
    // resized or zoomed keeps no raster).
    QSizeF leafSize;
    double leafScale = 0;
    // The scale a group was last drawn at, whether from `image` or not: while it moves, `image`
    // is drawn resampled (see Options::sharpensLater).
    double drawnScale = 0;
    // The child whose fade this clipped group took over (see liftedFade), whose raster of its
    // own is given back once the fade is over.
    std::weak_ptr<Layer> liftedChild;
    // The clip path's coverage at `clipScale`, kept while the path and size stay (`clipPixels`,
    // the raster's size it was made for). An outline known to cut nothing without drawing it (a
    // rectangle around the whole raster) has no coverage image.
    QImage clipMask;
    QSize clipPixels;
    std::optional<Path> clipPath;
    double clipScale = 0;
    bool clipCutsNothing = false; // every pixel of the raster is fully inside the outline
    std::shared_ptr<const MaskRuns> clipRuns; // what of `clipMask` cuts anything (null: not found yet)
    // Whether the clip path holds the whole bounds, for that path and size.
    std::optional<Path> boundsClipPath;
    QSizeF boundsClipSize;
    bool boundsClipCovers = false;
    // `image` with its shadow drawn through the layer's own transform (and the fraction of a
    // pixel of its position), kept while those stay.
    struct PlacedKey {
        std::uint64_t serial = 0;
        QTransform transform;
        double opacity = 1;
        qint64 shadow = 0; // the shadow image's key
        double strength = 0;
        QPointF offset;
        bool operator==(const PlacedKey&) const = default;
    };
    struct Placed {
        QImage image;
        PlacedKey key;
        QPoint origin; // of `image`, from the layer's whole-pixel position
    } placed;
    // What the subtree covers in the layer's own coordinates (its own shadow aside).
    QRectF extent;
    std::uint64_t extentVersion = 0;
    bool extentMoving = false;
    // The finished backdrop (reduced) and what it was made of: the key of what was drawn
    // beneath it (see backdropKey) and the raster pixels it covers. `imageBackdrop` is the key
    // the kept `image` was drawn over.
    QImage backdrop;
    Backdrop backdropParameters;
    std::uint64_t backdropKey = 0;
    QSize backdropPixels;
    QRect backdropRegion; // the part of the raster's pixels it covers
    // What the backdrop was blurred from (captured and reduced), so that the next one blurs again
    // only the rows whose blur can see a change.
    QImage backdropSource;
    double backdropSigma = 0; // of its blur, in the source's pixels
    // Where the backdrop lay on the outermost surface when it was made (from the node's points),
    // and, when it read that surface under a scale (no turn), how far a change of its pixels
    // carries through the capture, the blur and the scaling up (`backdropOuterReach`) and how far
    // around a source pixel the capture reads (`backdropOuterFootprint`), in its pixels; -1
    // otherwise. The window draws again that far around a change beneath (see mergedSource).
    QTransform backdropToOuter;
    int backdropOuterReach = -1;
    int backdropOuterFootprint = 0;
    int backdropOuterBeyond = 0; // how far past the material's own rectangle the capture reads
    // Whether `backdropSource` is what a capture of the whole window gives (not read in part
    // from the last paint's finished pixels, nor from a stand-in surface).
    bool backdropSourceWhole = false;
    std::uint64_t imageBackdrop = 0;
    // Whether the contents image (held here so its identity stays) is opaque everywhere.
    std::shared_ptr<const graphics::Image> scannedContents;
    bool contentsOpaque = false;
    // `image` (made at a reduced resolution) scaled up to the full one.
    QImage upscaled;
    std::uint64_t upscaledSerial = 0;
    QRect upscaledShown; // the part of it written (all else is clear)
    // The raster last scaled up (its serial) and how often it was drawn; whether the one before it
    // was drawn only once (the layer changes at every drawing, so its rasters are scaled up as
    // they are drawn, not kept scaled up).
    std::uint64_t upscaleDrawnSerial = 0;
    int upscaleDrawings = 0;
    bool upscaleChanging = false;
    // The device rows the drawings of that raster over a part of it only reached together.
    int upscalePartRows = 0;
    // `image` with its edges mirrored and blurred beside it.
    QImage extended;
    std::uint64_t extendedSerial = 0;
    double extendedEdge = 0;
    // The drawing version whose raster, made ahead of need, could not be kept (it depends on
    // what lies outside it): not made ahead again until the drawing changes.
    std::optional<std::uint64_t> preparedInVain;
    // The drawing version a raster was last made ahead of need at, until a drawing that shows
    // makes or reuses one: wanted again at that version by a later pass, what was made could not
    // be reused (a backdrop inside it keyed afresh at each pass), and it is not made ahead again.
    std::optional<std::uint64_t> preparedAt;
    // A backdrop inside `image` read pixels beneath this layer, inside its footprint: `image`
    // holds while what lies there stays (`outsideKey`, the same key a backdrop of the layer's
    // own bounds would have).
    bool readsOutside = false;
    std::uint64_t outsideKey = 0;
    // The backdrops whose reads made it depend on what lies beneath (inside it, or inside kept
    // rasters inside it): when a window's paint knows that nothing beneath any of them changed
    // since its last paint (Options::standingBackdrops), what lies outside stands, though a
    // paint of part of the window leaves out beneath what lies outside its damage.
    std::vector<std::weak_ptr<Layer>> outsideReaders;
    // The last raster was drawn only over the part that can show because what lies beneath had
    // changed since the one before (`outsideKey` is what lay there then): while it keeps
    // changing, the raster is drawn in part again; once it stays, whole.
    bool limitedForOutside = false;
    // Its backdrop, last made or looked up, read the outermost surface (the window's pixels).
    bool backdropReadsOuter = false;
    // Whether `backdropKey` names what lay beneath (not a key made afresh for every drawing),
    // so the backdrop can stand for as long as nothing beneath changes.
    bool backdropKeyStable = false;
    // How far around the part its mask shows a masked group's content is drawn, for the blur of
    // the backdrops inside (raster pixels; 0 while none was found).
    int maskBackdropReach = 0;
    // A group drawn straight onto a window's paint: the part of `image` its drawing was made
    // over (a masked group draws what its mask shows; all else is clear), and the paint the
    // raster was whole at (the window, its paint serial and the raster's origin in device
    // pixels): the next paint brings it up to date where that paint's damage says, moving its
    // pixels with a shift.
    QRect contentValid;
    const void* paintTarget = nullptr;
    std::uint64_t paintSerial = 0;
    QPoint deviceOrigin;
    // Such a group's mask as last drawn (kept while its drawing, place and the raster's size and
    // scale stay), the raster pixels it lets anything through, and those where it is not wholly
    // opaque (widened by the reach of a reduced mask's scaling).
    QImage maskImage;
    std::uint64_t maskKey = 0;
    QRect maskShown;
    QRegion maskPartial;
    // What of a full-size `maskImage` cuts anything (found when it is kept).
    MaskRuns maskRuns;
    // The alpha of each row of `maskImage` when each of its rows is of one alpha (a fade's
    // vertical gradient), else empty: such a mask is applied a row at a time.
    std::vector<std::uint8_t> maskRows;

    LayerRenderCache() = default;
    LayerRenderCache(const LayerRenderCache&) = delete;
    LayerRenderCache& operator=(const LayerRenderCache&) = delete;
    // The layer is gone or dropped its rasters: each goes back to the pool with its paint engine,
    // for the next raster of its size (a card scrolling in where one scrolled out).
    ~LayerRenderCache() {
        for (QImage* raster : {&image, &shadow, &clipMask, &placed.image, &backdrop, &upscaled, &extended, &maskImage}) {
            recycleRaster(std::move(*raster));
        }
    }
};

void shiftPixels(QImage& image, const QRect& rect, QPoint delta) {
    const QRect area = rect.intersected(image.rect());
    const QRect to = area.intersected(area.translated(delta));
    if (to.isEmpty()) {
        return;
    }
    uchar* bits = image.bits();
    const qsizetype line = image.bytesPerLine();
    const int bytes = image.depth() / 8;
    auto row = [&](int y) {
        std::memmove(bits + y * line + qsizetype(to.x()) * bytes,
                     bits + (y - delta.y()) * line + qsizetype(to.x() - delta.x()) * bytes,
                     std::size_t(to.width()) * std::size_t(bytes));
    };
    if (delta.y() > 0) {
        for (int y = to.bottom(); y >= to.top(); --y) {
            row(y);
        }
    } else {
        for (int y = to.top(); y <= to.bottom(); ++y) {
            row(y);
        }
    }
}

} // namespace detail

void setRasterTwin(Layer& layer, std::uint64_t key) {
    if (key != 0 || layer.renderCache().twinWanted != 0) {
        layer.renderCache().twinWanted = key;
    }
}

std::uint64_t rasterTwin(Layer& layer) {
    return layer.renderCache().twinWanted;
}

void setLeafPictureSource(Layer& layer, const LeafPictureSource* source) {
    if (source || layer.renderCache().leafPictureSource) {
        layer.renderCache().leafPictureSource = source;
    }
}

detail::LayerRenderCache& Layer::renderCache() {
    if (!cache_) {
        cache_ = std::make_shared<detail::LayerRenderCache>();
    }
    return *cache_;
}

namespace {

std::atomic<std::uint64_t> nextSerial{0}; // shared by the threads that draw, so serials stay distinct

/// The layers whose rasters the drawing of the tree under way drew resampled (for
/// Renderer::takeResampledLayers), and how deep the renderer's entry points are nested.
thread_local std::vector<std::weak_ptr<Layer>> resampledLayers;
thread_local int renderDepth = 0;
/// The damage of the drawing under way as its caller gave it (a window's paint: all that
/// changed since the last one), before any node narrowed it to what shows through its clip.
thread_local const QRegion* drawingDamage = nullptr;
/// From the coordinates of `drawingDamage` to the outermost surface's pixels.
QTransform drawingDamageToOuter;
/// The materials of a window's paint that asked to be drawn again over part of their rectangle
/// (Options::partlyRedrawnBackdrops) and whose kept source could not be merged: the window draws
/// them again whole at its next frame (Renderer::takeMissedPartialBackdrops).
std::vector<std::weak_ptr<Layer>> missedPartialBackdrops;
/// `drawingDamage` in the outermost surface's pixels (only the whole pixels inside it), mapped
/// once per drawing: a paint's damage can hold thousands of rectangles, and many backdrops are
/// made in one paint.
bool drawingDamageMapped = false; // reset as each drawing starts
const QRegion& drawingDamageOnOuter() {
    static QRegion mapped;
    if (!drawingDamageMapped) {
        drawingDamageMapped = true;
        mapped = QRegion();
        const QTransform& t = drawingDamageToOuter;
        const auto whole = [](double v) { return std::fabs(v - std::round(v)) < 1e-9; };
        if (!drawingDamage) {
            // nothing
        } else if (t.type() <= QTransform::TxTranslate && whole(t.dx()) && whole(t.dy())) {
            mapped = drawingDamage->translated(int(std::lround(t.dx())), int(std::lround(t.dy())));
        } else if (t.type() > QTransform::TxScale || t.m11() <= 0 || t.m22() <= 0) {
            for (const QRect& r : *drawingDamage) {
                mapped += t.mapRect(QRectF(r)).toRect();
            }
        } else {
            // A positive scale keeps the rectangles' order and bands, and rounding inwards keeps
            // them apart.
            QVector<QRect> rects;
            for (const QRect& r : *drawingDamage) {
                const QRectF d = t.mapRect(QRectF(r));
                const QPoint a(int(std::ceil(d.left() - 1e-9)), int(std::ceil(d.top() - 1e-9)));
                const QPoint b(int(std::floor(d.right() + 1e-9)), int(std::floor(d.bottom() + 1e-9)));
                if (b.x() > a.x() && b.y() > a.y()) {
                    rects.push_back(QRect(a, QSize(b.x() - a.x(), b.y() - a.y())));
                }
            }
            mapped.setRects(rects.constData(), int(rects.size()));
        }
    }
    return mapped;
}
struct RenderDepthScope {
    const QRegion* outerDamage = drawingDamage;
    explicit RenderDepthScope(const Renderer::Options& options) {
        if (renderDepth++ == 0) {
            resampledLayers.clear();
            drawingDamage = options.damage;
        }
    }
    ~RenderDepthScope() {
        --renderDepth;
        drawingDamage = outerDamage;
    }
    RenderDepthScope(const RenderDepthScope&) = delete;
    RenderDepthScope& operator=(const RenderDepthScope&) = delete;
};

/// MARIVOLT_PREPARED_TOP_PIXELS_ONLY=1: a pass made ahead is charged only the rasters of its top
/// nodes, not those made inside them (the old rule, to measure the difference).
bool preparedPixelsTopOnly() {
    static const bool on = platform::foundation::environmentSwitch("MARIVOLT_PREPARED_TOP_PIXELS_ONLY");
    return on;
}

/// While Renderer::prepareAhead draws: the raster pixels it may still make.
struct Preparation {
    std::uint64_t budget = 0;
    std::uint64_t spent = 0;
    bool stopped = false; // the budget is spent: the rest waits for the next pass
};
thread_local Preparation* preparing = nullptr;
/// While one of the renderer's threads makes a raster of the drawing under way ahead of its walk
/// (see makeHandedRasters): that raster's layer.
thread_local const Layer* handedTop = nullptr;
/// There, the statistics and counters of what it draws, added to the calling thread's once done.
thread_local Renderer::Statistics* handedStatistics = nullptr;
thread_local detail::RendererCounters* handedCounters = nullptr;
/// While Renderer::prepareAhead makes a node hidden only by its opacity of 0: that node, made as
/// it shows while it fades in.
thread_local const Layer* preparedHidden = nullptr;

/// While a raster is drawn: notes whether anything in it moves on its own (layer animations,
/// live content), so it is not kept.
struct RasterScope {
    RasterScope* outer;
    bool moving = false;
    // A backdrop inside blurs pixels drawn beneath this raster, within its footprint: it is kept
    // only while what lies beneath it stays (its outside key). Unlike `moving`, the rasters
    // around it are not concerned.
    bool dependsOutside = false;
    std::vector<std::weak_ptr<Layer>> outsideReaders; // the backdrops that made it so
    // A backdrop inside reads pixels beyond this raster's footprint (or of a stand-in surface):
    // it cannot be kept.
    bool readsBeyond = false;
    // The raster is kept: what draws into it is drawn again only when it is made again.
    bool kept = false;
    static thread_local RasterScope* current;
    RasterScope() : outer(current) { current = this; }
    ~RasterScope() {
        current = outer;
        if (outer && moving) {
            outer->moving = true;
        }
    }
    RasterScope(const RasterScope&) = delete;
    RasterScope& operator=(const RasterScope&) = delete;
};
thread_local RasterScope* RasterScope::current = nullptr;

bool isLive(const Layer& layer, const View* view) {
    return layer.hasLiveContent() || (view && view->hasLiveContent());
}

/// Whether every pixel of `image` (32 bits a pixel, alpha in the top byte) is opaque: a row at a
/// time, its pixels ANDed together, which the compiler turns into vector code. (QImage's width()
/// is a call into Qt: asked at every pixel, it took 3.6 ms of a window-wide clip outline's 3
/// million pixels, more than the test itself.)
bool everyPixelOpaque(const QImage& image) {
    const int width = image.width(), height = image.height();
    for (int y = 0; y < height; ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        QRgb all = 0xFF000000u;
        for (int x = 0; x < width; ++x) {
            all &= row[x];
        }
        if (qAlpha(all) != 255) {
            return false;
        }
    }
    return true;
}

bool hasShadow(const Layer& layer, const Layer::State& state) {
    return state.shadowOpacity > 0 && layer.shadowColor().alpha > 0;
}

/// Whether the layer's raster is composited otherwise than copied as drawn: faded, shadowed,
/// blended, filtered, over a backdrop or with its edges extended.
bool altersItsRaster(const Layer& layer, const Layer::State& state) {
    return state.opacity < 1 || hasShadow(layer, state) || layer.blendMode() != BlendMode::normal ||
           !layer.filters().isIdentity() || layer.backdrop() || layer.edgeExtension() > 0;
}

/// A group for a reason other than its clip path and its mask.
bool isGroupBesidesClipAndMask(const Layer& layer, const Layer::State& state) {
    return layer.rendersAsGroup() || rasterResolution(layer).share < 1 || altersItsRaster(layer, state);
}

/// Whether a kept group's raster is made at the scale of its last one rather than at
/// `shownScale` (see drawNode): its content moves, so it is made again anyway, and its scale
/// moved down since the last paint by no more than kHeldShrinkLimit of that raster's.
/// MARIVOLT_RASTERS_AT_EVERY_SCALE=1 makes every raster at the scale it is drawn at.
bool holdsRasterScale(const Layer& layer, bool keptGroup, double shownScale, double drawnScale,
                      const Renderer::Options& options, bool preparing) {
    static const bool off = platform::foundation::environmentSwitch("MARIVOLT_RASTERS_AT_EVERY_SCALE");
    if (off || !keptGroup || !options.sharpensLater || preparing || shownScale != drawnScale) {
        return false;
    }
    const auto& cache = const_cast<Layer&>(layer).renderCache();
    return cache.moving && !cache.image.isNull() && cache.scale > 0 && cache.drawnScale != shownScale &&
           shownScale < cache.scale && shownScale >= cache.scale * (1 - Renderer::kHeldShrinkLimit);
}

/// The pixels per point the layer's raster is made at when drawn at `drawnScale`: its share of
/// that, but not below its minimum (nor above `drawnScale`).
double reducedScale(const Layer& layer, double drawnScale) {
    if (!reducesRasters()) {
        return drawnScale;
    }
    const auto r = rasterResolution(layer);
    if (r.share >= 1) {
        return drawnScale;
    }
    return std::max(drawnScale * r.share, std::min(drawnScale, r.minimumPixelsPerPoint));
}

bool isGroupBesidesClip(const Layer& layer, const Layer::State& state) {
    return layer.mask() || isGroupBesidesClipAndMask(layer, state);
}

bool isGroup(const Layer& layer, const Layer::State& state) {
    return layer.clipPath() || isGroupBesidesClip(layer, state);
}

// ---------------------------------------------------------------------------------------------
// Pixel filters on premultiplied ARGB images.

using detail::boxBlurImage;

constexpr float lumR = detail::kLuminanceRed, lumG = detail::kLuminanceGreen, lumB = detail::kLuminanceBlue;

/// Every pixel of `image` replaced by `f` of it, in bands of rows on the renderer's threads.
template <typename F>
void forEachPixel(QImage& image, F f) {
    uchar* bits = image.bits();
    const qsizetype stride = image.bytesPerLine();
    const int width = image.width();
    detail::forImageRows(image.height(), width, [&](int first, int end) {
        for (int y = first; y < end; ++y) {
            auto* row = reinterpret_cast<QRgb*>(bits + qsizetype(y) * stride);
            for (int x = 0; x < width; ++x) {
                row[x] = f(row[x]);
            }
        }
    });
}

using detail::saturateImage;

/// Adds `amount` to each premultiplied channel in proportion to the pixel's coverage, so a
/// brightened edge stays as soft as it was.
void brightenImage(QImage& image, double amount) {
    if (amount == 0) {
        return;
    }
    const float shift = float(amount) * 255.f;
    forEachPixel(image, [shift](QRgb px) {
        float a = float(qAlpha(px));
        float d = shift * a / 255.f;
        auto put = [&](int c) { return int(std::clamp(float(c) + d, 0.f, a) + 0.5f); };
        return qRgba(put(qRed(px)), put(qGreen(px)), put(qBlue(px)), int(a));
    });
}

void applyFilters(QImage& image, const LayerFilters& filters, double scale) {
    if (filters.blurRadius > 0) {
        boxBlurImage(image, filters.blurRadius / 2 * scale, filters.blurOpaque);
        if (filters.blurOpaque) {
            forEachPixel(image, [](QRgb px) {
                int a = qAlpha(px);
                // Opaque: the colour as it is shown over nothing, unpremultiplied.
                return a == 0 ? qRgba(0, 0, 0, 255)
                              : qRgba(qRed(px) * 255 / a, qGreen(px) * 255 / a, qBlue(px) * 255 / a, 255);
            });
        }
    }
    const auto& m = filters.colorMultiply;
    if (!(m == graphics::Color::white())) {
        auto c = qt::toQColor(m);
        float fr = float(c.redF()), fg = float(c.greenF()), fb = float(c.blueF()), fa = float(c.alphaF());
        forEachPixel(image, [=](QRgb px) {
            return qRgba(int(float(qRed(px)) * fr * fa + 0.5f), int(float(qGreen(px)) * fg * fa + 0.5f),
                         int(float(qBlue(px)) * fb * fa + 0.5f), int(float(qAlpha(px)) * fa + 0.5f));
        });
    }
    saturateImage(image, filters.saturation);
    brightenImage(image, filters.brightness);
    if (filters.luminanceToAlpha) {
        forEachPixel(image, [](QRgb px) {
            // Premultiplied channels give the luminance already weighted by coverage.
            float l = lumR * float(qRed(px)) + lumG * float(qGreen(px)) + lumB * float(qBlue(px));
            return qRgba(0, 0, 0, std::clamp(int(l + 0.5f), 0, 255));
        });
    }
}

/// `row`'s pixels times their `alpha` / 255 (the destination-in composition of a mask), rounded
/// as the raster engine does it.
void multiplyRow(std::uint32_t* row, const std::uint8_t* alpha, int width) {
    int x = 0;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128(), half = _mm_set1_epi16(0x80);
    auto scale = [&](__m128i c, __m128i a) {
        c = _mm_mullo_epi16(c, a);
        return _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(c, _mm_srli_epi16(c, 8)), half), 8);
    };
    for (; x + 4 <= width; x += 4) {
        const __m128i pixels = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + x));
        std::int32_t four = 0;
        std::memcpy(&four, alpha + x, 4);
        __m128i a = _mm_cvtsi32_si128(four);
        a = _mm_unpacklo_epi8(a, a);
        a = _mm_unpacklo_epi16(a, a); // each alpha four times, once per channel
        const __m128i low = scale(_mm_unpacklo_epi8(pixels, zero), _mm_unpacklo_epi8(a, zero));
        const __m128i high = scale(_mm_unpackhi_epi8(pixels, zero), _mm_unpackhi_epi8(a, zero));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(row + x), _mm_packus_epi16(low, high));
    }
#endif
    for (; x < width; ++x) {
        row[x] = detail::byteMul(row[x], alpha[x]);
    }
}

/// `row` times `alpha` / 255 as multiplyRow does it, with the runs a mask is made of taken whole:
/// where the mask hides everything the pixels are cleared, where it shows everything they are
/// left as they are (times 255 is the same pixel), so only the ramps between are multiplied. A
/// clip to a rectangle on fractional pixels thus multiplies its edge columns, not the raster.
void maskRow(std::uint32_t* row, const std::uint8_t* alpha, int width) {
    // MARIVOLT_NO_MASK_RUNS=1 multiplies every pixel of a row that is not all one value, to
    // measure what taking the runs whole saves.
    static const bool runsOff = platform::foundation::environmentSwitch("MARIVOLT_NO_MASK_RUNS");
    if (runsOff) {
        if (std::all_of(alpha, alpha + width, [&](std::uint8_t a) { return a == 255; })) {
            return;
        }
        if (std::all_of(alpha, alpha + width, [&](std::uint8_t a) { return a == 0; })) {
            std::memset(row, 0, std::size_t(width) * 4);
            return;
        }
        multiplyRow(row, alpha, width);
        return;
    }
    // A run of one value shorter than this is multiplied with the ramp around it.
    constexpr int kRun = 8;
    auto runOf = [&](int x) {
        const std::uint8_t a = alpha[x];
        int end = x + 1;
        while (end < width && alpha[end] == a) {
            ++end;
        }
        return end;
    };
    int x = 0;
    while (x < width) {
        const std::uint8_t a = alpha[x];
        if (a == 0 || a == 255) {
            const int end = runOf(x);
            if (end - x >= kRun || end == width) {
                if (a == 0) {
                    std::memset(row + x, 0, std::size_t(end - x) * 4);
                }
                x = end;
                continue;
            }
        }
        // A ramp: up to where a long run of 0 or 255 begins.
        int end = x + 1;
        while (end < width) {
            const std::uint8_t b = alpha[end];
            if (b == 0 || b == 255) {
                const int runEnd = runOf(end);
                if (runEnd - end >= kRun || runEnd == width) {
                    break;
                }
                end = runEnd;
            } else {
                ++end;
            }
        }
        multiplyRow(row + x, alpha + x, end - x);
        x = end;
    }
}

/// The runs of `mask`'s alpha that clear or scale pixels (see MaskRuns).
detail::MaskRuns maskRunsOf(const QImage& mask) {
    detail::MaskRuns out;
    const int w = mask.width(), h = mask.height();
    out.rowStart.reserve(std::size_t(h) + 1);
    for (int y = 0; y < h; ++y) {
        out.rowStart.push_back(out.runs.size());
        const auto* row = reinterpret_cast<const QRgb*>(mask.constScanLine(y));
        int x = 0;
        while (x < w) {
            const int a = qAlpha(row[x]);
            int end = x + 1;
            if (a == 255) {
                while (end < w && qAlpha(row[end]) == 255) {
                    ++end;
                }
            } else if (a == 0) {
                while (end < w && qAlpha(row[end]) == 0) {
                    ++end;
                }
                out.runs.push_back({x, end - x, 0, true});
            } else {
                while (end < w && qAlpha(row[end]) != 0 && qAlpha(row[end]) != 255) {
                    ++end;
                }
                out.runs.push_back({x, end - x, out.coverage.size(), false});
                for (int i = x; i < end; ++i) {
                    out.coverage.push_back(std::uint8_t(qAlpha(row[i])));
                }
            }
            x = end;
        }
    }
    out.rowStart.push_back(out.runs.size());
    out.made = true;
    return out;
}

/// applyMask of a full-size mask through its runs, over the rectangles of `region`: the same
/// pixels (times 255 leaves a pixel as it is, times 0 clears it), reading only what cuts.
void applyMaskRuns(QImage& image, const detail::MaskRuns& runs, const QRegion& region) {
    const int h = int(runs.rowStart.size()) - 1;
    auto* bits = reinterpret_cast<std::uint32_t*>(image.bits());
    const std::size_t stride = std::size_t(image.bytesPerLine()) / 4;
    std::atomic<std::uint64_t> read{0};
    for (const QRect& r : region) {
        const QRect a = r.intersected(image.rect());
        const int top = std::max(a.top(), 0), bottom = std::min(a.bottom(), h - 1);
        if (a.isEmpty() || bottom < top) {
            continue;
        }
        detail::forBands(bottom + 1 - top, 2 * std::uint64_t(a.width()) * std::uint64_t(bottom + 1 - top), 1,
                         [&](int first, int end) {
            std::uint64_t counted = 0;
            for (int y = top + first; y < top + end; ++y) {
                std::uint32_t* row = bits + std::size_t(y) * stride;
                for (std::size_t i = runs.rowStart[std::size_t(y)]; i < runs.rowStart[std::size_t(y) + 1]; ++i) {
                    const auto& run = runs.runs[i];
                    const int from = std::max(run.x, a.left()), to = std::min(run.x + run.length, a.right() + 1);
                    if (from >= to) {
                        continue;
                    }
                    counted += std::uint64_t(to - from);
                    if (run.clears) {
                        std::memset(row + from, 0, std::size_t(to - from) * 4);
                    } else {
                        multiplyRow(row + from, runs.coverage.data() + run.coverage + std::size_t(from - run.x),
                                    to - from);
                    }
                }
            }
            read.fetch_add(counted, std::memory_order_relaxed);
        });
    }
    detail::rendererCounters().maskPixelsRead += read.load(std::memory_order_relaxed);
}

/// For each of `count` output columns from `x0` of an image scaled up from one `sourceWidth`
/// pixels wide drawn at `share` of its resolution (pixel centres aligned): the left sample and
/// the right one's weight in 1/256.
void widenedColumns(int count, int x0, double share, int sourceWidth, std::vector<int>& left,
                    std::vector<std::uint16_t>& weight) {
    left.resize(static_cast<std::size_t>(count));
    weight.resize(static_cast<std::size_t>(count));
    for (int x = 0; x < count; ++x) {
        const double at = std::clamp((x + x0 + 0.5) * share - 0.5, 0.0, double(sourceWidth - 1));
        left[std::size_t(x)] = std::min(int(at), std::max(0, sourceWidth - 2));
        weight[std::size_t(x)] =
            std::uint16_t(sourceWidth > 1 ? std::lround((at - left[std::size_t(x)]) * 256) : 0);
    }
}

/// Holds in `upper` and `lower` the source rows `top` and `bottom`, widened by `widen(row, out)`:
/// a row already held is not widened again, the lower one becoming the upper one as the output
/// moves down.
template <typename Row, typename Widen>
void holdWidenedRows(int top, int bottom, Row& upper, int& upperRow, Row& lower, int& lowerRow, Widen& widen) {
    if (upperRow != top) {
        if (lowerRow == top) {
            std::swap(upper, lower);
            std::swap(upperRow, lowerRow);
        } else {
            widen(top, upper);
            upperRow = top;
        }
    }
    if (lowerRow != bottom) {
        widen(bottom, lower);
        lowerRow = bottom;
    }
}

/// Keeps `image` only where `mask` has alpha (the destination-in composition), in place. A mask
/// drawn at `share` of the image's resolution is scaled up bilinearly (pixel centres aligned) row
/// by row as it applies: each of its rows is widened once, and each row of the image blends two
/// of those, so no full-size mask is ever made.
void applyMask(QImage& image, const QImage& mask, double share, const QRect& area);

/// applyMask over the rectangles of `region` alone (pixels of `image`).
void applyMask(QImage& image, const QImage& mask, double share, const QRegion& region) {
    for (const QRect& r : region) {
        applyMask(image, mask, share, r);
    }
}

/// applyMask over the rectangle `area` of `image` alone.
void applyMask(QImage& image, const QImage& mask, double share, const QRect& area) {
    const QRect a = area.intersected(image.rect());
    if (a.isEmpty()) {
        return;
    }
    const std::uint64_t pixels = std::uint64_t(a.width()) * std::uint64_t(a.height());
    detail::rendererCounters().maskPixelsRead += pixels;
    const int w = image.width();
    auto* bits = reinterpret_cast<std::uint32_t*>(image.bits()) + a.x();
    const std::size_t stride = std::size_t(image.bytesPerLine()) / 4;
    // In bands of rows on the renderer's threads, each with rows of coverage of its own.
    if (mask.size() == image.size()) {
        detail::forBands(a.height(), 2 * pixels, 1, [&](int first, int end) {
            std::vector<std::uint8_t> alpha(static_cast<std::size_t>(w));
            for (int y = a.top() + first; y < a.top() + end; ++y) {
                const auto* m = reinterpret_cast<const QRgb*>(mask.constScanLine(y)) + a.x();
                int x = 0;
#if defined(__SSE2__)
                // Eight alphas at a time: each pixel's top byte, packed down to bytes.
                for (; x + 8 <= a.width(); x += 8) {
                    const __m128i p0 = _mm_srli_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(m + x)), 24);
                    const __m128i p1 =
                        _mm_srli_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(m + x + 4)), 24);
                    const __m128i words = _mm_packs_epi32(p0, p1); // 0..255 fits
                    _mm_storel_epi64(reinterpret_cast<__m128i*>(alpha.data() + x), _mm_packus_epi16(words, words));
                }
#endif
                for (; x < a.width(); ++x) {
                    alpha[std::size_t(x)] = std::uint8_t(qAlpha(m[x]));
                }
                maskRow(bits + std::size_t(y) * stride, alpha.data(), a.width());
            }
        });
        return;
    }
    const int mw = mask.width(), mh = mask.height();
    // Per column of the area: the left sample and the right one's weight in 1/256.
    const int x0 = a.x();
    const int aw = a.width();
    std::vector<int> left;
    std::vector<std::uint16_t> weight;
    widenedColumns(aw, x0, share, mw, left, weight);
    auto widen = [&](int r, std::vector<std::uint16_t>& out) {
        const auto* m = reinterpret_cast<const QRgb*>(mask.constScanLine(r));
        const int last = mw - 1;
        for (int x = 0; x < aw; ++x) {
            const int l = left[std::size_t(x)];
            const std::uint32_t wx = weight[std::size_t(x)];
            const std::uint32_t a0 = qAlpha(m[l]), a1 = qAlpha(m[std::min(l + 1, last)]);
            out[std::size_t(x)] = std::uint16_t((a0 * (256 - wx) + a1 * wx + 128) >> 8);
        }
    };
    detail::forBands(a.height(), 2 * pixels, 1, [&](int first, int end) {
    // Mask rows widened to the image's width (alpha 0..255), the two last ones kept.
    std::vector<std::uint16_t> upper(static_cast<std::size_t>(aw)), lower(static_cast<std::size_t>(aw));
    std::vector<std::uint8_t> alpha(static_cast<std::size_t>(w));
    int upperRow = -1, lowerRow = -1;
    for (int y = a.top() + first; y < a.top() + end; ++y) {
        const double at = std::clamp((y + 0.5) * share - 0.5, 0.0, double(mh - 1));
        const int top = std::min(int(at), std::max(0, mh - 2)), bottom = std::min(top + 1, mh - 1);
        const auto wy = std::uint16_t(mh > 1 ? std::lround((at - top) * 256) : 0);
        holdWidenedRows(top, bottom, upper, upperRow, lower, lowerRow, widen);
        int x = 0;
#if defined(__SSE2__)
        const __m128i wTop = _mm_set1_epi16(std::int16_t(256 - wy)),
                      wBottom = _mm_set1_epi16(std::int16_t(wy));
        const __m128i half = _mm_set1_epi16(0x80);
        for (; x + 8 <= aw; x += 8) {
            const __m128i u = _mm_loadu_si128(reinterpret_cast<const __m128i*>(upper.data() + x));
            const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(lower.data() + x));
            // At most 255 * 256 + 128: within 16 bits.
            const __m128i sum =
                _mm_add_epi16(_mm_add_epi16(_mm_mullo_epi16(u, wTop), _mm_mullo_epi16(d, wBottom)), half);
            const __m128i a = _mm_srli_epi16(sum, 8);
            _mm_storel_epi64(reinterpret_cast<__m128i*>(alpha.data() + x), _mm_packus_epi16(a, a));
        }
#endif
        for (; x < aw; ++x) {
            alpha[std::size_t(x)] =
                std::uint8_t((upper[std::size_t(x)] * (256u - wy) + lower[std::size_t(x)] * wy + 128u) >> 8);
        }
        maskRow(bits + std::size_t(y) * stride, alpha.data(), aw);
    }
    });
}

/// MARIVOLT_NO_ROW_MASKS=1: a mask whose rows are each of one alpha is applied as any other
/// mask, every pixel of it read (to measure what applying it a row at a time saves; the pixels
/// are the same).
bool rowMasksOff() {
    static const bool off = platform::foundation::environmentSwitch("MARIVOLT_NO_ROW_MASKS");
    return off;
}

/// Whether the `count` pixels from `row` all equal `pixel` in the bits `mask` keeps (four at a
/// time where the vector unit allows; a row that differs usually does so at once).
bool pixelsMatch(const std::uint32_t* row, int count, std::uint32_t pixel, std::uint32_t mask = 0xffffffffu) {
    pixel &= mask;
    int x = 0;
#if defined(__SSE2__)
    const __m128i want = _mm_set1_epi32(std::int32_t(pixel)), kept = _mm_set1_epi32(std::int32_t(mask));
    for (; x + 4 <= count; x += 4) {
        const __m128i p = _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(row + x)), kept);
        if (_mm_movemask_epi8(_mm_cmpeq_epi32(p, want)) != 0xffff) {
            return false;
        }
    }
#endif
    for (; x < count; ++x) {
        if ((row[x] & mask) != pixel) {
            return false;
        }
    }
    return true;
}

/// Whether the `width` pixels of `row` all have the alpha of its first.
bool rowOfOneAlpha(const std::uint32_t* row, int width) {
    return pixelsMatch(row + 1, width - 1, row[0], 0xff000000u);
}

/// The alpha of each row of `mask` when every row is of one alpha throughout (a vertical
/// gradient, the mask of a fade), else empty. The first, middle and last rows are looked at
/// first, so a shaped mask (a rounded outline) is seldom read further.
std::vector<std::uint8_t> rowAlphasOf(const QImage& mask) {
    const int mw = mask.width(), mh = mask.height();
    if (rowMasksOff() || mw < 1 || mh < 1) {
        return {};
    }
    auto row = [&](int y) { return reinterpret_cast<const std::uint32_t*>(mask.constScanLine(y)); };
    for (int y : {0, mh / 2, mh - 1}) {
        if (!rowOfOneAlpha(row(y), mw)) {
            return {};
        }
    }
    std::vector<std::uint8_t> rows(static_cast<std::size_t>(mh));
    std::atomic<bool> uniform{true};
    detail::forImageRows(mh, mw, [&](int from, int end) {
        for (int y = from; y < end && uniform.load(std::memory_order_relaxed); ++y) {
            if (!rowOfOneAlpha(row(y), mw)) {
                uniform.store(false, std::memory_order_relaxed);
                return;
            }
            rows[std::size_t(y)] = std::uint8_t(row(y)[0] >> 24);
        }
    });
    if (!uniform.load()) {
        return {};
    }
    return rows;
}

/// The alpha a mask of one alpha a row (`rows`, drawn at `share` of the image's resolution)
/// has at image row `y` once widened as applyMask widens it: a row of one value widens to that
/// value, so only the blend of the two rows around `y` remains, with applyMask's weights.
std::uint8_t rowAlphaAt(const std::vector<std::uint8_t>& rows, double share, int y) {
    const int mh = int(rows.size());
    if (share >= 1 && y < mh) {
        return rows[std::size_t(y)];
    }
    const double at = std::clamp((y + 0.5) * share - 0.5, 0.0, double(mh - 1));
    const int top = std::min(int(at), std::max(0, mh - 2)), bottom = std::min(top + 1, mh - 1);
    const auto wy = std::uint32_t(mh > 1 ? std::lround((at - top) * 256) : 0);
    return std::uint8_t((rows[std::size_t(top)] * (256u - wy) + rows[std::size_t(bottom)] * wy + 128u) >> 8);
}

/// applyMask of a mask whose rows are each of one alpha, over the rectangles of `region`: each
/// row of the image is cleared, left as it is or multiplied by its one alpha, with no pixel of
/// the mask read or widened. The same pixels as applyMask.
void applyRowMask(QImage& image, const std::vector<std::uint8_t>& rows, double share, const QRegion& region) {
    auto* bits = reinterpret_cast<std::uint32_t*>(image.bits());
    const std::size_t stride = std::size_t(image.bytesPerLine()) / 4;
    std::atomic<std::uint64_t> changed{0};
    for (const QRect& r : region) {
        const QRect a = r.intersected(image.rect());
        if (a.isEmpty()) {
            continue;
        }
        detail::forBands(a.height(), std::uint64_t(a.width()) * std::uint64_t(a.height()), 1, [&](int first, int end) {
            std::vector<std::uint8_t> alpha;
            std::uint64_t counted = 0;
            for (int y = a.top() + first; y < a.top() + end; ++y) {
                const std::uint8_t value = rowAlphaAt(rows, share, y);
                if (value == 255) {
                    continue;
                }
                std::uint32_t* row = bits + std::size_t(y) * stride + a.x();
                counted += std::uint64_t(a.width());
                if (value == 0) {
                    std::memset(row, 0, std::size_t(a.width()) * 4);
                    continue;
                }
                alpha.assign(std::size_t(a.width()), value);
                multiplyRow(row, alpha.data(), a.width());
            }
            changed.fetch_add(counted, std::memory_order_relaxed);
        });
    }
    detail::rendererCounters().maskPixelsRead += changed.load(std::memory_order_relaxed);
}

/// shownPart of a mask of one alpha a row (`rows`, `width` pixels wide): the same rectangle,
/// found from the rows' alphas alone.
QRect shownPartOfRows(const std::vector<std::uint8_t>& rows, int width, double share, QSize pixels) {
    const auto top = std::find_if(rows.begin(), rows.end(), [](std::uint8_t a) { return a != 0; });
    if (top == rows.end()) {
        return {};
    }
    const auto bottom = std::find_if(rows.rbegin(), rows.rend(), [](std::uint8_t a) { return a != 0; });
    const int t = int(top - rows.begin()), b = int(rows.rend() - bottom) - 1;
    const QRect whole(QPoint(0, 0), pixels);
    if (share >= 1) {
        return QRect(QPoint(0, t), QPoint(width - 1, b)).intersected(whole);
    }
    auto from = [share](int m) { return int(std::floor((m - 1) / share)); };
    auto to = [share](int m) { return int(std::ceil((m + 2) / share)); };
    return QRect(QPoint(from(0), from(t)), QPoint(to(width - 1), to(b))).intersected(whole);
}

/// The ways blendWidenedRows can blend: one channel at a time, 8 (SSE2) or 16 (AVX2) at a time.
enum class UpscaleKernel { plain, sse2, avx2 };

/// The widest kernel this processor runs; MARIVOLT_SSE2_UPSCALE=1 keeps to SSE2, as before, to
/// measure what the wider one saves (the same bytes).
UpscaleKernel upscaleKernel() {
    static const UpscaleKernel kernel = [] {
#if defined(__SSE2__)
#if defined(__GNUC__) && defined(__x86_64__)
        if (!platform::foundation::environmentSwitch("MARIVOLT_SSE2_UPSCALE") && __builtin_cpu_supports("avx2")) {
            return UpscaleKernel::avx2;
        }
#endif
        return UpscaleKernel::sse2;
#else
        return UpscaleKernel::plain;
#endif
    }();
    return kernel;
}

#if defined(__SSE2__) && defined(__GNUC__) && defined(__x86_64__)
/// blendWidenedRows's first channels, 32 at a time (AVX2): the same integers as the SSE2 and plain
/// loops, each 256-bit lane packed back into order. Returns how many channels it blended.
__attribute__((target("avx2"))) std::size_t blendWidenedRowsAvx2(const std::uint16_t* u, const std::uint16_t* d,
                                                                  std::uint32_t wy, std::uint8_t* out,
                                                                  std::size_t n) {
    std::size_t i = 0;
    const __m256i half = _mm256_set1_epi16(0x80);
    // packus works within each 128-bit half, so the quarters come out low0 high0 low1 high1: put
    // back in order before the store. (No lambdas: they would not take on this function's target.)
    if (wy == 0) {
        for (; i + 32 <= n; i += 32) {
            const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(u + i));
            const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(u + i + 16));
            const __m256i packed = _mm256_packus_epi16(_mm256_srli_epi16(_mm256_add_epi16(a, half), 8),
                                                       _mm256_srli_epi16(_mm256_add_epi16(b, half), 8));
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), _mm256_permute4x64_epi64(packed, 0xd8));
        }
        return i;
    }
    const __m256i wTop = _mm256_set1_epi16(std::int16_t((256 - wy) << 8)),
                  wBottom = _mm256_set1_epi16(std::int16_t(wy << 8));
    for (; i + 32 <= n; i += 32) {
        const __m256i a0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(u + i));
        const __m256i b0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(d + i));
        const __m256i a1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(u + i + 16));
        const __m256i b1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(d + i + 16));
        const __m256i low = _mm256_srli_epi16(
            _mm256_add_epi16(_mm256_add_epi16(_mm256_mulhi_epu16(a0, wTop), _mm256_mulhi_epu16(b0, wBottom)), half), 8);
        const __m256i high = _mm256_srli_epi16(
            _mm256_add_epi16(_mm256_add_epi16(_mm256_mulhi_epu16(a1, wTop), _mm256_mulhi_epu16(b1, wBottom)), half), 8);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i),
                            _mm256_permute4x64_epi64(_mm256_packus_epi16(low, high), 0xd8));
    }
    return i;
}
#endif

/// One output row of `n` channels from the widened rows `u` and `d` (each channel times 256),
/// the lower one's weight `wy` in 1/256 below 256: each blended channel is the byte it becomes,
/// v = (u (256 - wy) / 256 + d wy / 256 + 128) / 256, each product floored, at most 255. Every
/// kernel gives the same bytes; the wider ones leave the last few channels to the narrower.
void blendWidenedRows(const std::uint16_t* u, const std::uint16_t* d, std::uint32_t wy, std::uint8_t* out,
                      std::size_t n, UpscaleKernel kernel) {
    std::size_t i = 0;
#if defined(__SSE2__) && defined(__GNUC__) && defined(__x86_64__)
    if (kernel == UpscaleKernel::avx2) {
        i = blendWidenedRowsAvx2(u, d, wy, out, n);
    }
#endif
#if defined(__SSE2__)
    if (kernel != UpscaleKernel::plain) {
        const __m128i half = _mm_set1_epi16(0x80);
        if (wy == 0) {
            for (; i + 16 <= n; i += 16) {
                const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(u + i));
                const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(u + i + 8));
                _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i),
                                 _mm_packus_epi16(_mm_srli_epi16(_mm_add_epi16(a, half), 8),
                                                  _mm_srli_epi16(_mm_add_epi16(b, half), 8)));
            }
        } else {
            const __m128i wTop = _mm_set1_epi16(std::int16_t((256 - wy) << 8)),
                          wBottom = _mm_set1_epi16(std::int16_t(wy << 8));
            auto blend = [&](std::size_t at) {
                const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(u + at));
                const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + at));
                // Each high half at most 65280 * 255 / 256; their sum plus 128 within 16 bits.
                const __m128i sum = _mm_add_epi16(_mm_mulhi_epu16(a, wTop), _mm_mulhi_epu16(b, wBottom));
                return _mm_srli_epi16(_mm_add_epi16(sum, half), 8);
            };
            for (; i + 16 <= n; i += 16) {
                _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_packus_epi16(blend(i), blend(i + 8)));
            }
        }
    }
#else
    (void)kernel;
#endif
    for (; i < n; ++i) {
        out[i] = std::uint8_t((((std::uint32_t(u[i]) * (256 - wy)) >> 8) + ((std::uint32_t(d[i]) * wy) >> 8) + 128) >> 8);
    }
}

#if defined(__SSE2__) && defined(__GNUC__) && defined(__x86_64__)
/// widenSourceRow's first output pixels, four at a time (AVX2): each 128-bit half holds one pixel's
/// two samples times their weights, as the SSE2 loop's register does, so the sums are the same.
/// Returns how many pixels it widened.
__attribute__((target("avx2"))) int widenSourceRowAvx2(const std::uint8_t* s, const int* left,
                                                        const std::uint16_t* columnWeights, int width,
                                                        std::uint16_t* o) {
    int x = 0;
    auto at = [&](int i) { return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(s + 4 * left[i])); };
    for (; x + 4 <= width; x += 4) {
        // Pixels x and x + 2 in one register, x + 1 and x + 3 in the other.
        const __m256i a = _mm256_cvtepu8_epi16(_mm_unpacklo_epi64(at(x), at(x + 2)));
        const __m256i b = _mm256_cvtepu8_epi16(_mm_unpacklo_epi64(at(x + 1), at(x + 3)));
        const auto* w = columnWeights + 8 * std::size_t(x);
        const __m256i wa = _mm256_inserti128_si256(
            _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(w))),
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(w + 16)), 1);
        const __m256i wb = _mm256_inserti128_si256(
            _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(w + 8))),
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(w + 24)), 1);
        const __m256i pa = _mm256_mullo_epi16(a, wa), pb = _mm256_mullo_epi16(b, wb);
        // Per half: the left samples' products of two pixels beside their right ones', summed.
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(o + 4 * std::size_t(x)),
                            _mm256_add_epi16(_mm256_unpacklo_epi64(pa, pb), _mm256_unpackhi_epi64(pa, pb)));
    }
    return x;
}
#endif

/// One row `s` of a reduced raster (`sourceWidth` pixels) widened to `width` output pixels, the
/// channels in the order of the pixel's bytes, each times 256 (at most 255 * 256): per column the
/// left sample `left`, the right one's weight `weight` in 1/256 and (SSE2) both weights over the
/// four channels of their pixels, 8 a column, in `columnWeights`. Every kernel gives the same values.
void widenSourceRow(const std::uint8_t* s, int sourceWidth, const int* left, const std::uint16_t* weight,
                    const std::uint16_t* columnWeights, int width, std::uint16_t* o, UpscaleKernel kernel) {
    const int last = sourceWidth - 1;
    int x = 0;
#if defined(__SSE2__)
    // Two output pixels at a time, each from the 8 bytes of its two neighbouring samples (the
    // left one is at most the last but one). Each product is at most 255 * 256, and the two
    // weights of a pixel sum to 256, so every sum stays within 16 bits: the same values as
    // the plain loop below.
    if (sourceWidth > 1 && kernel != UpscaleKernel::plain) {
#if defined(__GNUC__) && defined(__x86_64__)
        if (kernel == UpscaleKernel::avx2) {
            x = widenSourceRowAvx2(s, left, columnWeights, width, o);
        }
#endif
        const __m128i zero = _mm_setzero_si128();
        auto pair = [&](int at) {
            const __m128i p = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(s + 4 * left[at]));
            const __m128i weights =
                _mm_loadu_si128(reinterpret_cast<const __m128i*>(columnWeights + 8 * std::size_t(at)));
            return _mm_mullo_epi16(_mm_unpacklo_epi8(p, zero), weights);
        };
        for (; x + 2 <= width; x += 2) {
            const __m128i a = pair(x), b = pair(x + 1);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(o + 4 * std::size_t(x)),
                             _mm_add_epi16(_mm_unpacklo_epi64(a, b), _mm_unpackhi_epi64(a, b)));
        }
    }
#else
    (void)columnWeights;
    (void)kernel;
#endif
    for (; x < width; ++x) {
        const int l = left[x];
        const std::uint32_t wx = weight[x];
        const std::uint8_t* p0 = s + 4 * l;
        const std::uint8_t* p1 = s + 4 * std::min(l + 1, last);
        for (int c = 0; c < 4; ++c) {
            o[4 * std::size_t(x) + std::size_t(c)] = std::uint16_t(p0[c] * (256 - wx) + p1[c] * wx);
        }
    }
}

/// `small`, a raster made at `share` of the resolution, scaled up bilinearly to `pixels` (pixel
/// centres aligned, as a reduced mask is widened in applyMask), a run of rows at a time: the rows
/// of `small` a run reads are widened once (all four channels, with 8 bits of fraction kept) and
/// each output row blends two of them. Premultiplied channels stay within their alpha, since every
/// channel of a pixel takes the same weights. The rows may go into a full-size raster or, a few at
/// a time, straight onto the parent as they are drawn (drawUpscaledRows).
class Upscaling {
public:
    Upscaling(const QImage& small, QSize pixels, double share)
        : small_(small), sw_(small.width()), sh_(small.height()), w_(pixels.width()), h_(pixels.height()),
          share_(share) {
        widenedColumns(w_, 0, share_, sw_, left_, weight_);
#if defined(__SSE2__)
        // Per column the two samples' weights, each over the four channels of its pixel.
        columnWeights_.resize(8 * std::size_t(w_));
        for (int x = 0; x < w_; ++x) {
            const std::uint16_t right = weight_[std::size_t(x)];
            std::uint16_t* at = columnWeights_.data() + 8 * std::size_t(x);
            std::fill(at, at + 4, std::uint16_t(256 - right));
            std::fill(at + 4, at + 8, right);
        }
#endif
    }

    int width() const { return w_; }

    /// The part of the scaled-up raster that can hold anything: with `limit`, the rows above and
    /// below all that `small` draws (a soft layer clear above its mask's edge) are left out; empty
    /// when it draws nothing. The whole raster without `limit`.
    QRect shown(bool limit) const {
        if (!limit) {
            return QRect(0, 0, w_, h_);
        }
        auto clearRow = [&](int r) {
            const auto* row = reinterpret_cast<const std::uint32_t*>(small_.constScanLine(r));
            return std::all_of(row, row + sw_, [](std::uint32_t p) { return p == 0; });
        };
        int top = 0, bottom = sh_ - 1;
        while (top < sh_ && clearRow(top)) {
            ++top;
        }
        while (bottom > top && clearRow(bottom)) {
            --bottom;
        }
        if (top == sh_) {
            return QRect(); // nothing drawn
        }
        // Output row y blends rows floor((y + 0.5) share - 0.5) and the one after it.
        const int from = std::clamp(int(std::floor((top - 1) / share_)), 0, h_);
        const int to = std::clamp(int(std::ceil((bottom + 2) / share_)), from, h_);
        return QRect(0, from, w_, to - from);
    }

    /// The two widened rows of `small` a run of output rows last blended, kept for the next run.
    struct Held {
        std::vector<std::uint16_t> upper, lower;
        int upperRow = -1, lowerRow = -1;
    };

    /// Output rows [from, to), each written whole (width() pixels) at `out` plus its distance from
    /// `from` times `bytesPerLine`.
    void scaleRows(int from, int to, std::uint8_t* out, std::size_t bytesPerLine, Held& held) const {
        held.upper.resize(4 * std::size_t(w_));
        held.lower.resize(4 * std::size_t(w_));
        auto widen = [this](int r, std::vector<std::uint16_t>& row) { widenRow(r, row); };
        for (int y = from; y < to; ++y) {
            // The two rows blended, the lower one's weight in 1/256 below 256 (on the last row,
            // and where the weight rounds up to a whole, the lower row alone).
            const double at = std::clamp((y + 0.5) * share_ - 0.5, 0.0, double(sh_ - 1));
            int top = std::min(int(at), sh_ - 1);
            const int bottom = std::min(top + 1, sh_ - 1);
            std::uint32_t wy = std::uint32_t(std::lround((at - top) * 256));
            if (wy >= 256 || top == bottom) {
                top = bottom;
                wy = 0;
            }
            holdWidenedRows(top, bottom, held.upper, held.upperRow, held.lower, held.lowerRow, widen);
            blendRows(held.upper.data(), held.lower.data(), wy, out + std::size_t(y - from) * bytesPerLine);
        }
    }

private:
    /// One row of `small` at the output's width, the channels in the order of the pixel's bytes,
    /// each times 256 (at most 255 * 256).
    void widenRow(int r, std::vector<std::uint16_t>& row) const {
        widenSourceRow(small_.constScanLine(r), sw_, left_.data(), weight_.data(),
#if defined(__SSE2__)
                       columnWeights_.data(),
#else
                       nullptr,
#endif
                       w_, row.data(), upscaleKernel());
    }

    /// One output row from the widened rows `u` and `d`, the lower one's weight `wy` in 1/256: each
    /// blended channel is the byte it becomes, v = (u (256 - wy) / 256 + d wy / 256 + 128) / 256,
    /// each product floored, at most 255.
    void blendRows(const std::uint16_t* u, const std::uint16_t* d, std::uint32_t wy, std::uint8_t* out) const {
        blendWidenedRows(u, d, wy, out, 4 * std::size_t(w_), upscaleKernel());
    }

    const QImage& small_;
    int sw_, sh_, w_, h_;
    double share_;
    std::vector<int> left_;
    std::vector<std::uint16_t> weight_;
#if defined(__SSE2__)
    std::vector<std::uint16_t> columnWeights_; // 8 a column: the left sample's weight 4 times, the right's
#endif
};

/// `small` scaled up to `pixels` whole (see Upscaling), in bands of rows; `shown` is the part
/// written (see Upscaling::shown), all else unwritten.
QImage upscaledRaster(const QImage& small, QSize pixels, double share, bool limit, QRect& shown) {
    QImage out = detail::pooledRaster(pixels);
    const Upscaling upscaling(small, pixels, share);
    shown = upscaling.shown(limit);
    if (shown.isEmpty()) {
        return out;
    }
    auto* bits = out.bits();
    const auto stride = std::size_t(out.bytesPerLine());
    const int from = shown.top(), rows = shown.height();
    detail::forBands(rows, 2 * std::uint64_t(pixels.width()) * std::uint64_t(rows), 1, [&](int first, int end) {
        Upscaling::Held held;
        upscaling.scaleRows(from + first, from + end, bits + std::size_t(from + first) * stride, stride, held);
    });
    return out;
}

/// The device rows [first, last] a drawing through `q` can change by the engine's system clip
/// (a window's paint: the part it repaints, in device pixels, exact); every row when there is none.
std::pair<int, int> systemClipRows(QPainter& q) {
    if (auto* engine = q.paintEngine()) {
        if (const QRegion system = engine->systemClip(); !system.isEmpty()) {
            const QRect bounds = system.boundingRect();
            return {bounds.top(), bounds.bottom()};
        }
    }
    return {std::numeric_limits<int>::min() / 2, std::numeric_limits<int>::max() / 2};
}

/// Draws `part` of the raster `upscaling` makes (its pixels placed one to one on `q`'s device, the
/// raster's origin on a whole device pixel) through `q`, as drawing that part of a full-size
/// raster at `imageScale` would, without one: its rows are scaled up a run at a time into a small
/// buffer and drawn from there while they are still in the cache. With `bandOnly` (`q` a band's
/// own painter on an image, clipped to the band's rows, on one of the renderer's threads) only the
/// rows of that clip, 16 at a time on this thread. Otherwise (a painter on a window's surface, or a
/// clip the bands cannot take) every row within the engine's system clip (the rows the window
/// repaints, which it reports exactly), and the painter clips: the bounds a window painter's own
/// clip reports were seen to leave out rows its paint shows. There each run of 128 rows is scaled
/// up in bands on the renderer's threads and drawn on this one.
void drawUpscaledRows(QPainter& q, const Upscaling& upscaling, const QRect& part, double imageScale, bool bandOnly) {
    const QPoint origin = q.deviceTransform().map(QPointF(0, 0)).toPoint();
    int top = part.top(), bottom = part.bottom();
    if (bandOnly && q.hasClipping()) {
        const QRect clip = q.deviceTransform().mapRect(q.clipBoundingRect()).toAlignedRect().translated(-origin);
        top = std::max(top, clip.top());
        bottom = std::min(bottom, clip.bottom());
    } else if (!bandOnly && detail::scalesRepaintedPartsAsDrawn()) {
        // Rows outside a window's repaint never show: only those inside it are scaled up.
        const auto [first, last] = systemClipRows(q);
        top = std::max(top, first - origin.y());
        bottom = std::min(bottom, last - origin.y());
    }
    if (top > bottom) {
        return;
    }
    detail::rendererCounters().rowsScaledAsDrawn += std::uint64_t(bottom + 1 - top);
    // At most 160 KiB a run at 2560 pixels wide in a band, 1.25 MiB outside one.
    const int run = bandOnly ? 16 : 128;
    const int w = upscaling.width();
    const auto stride = 4 * std::size_t(w);
    thread_local std::vector<std::uint32_t> buffer;
    buffer.resize(std::size_t(w) * std::size_t(run));
    auto* bytes = reinterpret_cast<std::uint8_t*>(buffer.data());
    Upscaling::Held held;
    for (int y = top; y <= bottom; y += run) {
        const int rows = std::min(run, bottom + 1 - y);
        if (bandOnly) {
            upscaling.scaleRows(y, y + rows, bytes, stride, held);
        } else {
            detail::forBands(rows, 2 * std::uint64_t(w) * std::uint64_t(rows), 1, [&](int first, int end) {
                Upscaling::Held own;
                upscaling.scaleRows(y + first, y + end, bytes + std::size_t(first) * stride, stride, own);
            });
        }
        QImage piece(bytes, w, rows, int(stride), QImage::Format_ARGB32_Premultiplied);
        piece.setDevicePixelRatio(imageScale);
        q.drawImage(QPointF(part.x() / imageScale, y / imageScale), piece, QRectF(part.x(), 0, part.width(), rows));
    }
}

QPainter::CompositionMode qtMode(BlendMode mode) {
    switch (mode) {
    case BlendMode::normal:
        return QPainter::CompositionMode_SourceOver;
    case BlendMode::multiply:
        return QPainter::CompositionMode_Multiply;
    case BlendMode::screen:
        return QPainter::CompositionMode_Screen;
    case BlendMode::overlay:
        return QPainter::CompositionMode_Overlay;
    case BlendMode::darken:
        return QPainter::CompositionMode_Darken;
    case BlendMode::lighten:
        return QPainter::CompositionMode_Lighten;
    case BlendMode::difference:
        return QPainter::CompositionMode_Difference;
    case BlendMode::plusLighter:
        return QPainter::CompositionMode_Plus;
    case BlendMode::plusDarker:
        break; // composed by hand
    }
    return QPainter::CompositionMode_SourceOver;
}

/// The image a painter draws into, when it is one (a backing store or an offscreen image).
QImage* deviceImage(QPainter& p) {
    auto* engine = p.paintEngine();
    QPaintDevice* device = engine ? engine->paintDevice() : nullptr;
    if (device && device->devType() == QInternal::Image) {
        auto* image = static_cast<QImage*>(device);
        if (image->format() == QImage::Format_ARGB32_Premultiplied ||
            image->format() == QImage::Format_RGB32) {
            return image;
        }
    }
    return nullptr;
}

/// MARIVOLT_SMOOTH_SCALED_COMPOSITES=1: a raster landing pixel for pixel under a painter that
/// scales by 2 is drawn through the painter's smooth stretched draw, as it was before the plain
/// copy stood in for it (to measure the two in one build).
bool drawsScaledCompositesSmoothly() {
    static const bool smooth = platform::foundation::environmentSwitch("MARIVOLT_SMOOTH_SCALED_COMPOSITES");
    return smooth;
}

/// Under MARIVOLT_CHECK_RENDER_BANDS=1: the plain copy of `part` of `image` that stands in for the
/// smooth stretched draw under `q`'s scale of 2, and that draw, each over a copy of what the
/// device holds (unclipped), compared; the first row that differs is logged.
void checkCopyAgainstSmoothDraw(QPainter& q, const QImage& image, const QRect& part, const QRect& whole,
                                double extensionShift, double imageScale) {
    QImage* device = deviceImage(q);
    if (!device) {
        return;
    }
    const QPointF at = part == whole ? QPointF(-extensionShift, 0) : QPointF(part.x() / imageScale, part.y() / imageScale);
    const QRectF target(at, QSizeF(part.width() / imageScale, part.height() / imageScale));
    auto paint = [&](bool copy) {
        QImage out = device->copy();
        QPainter p(&out);
        p.setRenderHints(q.renderHints());
        p.setRenderHint(QPainter::SmoothPixmapTransform, !copy);
        p.setCompositionMode(q.compositionMode());
        p.setOpacity(q.opacity());
        p.setWorldTransform(q.deviceTransform());
        if (copy) {
            p.drawImage(at, image, QRectF(part));
        } else {
            p.drawImage(target, image, QRectF(part));
        }
        p.end();
        return out;
    };
    const QImage copied = paint(true), smooth = paint(false);
    for (int y = 0; y < copied.height(); ++y) {
        if (std::memcmp(copied.constScanLine(y), smooth.constScanLine(y), std::size_t(copied.width()) * 4) != 0) {
            qWarning("render bands: a raster copied pixel for pixel differs from its smooth draw at row %d "
                     "(composition %d, opacity %g, %d x %d pixels, part %d %d %d x %d, drawn at %g %g on %d x %d)",
                     y, int(q.compositionMode()), q.opacity(), image.width(), image.height(), part.x(), part.y(),
                     part.width(), part.height(), q.deviceTransform().map(at).x(), q.deviceTransform().map(at).y(),
                     device->width(), device->height());
            return;
        }
    }
}

/// A read-only view of `image`'s pixels at one pixel per unit (no copy, no device ratio).
QImage pixelView(const QImage& image) {
    return QImage(image.constBits(), image.width(), image.height(), image.bytesPerLine(), image.format());
}

/// Something drawn onto a surface, as a backdrop above it needs to know it: where it lies and
/// what it drew, in the surface's pixels.
struct Drawn {
    QRectF rect;          // what it may touch
    QRectF cover;         // the whole pixels it paints opaquely (empty when that is not known)
    QRectF coverArea;     // the same before rounding inwards to whole pixels
    QTransform transform; // from its coordinates to the surface's pixels
    std::uint64_t key;    // what it drew there: the same key, the same pixels
};

/// The images being drawn into, outermost first, each with the map from its pixels to the
/// outermost one's: a backdrop sees the window's pixels and the groups' drawn over them. Each
/// lists what was drawn onto it so far, so a backdrop knows from the tree when what lies beneath
/// it changed.
struct Surface {
    const QImage* image = nullptr;
    QTransform toOuter;
    RasterScope* scope = nullptr; // of the raster this surface is (none for the outermost)
    std::vector<Drawn> drawn;
    std::uint64_t base = 0; // what the surface held before anything was drawn onto it
    int roundedClips = 0;   // rounded clips (masks to rounded bounds) the painter draws inside
    // How far, in this surface's pixels, its shadow, blur filter or edge extension carries its
    // pixels once it is composited onto the surface beneath.
    double spread = 0;
};
std::vector<Surface>& surfaces() {
    thread_local std::vector<Surface> stack;
    return stack;
}
/// Above zero while a mask is drawn: that drawing lands on no surface.
thread_local int maskDepth = 0;
/// The product of the shares of the rasters of reduced resolution being drawn into (1 outside
/// them): a mask's resolution is a share of the resolution its layer is drawn at, so inside a
/// raster made at a quarter of it a mask of a quarter is drawn at that raster's own.
thread_local double reductionAbove = 1;
/// How far, in points, a backdrop's blur reads around what it shows: the widest of the
/// materials (a blur of 50 points) and of any backdrop drawn since, so live content drawn only
/// where it can show still gives a material at the edge of the window what lies beneath it.
thread_local double backdropReachPoints = 96;
/// Above zero while a masked group draws only the part its mask shows.
thread_local int limitedDepth = 0;
/// Fills left out where a later sibling covers them opaquely (see coveredRun), drawn after all
/// the moment a backdrop reads what lies beneath before that sibling is drawn.
struct WithheldFill {
    QPainter* painter = nullptr;
    QTransform world;         // the parent's, which `rect` is in
    QRectF rect;              // the part left out
    std::optional<QRectF> clip; // the painter's clip before the part was left out, on the device
    QColor colour;
};
thread_local std::vector<WithheldFill> withheldFills;
/// Set while the painter draws a node with a part left out: what it notes as covered is cut by
/// the clip it had before (the part left out is covered all the same, by the later sibling).
thread_local QPainter* withholdingPainter = nullptr;
thread_local std::optional<QRectF> withholdingClip; // on the device
thread_local bool withheldFillsDrawn = false;
thread_local bool inCoveredRun = false; // between the first child of such a run and its cover
void drawWithheldFills();
// The raster whose memory was left as the pool handed it over because its own background, the
// first thing drawn into it, fills all of its pixels: that fill puts its colour in place of what
// the memory held (drawRaster, drawNode).
thread_local const QImage* backgroundReplacesPixels = nullptr;
// The raster, cleared whole, of a leaf whose one drawing is an outline filled with one colour:
// its fill is put in place of the clear pixels (drawRaster, drawNode; see fillsOneColourAlone).
thread_local const QImage* oneColourFillOverClear = nullptr;
/// Meanwhile, what of the outermost surface's pixels the masks let through: the backdrops inside
/// are made only over it and as far around it as their blur reaches (`limitReach`, the widest
/// reach such a backdrop asked for, in its raster's pixels).
thread_local std::optional<QRectF> backdropLimit;
thread_local double limitReach = 0;
thread_local int limitContentReach = 0; // how far around the shown part the group drew its content

/// How many of `row`'s `width` pixels, from its start, have an alpha of 0 (four at a time where
/// the vector unit allows: a mask's hidden rows are read whole).
int clearPixelsFromStart(const QRgb* row, int width) {
    int x = 0;
#if defined(__SSE2__)
    const __m128i alpha = _mm_set1_epi32(int(0xff000000u));
    for (; x + 4 <= width; x += 4) {
        const __m128i v = _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(row + x)), alpha);
        if (_mm_movemask_epi8(_mm_cmpeq_epi32(v, _mm_setzero_si128())) != 0xffff) {
            break;
        }
    }
#endif
    while (x < width && qAlpha(row[x]) == 0) {
        ++x;
    }
    return x;
}
/// The same from the row's end.
int clearPixelsFromEnd(const QRgb* row, int width) {
    int n = 0;
#if defined(__SSE2__)
    const __m128i alpha = _mm_set1_epi32(int(0xff000000u));
    for (; n + 4 <= width; n += 4) {
        const __m128i v =
            _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(row + width - n - 4)), alpha);
        if (_mm_movemask_epi8(_mm_cmpeq_epi32(v, _mm_setzero_si128())) != 0xffff) {
            break;
        }
    }
#endif
    while (n < width && qAlpha(row[width - 1 - n]) == 0) {
        ++n;
    }
    return n;
}

/// The raster pixels (of `pixels`) where a mask drawn at `share` of their resolution lets
/// anything through, with a mask pixel to spare on each side for the mask's widening; empty
/// when it hides everything.
QRect shownPart(const QImage& mask, double share, QSize pixels) {
    const int mw = mask.width(), mh = mask.height();
    // Per row, the first and last pixel the mask shows at all (rows in bands).
    std::vector<std::pair<int, int>> shown(static_cast<std::size_t>(mh), {-1, -1});
    detail::forImageRows(mh, mw, [&](int from, int end) {
        for (int y = from; y < end; ++y) {
            const auto* row = reinterpret_cast<const QRgb*>(mask.constScanLine(y));
            int first = clearPixelsFromStart(row, mw);
            if (first == mw) {
                continue;
            }
            int last = mw - 1 - clearPixelsFromEnd(row, mw);
            shown[std::size_t(y)] = {first, last};
        }
    });
    int top = -1, bottom = -1, left = mw, right = -1;
    for (int y = 0; y < mh; ++y) {
        const auto [first, last] = shown[std::size_t(y)];
        if (first < 0) {
            continue;
        }
        if (top < 0) {
            top = y;
        }
        bottom = y;
        left = std::min(left, first);
        right = std::max(right, last);
    }
    if (top < 0) {
        return {};
    }
    const QRect whole(QPoint(0, 0), pixels);
    if (share >= 1) {
        return QRect(QPoint(left, top), QPoint(right, bottom)).intersected(whole);
    }
    // Raster pixel x blends mask pixels floor((x + 0.5) share - 0.5) and the one after it.
    auto from = [share](int m) { return int(std::floor((m - 1) / share)); };
    auto to = [share](int m) { return int(std::ceil((m + 2) / share)); };
    return QRect(QPoint(from(left), from(top)), QPoint(to(right), to(bottom))).intersected(whole);
}
bool recording() {
    return maskDepth == 0 && !surfaces().empty();
}

std::uint64_t mix(std::uint64_t h, std::uint64_t v) {
    // 64-bit variant of the usual hash combination.
    return h ^ (v + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2));
}
std::uint64_t mix(std::uint64_t h, double v) {
    // Quantised, so values that differ only by rounding noise give the same key.
    return mix(h, std::uint64_t(std::llround(v * 1024)));
}
std::uint64_t mix(std::uint64_t h, const void* p) {
    return mix(h, std::uint64_t(reinterpret_cast<std::uintptr_t>(p)));
}
std::uint64_t mix(std::uint64_t h, graphics::Color c) {
    return mix(mix(mix(mix(h, c.red), c.green), c.blue), c.alpha);
}
std::uint64_t mix(std::uint64_t h, const QTransform& t) {
    for (double v : {t.m11(), t.m12(), t.m13(), t.m21(), t.m22(), t.m23(), t.m31(), t.m32(), t.m33()}) {
        h = mix(h, v);
    }
    return h;
}
std::uint64_t mix(std::uint64_t h, const Layer::State& state) {
    h = mix(mix(mix(h, state.opacity), state.backgroundColor), state.cornerRadius);
    h = mix(mix(h, state.borderWidth), state.borderColor);
    return mix(mix(mix(mix(h, state.shadowOpacity), state.shadowRadius), state.shadowOffset.width),
               state.shadowOffset.height);
}

/// Notes on the surface being drawn into that the painter, at its present transform and
/// opacity, drew `extent` (its coordinates) with pixels known by `key`, `cover` of it opaque.
void noteDrawn(QPainter& p, const QRectF& extent, std::uint64_t key, const QRectF& cover) {
    if (!recording() || extent.isEmpty()) {
        return;
    }
    const QTransform t = p.deviceTransform();
    // The painter's opacity (a fading group drawn straight onto its parent) is in what lies here.
    Drawn drawn{t.mapRect(extent), {}, {}, t, p.opacity() < 1 ? mix(key, p.opacity()) : key};
    if (!cover.isEmpty() && p.opacity() >= 1 && t.type() <= QTransform::TxScale &&
        p.compositionMode() == QPainter::CompositionMode_SourceOver) {
        QRectF c = t.mapRect(cover);
        if (surfaces().back().roundedClips > 0) {
            c = {}; // cut by rounded corners: not known to cover anything whole
        } else if (&p == withholdingPainter) {
            if (withholdingClip) {
                c = c.intersected(*withholdingClip);
            }
        } else if (p.hasClipping()) {
            c = c.intersected(t.mapRect(p.clipBoundingRect())); // a rectangle
        }
        drawn.coverArea = c;
        // Only the whole pixels inside count: an edge between pixels covers its pixel partly.
        constexpr double slack = 1e-3;
        drawn.cover = QRectF(QPointF(std::ceil(c.left() - slack), std::ceil(c.top() - slack)),
                             QPointF(std::floor(c.right() + slack), std::floor(c.bottom() + slack)));
    }
    surfaces().back().drawn.push_back(drawn);
}

/// The key of what lies beneath a backdrop over `size` at `nodeToOuter`: what was drawn onto
/// each surface beneath it and where, relative to it, from the innermost surface out to the
/// first thing that covers it opaquely. The same key means the same pixels beneath, so the
/// same backdrop: content that moves together with the material (a card's thumbnail under its
/// caption) keeps it. The rasters between that surface and the node depend on what lies
/// outside them and are not kept. `settled` is the surface where the search ended: the ones below
/// it are hidden there.
///
/// A surface on which something opaque covers the node's exact area, though not every whole
/// pixel of its footprint (a card of a fractional width: its last column is only partly inside
/// the thumbnail), ends the search too: those edge pixels are read from that surface alone (its
/// start included, `base`), not through to the surfaces below, so what scrolls past underneath
/// does not make the backdrop again. Surfaces count from the node outwards, so the key is the
/// same wherever the tree around them is drawn.
/// Every `reader` (a backdrop, or the backdrops a kept raster's outside depends on) is noted in
/// the rasters being drawn around it that now depend on what lies outside them.
void noteOutsideReaders(std::vector<std::weak_ptr<Layer>>& into, const std::vector<std::weak_ptr<Layer>>& readers) {
    for (const auto& reader : readers) {
        const bool known = std::any_of(into.begin(), into.end(), [&](const std::weak_ptr<Layer>& other) {
            return !other.owner_before(reader) && !reader.owner_before(other);
        });
        if (!known) {
            into.push_back(reader);
        }
    }
}

std::uint64_t backdropKey(const QTransform& nodeToOuter, QSizeF size, std::size_t& settled,
                          const std::vector<std::weak_ptr<Layer>>& readers) {
    auto& stack = surfaces();
    std::uint64_t h = 0x5bd1e995;
    int level = int(stack.size()) - 1;
    constexpr double slack = 1e-3;
    for (; level >= 0; --level) {
        const Surface& surface = stack[std::size_t(level)];
        const QTransform nodeToSurface = nodeToOuter * surface.toOuter.inverted();
        const QRectF area = nodeToSurface.mapRect(QRectF(QPointF(0, 0), size));
        // The whole pixels the capture reads.
        const QRectF footprint = area.toAlignedRect();
        const QTransform back = nodeToSurface.inverted();
        bool covered = false, coveredArea = false;
        for (auto it = surface.drawn.rbegin(); it != surface.drawn.rend(); ++it) {
            if (!it->rect.intersects(footprint)) {
                continue;
            }
            h = mix(mix(h, it->key), it->transform * back);
            if (it->cover.contains(footprint)) {
                covered = true;
                break;
            }
            coveredArea = coveredArea || it->coverArea.adjusted(-slack, -slack, slack, slack).contains(area);
        }
        h = mix(h, std::uint64_t(stack.size()) - std::uint64_t(level));
        if (covered) {
            break;
        }
        if (coveredArea || level == 0) {
            h = mix(h, surface.base);
            break;
        }
    }
    settled = std::size_t(std::max(level, 0));
    for (std::size_t i = settled + 1; i < stack.size(); ++i) {
        if (auto* scope = stack[i].scope) {
            // Read within the raster's own footprint, the pixels are known by the raster's
            // outside key; beyond it they are not.
            const QRectF area =
                (nodeToOuter * stack[i].toOuter.inverted()).mapRect(QRectF(QPointF(0, 0), size));
            const QRectF image(QPointF(0, 0), QSizeF(stack[i].image->size()));
            if (image.adjusted(-slack, -slack, slack, slack).contains(area)) {
                scope->dependsOutside = true;
                noteOutsideReaders(scope->outsideReaders, readers);
            } else {
                scope->readsBeyond = true;
            }
        }
    }
    return h;
}

/// What the outermost surface holds before a tree is drawn onto it (renderToImage's
/// background, a window's), for the backdrops that see through to it.
thread_local std::uint64_t pendingBase = 0;
thread_local std::optional<std::uint64_t> imageBase; // while renderToImage draws

/// Makes the painter's device the outermost surface while the top of a tree is drawn.
struct OuterSurfaceScope {
    bool pushed = false;
    explicit OuterSurfaceScope(QPainter& p) {
        if (surfaces().empty()) {
            if (auto* image = deviceImage(p)) {
                surfaces().push_back({image, {}, nullptr, {}, pendingBase, 0});
                pushed = true;
            }
        }
    }
    ~OuterSurfaceScope() {
        if (pushed) {
            surfaces().clear();
        }
    }
    OuterSurfaceScope(const OuterSurfaceScope&) = delete;
    OuterSurfaceScope& operator=(const OuterSurfaceScope&) = delete;
};
QTransform currentToOuter() {
    return surfaces().empty() ? QTransform() : surfaces().back().toOuter;
}

/// The part of the surface `p` draws on (in its pixels) that can show in the outermost one: from
/// the outermost inwards, the part of each that can reach what the outermost shows (widened first
/// by a backdrop's reach), widened by how far that surface's own effects carry its pixels. None
/// when not known: no tree being drawn, a mask, another painter, turned or tilted groups.
std::optional<QRectF> visibleOnSurface(QPainter& p) {
    // MARIVOLT_NO_VISIBLE_LIMIT=1: never known, so everything is drawn whole (to measure it).
    static const bool limitsOff = platform::foundation::environmentSwitch("MARIVOLT_NO_VISIBLE_LIMIT");
    auto& stack = surfaces();
    if (limitsOff || stack.empty() || maskDepth > 0 || deviceImage(p) != stack.back().image) {
        return std::nullopt;
    }
    const QImage& outer = *stack.front().image;
    const QTransform logicalToOuter = p.deviceTransform() * stack.back().toOuter;
    if (logicalToOuter.type() > QTransform::TxScale) {
        return std::nullopt;
    }
    const double outerPerPoint = std::max(std::fabs(logicalToOuter.m11()), std::fabs(logicalToOuter.m22()));
    const double margin = backdropReachPoints * std::max(outerPerPoint, 1.0);
    QRectF part = QRectF(0, 0, outer.width(), outer.height()).adjusted(-margin, -margin, margin, margin);
    for (std::size_t i = 1; i < stack.size(); ++i) {
        if (stack[i].toOuter.type() > QTransform::TxScale) {
            return std::nullopt;
        }
        const double spread = stack[i].spread;
        part = stack[i].toOuter.inverted().mapRect(part).adjusted(-spread, -spread, spread, spread);
    }
    return part;
}

/// MARIVOLT_CLEAR_WHOLE_RASTERS=1 clears every new raster and capture whole before drawing into
/// it, to measure what clearing only what is read saves.
bool clearsWholeRasters() {
    static const bool whole = platform::foundation::environmentSwitch("MARIVOLT_CLEAR_WHOLE_RASTERS");
    return whole;
}

/// Draws `surface` (premultiplied) smoothly under `toHere`, a scale with no turn, onto `capture`,
/// which it covers whole and which holds nothing yet (its old memory is not read): what a clear
/// followed by the painter's source-over drawing gives, byte for byte. The painter's bilinear
/// sampling reads, for a row of the capture, the two source rows either side of the row's centre
/// mapped back (and the two columns either side of each pixel's); where all the source pixels
/// those rows can read across the capture's width are one colour, every weighted sum of them is
/// that colour again, and that colour over cleared memory is itself: the row is filled with it
/// and not sampled. The rest of the rows are cleared and drawn by the painter, clipped to them.
/// Rows in bands; `thenRows(painter, from, to)`, when given, draws over each band's rows once the
/// surface's are done there, through a painter on `capture` clipped to them. Returns the rows filled.
int drawScaledSurfaceFillingFlatRows(QImage& capture, const QImage& surface, const QTransform& toHere,
                                     QPainter::RenderHints hints,
                                     const std::function<void(QPainter&, int, int)>& thenRows = {}) {
    const QTransform back = toHere.inverted();
    const int w = capture.width(), h = capture.height();
    const int sw = surface.width(), sh = surface.height();
    // The fixed-point arithmetic of the sampling is allowed a sixteenth of a pixel either way.
    constexpr double slack = 1.0 / 16;
    auto sourceSpan = [&](double centre, int limit) {
        const int lo = int(std::floor(centre - slack)), hi = int(std::floor(centre + slack)) + 1;
        return std::pair<int, int>(std::clamp(lo, 0, limit - 1), std::clamp(hi, 0, limit - 1));
    };
    // The source's centres of the capture's first and last columns, half a pixel back.
    const auto left = sourceSpan(back.m11() * 0.5 + back.dx() - 0.5, sw);
    const auto right = sourceSpan(back.m11() * (w - 0.5) + back.dx() - 0.5, sw);
    const int x0 = std::min(left.first, right.first), x1 = std::max(left.second, right.second);
    const int span = x1 - x0 + 1;
    const qsizetype stride = surface.bytesPerLine();
    const uchar* const sourceBits = surface.constBits();
    uchar* const bits = const_cast<uchar*>(capture.constBits());
    const qsizetype captureStride = capture.bytesPerLine();
    const QImage::Format format = capture.format();
    std::atomic<int> filled{0};
    detail::forBands(h, std::uint64_t(w) * std::uint64_t(h) * 4, 1, [&](int from, int to) {
        int run = -1; // the first of the rows waiting to be drawn by the painter
        int filledHere = 0;
        auto drawRows = [&](int end) {
            for (int y = run; y < end; ++y) {
                std::memset(bits + qsizetype(y) * captureStride, 0, std::size_t(w) * 4);
            }
            QImage whole(bits, w, h, captureStride, format);
            QPainter q(&whole);
            q.setClipRect(QRect(0, run, w, end - run));
            q.setRenderHints(hints);
            q.setWorldTransform(toHere);
            q.drawImage(QPointF(0, 0), surface);
            run = -1;
        };
        for (int y = from; y < to; ++y) {
            const auto [y0, y1] = sourceSpan(back.m22() * (y + 0.5) + back.dy() - 0.5, sh);
            const auto* first = reinterpret_cast<const QRgb*>(sourceBits + qsizetype(y0) * stride) + x0;
            const QRgb pixel = *first;
            bool flat = true;
            for (int sy = y0; sy <= y1 && flat; ++sy) {
                flat = pixelsMatch(reinterpret_cast<const QRgb*>(sourceBits + qsizetype(sy) * stride) + x0, span,
                                      pixel);
            }
            if (!flat) {
                if (run < 0) {
                    run = y;
                }
                continue;
            }
            if (run >= 0) {
                drawRows(y);
            }
            // A clear source pixel draws nothing over the cleared row.
            std::fill_n(reinterpret_cast<QRgb*>(bits + qsizetype(y) * captureStride), w, qAlpha(pixel) ? pixel : 0u);
            ++filledHere;
        }
        if (run >= 0) {
            drawRows(to);
        }
        filled += filledHere;
        if (thenRows && from < to) {
            QImage whole(bits, w, h, captureStride, format);
            QPainter q(&whole);
            q.setClipRect(QRect(0, from, w, to - from));
            thenRows(q, from, to);
        }
    });
    return filled.load();
}

/// What lies beneath a node with a backdrop: the surfaces' pixels under its bounds, at
/// `pixels` over them, from surface `from` on (what lies below it is covered there), the part
/// `region` of those pixels.
/// `nodeToOuter` maps the node's points.
/// With `inPlace` (the caller averages the capture down at once and keeps only that), a capture
/// that would be the pixels of one surface copied pixel for pixel (the window's pixels beneath a
/// window-wide band of material) is those pixels themselves: an image over the surface's memory,
/// to be read before anything more is drawn onto it. The averaging reads the same bytes it read
/// from the copy, and the copy of the whole region is not made.
QImage captureBeneath(const QTransform& nodeToOuter, QSizeF size, QSize pixels, std::size_t from,
                      const QRect& region, bool inPlace = false) {
    detail::CompositeBatch::flushAll(); // what it reads must be drawn
    drawWithheldFills();
    auto toCapture =
        nodeToOuter.inverted() *
        QTransform::fromScale(pixels.width() / std::max(size.width(), 1e-9),
                              pixels.height() / std::max(size.height(), 1e-9)) *
        QTransform::fromTranslate(-region.x(), -region.y());
    const auto& stack = surfaces();
    const std::size_t start = std::min(from, stack.size() - 1);
    // A raster that nothing was drawn onto yet is transparent: drawing it changes nothing.
    // (Drawing inside a mask is not noted, so there every surface is drawn.)
    auto holdsNothing = [&](std::size_t i) {
        return maskDepth == 0 && stack[i].scope && stack[i].drawn.empty() && stack[i].base == 0;
    };
    // Where surface `i` lands on the capture, when it is placed pixel for pixel over all of it.
    auto placedOverAll = [&](std::size_t i) -> std::optional<QPoint> {
        const QTransform toHere = stack[i].toOuter * toCapture;
        const bool wholePixels = toHere.type() <= QTransform::TxTranslate &&
                                 std::fabs(toHere.dx() - std::round(toHere.dx())) < 1e-9 &&
                                 std::fabs(toHere.dy() - std::round(toHere.dy())) < 1e-9;
        const QPoint at(int(std::lround(toHere.dx())), int(std::lround(toHere.dy())));
        if (!wholePixels || !QRect(at, stack[i].image->size()).contains(QRect(QPoint(0, 0), region.size()))) {
            return std::nullopt;
        }
        return at;
    };
    const bool asBefore = detail::capturesBackdropsAsBefore();
    if (inPlace && !asBefore && !clearsWholeRasters()) {
        std::optional<std::size_t> only;
        bool several = false;
        for (std::size_t i = start; i < stack.size(); ++i) {
            if (!holdsNothing(i)) {
                several = several || only.has_value();
                only = i;
            }
        }
        if (only && !several && stack[*only].image->format() == QImage::Format_ARGB32_Premultiplied) {
            if (const auto at = placedOverAll(*only)) {
                const QImage& image = *stack[*only].image;
                ++detail::rendererCounters().capturesReducedInPlace;
                return QImage(image.constBits() + qsizetype(-at->y()) * image.bytesPerLine() + qsizetype(-at->x()) * 4,
                              region.width(), region.height(), image.bytesPerLine(), image.format());
            }
        }
    }
    QImage capture = detail::pooledRaster(region.size());
    QPainter cp(&capture);
    cp.setRenderHint(QPainter::SmoothPixmapTransform);
    bool first = true;
    const char* firstPath = "none"; // MARIVOLT_POISON_RASTERS=1: how the first surface went in
    for (std::size_t i = start; i < stack.size(); ++i) {
        if (holdsNothing(i)) {
            continue;
        }
        const QTransform toHere = stack[i].toOuter * toCapture;
        if (first) {
            first = false;
            // The first surface, placed pixel for pixel over all of the capture (the window's
            // pixels beneath a window-wide material), is copied in place of what the memory
            // held: the same pixels as drawn over a cleared capture, without clearing it first.
            if (!clearsWholeRasters() && placedOverAll(i)) {
                firstPath = "copied in place";
                cp.setCompositionMode(QPainter::CompositionMode_Source);
            } else if (!asBefore && !clearsWholeRasters() && !detail::scalesFlatCaptureRows() &&
                       toHere.type() == QTransform::TxScale && toHere.m11() > 0 && toHere.m22() > 0 &&
                       stack[i].image->format() == QImage::Format_ARGB32_Premultiplied &&
                       capture.format() == QImage::Format_ARGB32_Premultiplied &&
                       toHere.mapRect(QRectF(stack[i].image->rect())).contains(QRectF(capture.rect()))) {
                // A surface scaled over all of the capture (the window beneath a material inside
                // a group of reduced resolution), mostly of one fill colour: its flat rows are
                // filled, the rest drawn as below.
                firstPath = "scaled, its flat rows filled";
                const QImage surfacePixels = pixelView(*stack[i].image);
                // The surfaces over it, each placed or scaled with no turn (as drawInBands would draw
                // them in bands of their own), are drawn in the same bands, over each band's rows
                // once the first surface's are done there: one hand-off to the band threads, not one
                // a surface, and the rows still in the core's cache. A painter's drawing of an image
                // under a scale gives each row from that row's device coordinates alone (the
                // RenderBands tests), so these are the bytes drawn surface by surface.
                struct Later {
                    QImage pixels;
                    QTransform toHere;
                };
                std::vector<Later> later;
                bool fused = !detail::backdropPassesApart() && !detail::checksBands();
                for (std::size_t k = i + 1; fused && k < stack.size(); ++k) {
                    if (holdsNothing(k)) {
                        continue;
                    }
                    const QTransform t = stack[k].toOuter * toCapture;
                    fused = t.type() <= QTransform::TxScale && t.m11() > 0 && t.m22() > 0;
                    later.push_back({pixelView(*stack[k].image), t});
                }
                std::function<void(QPainter&, int, int)> thenRows;
                if (fused && !later.empty()) {
                    const auto hints = cp.renderHints();
                    thenRows = [&later, hints](QPainter& q, int, int) {
                        q.setRenderHints(hints);
                        q.setCompositionMode(QPainter::CompositionMode_SourceOver);
                        for (const Later& l : later) {
                            q.setWorldTransform(l.toHere);
                            q.drawImage(QPointF(0, 0), l.pixels);
                        }
                    };
                }
                const int rows =
                    drawScaledSurfaceFillingFlatRows(capture, surfacePixels, toHere, cp.renderHints(), thenRows);
                if (detail::checksBands()) {
                    // MARIVOLT_CHECK_RENDER_BANDS=1: against the surface sampled over every row.
                    QImage sampled(capture.size(), capture.format());
                    sampled.fill(0);
                    QPainter sp(&sampled);
                    sp.setRenderHints(cp.renderHints());
                    sp.setWorldTransform(toHere);
                    sp.drawImage(QPointF(0, 0), surfacePixels);
                    sp.end();
                    for (int y = 0; y < sampled.height(); ++y) {
                        if (std::memcmp(sampled.constScanLine(y), capture.constScanLine(y),
                                        std::size_t(sampled.width()) * 4) != 0) {
                            qWarning("render bands: a capture with its flat rows filled differs from it sampled "
                                     "whole at row %d (%d x %d, scaled by %g %g)",
                                     y, sampled.width(), sampled.height(), toHere.m11(), toHere.m22());
                            break;
                        }
                    }
                }
                ++detail::rendererCounters().capturesScaledInBands;
                detail::rendererCounters().captureRowsFilled += std::uint64_t(rows);
                if (thenRows) {
                    // The rest is drawn: nothing more to draw onto the capture.
                    detail::rendererCounters().captureSurfacesDrawnInFirstBands += later.size();
                    for (const Later& l : later) {
                        if (l.toHere.type() > QTransform::TxTranslate) {
                            ++detail::rendererCounters().capturesScaledInBands;
                        }
                    }
                    break;
                }
                continue;
            } else {
                firstPath = "over the cleared capture";
                detail::fillPixels(capture, capture.rect(), 0);
                detail::rendererCounters().rasterPixelsCleared +=
                    std::uint64_t(capture.width()) * std::uint64_t(capture.height());
            }
        } else {
            cp.setCompositionMode(QPainter::CompositionMode_SourceOver);
        }
        cp.setWorldTransform(toHere);
        const QImage surfacePixels = pixelView(*stack[i].image);
        auto draw = [&](QPainter& q) { q.drawImage(QPointF(0, 0), surfacePixels); };
        // In bands, a surface placed on the capture or scaled onto it (the window's pixels beneath
        // a material inside a group of reduced resolution, 4 of them to each of the capture's):
        // the painter samples a whole image drawn under a scale from each row's own device
        // coordinates, so bands give the same bytes (`RenderBands` tests). Turned or sheared
        // surfaces stay whole, as does a scaled one under MARIVOLT_WHOLE_BACKDROP_CAPTURES=1.
        const bool scaled = toHere.type() > QTransform::TxTranslate;
        if ((scaled && (asBefore || toHere.type() > QTransform::TxScale)) ||
            !detail::drawInBands(cp, QRectF(QPointF(0, 0), QSizeF(surfacePixels.size())), draw)) {
            draw(cp);
        } else if (scaled) {
            ++detail::rendererCounters().capturesScaledInBands;
        }
    }
    if (first) {
        detail::fillPixels(capture, capture.rect(), 0); // nothing beneath
    }
    if (detail::poisonsRasters()) {
        cp.end();
        QRect where;
        if (const auto found = detail::poisonedPixels(capture, capture.rect(), &where)) {
            std::fprintf(stderr,
                         "a backdrop capture of %dx%d (region %dx%d+%d+%d, the first surface %s) holds %llu pixels of "
                         "the poison within %dx%d+%d+%d\n",
                         capture.width(), capture.height(), region.width(), region.height(), region.x(), region.y(),
                         firstPath, static_cast<unsigned long long>(found), where.width(), where.height(), where.x(),
                         where.y());
            for (std::size_t i = start; i < stack.size(); ++i) {
                const QTransform t = stack[i].toOuter * toCapture;
                QRectF drawnBounds;
                for (const auto& d : stack[i].drawn) {
                    drawnBounds |= d.transform.mapRect(d.rect);
                }
                std::fprintf(stderr,
                             "  surface %zu: %dx%d to the capture %g %g %g %g, drawn within %gx%g+%g+%g%s, poison in "
                             "it %llu\n",
                             i, stack[i].image->width(), stack[i].image->height(), t.m11(), t.m22(), t.dx(), t.dy(),
                             drawnBounds.width(), drawnBounds.height(), drawnBounds.x(), drawnBounds.y(),
                             holdsNothing(i) ? " (holds nothing)" : "",
                             static_cast<unsigned long long>(detail::poisonedPixels(*stack[i].image, stack[i].image->rect())));
            }
        }
    }
    return capture;
}

std::optional<bool> finishesInPassesOverride;
std::optional<bool> paintedTintsOverride;

} // namespace

/// MARIVOLT_BACKDROP_BLUR_IN_PASSES=1: a backdrop is finished as it once was, each of the blur's
/// six passes, the saturation and the tint handed to the band threads one after another over the
/// whole image, and the rows copied on the calling thread (the same pixels).
bool detail::finishesBackdropsInPasses() {
    static const bool inPasses = platform::foundation::environmentSwitch("MARIVOLT_BACKDROP_BLUR_IN_PASSES");
    return finishesInPassesOverride.value_or(inPasses);
}

void detail::setFinishesBackdropsInPasses(std::optional<bool> inPasses) {
    finishesInPassesOverride = inPasses;
}

void detail::finishBackdropInPasses(QImage& capture, double pixelSigma, double saturation, QColor tint) {
    boxBlurImage(capture, pixelSigma, true);
    saturateImage(capture, saturation);
    if (tint.alpha() > 0) {
        QPainter tp(&capture);
        auto draw = [&](QPainter& q) { q.fillRect(capture.rect(), tint); };
        if (!detail::drawInBands(tp, QRectF(capture.rect()), draw)) {
            draw(tp);
        }
    }
}

/// MARIVOLT_PAINTED_BACKDROP_TINTS=1: a backdrop finished in bands of rows lays its tint with a
/// painter's fill on each band's rows after the saturation, as before, in place of laying it in the
/// saturation's pass (the same pixels; a painter made for every band and its fill were an eighth of
/// the hero material's finish, and now and then took milliseconds on a band's thread).
static bool paintsBackdropTints() {
    static const bool painted = platform::foundation::environmentSwitch("MARIVOLT_PAINTED_BACKDROP_TINTS");
    return paintedTintsOverride.value_or(painted);
}

void detail::setPaintsBackdropTints(std::optional<bool> painted) {
    paintedTintsOverride = painted;
}

// Rows of a blurred image depend only on the source rows within the blur's reach of them (each of
// the three passes down the columns carries a pixel a box radius; the passes along the rows keep
// to their row). So a band of rows is finished whole by one thread from its rows and the reach
// either side, blurred as an image of their own: what the band's repeated edges bring in stays
// within the reach and is dropped, and where the band's edge is the source's the edge repeats as
// it does over the whole. One hand-off to the band threads, not eight, at the cost of blurring
// the reach twice where two bands meet; saturation and tint are per pixel.
void detail::finishBackdropRows(QImage& made, const QImage& source, int from, int to, double pixelSigma,
                                double saturation, QColor tint) {
    const int width = source.width(), height = source.height();
    from = std::clamp(from, 0, height);
    to = std::clamp(to, from, height);
    if (from == to) {
        return;
    }
    const int reach = boxBlurReach(pixelSigma);
    const int rows = to - from;
    // Bands of at least twice the reach, so no more than half of what a band blurs is its edges'.
    const int bands = std::clamp(rows / std::max(1, 2 * reach), 1, renderThreads());
    const std::size_t bytes = std::size_t(width) * 4;
    // Taken once here: the band threads only read and write the pixels.
    const uchar* sourceBits = source.constBits();
    uchar* madeBits = made.bits();
    const qsizetype sourceStride = source.bytesPerLine(), madeStride = made.bytesPerLine();
    const QImage::Format format = made.format();
    // The tint as the pixel a fill of it lays, worked out once here (see saturateAndTintImage).
    const bool paintedTint = paintsBackdropTints() || format != QImage::Format_ARGB32_Premultiplied;
    const std::uint32_t tintOver = paintedTint ? 0 : tintPixel(tint);
    auto finishRows = [&](int first, int end) {
        const int readFrom = std::max(0, first - reach), readTo = std::min(height, end + reach);
        QImage band = pooledRaster(QSize(width, readTo - readFrom));
        uchar* bandBits = band.bits();
        const qsizetype bandStride = band.bytesPerLine();
        for (int y = readFrom; y < readTo; ++y) {
            std::memcpy(bandBits + qsizetype(y - readFrom) * bandStride, sourceBits + qsizetype(y) * sourceStride,
                        bytes);
        }
        boxBlurImage(band, pixelSigma, true);
        // The band's own rows, where they lie in `made`: saturated and tinted there.
        for (int y = first; y < end; ++y) {
            std::memcpy(madeBits + qsizetype(y) * madeStride, bandBits + qsizetype(y - readFrom) * bandStride, bytes);
        }
        QImage shown(madeBits + qsizetype(first) * madeStride, width, end - first, madeStride, format);
        if (!paintedTint) {
            saturateAndTintImage(shown, saturation, tintOver);
            return;
        }
        saturateImage(shown, saturation);
        if (tint.alpha() > 0) {
            QPainter(&shown).fillRect(shown.rect(), tint);
        }
    };
    // A blur weighs four times its pixels (kBandedPixels).
    const std::uint64_t pixels = 4 * std::uint64_t(width) * std::uint64_t(rows);
    forBands(bands, pixels, 1, [&](int firstBand, int endBand) {
        finishRows(from + int(std::int64_t(rows) * firstBand / bands), from + int(std::int64_t(rows) * endBand / bands));
    });
    ++rendererCounters().backdropsFinishedInBands;
}

namespace {

/// max(0, S + D - 1) in the separable blend of premultiplied colours:
/// s (1 - da) + d (1 - sa) + max(0, s da + d sa - sa da).
QRgb plusDarker(QRgb s, QRgb d) {
    int sa = qAlpha(s), da = qAlpha(d);
    auto channel = [&](int sc, int dc) {
        int both = std::max(0, sc * da + dc * sa - sa * da);
        int v = (sc * (255 - da) + dc * (255 - sa) + both + 127) / 255;
        return std::clamp(v, 0, 255);
    };
    int a = sa + da - (sa * da + 127) / 255;
    return qRgba(std::min(channel(qRed(s), qRed(d)), a), std::min(channel(qGreen(s), qGreen(d)), a),
                 std::min(channel(qBlue(s), qBlue(d)), a), a);
}

/// The node's own transform about its anchor: the 3-D rotation and projection first, then the
/// 2-D transform.
QTransform anchorTransform(const Layer& layer, const Layer::State& state, QSizeF size) {
    const auto& t3 = layer.transform3D();
    const auto& t = state.transform;
    if (t.isIdentity() && t3.isIdentity()) {
        return {};
    }
    auto anchor = layer.anchorPoint();
    double ax = anchor.x * size.width(), ay = anchor.y * size.height();
    QTransform m = QTransform::fromTranslate(-ax, -ay);
    if (!t3.isIdentity()) {
        double e[9];
        t3.matrix(size.width(), size.height(), e);
        m = m * QTransform(e[0], e[1], e[2], e[3], e[4], e[5], e[6], e[7], e[8]);
    }
    if (!t.isIdentity()) {
        m = m * QTransform(t.a, t.b, t.c, t.d, t.tx, t.ty);
    }
    return m * QTransform::fromTranslate(ax, ay);
}

graphics::Rect frameOf(const Layer& layer, const View* view) {
    return view ? view->frame() : layer.frame();
}

/// From the node's coordinates to its parent's (before the parent's bounds origin).
QTransform localTransform(const Layer& layer, const View* view, const Layer::State& state) {
    auto f = frameOf(layer, view);
    return anchorTransform(layer, state, QSizeF(f.width(), f.height())) *
           QTransform::fromTranslate(f.origin.x, f.origin.y);
}

bool shown(const Layer& layer, const View* view) {
    return !layer.isHidden() && !(view && view->isHidden());
}

QRectF fullExtent(Layer& layer, View* view, const Layer::State& state, core::Clock::TimePoint now,
                  bool& moving);

/// What a node and its subtree cover in the node's coordinates, its own shadow aside.
QRectF contentExtent(Layer& layer, View* view, core::Clock::TimePoint now, bool& moving) {
    auto& cache = layer.renderCache();
    if (cache.extentVersion == layer.drawingVersion() && !cache.extentMoving) {
        return cache.extent;
    }
    auto b = layer.bounds();
    QRectF rect(0, 0, b.width(), b.height());
    bool inner = false;
    auto add = [&](Layer& child, View* childView, const QTransform& extra) {
        if (!shown(child, childView)) {
            return;
        }
        inner = inner || child.hasAnimations();
        auto state = child.presentation(now);
        auto r = fullExtent(child, childView, state, now, inner);
        if (!r.isEmpty()) {
            rect = rect.united((localTransform(child, childView, state) * extra).mapRect(r));
        }
    };
    for (auto& sublayer : layer.sublayers()) {
        add(*sublayer, nullptr, {});
    }
    if (view) {
        auto origin = view->bounds().origin;
        auto shift = QTransform::fromTranslate(-origin.x, -origin.y);
        for (auto& child : view->subviews()) {
            add(*child->layer(), child.get(), shift);
        }
    }
    cache.extent = rect;
    cache.extentVersion = layer.drawingVersion();
    cache.extentMoving = inner;
    moving = moving || inner;
    return rect;
}

/// Pixels of blur around a shadow of `sigma` points.
double shadowReach(double sigma) {
    return std::ceil(3 * sigma) + 1;
}

/// What a node draws in its own coordinates, shadow included; empty when it draws nothing.
QRectF fullExtent(Layer& layer, View* view, const Layer::State& state, core::Clock::TimePoint now,
                  bool& moving) {
    if (state.opacity <= 0) {
        return {};
    }
    auto rect = contentExtent(layer, view, now, moving);
    auto b = layer.bounds();
    QRectF bounds(0, 0, b.width(), b.height());
    // Groups are drawn into an image of their bounds, so nothing of them reaches further.
    if (isGroup(layer, state) || layer.masksToBounds()) {
        rect = rect.intersected(bounds);
    }
    if (double e = layer.edgeExtension(); e > 0 && !rect.isEmpty()) {
        rect = rect.united(bounds.adjusted(-e, 0, e, 0));
    }
    if (hasShadow(layer, state)) {
        double reach = shadowReach(state.shadowRadius / 2);
        rect = rect.united(rect.translated(state.shadowOffset.width, state.shadowOffset.height)
                               .adjusted(-reach, -reach, reach, reach));
    }
    return rect;
}

/// The group or raster of one node drawn into an image of its bounds at `scale`.
/// `base` is the key of what the image holds before the node is drawn onto it (its backdrop's).
/// A group's raster brought up to date in place rather than drawn again whole: its drawing as
/// the last paint left it, the raster pixels to draw again, the pixels a shift moves, and the
/// part of the drawing that held it.
struct RasterUpdate {
    QImage content; // the finished raster the last paint drew
    QRegion redraw;
    QRect shiftRect; // empty: nothing moves
    QPoint shiftDelta;
    QRect valid;
};

// A kept raster drawn again unchanged that nothing masks, found at its first reuse to be clear
// around a smaller part (a window-wide layer that draws nothing, or a gradient fading out at its
// sides), is from then on drawn onto its parent over that part only, with a pixel to spare for
// filtered drawing, as a masked raster is: every pixel left out is clear and changes nothing
// beneath. MARIVOLT_COMPOSITE_WHOLE_RASTERS=1 draws them whole, to measure it.
void trimClearMargins(detail::LayerRenderCache& cache) {
    static const bool off = platform::foundation::environmentSwitch("MARIVOLT_COMPOSITE_WHOLE_RASTERS");
    if (off || !cache.imageShown.isEmpty() || cache.clearScanned == cache.serial) {
        return;
    }
    cache.clearScanned = cache.serial;
    const QSize pixels = cache.image.size();
    // Small rasters cost little to draw whole; the scan would cost about as much.
    if (std::uint64_t(pixels.width()) * std::uint64_t(pixels.height()) < detail::kBandedPixels) {
        return;
    }
    const QRect whole(QPoint(0, 0), pixels);
    const QRect drawn = shownPart(cache.image, 1, pixels);
    const QRect part = drawn.isEmpty() ? QRect(0, 0, 1, 1) // all clear: a clear pixel stands for it
                                       : drawn.adjusted(-1, -1, 1, 1).intersected(whole);
    if (part != whole) {
        cache.imageShown = part;
    }
}

// A kept raster drawn again unchanged that nothing masks, found at its first reuse to be one
// opaque colour throughout (a window-wide background colour), is from then on drawn onto its
// parent, where it lands pixel for pixel on whole device pixels at full opacity, as a fill of
// that colour: the same pixels, written without reading the raster's.
// MARIVOLT_COMPOSITE_UNIFORM_RASTERS=1 draws them as other rasters are, to measure it.
void findUniformColour(detail::LayerRenderCache& cache) {
    static const bool off = platform::foundation::environmentSwitch("MARIVOLT_COMPOSITE_UNIFORM_RASTERS");
    if (off || !cache.imageShown.isEmpty() || cache.uniformScanned == cache.serial) {
        return;
    }
    cache.uniformScanned = cache.serial;
    const QImage& image = cache.image;
    const int w = image.width(), h = image.height();
    if (std::uint64_t(w) * std::uint64_t(h) < detail::kBandedPixels || image.format() != QImage::Format_ARGB32_Premultiplied) {
        return;
    }
    const QRgb first = reinterpret_cast<const QRgb*>(image.constScanLine(0))[0];
    if (qAlpha(first) != 255) {
        return;
    }
    std::atomic<bool> differs{false};
    detail::forImageRows(h, w, [&](int from, int end) {
        for (int y = from; y < end && !differs.load(std::memory_order_relaxed); ++y) {
            const auto* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
            for (int x = 0; x < w; ++x) {
                if (row[x] != first) {
                    differs.store(true, std::memory_order_relaxed);
                    return;
                }
            }
        }
    });
    if (!differs.load()) {
        cache.uniformSerial = cache.serial;
        cache.uniformPixel = first;
    }
}

/// Whether `outer` is `inner` or draws it somewhere in its subtree (as a sublayer or a subview).
bool encloses(const Layer& outer, const Layer* inner) {
    for (const Layer* l = inner; l;) {
        if (l == &outer) {
            return true;
        }
        if (View* v = l->hostView()) {
            View* super = v->superview();
            l = super ? super->layer().get() : nullptr;
        } else {
            l = l->superlayer().get();
        }
    }
    return false;
}

using windowsupport::readableTypeName;

/// MARIVOLT_POISON_RASTERS=1: `layer` and its sublayers three levels down, a line each.
void describeLayers(std::string& out, Layer& layer, core::Clock::TimePoint now, int depth) {
    const auto st = layer.presentation(now);
    const auto f = layer.frame();
    View* v = layer.hostView();
    char line[400];
    std::snprintf(line, sizeof line, "%*s%s %gx%g+%g+%g opacity %g corners %g background alpha %g%s%s%s\n", 2 * depth, "",
                  (v ? readableTypeName(typeid(*v)) : readableTypeName(typeid(layer))).c_str(), f.width(), f.height(),
                  f.origin.x, f.origin.y, st.opacity, st.cornerRadius, st.backgroundColor.alpha,
                  v && v->isOpaque() ? " opaque" : "", layer.mask() ? " masked" : "", layer.clipPath() ? " clipped" : "");
    out += line;
    if (depth < 3) {
        for (const auto& child : layer.sublayers()) {
            describeLayers(out, *child, now, depth + 1);
        }
    }
}

/// MARIVOLT_POISON_RASTERS=1: a finished raster that holds the poison colour where it is drawn onto
/// its parent (`shown`, or all of it) names itself and what it holds on stderr, so that a paint
/// that showed the poison can be traced to the raster that left its memory as the pool handed it
/// over (`uncleared`: taken for covered by its content, not cleared first).
void reportPoisonedRaster(Layer& layer, View* view, const QImage& image, const QRect& shown, bool updated,
                          bool uncleared, double scale, core::Clock::TimePoint now) {
    QRect where;
    const auto found = detail::poisonedPixels(image, shown.isEmpty() ? image.rect() : shown, &where);
    if (found == 0) {
        return;
    }
    std::string tree;
    describeLayers(tree, layer, now, 0);
    std::fprintf(stderr, "a %s raster of %dx%d at %g for %s%s holds %llu pixels of the poison within %dx%d+%d+%d:\n%s",
                 updated ? "kept" : "new", image.width(), image.height(), scale,
                 (view ? readableTypeName(typeid(*view)) : readableTypeName(typeid(layer))).c_str(),
                 uncleared ? " (not cleared: taken for covered)" : "", static_cast<unsigned long long>(found),
                 where.width(), where.height(), where.x(), where.y(), tree.c_str());
}

QImage drawRaster(Layer& layer, View* view, const Layer::State& state, double scale, QSize pixels,
                  const Renderer::Options& options, const QImage* backdrop, const QRect& backdropRegion,
                  const QTransform& imageToOuter, std::uint64_t base, QRect& shown,
                  RasterUpdate* update = nullptr, QRect* contentValid = nullptr,
                  const QRect* visibleLimit = nullptr);

void drawNode(QPainter& p, Layer& layer, View* view, const Layer::State& state,
              const Renderer::Options& options, bool clipsToBounds = false);
bool subviewCovers(View& view, core::Clock::TimePoint now);

/// Whether the layer's clip path holds all of its bounds (a rectangle of them, or larger).
bool clipCoversBounds(Layer& layer) {
    auto& cache = layer.renderCache();
    const auto& clip = layer.clipPath();
    auto b = layer.bounds();
    const QSizeF size(b.width(), b.height());
    if (!(cache.boundsClipPath == clip) || cache.boundsClipSize != size) {
        cache.boundsClipPath = clip;
        cache.boundsClipSize = size;
        // A hair inside the bounds: a path along the edges themselves counts as holding them.
        constexpr double hair = 1e-3;
        cache.boundsClipCovers =
            clip && clip->toQt().contains(QRectF(QPointF(0, 0), size).adjusted(hair, hair, -hair, -hair));
    }
    return cache.boundsClipCovers;
}

/// Whether the node's mask lets every point of its bounds through unchanged: a mask view, with
/// nothing in it animating, placed plainly over all of the view's bounds and painting them
/// opaquely (an opaque background or view, or a subview that does so: the arrangement row's
/// edge fades while neither fade shows). Such a mask cuts no more than a clip to the bounds.
bool maskShowsAllBounds(Layer& layer, View* view, core::Clock::TimePoint now) {
    const auto mask = layer.mask();
    View* maskView = mask ? mask->hostView() : nullptr;
    if (!maskView || !view || mask->hasAnimations() || !mask->transform3D().isIdentity()) {
        return false;
    }
    bool moving = false;
    contentExtent(*mask, maskView, now, moving);
    if (moving) {
        return false; // a fade coming or going
    }
    const auto f = maskView->frame();
    const auto b = view->bounds();
    if (f.origin.x > b.origin.x || f.origin.y > b.origin.y || f.maxX() < b.maxX() || f.maxY() < b.maxY()) {
        return false;
    }
    return Renderer::coversOpaquely(*maskView, now);
}

/// Whether `bounds` (its origin 0, 0) lands on whole device pixels through `toDevice`.
bool onWholePixels(const QTransform& toDevice, const graphics::Rect& bounds) {
    if (toDevice.type() > QTransform::TxScale) {
        return false;
    }
    const QRectF r = toDevice.mapRect(QRectF(0, 0, bounds.width(), bounds.height()));
    auto whole = [](double v) { return std::fabs(v - std::round(v)) < 1e-6; };
    return whole(r.left()) && whole(r.top()) && whole(r.right()) && whole(r.bottom());
}

/// A node worth keeping as a raster although it is no group: it has no children and draws
/// something that costs more than a copy (scaled contents, text, shapes, rounded corners).
bool drawsLeafContent(Layer& layer, View* view, const Layer::State& state) {
    if (!layer.sublayers().empty() || (view && !view->subviews().empty())) {
        return false;
    }
    if (view && typeid(*view) != typeid(View)) {
        return true; // a view class with its own drawing
    }
    if (layer.contents()) {
        return true;
    }
    bool rounded = state.cornerRadius > 0 && state.backgroundColor.alpha > 0;
    bool border = state.borderWidth > 0 && state.borderColor.alpha > 0;
    return rounded || border;
}

/// The most raster pixels a node keeps; a larger group is drawn afresh each time.
constexpr double kLargestKeptRasterPixels = 64.0 * 1024 * 1024;

/// The pixels per point a node's raster is made at under `parentWorld` on `p`'s device.
double rasterScale(QPainter& p, const QTransform& parentWorld) {
    double scale =
        std::sqrt(std::fabs(parentWorld.m11() * parentWorld.m22() - parentWorld.m12() * parentWorld.m21()));
    if (p.device()) {
        scale *= p.device()->devicePixelRatioF();
    }
    return std::clamp(scale, 0.05, 16.0);
}

/// The layer's kept raster, of no more use (the layer is drawn without one now), back to the pool.
void recycleKeptRaster(Layer& layer) {
    detail::recycleRaster(std::move(layer.renderCache().image));
    layer.renderCache().image = QImage();
}

/// A leaf that is a plain colour and nothing else: a view of a class of its own that draws nothing
/// itself (drawsOwnContent() false), its layer a plain layer with a background and no contents,
/// corners, border, shadow, filter, mask, clip, backdrop or blend, no group, whose raster would land
/// pixel for pixel on `p`'s device. Such a leaf is drawn in place: its raster would be one colour
/// and cost a full allocation and fill at every new size (a grid's document-long background, as
/// tall as its matches, about 150 MB). On whole pixels the fill writes the bytes the raster's
/// composite would; where a far edge lies between pixels on the device, the raster (rounded out
/// to whole pixels) is kept.
/// MARIVOLT_PLAIN_FILL_RASTER=1 keeps a raster for such leaves as before.
bool plainFillDrawnInPlace(Layer& layer, View* view, const Layer::State& state, QPainter& p,
                           const QTransform& parentWorld) {
    static const bool off = platform::foundation::environmentSwitch("MARIVOLT_PLAIN_FILL_RASTER");
    if (off || !view || view->drawsOwnContent() || view->hasLiveContent() || typeid(layer) != typeid(Layer)) {
        return false;
    }
    if (!layer.sublayers().empty() || !view->subviews().empty() || layer.contents() || layer.contentsToDraw() ||
        isGroup(layer, state) || layer.mask() || layer.clipPath() || layer.backdrop() || !layer.filters().isIdentity() ||
        layer.blendMode() != BlendMode::normal || layer.edgeExtension() > 0 || hasShadow(layer, state) ||
        layer.hasAnimations() || state.cornerRadius > 0 || (state.borderWidth > 0 && state.borderColor.alpha > 0)) {
        return false;
    }
    // Its raster would land pixel for pixel: a scale alone, the raster's, and the origin on a
    // whole pixel.
    const QTransform toDevice = p.deviceTransform();
    const double scale = rasterScale(p, parentWorld);
    if (toDevice.type() > QTransform::TxScale || std::fabs(toDevice.m11() - scale) > 1e-9 ||
        std::fabs(toDevice.m22() - scale) > 1e-9 || !p.device()) {
        return false;
    }
    auto whole = [](double v) { return std::fabs(v - std::round(v)) < 1e-6; };
    const auto b = layer.bounds();
    const QRectF r = toDevice.mapRect(QRectF(0, 0, b.width(), b.height()));
    if (!whole(r.left()) || !whole(r.top())) {
        return false;
    }
    // A far edge between pixels is drawn by the raster as a partly covered last row or column;
    // in place it is too, with other rounding. Only where that row or column lies outside the
    // device (the bottom of a document far below the window, any edge in the pass made ahead)
    // do the two write the same pixels.
    const double deviceWidth = p.device()->width(), deviceHeight = p.device()->height();
    const bool right = whole(r.right()) || std::floor(r.right()) >= deviceWidth || r.right() <= 0;
    const bool bottom = whole(r.bottom()) || std::floor(r.bottom()) >= deviceHeight || r.bottom() <= 0;
    return right && bottom;
}

/// A leaf whose raster holds nothing but one outline filled with one colour: its view says it
/// draws that alone (`View::fillsOneColour`), and its layer adds nothing of its own (no
/// background, border, contents, sublayers, subviews, backdrop, mask or clip). Made into a raster
/// cleared whole, its fill is drawn in Qt's source mode: where the outline covers a pixel wholly
/// that writes the colour, with no read of the clear pixel beneath, and where it covers it in part
/// the colour weighed by the coverage plus the clear pixel weighed by the rest, which is what the
/// colour blended over the clear pixel gives, byte for byte. A page's cards filled with the colour
/// scheme's fill colour, made again when the scheme switches, were blended over clear memory
/// pixel by pixel. MARIVOLT_ONE_COLOUR_FILLS_BLENDED=1 blends them as before.
bool fillsOneColourAlone(Layer& layer, View* view, const Layer::State& state) {
    static const bool off = platform::foundation::environmentSwitch("MARIVOLT_ONE_COLOUR_FILLS_BLENDED");
    if (off || !view || !view->fillsOneColour() || view->hasLiveContent() || !view->subviews().empty()) {
        return false;
    }
    if (typeid(layer) != typeid(Layer) || !layer.sublayers().empty() || layer.contents() || layer.contentsToDraw() ||
        layer.backdrop() || layer.mask() || layer.clipPath() || layer.masksToBounds()) {
        return false;
    }
    return state.backgroundColor.alpha <= 0 && !(state.borderWidth > 0 && state.borderColor.alpha > 0);
}

/// Whether the node's raster would hold more pixels than a raster is kept with.
bool tooLargeToKeep(Layer& layer, QPainter& p, const QTransform& parentWorld) {
    const double scale = rasterScale(p, parentWorld);
    auto b = layer.bounds();
    return std::ceil(b.width() * scale) * std::ceil(b.height() * scale) > kLargestKeptRasterPixels;
}

/// Whether a leaf that would keep a raster keeps it at this drawing by the rule on its size and
/// scale (see renderNode): not when its size changed since it was last drawn, nor, in a window's
/// paint, when it is drawn at another scale than last time. With `note`, the size and scale drawn
/// now are noted for the next drawing (and a raster not kept dropped), as the walk does; without,
/// nothing changes, so the rasters made ahead of the walk are chosen by the walk's own rule.
bool leafKeepsRasterAtItsSize(Layer& layer, double drawnAt, const Renderer::Options& options, bool note) {
    auto& own = layer.renderCache();
    const auto b = layer.bounds();
    const QSizeF size(b.width(), b.height());
    const bool keeps = !((own.leafSize.isValid() && own.leafSize != size) ||
                         (options.sharpensLater && own.leafScale > 0 && own.leafScale != drawnAt));
    if (note) {
        if (!keeps) {
            own.image = QImage();
        }
        own.leafSize = size;
        own.leafScale = drawnAt;
    }
    return keeps;
}

/// The node's own content animates (not only where it is placed): its raster cannot be kept.
bool contentAnimates(const Layer& layer, const Layer::State& state) {
    if (!layer.hasAnimations()) {
        return false;
    }
    const auto& m = layer.model();
    return !(state.backgroundColor == m.backgroundColor) || state.cornerRadius != m.cornerRadius ||
           state.borderWidth != m.borderWidth || !(state.borderColor == m.borderColor);
}

/// MARIVOLT_NO_OWN_SHADOW_REUSE=1: a raster drawn anew finds its shadow only among the shapes
/// cast lately, not in its own last one (the old path, to measure what that keeps).
bool noOwnShadowReuse() {
    static const bool on = platform::foundation::environmentSwitch("MARIVOLT_NO_OWN_SHADOW_REUSE");
    return on;
}

const QImage& shadowFor(detail::LayerRenderCache& cache, const QImage& image, double pixelSigma, QColor color,
                        bool keep, QImage& scratch, int& pad, int& reduce, QRect& opaque) {
    // A wide blur loses nothing at a lower resolution: blur a reduced copy and let drawing scale
    // it back up, which keeps large soft shadows cheap. Sigmas are taken in half pixels, so a
    // kept shadow serves a shadow radius that hardly moved.
    pixelSigma = std::round(pixelSigma * 2) / 2;
    color.setAlpha(255);
    const bool ownFits =
        keep && !cache.shadow.isNull() && cache.shadowSigma == pixelSigma && cache.shadowColor == color.rgba();
    auto ownShadow = [&]() -> const QImage& {
        ++Renderer::statistics().shadowsReused;
        cache.shadowSerial = cache.serial;
        pad = cache.shadowPad;
        reduce = cache.shadowReduce;
        opaque = cache.shadowOpaque;
        return cache.shadow;
    };
    if (ownFits && cache.shadowSerial == cache.serial) {
        return ownShadow();
    }
    // A raster of the same outline as its last one, or as one cast lately (a grid's cards, a
    // card whose picture came), takes that shadow: it is made of the alpha alone.
    QImage alpha;
    if (keep) {
        alpha = image.convertToFormat(QImage::Format_Alpha8);
        if (ownFits && cache.shadowAlpha.size() == alpha.size() && cache.shadowAlpha == alpha && !noOwnShadowReuse()) {
            return ownShadow();
        }
        if (const auto* shared = detail::sharedShadows().find(alpha, pixelSigma, color.rgba())) {
            ++Renderer::statistics().shadowsReused;
            cache.shadow = shared->shadow;
            cache.shadowSerial = cache.serial;
            cache.shadowSigma = pixelSigma;
            cache.shadowColor = color.rgba();
            cache.shadowPad = pad = shared->pad;
            cache.shadowReduce = reduce = shared->reduce;
            cache.shadowOpaque = opaque = shared->opaque;
            cache.shadowAlpha = alpha;
            return cache.shadow;
        }
    }
    ++Renderer::statistics().shadowsMade;
    opaque = {};
    reduce = std::clamp(int(pixelSigma / 3), 1, 8);
    pad = int(std::ceil(3 * pixelSigma)) + 1;
    pad = (pad + reduce - 1) / reduce * reduce;
    int w = (image.width() + 2 * pad) / reduce, h = (image.height() + 2 * pad) / reduce;
    QImage source(std::max(1, w), std::max(1, h), QImage::Format_ARGB32_Premultiplied);
    source.fill(Qt::transparent);
    {
        QPainter sp(&source);
        sp.setRenderHint(QPainter::SmoothPixmapTransform);
        sp.drawImage(QRectF(double(pad) / reduce, double(pad) / reduce, double(image.width()) / reduce,
                            double(image.height()) / reduce),
                     image);
    }
    QImage blurred = shadowOf(source, pixelSigma / reduce, color);
    if (!keep) {
        scratch = std::move(blurred);
        return scratch;
    }
    cache.shadow = std::move(blurred);
    cache.shadowSerial = cache.serial;
    cache.shadowSigma = pixelSigma;
    cache.shadowColor = color.rgba();
    cache.shadowPad = pad;
    cache.shadowReduce = reduce;
    // Found once with the shadow it serves: the raster hides the shadow there on every draw.
    cache.shadowOpaque = detail::opaqueInterior(image);
    opaque = cache.shadowOpaque;
    cache.shadowAlpha = alpha;
    detail::sharedShadows().add(
        {std::move(alpha), pixelSigma, color.rgba(), cache.shadow, pad, reduce, opaque});
    return cache.shadow;
}

/// Whether a shadow is drawn whole rather than around its raster's opaque interior because the
/// paint is clipped to many rectangles (a window's paint after a search moved some 1,900 cells of
/// a grid: some 3,300 rectangles). The ring's clip is intersected with that clip at every shadow,
/// and the region's operations walk all of its rectangles, which cost more than blending the
/// interior that the raster, drawn over it opaquely at full opacity, then hides: the same pixels
/// (a window's typing key in the Library bench, `paint_ms` 12.2 to 10.8). Above this many of the
/// paint's rectangles; MARIVOLT_SHADOW_RINGS_UNDER_ANY_CLIP=1 draws the ring whatever the clip.
constexpr int kRingClipRects = 64;

bool shadowDrawnWholeUnderClip(QPainter& q) {
    static const bool ringsAlways = platform::foundation::environmentSwitch("MARIVOLT_SHADOW_RINGS_UNDER_ANY_CLIP");
    if (ringsAlways) {
        return false;
    }
    QPaintEngine* engine = q.paintEngine();
    return engine && engine->systemClip().rectCount() > kRingClipRects;
}

/// MARIVOLT_QT_SPLITS_DRAWS=1: shadows and the composites drawRaster leaves to the painter are
/// drawn in one call each, as before, and Qt's raster engine hands those of many rows to its
/// own thread pool.
std::atomic<bool> rowSlicesOff{false};

bool qtSplitsDraws() {
    static const bool splits = platform::foundation::environmentSwitch("MARIVOLT_QT_SPLITS_DRAWS");
    return splits || rowSlicesOff.load(std::memory_order_relaxed);
}

/// MARIVOLT_FRACTION_COMPOSITES_WHOLE=1: a raster composited at its own scale on a fraction of a
/// device pixel is drawn in one call, as every resampled composite is, and Qt's raster engine
/// hands one of many rows to its own thread pool.
bool slicesCompositesOnFractions() {
    static const bool whole = platform::foundation::environmentSwitch("MARIVOLT_FRACTION_COMPOSITES_WHOLE");
    return !whole && !qtSplitsDraws();
}

/// MARIVOLT_FRACTION_COMPOSITES_ON_ONE_THREAD=1: such a composite is drawn in slices of rows on the
/// calling thread alone, as before, not in the renderer's bands (setCompositesOnFractionsInBands
/// overrides it for tests).
std::atomic<int> fractionBandsOverride{-1};

bool bandsCompositesOnFractions() {
    if (const int forced = fractionBandsOverride.load(std::memory_order_relaxed); forced >= 0) {
        return forced == 1;
    }
    static const bool oneThread = platform::foundation::environmentSwitch("MARIVOLT_FRACTION_COMPOSITES_ON_ONE_THREAD");
    return !oneThread;
}

/// Device rows drawn per call by drawInRowSlices: Qt's raster engine cuts a fill of 96 spans
/// or more (a span is a run of one row) into pieces of 64 that it hands to Qt's global thread
/// pool, and the calling thread sleeps until the last is done. A drawing of a few hundred rows
/// (a card's shadow stretched from its reduced blur, a raster placed pixel for pixel under a
/// clip of many rectangles or too small for the renderer's bands) is so handed out in 4 to 8 pieces of
/// some 20 microseconds' work each; on the main thread, beside the renderer's band threads, the
/// clips' decoders and other processes on the same cores, the pool's threads wait for a core and
/// the paint waits for them (the main thread slept some 15 to 45 ms of a notch's paint in those
/// waits). At 15 rows a call stays under 96 spans with up to six runs a row (a shadow's ring:
/// two parts, each with an antialiased edge on either side), so Qt draws it on the calling
/// thread.
constexpr int kSliceRows = 15;

/// Whether drawInRowSlices applies to a drawing within `target` on `q` (see there).
bool rowSlicesApply(QPainter& q, const QRectF& target) {
    if (qtSplitsDraws() || !q.device() || q.device()->devicePixelRatioF() != 1) {
        return false;
    }
    const QTransform world = q.worldTransform();
    if (world.type() > QTransform::TxScale || q.deviceTransform() != world) {
        return false;
    }
    const QRect rows = world.mapRect(target).toAlignedRect().adjusted(-1, -1, 1, 1);
    if (rows.height() <= 2 * kSliceRows) {
        return false;
    }
    // Each slice's clip is intersected with the paint's: under a paint of many rectangles (a
    // grid whose cells moved) that costs more than Qt's hand-off.
    if (QPaintEngine* engine = q.paintEngine(); engine && engine->systemClip().rectCount() > kRingClipRects) {
        return false;
    }
    return true;
}

/// Draws `draw` (one drawing of an image onto `q` within `target`, world coordinates) in slices
/// of kSliceRows device rows, each under a clip of its rows intersected with the painter's own:
/// each device pixel is drawn by one call, with the same transform, as when drawn whole. Not for
/// a raster resampled at another scale, whose smooth stretch in slices can differ from the one
/// call's by a level or two in a few pixels (a shadow is a blur, and its stretch in slices gave
/// the same bytes wherever it was compared). Only where the painter's world transform is its device's (a device of one
/// pixel a point) and scales at most, so a clip set under no transform is in device pixels;
/// `outside`, when not empty, is left out of every slice (device pixels). Returns false, having
/// drawn nothing, where it does not apply (the caller draws it whole).
template <class Draw>
bool drawInRowSlices(QPainter& q, const QRectF& target, const QRect& outside, Draw&& draw) {
    if (!rowSlicesApply(q, target)) {
        return false;
    }
    const QTransform world = q.worldTransform();
    const QRect rows = world.mapRect(target).toAlignedRect().adjusted(-1, -1, 1, 1);
    ++detail::rendererCounters().drawsInRowSlices;
    q.save();
    q.setWorldTransform(QTransform());
    for (int y = rows.top(); y <= rows.bottom(); y += kSliceRows) {
        const QRect slice(rows.left(), y, rows.width(), std::min(kSliceRows, rows.bottom() + 1 - y));
        if (!outside.isEmpty() && outside.contains(slice)) {
            continue;
        }
        q.save();
        if (outside.isEmpty() || !outside.intersects(slice)) {
            q.setClipRect(slice, Qt::IntersectClip);
        } else {
            q.setClipRegion(QRegion(slice).subtracted(QRegion(outside)), Qt::IntersectClip);
        }
        q.setWorldTransform(world);
        draw();
        q.restore();
    }
    q.restore();
    return true;
}

/// Draws `shadow` over `target` (the painter's world coordinates), leaving out what the raster
/// drawn next at full opacity covers: its opaque interior `opaque` (raster pixels at `scale`
/// per point, empty for none). Only device pixels wholly inside that interior, with a pixel to
/// spare for the raster's filtering, are left out, so the picture is the same as with the whole
/// shadow drawn; the soft image is the costly part of a card, and most of it lies beneath it.
void drawShadowAround(QPainter& q, const QRectF& target, const QImage& shadow, const QRect& opaque,
                      double scale) {
    const QTransform toDevice = q.deviceTransform();
    bool oneToOne = q.device() && q.device()->devicePixelRatioF() == 1 && q.worldTransform() == toDevice &&
                    toDevice.type() <= QTransform::TxScale;
    auto drawWhole = [&] {
        if (!drawInRowSlices(q, target, QRect(), [&] { q.drawImage(target, shadow); })) {
            q.drawImage(target, shadow);
        }
    };
    if (opaque.isEmpty() || !oneToOne || q.compositionMode() != QPainter::CompositionMode_SourceOver) {
        drawWhole();
        return;
    }
    QRectF inside = toDevice.mapRect(
        QRectF(opaque.x() / scale, opaque.y() / scale, opaque.width() / scale, opaque.height() / scale));
    QRect hidden(QPoint(int(std::ceil(inside.left())) + 1, int(std::ceil(inside.top())) + 1),
                 QPoint(int(std::floor(inside.right())) - 2, int(std::floor(inside.bottom())) - 2));
    QRect whole = toDevice.mapRect(target).toAlignedRect().adjusted(-1, -1, 1, 1);
    if (hidden.width() < 8 || hidden.height() < 8 || !whole.contains(hidden)) {
        drawWhole();
        return;
    }
    if (shadowDrawnWholeUnderClip(q)) {
        ++detail::rendererCounters().shadowsDrawnWholeUnderManyRects;
        drawWhole();
        return;
    }
    ++Renderer::statistics().shadowRingsDrawn;
    if (drawInRowSlices(q, target, hidden, [&] { q.drawImage(target, shadow); })) {
        return;
    }
    const QTransform world = q.worldTransform();
    q.save();
    q.setWorldTransform(QTransform());
    q.setClipRegion(QRegion(whole).subtracted(QRegion(hidden)), Qt::IntersectClip);
    q.setWorldTransform(world);
    q.drawImage(target, shadow);
    q.restore();
}

/// MARIVOLT_WHOLE_BACKDROPS=1: a backdrop whose pixels beneath changed is blurred again whole,
/// not only over the rows that can see the change (to measure what that saves; the pixels are
/// the same).
bool remakesWholeBackdrops() {
    static const bool whole = platform::foundation::environmentSwitch("MARIVOLT_WHOLE_BACKDROPS");
    return whole;
}

/// `from`'s rows [fromRow, fromRow + count) over `to`'s from `toRow` (images of one width and
/// format).
void copyRows(QImage& to, int toRow, const QImage& from, int fromRow, int count) {
    const std::size_t length = std::size_t(to.width()) * 4;
    for (int i = 0; i < count; ++i) {
        std::memcpy(to.scanLine(toRow + i), from.constScanLine(fromRow + i), length);
    }
}
void copyImageRows(QImage& to, const QImage& from) {
    copyRows(to, 0, from, 0, from.height());
}

/// `source` (what a backdrop over `region` is blurred from) finished into a backdrop,
/// reusing the rows of `kept`, the backdrop last finished from `keptSource` over `keptRegion`:
/// a row of the blur sees only the rows within `reach` of it (and the region's edges, repeated
/// past them), so a row that has no changed row within that reach, and no edge that moved, is
/// the row kept. Only the rows that can see a change are finished again by `finishRows(made,
/// first, end)`, which writes rows [first, end) of the new backdrop from the same rows of `source`
/// and those within `reach` around them. The rows are compared in the source's pixels; `reduce`
/// source rows per region pixel row (more than 1, the regions must be the same). Empty when
/// nothing can be kept: the caller finishes the backdrop whole.
template <typename FinishRows>
QImage updatedBackdrop(const QImage& source, const QRect& region, const QImage& kept, const QImage& keptSource,
                       const QRect& keptRegion, int reduce, int reach, FinishRows&& finishRows) {
    if (kept.isNull() || keptSource.isNull() || kept.size() != keptSource.size() ||
        keptSource.width() != source.width() || region.left() != keptRegion.left() ||
        region.width() != keptRegion.width() || (reduce != 1 && region != keptRegion) ||
        source.format() != keptSource.format() || kept.format() != source.format()) {
        return {};
    }
    // The first source row of this backdrop and of the kept one, counted from the same origin.
    const int from = reduce == 1 ? region.top() : 0;
    const int keptFrom = reduce == 1 ? keptRegion.top() : 0;
    const int rows = source.height(), keptRows = keptSource.height();
    const int first = std::max(from, keptFrom), last = std::min(from + rows, keptFrom + keptRows); // shared rows
    if (first >= last) {
        return {};
    }
    // The rows that changed: those of one region and not the other (an edge that moved) and those
    // of both that differ.
    const std::size_t bytes = std::size_t(source.width()) * 4;
    int changedFrom = std::numeric_limits<int>::max(), changedTo = std::numeric_limits<int>::min();
    auto changed = [&](int y) {
        changedFrom = std::min(changedFrom, y);
        changedTo = std::max(changedTo, y);
    };
    if (const int top = std::min(from, keptFrom); top < first) {
        changed(top);
        changed(first - 1);
    }
    if (const int end = std::max(from + rows, keptFrom + keptRows); end > last) {
        changed(last);
        changed(end - 1);
    }
    // Only the first and the last changed shared row count: the band between them is blurred.
    int firstDiffering = -1, lastDiffering = -1;
    for (int y = first; y < last; ++y) {
        if (std::memcmp(source.constScanLine(y - from), keptSource.constScanLine(y - keptFrom), bytes) != 0) {
            firstDiffering = y;
            break;
        }
    }
    if (firstDiffering >= 0) {
        for (int y = last - 1; y >= firstDiffering; --y) {
            if (std::memcmp(source.constScanLine(y - from), keptSource.constScanLine(y - keptFrom), bytes) != 0) {
                lastDiffering = y;
                break;
            }
        }
        changed(firstDiffering);
        changed(lastDiffering);
    }
    QImage made = detail::pooledRaster(source.size());
    // The rows made again, and the rows they are blurred from.
    const int remadeFrom = std::max(from, changedFrom - reach), remadeTo = std::min(from + rows, changedTo + reach + 1);
    if (remadeFrom >= remadeTo) {
        copyRows(made, 0, kept, from - keptFrom, rows); // nothing this backdrop shows changed
        return made;
    }
    const int readFrom = std::max(from, remadeFrom - reach), readTo = std::min(from + rows, remadeTo + reach);
    if (4 * (readTo - readFrom) > 3 * rows) {
        return {}; // nearly all of it: made whole
    }
    copyRows(made, 0, kept, from - keptFrom, remadeFrom - from);
    copyRows(made, remadeTo - from, kept, remadeTo - keptFrom, from + rows - remadeTo);
    finishRows(made, remadeFrom - from, remadeTo - from);
    ++detail::rendererCounters().backdropsUpdated;
    detail::rendererCounters().backdropRowsBlurred += std::uint64_t(readTo - readFrom);
    return made;
}

/// MARIVOLT_WIDEN_MATERIALS_WHOLE=1: damage from beneath a material draws its whole rectangle
/// again, as before, and its backdrop is captured whole (to measure what drawing only as far as
/// its blur reaches saves; the pixels are the same).
bool widensMaterialsWhole() {
    static const bool whole = platform::foundation::environmentSwitch("MARIVOLT_WIDEN_MATERIALS_WHOLE");
    return whole;
}

/// The source of a backdrop captured in a paint of part of the window (`fresh`), with the pixels
/// the capture could not read right put back from the kept source (`kept`, of the same size and
/// place): outside `painted` (the paint's damage, in the outermost surface's pixels) the surface
/// still holds the last paint's finished picture, the material and what lies over it included,
/// not what lies beneath. A source pixel is taken from `fresh` when all the outermost pixels its
/// capture may read (its rectangle mapped by `sourceToOuter`, widened by `footprint`, within
/// `outer`, the surface's own rectangle) lie inside `painted`; the others are kept. The window
/// draws again as far around each change beneath as its reach and this footprint go, and nothing
/// else beneath changed, so every kept pixel is what a capture of the whole window reads.
QImage mergedSource(const QImage& fresh, const QImage& kept, const QTransform& sourceToOuter, int footprint,
                    const QRegion& painted, const QRect& outer) {
    QImage merged = detail::pooledRaster(kept.size());
    copyImageRows(merged, kept);
    const int w = fresh.width();
    const double mx = sourceToOuter.m11(), dx = sourceToOuter.dx();
    const QRect bounds = painted.boundingRect();
    for (int y = 0; y < fresh.height(); ++y) {
        const QRectF row = sourceToOuter.mapRect(QRectF(0, y, w, 1));
        const int top = std::max(outer.top(), int(std::floor(row.top())) - footprint);
        const int bottom = std::min(outer.bottom() + 1, int(std::ceil(row.bottom())) + footprint);
        if (top >= bottom || bottom <= bounds.top() || top > bounds.bottom()) {
            continue;
        }
        // The columns of this band of outermost rows that the paint drew from its top to its
        // bottom: the band's own columns less those where any of its pixels lies outside.
        const QRect band(outer.left(), top, outer.width(), bottom - top);
        std::vector<std::pair<int, int>> missing;
        for (const QRect& r : QRegion(band).subtracted(painted)) {
            missing.emplace_back(r.left(), r.right() + 1);
        }
        std::sort(missing.begin(), missing.end());
        std::vector<std::pair<int, int>> drawn;
        int x = outer.left();
        for (const auto& [from, to] : missing) {
            if (from > x) {
                drawn.emplace_back(x, from);
            }
            x = std::max(x, to);
        }
        if (x < outer.right() + 1) {
            drawn.emplace_back(x, outer.right() + 1);
        }
        auto* target = reinterpret_cast<QRgb*>(merged.scanLine(y));
        const auto* source = reinterpret_cast<const QRgb*>(fresh.constScanLine(y));
        for (const auto& [from, to] : drawn) {
            // Source pixels i whose columns [dx + mx i, dx + mx (i + 1)), widened by the
            // footprint, lie within [from, to) (the surface's edges stand for what lies past them).
            const double left = from == outer.left() ? -1e9 : from + footprint;
            const double right = to == outer.right() + 1 ? 1e9 : to - footprint;
            const int first = std::max(0, int(std::ceil((left - dx) / mx - 1e-9)));
            const int end = std::min(w, int(std::floor((right - dx) / mx + 1e-9)));
            if (first < end) {
                std::memcpy(target + first, source + first, std::size_t(end - first) * 4);
            }
        }
    }
    return merged;
}

/// The node's backdrop at a reduced resolution: captured from the surfaces beneath, blurred,
/// saturated and tinted, only when what lies beneath (its `key`) or the material changed since
/// the last time, and then blurred again only where it can show what changed. With `painted`
/// (a window's paint of part of it that drew again beneath the material only as far as its blur
/// reaches from each change, `inPart`) the capture is merged with the kept source (mergedSource);
/// where that cannot be, `missed` is set. `damage` is the paint's damage in the outermost
/// surface's pixels (none when the whole tree is drawn).
bool rasterLogOn();

const QImage& backdropFor(detail::LayerRenderCache& cache, const Backdrop& backdrop, std::uint64_t key,
                          std::size_t from, const QTransform& nodeToOuter, QSizeF size, QSize pixels,
                          double scale, const QRect& region, const QRegion* damage = nullptr, bool inPart = false,
                          bool* missed = nullptr) {
    if (!cache.backdrop.isNull() && cache.backdropParameters == backdrop && cache.backdropKey == key &&
        cache.backdropPixels == pixels && cache.backdropRegion == region) {
        ++Renderer::statistics().backdropsReused;
        return cache.backdrop;
    }
    backdropReachPoints = std::max(backdropReachPoints, 1.5 * backdrop.blurRadius + 16);
    const auto started = std::chrono::steady_clock::now();
    double pixelSigma = std::max(0.0, backdrop.blurRadius / 2 * scale);
    int reduce = std::clamp(int(pixelSigma / 3), 1, 8);
    QSize reduced(std::max(1, (region.width() + reduce - 1) / reduce),
                  std::max(1, (region.height() + reduce - 1) / reduce));
    ++Renderer::statistics().backdropsMade;
    Renderer::statistics().backdropPixels += std::uint64_t(region.width()) * std::uint64_t(region.height());
    // Captured pixel for pixel and reduced by averaging (a sampled reduction would shimmer over
    // fine detail as it moves).
    const auto handOffsBefore = detail::bandHandOffs();
    QImage capture = captureBeneath(nodeToOuter, size, pixels, from, region, reduce > 1);
    QImage source =
        reduce > 1 ? capture.scaled(reduced, Qt::IgnoreAspectRatio, Qt::SmoothTransformation) : std::move(capture);
    const auto captured = std::chrono::steady_clock::now();
    const auto handOffsCaptured = detail::bandHandOffs();
    capture = QImage(); // (when reduced, perhaps an image over a surface's pixels: not kept)
    const double sigma = pixelSigma / reduce;
    const int reach = detail::boxBlurReach(sigma);
    // From the source's pixels to the outermost surface's, and how far a change there carries.
    const QTransform sourceToOuter =
        QTransform::fromScale(double(region.width()) / source.width(), double(region.height()) / source.height()) *
        QTransform::fromTranslate(region.x(), region.y()) *
        QTransform::fromScale(size.width() / std::max(pixels.width(), 1), size.height() / std::max(pixels.height(), 1)) *
        nodeToOuter;
    int outerReach = -1, outerFootprint = 0, outerBeyond = 0;
    bool copied = false;
    if (from == 0 && nodeToOuter.type() <= QTransform::TxScale && nodeToOuter.m11() > 0 && nodeToOuter.m22() > 0) {
        // Raster pixels per outermost pixel, the smaller way.
        const double s = std::min(pixels.width() / (size.width() * nodeToOuter.m11()),
                                  pixels.height() / (size.height() * nodeToOuter.m22()));
        const auto whole = [](double v) { return std::fabs(v - std::round(v)) < 1e-9; };
        // Captured pixel for pixel (no scale, whole pixels) and not reduced: a changed pixel
        // carries as far as the blur alone.
        copied = std::fabs(s - 1) < 1e-9 && whole(nodeToOuter.dx()) && whole(nodeToOuter.dy()) &&
                            std::fabs(pixels.width() - size.width() * nodeToOuter.m11()) < 1e-9 &&
                            std::fabs(pixels.height() - size.height() * nodeToOuter.m22()) < 1e-9;
        if (copied && reduce == 1) {
            outerReach = reach;
        } else {
            // The capture's sampling (a raster pixel either side), the reduction's averaging and
            // the reduced backdrop scaled back up (two reduced pixels), the blur, and the group
            // scaled up onto the surface (a raster pixel either side, and one to spare). Copied
            // pixel for pixel, a source pixel averages only pixels of the material's own
            // rectangle; sampled under a scale, it reads a little past them.
            const int rasterReach = 2 + (reach + 4) * reduce;
            outerFootprint = copied ? reduce + 1 : int(std::ceil((reduce + 2) / s)) + 3;
            outerBeyond = copied ? 0 : outerFootprint;
            outerReach = std::max(int(std::ceil(rasterReach / s)) + int(std::ceil(1 / s)) + 2,
                                  int(std::ceil(reduce / s)) + 2 * outerFootprint + 1);
        }
    }
    // Whether this source is what a capture of the whole window reads: merged, or read only
    // where the paint drew (a paint of part of the window leaves the last paint's finished
    // pixels elsewhere, which a kept source must not hold for a later merge).
    bool whole = from != 0 || !damage;
    if (!whole && !surfaces().empty()) {
        const QImage& outer = *surfaces().front().image;
        const QRect read = sourceToOuter.mapRect(QRectF(source.rect())).toAlignedRect().intersected(
            QRect(0, 0, outer.width(), outer.height()));
        whole = QRegion(read).subtracted(*damage).isEmpty();
    }
    const QRegion* painted = inPart ? damage : nullptr;
    if (painted && !widensMaterialsWhole()) {
        const bool merges = cache.backdropSourceWhole && !cache.backdropSource.isNull() && cache.backdropSource.size() == source.size() &&
                            cache.backdropSource.format() == source.format() && cache.backdropRegion == region &&
                            cache.backdropPixels == pixels && cache.backdropParameters == backdrop &&
                            cache.backdropSigma == sigma && cache.backdropToOuter == nodeToOuter &&
                            cache.backdropOuterReach >= 0 && outerReach >= 0 &&
                            sourceToOuter.type() <= QTransform::TxScale && !surfaces().empty();
        if (merges) {
            const QImage& outer = *surfaces().front().image;
            QRect read(0, 0, outer.width(), outer.height());
            if (copied) {
                read = read.intersected(sourceToOuter.mapRect(QRectF(source.rect())).toAlignedRect());
            }
            source = mergedSource(source, cache.backdropSource, sourceToOuter, outerFootprint, *painted, read);
            ++detail::rendererCounters().backdropSourcesMerged;
            whole = true;
        } else if (missed) {
            *missed = true;
        }
    }
    const QColor tint = backdrop.tint.alpha > 0 ? qt::toQColor(backdrop.tint) : QColor(Qt::transparent);
    // Blur, saturation and tint of a whole image, in place, pass by pass.
    auto finish = [&](QImage& image) { detail::finishBackdropInPasses(image, sigma, backdrop.saturation, tint); };
    // `made`'s rows [first, end) finished from the same rows of `source` (and those within reach).
    auto finishRows = [&](QImage& made, int first, int end) {
        if (detail::finishesBackdropsInPasses()) {
            const int readFrom = std::max(0, first - reach), readTo = std::min(source.height(), end + reach);
            QImage band = detail::pooledRaster(QSize(source.width(), readTo - readFrom));
            copyRows(band, 0, source, readFrom, readTo - readFrom);
            finish(band);
            copyRows(made, first, band, first - readFrom, end - first);
            return;
        }
        detail::finishBackdropRows(made, source, first, end, sigma, backdrop.saturation, tint);
    };
    QImage made;
    if (!remakesWholeBackdrops() && cache.backdropParameters == backdrop && cache.backdropPixels == pixels &&
        cache.backdropSigma == sigma) {
        made = updatedBackdrop(source, region, cache.backdrop, cache.backdropSource, cache.backdropRegion, reduce,
                               reach, finishRows);
    }
    if (made.isNull()) {
        made = detail::pooledRaster(source.size());
        if (detail::finishesBackdropsInPasses()) {
            copyImageRows(made, source);
            finish(made);
        } else {
            finishRows(made, 0, source.height());
        }
    } else if (detail::checksBands()) {
        // MARIVOLT_CHECK_RENDER_BANDS=1: the backdrop blurred in part, beside it blurred whole.
        QImage whole = source.copy();
        finish(whole);
        for (int y = 0; y < whole.height(); ++y) {
            if (std::memcmp(whole.constScanLine(y), made.constScanLine(y), std::size_t(whole.width()) * 4) != 0) {
                qWarning("render bands: a backdrop blurred in part differs from it blurred whole at row %d of %d", y,
                         whole.height());
                break;
            }
        }
    }
    if (rasterLogOn()) {
        // MARIVOLT_RASTER_LOG=1: the backdrop's two halves, and the band threads' part in each.
        const auto now = std::chrono::steady_clock::now();
        const auto handOffsAfter = detail::bandHandOffs();
        std::fprintf(stderr,
                     "backdrop %dx%d (source %dx%d): captured in %.2f ms (%llu hand-offs, %.2f ms waited), finished "
                     "in %.2f ms (%llu hand-offs, %.2f ms waited)\n",
                     region.width(), region.height(), source.width(), source.height(),
                     std::chrono::duration<double, std::milli>(captured - started).count(),
                     (unsigned long long)(handOffsCaptured.operations - handOffsBefore.operations),
                     double(handOffsCaptured.waitNanoseconds - handOffsBefore.waitNanoseconds) / 1e6,
                     std::chrono::duration<double, std::milli>(now - captured).count(),
                     (unsigned long long)(handOffsAfter.operations - handOffsCaptured.operations),
                     double(handOffsAfter.waitNanoseconds - handOffsCaptured.waitNanoseconds) / 1e6);
    }
    cache.backdrop = std::move(made);
    cache.backdropSource = remakesWholeBackdrops() ? QImage() : std::move(source);
    cache.backdropSigma = sigma;
    cache.backdropParameters = backdrop;
    cache.backdropKey = key;
    cache.backdropPixels = pixels;
    cache.backdropRegion = region;
    cache.backdropToOuter = nodeToOuter;
    cache.backdropOuterReach = outerReach;
    cache.backdropOuterFootprint = outerFootprint;
    cache.backdropOuterBeyond = outerBeyond;
    cache.backdropSourceWhole = whole && !cache.backdropSource.isNull();
    detail::rendererCounters().backdropNanoseconds += std::uint64_t(
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - started).count());
    return cache.backdrop;
}

bool opaqueImage(detail::LayerRenderCache& cache, const std::shared_ptr<const graphics::Image>& image) {
    if (cache.scannedContents != image) {
        bool opaque = !image->isEmpty();
        for (int y = 0; opaque && y < image->height(); ++y) {
            const std::uint8_t* row = image->row(y);
            for (int x = 0; x < image->width(); ++x) {
                if (row[4 * x + 3] != 255) {
                    opaque = false;
                    break;
                }
            }
        }
        cache.scannedContents = image;
        cache.contentsOpaque = opaque;
    }
    return cache.contentsOpaque;
}

/// The part of the node's bounds its own drawing paints opaquely (its background or its
/// contents; what its children draw over an opaque pixel leaves it opaque), in its coordinates;
/// empty when that is not known.
QRectF opaqueCover(Layer& layer, View* view, const Layer::State& state, bool backgroundFilled) {
    if (state.opacity < 1 || layer.mask() || layer.clipPath() || !layer.filters().isIdentity() ||
        layer.blendMode() != BlendMode::normal || isLive(layer, view)) {
        return {};
    }
    auto b = layer.bounds();
    QRectF bounds(0, 0, b.width(), b.height());
    bool rounded = state.cornerRadius > 0 && (layer.maskedCorners() & Layer::allCorners);
    if (backgroundFilled && state.backgroundColor.alpha >= 1 && !rounded) {
        return bounds;
    }
    if (rounded && layer.masksToBounds()) {
        return {}; // the contents and the drawing are cut at the corners
    }
    if (view && view->isOpaque()) {
        return bounds;
    }
    auto contents = layer.contents();
    if (contents && (layer.contentsGravity() == ContentsGravity::resize ||
                     layer.contentsGravity() == ContentsGravity::resizeAspectFill)) {
        if (opaqueImage(layer.renderCache(), contents)) {
            return bounds;
        }
    }
    return {};
}

/// What a node drawn straight onto the surface (no raster of its own) draws itself, for the
/// backdrops above it; nothing is noted for a node that draws nothing of its own.
void noteDrawnDirectly(QPainter& p, Layer& layer, View* view, const Layer::State& state,
                       const Renderer::Options& options) {
    if (!recording()) {
        return;
    }
    bool live = isLive(layer, view);
    bool background = state.backgroundColor.alpha > 0 && !(view && subviewCovers(*view, options.now));
    bool border = state.borderWidth > 0 && state.borderColor.alpha > 0;
    // A view class whose drawing is its layer's and its subviews' alone puts nothing here of its
    // own: a resize of it (its subviews' frames) leaves the backdrops above it as they were.
    bool ownDrawing = view && view->drawsOwnContent();
    if (!background && !border && !layer.contents() && !ownDrawing && !layer.masksToBounds() && !live &&
        !layer.hasAnimations()) {
        return;
    }
    auto b = layer.bounds();
    std::uint64_t key =
        mix(mix(std::uint64_t(1), layer.identity()), layer.ownDrawingVersion());
    key = mix(mix(mix(key, state), layer.contents().get()), std::uint64_t(layer.masksToBounds()));
    key = mix(mix(key, b.width()), b.height());
    if (live || layer.hasAnimations()) {
        key = mix(key, ++nextSerial); // changes on its own: new on every frame
    }
    noteDrawn(p, QRectF(0, 0, b.width(), b.height()), key,
              live ? QRectF() : opaqueCover(layer, view, state, background));
}


// ---- Stacked gradient strips ----
//
// Gradient bands that lie one over another in the same place (the same frame, transform and
// anchor), each a one-pixel strip of the same length and nothing else (no sublayers, mask,
// filter, clip, border, shadow, background or animation of their own besides their points, fully
// opaque, normal blend), vary along the same axis only: what they show together is one strip,
// their strips composed in order. That strip is drawn once, straight onto the device in the first
// band's place, in place of blending every band over the whole area in turn. It never goes through
// a raster of its own: a full-size raster made again whenever a band moves would cost more than
// the blends it saves (and Qt fills large rasters on its pooled threads).

bool isStrip(const graphics::Image& image) {
    return !image.isEmpty() && (image.width() == 1 || image.height() == 1) &&
           image.format() == graphics::PixelFormat::BGRA8Premultiplied;
}

// A band that draws its strip and nothing else.
std::shared_ptr<const graphics::Image> plainBandStrip(Layer& layer) {
    if (!dynamic_cast<GradientLayer*>(&layer) || layer.isHidden() || !layer.sublayers().empty() || layer.mask() ||
        layer.backdrop() || layer.clipPath() || !layer.filters().isIdentity() || layer.masksToBounds() ||
        layer.rendersAsGroup() || layer.hostView() || layer.blendMode() != BlendMode::normal ||
        layer.opacity() != 1 || layer.backgroundColor().alpha > 0 || layer.borderWidth() > 0 ||
        layer.shadowOpacity() > 0 || layer.Layer::hasAnimations() || !layer.transform3D().isIdentity()) {
        return nullptr;
    }
    auto contents = layer.contentsToDraw();
    return contents && isStrip(*contents) ? contents : nullptr;
}

// The strips of the plain bands stacked from `first` on (more than one), with how many there are;
// empty when `first` is not such a band or stands alone.
std::vector<std::shared_ptr<const graphics::Image>> stackedStrips(const std::vector<std::shared_ptr<Layer>>& sublayers,
                                                                  std::size_t first) {
    std::vector<std::shared_ptr<const graphics::Image>> strips;
    auto head = plainBandStrip(*sublayers[first]);
    if (!head) {
        return strips;
    }
    strips.push_back(head);
    const Layer& a = *sublayers[first];
    for (std::size_t next = first + 1; next < sublayers.size(); ++next) {
        const Layer& b = *sublayers[next];
        if (!(b.frame() == a.frame()) || !(b.transform() == a.transform()) || !(b.anchorPoint() == a.anchorPoint()) ||
            b.contentsGravity() != a.contentsGravity()) {
            break;
        }
        auto strip = plainBandStrip(*sublayers[next]);
        if (!strip || strip->width() != head->width() || strip->height() != head->height()) {
            break;
        }
        strips.push_back(std::move(strip));
    }
    if (strips.size() < 2) {
        strips.clear();
    }
    return strips;
}

// `strips`, each over the ones before (source over, premultiplied), as one strip.
QImage composeStrips(const std::vector<std::shared_ptr<const graphics::Image>>& strips) {
    const int width = strips.front()->width(), height = strips.front()->height();
    const std::size_t n = std::size_t(width) * std::size_t(height);
    std::vector<float> sum(n * 4, 0.0f); // premultiplied channels, 0...255, rounded once at the end
    for (const auto& strip : strips) {
        for (std::size_t i = 0; i < n; ++i) {
            // A strip is one row or one column: pixel i is at (i, 0) or (0, i).
            const std::uint8_t* px = width == 1 ? strip->row(int(i)) : strip->row(0) + i * 4;
            const float keep = 1.0f - float(px[3]) / 255.0f;
            for (int c = 0; c < 4; ++c) {
                sum[i * 4 + c] = float(px[c]) + sum[i * 4 + c] * keep;
            }
        }
    }
    QImage out(width, height, QImage::Format_ARGB32_Premultiplied);
    for (std::size_t i = 0; i < n; ++i) {
        std::uint8_t* px = width == 1 ? out.scanLine(int(i)) : out.scanLine(0) + i * 4;
        for (int c = 0; c < 4; ++c) {
            px[c] = std::uint8_t(std::clamp(std::lround(sum[i * 4 + c]), 0L, 255L));
        }
    }
    return out;
}

// ---- Fading a single raster ----
//
// A group made only for its opacity, whose whole drawing is one raster of one node inside it
// (the other nodes on the way draw nothing and hold that one alone, placed by translations), is
// drawn by compositing that raster straight onto the parent at the group's opacity, clipped to
// the group's bounds, instead of into a cleared raster of the group's size that is then
// composited at that opacity: a page of a pager cross-fading while it slides. Both give the same
// bytes: the raster copied onto clear pixels at full opacity is itself, clear pixels composited
// at any opacity change nothing, and the place rounds the same way when the group lies on whole
// device pixels and the raster's place is not on half a pixel (the painter rounds halves away
// from zero). That node is drawn as a raster even where a leaf would be drawn in place (inside a
// group's raster, the first time): in place, each of its parts would take the opacity. So the
// picture is the one the group shows once the leaf keeps its raster inside the group's, from the
// group's second drawing on; pictures drawn without kept rasters (`usesCaches` off) keep the
// group. MARIVOLT_GROUP_EVERY_FADE=1 keeps such groups' rasters, to measure it.

// The raster drawn alone as a fading group's drawing: set while such a group's subtree is drawn.
thread_local const Layer* fadedRaster = nullptr;

// A blend mode whose composite onto clear pixels gives the source's own pixels, byte for byte, in
// Qt's raster engine: with the destination's colour and alpha at 0 each of these reduces to the
// source (Qt's lighten, for one, is div255(max(s da, d sa) + s (255 - da) + d (255 - sa)), and
// multiples of 255 divide exactly). Plus-darker is blended by hand over what lies beneath and is
// not one of them. RasterReuse.AFadingGroupOfOneBlendingRasterIsThatRasterDrawnPlainlyAtItsOpacity
// holds each.
bool blendsAsCopyOverClear(BlendMode mode) {
    switch (mode) {
    case BlendMode::multiply:
    case BlendMode::screen:
    case BlendMode::overlay:
    case BlendMode::darken:
    case BlendMode::lighten:
    case BlendMode::difference:
    case BlendMode::plusLighter:
        return true;
    case BlendMode::normal:
    case BlendMode::plusDarker:
        break;
    }
    return false;
}

// A node whose raster alters nothing but how it blends, in a mode that over clear pixels is a
// copy: inside a cleared group's raster, as that group's one drawing, it blends over nothing.
// MARIVOLT_GROUP_EVERY_BLEND=1 keeps the group's raster for such a node, to measure it.
bool blendsOnlyAsCopyOverClear(const Layer& layer, const Layer::State& state) {
    static const bool off = platform::foundation::environmentSwitch("MARIVOLT_GROUP_EVERY_BLEND");
    return !off && blendsAsCopyOverClear(layer.blendMode()) && !(state.opacity < 1) && !hasShadow(layer, state) &&
           layer.filters().isIdentity() && !layer.backdrop() && layer.edgeExtension() <= 0;
}

struct FadedChild {
    Layer* layer = nullptr;
    View* view = nullptr;
};

// The one child of `layer` (and `view`) that draws, when there is one and only one.
std::optional<FadedChild> soleShownChild(Layer& layer, View* view, core::Clock::TimePoint now) {
    std::optional<FadedChild> found;
    int count = 0;
    auto consider = [&](Layer& child, View* childView) {
        if (child.isHidden() || (childView && childView->isHidden()) || child.presentation(now).opacity <= 0) {
            return;
        }
        ++count;
        found = FadedChild{&child, childView};
    };
    for (auto& sublayer : layer.sublayers()) {
        consider(*sublayer, nullptr);
    }
    if (view) {
        for (auto& child : view->subviews()) {
            if (child->layer() != layer.mask()) {
                consider(*child->layer(), child.get());
            }
        }
    }
    return count == 1 ? found : std::nullopt;
}

// The node whose raster is all that `layer`, an opacity-only group drawn through `toDevice`, shows;
// null when its drawing is anything else.
const Layer* soleFadedRaster(Layer& layer, View* view, const Layer::State& state, const QTransform& toDevice,
                             const Renderer::Options& options) {
    const auto now = options.now;
    static const bool off = platform::foundation::environmentSwitch("MARIVOLT_GROUP_EVERY_FADE");
    // A group for its opacity alone: at full opacity it would be no group at all.
    auto opaque = state;
    opaque.opacity = 1;
    if (off || preparing || !options.usesCaches || !(state.opacity < 1) || layer.mask() || layer.clipPath() ||
        isGroupBesidesClipAndMask(layer, opaque) || isLive(layer, view)) {
        return nullptr;
    }
    auto wholeValue = [](double v) { return std::fabs(v - std::round(v)) < 1e-9; };
    // Under a scale (two pixels a point), only where the raster lands pixel for pixel: the group's
    // raster is made at that scale, the raster copied into it as it is, so copying it straight
    // onto the parent at the group's opacity gives the same bytes as compositing the group's.
    const bool scaled = toDevice.type() == QTransform::TxScale;
    if (scaled && !(toDevice.m11() > 0 && std::fabs(toDevice.m11() - toDevice.m22()) < 1e-9)) {
        return nullptr;
    }
    // Unscaled, its origin on a whole pixel and its size any: the group's raster would end at the
    // whole pixel past its bounds (the parent's clip, fadedGroupClip, ends there too).
    if (toDevice.type() > QTransform::TxScale || !wholeValue(toDevice.dx()) || !wholeValue(toDevice.dy()) ||
        (scaled && !onWholePixels(toDevice, layer.bounds()))) {
        return nullptr;
    }
    // Draws nothing of its own (a clip to its bounds' rectangle aside).
    auto drawsNothing = [&](Layer& node, View* nodeView, const Layer::State& nodeState) {
        return nodeState.backgroundColor.alpha <= 0 && !(nodeState.borderWidth > 0 && nodeState.borderColor.alpha > 0) &&
               !node.contentsToDraw() && !(nodeView && nodeView->drawsOwnContent()) &&
               !(node.masksToBounds() && nodeState.cornerRadius > 0);
    };
    if (!drawsNothing(layer, view, state)) {
        return nullptr;
    }
    Layer* node = &layer;
    View* nodeView = view;
    QTransform place = toDevice;
    for (int depth = 0; depth < 16; ++depth) {
        const auto child = soleShownChild(*node, nodeView, now);
        if (!child) {
            return nullptr;
        }
        if (nodeView && child->view) {
            const auto origin = nodeView->bounds().origin;
            place = QTransform::fromTranslate(-origin.x, -origin.y) * place;
        }
        node = child->layer;
        nodeView = child->view;
        const auto nodeState = node->presentation(now);
        place = localTransform(*node, nodeView, nodeState) * place;
        // Its raster copied as drawn (full opacity, normal blending, no filter, which may draw
        // it at a reduced scale resampled onto its parent), alone, unmasked, through a
        // translation that is not on half a pixel.
        // A node that only blends (lighten, multiply, ...) in a mode that is a copy over clear
        // pixels is such a raster too: inside the group's cleared raster it would blend over
        // nothing and leave its own pixels, which are then composited at the group's opacity.
        auto halfPixel = [](double v) { return std::fabs(v - std::floor(v) - 0.5) < 1e-9; };
        const auto within = scaled ? QTransform::TxScale : QTransform::TxTranslate;
        const bool blendsOnly = blendsOnlyAsCopyOverClear(*node, nodeState);
        if ((altersItsRaster(*node, nodeState) && !blendsOnly) || node->mask() || isLive(*node, nodeView) ||
            node->hasAnimations() || place.type() > within || halfPixel(place.dx()) || halfPixel(place.dy())) {
            return nullptr;
        }
        if (scaled && (!wholeValue(place.dx()) || !wholeValue(place.dy()) ||
                       std::fabs(place.m11() - toDevice.m11()) > 1e-9 || std::fabs(place.m22() - toDevice.m22()) > 1e-9)) {
            return nullptr; // placed off whole device pixels, or scaled on the way: resampled
        }
        // A group kept whole for its own drawing, or a leaf: one raster. So is a node of reduced
        // resolution (its raster scaled up once, then copied as one made at full resolution),
        // and a node with a clip path, unless the clip goes around its bounds on whole pixels:
        // renderNode then draws it in place, clipped to them.
        if (scaled && rasterResolution(*node).share < 1) {
            return nullptr; // scaled up from its reduced raster as it is drawn
        }
        if (blendsOnly || node->rendersAsGroup() || rasterResolution(*node).share < 1 ||
            drawsLeafContent(*node, nodeView, nodeState) ||
            (node->clipPath() && !(clipCoversBounds(*node) && onWholePixels(place, node->bounds())))) {
            if (scaled && !onWholePixels(place, node->bounds())) {
                return nullptr;
            }
            return node;
        }
        if (!drawsNothing(*node, nodeView, nodeState)) {
            return nullptr;
        }
    }
    return nullptr;
}

// Where the raster of `layer`, an opacity-only group whose one raster soleFadedRaster found, would
// have ended, in its coordinates: its bounds, or unscaled, the whole pixels that cover them (its
// raster's size), so what the raster is cut to is what the group's own raster would keep.
QRectF fadedGroupClip(const Layer& layer, const QTransform& toDevice) {
    const auto b = layer.bounds();
    if (toDevice.type() <= QTransform::TxTranslate) {
        return QRectF(0, 0, std::max(1.0, std::ceil(b.width())), std::max(1.0, std::ceil(b.height())));
    }
    return QRectF(0, 0, b.width(), b.height());
}

// ---- A group of rows alike ----
//
// A group whose one drawing is a view that fills its bounds with rows of one value each (a
// rectangle under a vertical gradient, View::fillsRowsAlike), placed pixel for pixel on whole
// device pixels, is drawn from two columns of its raster in place of the raster: the first
// column (every column but the last is the same, the bounds beginning on a whole pixel) and the
// last one (partly covered where the bounds end on a fraction of a pixel). Each column is the
// view drawn as into the raster, through the same transform (the last one moved left by a whole
// number of pixels, which changes neither its rows' gradient nor its edge's coverage), so it
// holds the raster's own bytes; the columns are then repeated across the group's device pixels
// as a tiled brush, which copies their pixels over what lies there as the raster's composite
// would, at the painter's opacity when the group is the one raster of a fading group. A
// page-wide band behind the shelves is 20 million pixels as a raster, made again at
// every change of colour; drawn so it is two columns and the part that shows.
// MARIVOLT_ROW_GROUPS_AS_RASTERS=1 draws such groups as rasters again (read at each drawing, so
// tests compare both in one process).

bool rasterLogOn();
bool drawsNothingOfItsOwn(const Layer& node, const View* nodeView, const Layer::State& nodeState);

struct RowsAlike {
    Layer* child = nullptr;
    View* childView = nullptr;
    Layer::State childState;
    double scale = 1;
    QSize pixels;
    QPoint origin; // on the device
};

std::optional<RowsAlike> rowsAlikeGroup(QPainter& p, Layer& layer, View* view, const Layer::State& state,
                                        const QTransform& parentWorld, const Renderer::Options& options) {
    if (const char* off = std::getenv("MARIVOLT_ROW_GROUPS_AS_RASTERS"); off && std::string_view(off) == "1") {
        return std::nullopt;
    }
    // At the painter's opacity only as the one raster of a fading group, drawn straight onto the
    // parent at the group's opacity (soleFadedRaster): the tiled fill weighs its pixels by that
    // opacity as the raster's composite does.
    if (reductionAbove != 1 || maskDepth > 0 || state.opacity != 1 || (p.opacity() != 1 && &layer != fadedRaster) ||
        p.compositionMode() != QPainter::CompositionMode_SourceOver || layer.blendMode() != BlendMode::normal ||
        !drawsNothingOfItsOwn(layer, view, state) || layer.mask() || layer.clipPath() || layer.masksToBounds() ||
        isLive(layer, view) || layer.hasAnimations() || !layer.transform3D().isIdentity()) {
        return std::nullopt;
    }
    const auto b = layer.bounds();
    if (b.origin.x != 0 || b.origin.y != 0 || (view && (view->bounds().origin.x != 0 || view->bounds().origin.y != 0))) {
        return std::nullopt;
    }
    const double scale = rasterScale(p, parentWorld);
    if (reducedScale(layer, scale) != scale) {
        return std::nullopt;
    }
    // Placed pixel for pixel, as the raster's composite would be copied (renderNode's
    // `pixelForPixel`): through a translation, or the scale of 2 the raster is made at.
    const QTransform toDevice = p.deviceTransform();
    auto whole = [](double v) { return v == std::round(v); };
    if (toDevice.type() > QTransform::TxScale || toDevice.m11() != scale || toDevice.m22() != scale ||
        !whole(toDevice.dx()) || !whole(toDevice.dy()) ||
        !(p.worldTransform().type() <= QTransform::TxTranslate || (scale == 2 && !drawsScaledCompositesSmoothly()))) {
        return std::nullopt;
    }
    // Device space reached exactly from the painter's own (its device's pixel ratio undone).
    const double ratio = p.device() ? p.device()->devicePixelRatioF() : 1.0;
    if ((1 / ratio) * ratio != 1) {
        return std::nullopt;
    }
    const auto child = soleShownChild(layer, view, options.now);
    if (!child || !child->view || !child->view->fillsRowsAlike() || !layer.sublayers().empty()) {
        return std::nullopt;
    }
    Layer& c = *child->layer;
    View& cv = *child->view;
    const auto cs = c.presentation(options.now);
    const auto f = frameOf(c, &cv);
    if (typeid(c) != typeid(Layer) || cs.opacity != 1 || cs.backgroundColor.alpha > 0 ||
        (cs.borderWidth > 0 && cs.borderColor.alpha > 0) || hasShadow(c, cs) || c.contentsToDraw() || c.backdrop() ||
        c.mask() || c.clipPath() || c.masksToBounds() || !c.filters().isIdentity() || c.edgeExtension() > 0 ||
        c.blendMode() != BlendMode::normal || c.rendersAsGroup() || c.hasAnimations() || isLive(c, &cv) ||
        !c.sublayers().empty() || !cv.subviews().empty() || !c.transform3D().isIdentity() ||
        !localTransform(c, &cv, cs).isIdentity() || f.origin.x != 0 || f.origin.y != 0 || f.width() != b.width() ||
        f.height() != b.height() || rasterResolution(c).share < 1) {
        return std::nullopt;
    }
    const QSize pixels(int(std::ceil(b.width() * scale)), int(std::ceil(b.height() * scale)));
    // At least three columns: the last one's shift is then exact (see rowColumn).
    if (pixels.width() < 3 || pixels.height() < 1) {
        return std::nullopt;
    }
    return RowsAlike{&c, &cv, cs, scale, pixels, QPoint(int(toDevice.dx()), int(toDevice.dy()))};
}

// Column `x` of the group's raster: the view drawn into one column through the raster's
// transform moved left by `x` pixels. The right edge's device position, moved by a whole number
// of pixels at least half of it, is the difference computed exactly, so its coverage is the
// raster's.
QImage rowColumn(const RowsAlike& rows, int x) {
    QImage column(1, rows.pixels.height(), QImage::Format_ARGB32_Premultiplied);
    column.fill(0);
    QPainter q(&column);
    q.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform | QPainter::TextAntialiasing);
    q.setWorldTransform(localTransform(*rows.child, rows.childView, rows.childState) *
                        QTransform::fromScale(rows.scale, rows.scale) * QTransform::fromTranslate(-x, 0));
    GraphicsContext context(q);
    rows.childView->draw(context);
    return column;
}

std::uint64_t columnKey(std::uint64_t h, const QImage& column) {
    for (int y = 0; y < column.height(); ++y) {
        h = mix(h, std::uint64_t(*reinterpret_cast<const QRgb*>(column.constScanLine(y))));
    }
    return h;
}

// The columns of the groups of rows alike drawn lately, and the first widened to its tile, kept
// while the group's drawing, scale and size stay: a group drawn at every frame (a band behind
// shelves scrolling past) draws its columns once.
struct RowColumns {
    std::uint64_t identity = 0, version = 0, ownVersion = 0;
    double scale = 0;
    QSize pixels;
    QImage first, last, tile;
    std::uint64_t key = 0; // what the columns hold
    std::uint64_t used = 0;
};

// The first column widened to a tile of up to 256 pixels (and about a million in all): Qt's
// tiled fill copies a run of the tile at a time, and a tile one pixel wide would be copied a
// pixel at a time. Taken from the raster pool, every pixel of it written.
void widenIntoTile(RowColumns& columns) {
    const int w = columns.pixels.width(), h = columns.pixels.height();
    const int tileWidth = std::min(w - 1, std::clamp((1 << 20) / h, 16, 256));
    columns.tile = detail::pooledRaster(QSize(tileWidth, h));
    for (int y = 0; y < h; ++y) {
        auto* row = reinterpret_cast<QRgb*>(columns.tile.scanLine(y));
        std::fill(row, row + tileWidth, *reinterpret_cast<const QRgb*>(columns.first.constScanLine(y)));
    }
}

// Sets `n` pixels from `row` to `value`, sixteen at a time (a loop of single stores was most of
// the copy's time).
void setRowPixels(QRgb* row, int n, QRgb value) {
    const __m128i v = _mm_set1_epi32(std::int32_t(value));
    int x = 0;
    for (; x + 16 <= n; x += 16) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(row + x), v);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(row + x + 4), v);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(row + x + 8), v);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(row + x + 12), v);
    }
    for (; x + 4 <= n; x += 4) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(row + x), v);
    }
    for (; x < n; ++x) {
        row[x] = value;
    }
}

// MARIVOLT_ROWS_OVER_CLEAR_TILED=1: a group of rows alike copied over clear pixels (see
// rowsAlikeDrawnFirst) is copied through Qt's tiled fill in source mode, not set row by row.
bool rowsSetAsFill() {
    static const bool tiled = platform::foundation::environmentSwitch("MARIVOLT_ROWS_OVER_CLEAR_TILED");
    return tiled;
}

// `withTile`: the first column's tile is wanted (for Qt's tiled fill); a group whose columns
// are only copied over clear pixels (drawRowsAlike's `overClear`) sets its rows without it, and
// its tile is made when a drawing first wants it.
const RowColumns& rowColumnsFor(Layer& layer, const RowsAlike& rows, bool withTile = true) {
    thread_local std::vector<RowColumns> kept;
    thread_local std::uint64_t uses = 0;
    constexpr std::size_t kKept = 8;
    const std::uint64_t identity = layer.identity(), version = layer.drawingVersion(),
                        ownVersion = rows.child->ownDrawingVersion();
    for (auto& k : kept) {
        if (k.identity == identity && k.version == version && k.ownVersion == ownVersion && k.scale == rows.scale &&
            k.pixels == rows.pixels) {
            k.used = ++uses;
            if (withTile && k.tile.isNull()) {
                widenIntoTile(k);
            }
            return k;
        }
    }
    RowColumns made{identity, version, ownVersion, rows.scale, rows.pixels, {}, {}, {}, 0, ++uses};
    const int w = rows.pixels.width(), h = rows.pixels.height();
    made.first = rowColumn(rows, 0);
    made.last = rowColumn(rows, w - 1);
    // The tile this group had (its columns changed: a change of colour) goes back to the raster
    // pool first, and the new one is taken from it: made as a new image, a page's band's 4 MB
    // tile was freshly allocated memory faulted in page by page while the old one was still held
    // (3 to 4 ms at the colour-scheme crossing, against 0.3 ms).
    if (auto old = std::find_if(kept.begin(), kept.end(), [&](const RowColumns& k) { return k.identity == identity; });
        old != kept.end()) {
        detail::recycleRaster(std::move(old->tile));
        old->tile = QImage();
    }
    if (withTile) {
        widenIntoTile(made);
    }
    made.key = columnKey(columnKey(mix(mix(std::uint64_t(0x726f7773), std::uint64_t(w)), std::uint64_t(h)), made.first),
                         made.last);
    auto slot = std::find_if(kept.begin(), kept.end(), [&](const RowColumns& k) { return k.identity == identity; });
    if (slot == kept.end()) {
        if (kept.size() < kKept) {
            kept.push_back({});
            slot = kept.end() - 1;
        } else {
            slot = std::min_element(kept.begin(), kept.end(),
                                    [](const RowColumns& a, const RowColumns& b) { return a.used < b.used; });
        }
    }
    *slot = std::move(made);
    return *slot;
}

// `overClear`: the group is the first drawing of a raster left uncleared over `overClear`'s
// pixels (see rowsAlikeDrawnFirst), which it sets to its columns' pixels.
void drawRowsAlike(QPainter& p, Layer& layer, View* view, const Layer::State& state, const RowsAlike& rows,
                   const Renderer::Options& options, const QRegion* overClear = nullptr) {
    detail::CompositeBatch::flushFor(p);
    const auto madeFrom = std::chrono::steady_clock::now();
    const int w = rows.pixels.width(), h = rows.pixels.height();
    QImage* const into = overClear && !rowsSetAsFill() ? deviceImage(p) : nullptr;
    const RowColumns& columns = rowColumnsFor(layer, rows, !into);
    const QImage& last = columns.last;
    const QImage& tile = columns.tile;
    // A raster kept from before (the group drawn otherwise then) is of no more use.
    recycleKeptRaster(layer);
    ++detail::rendererCounters().rowColumnGroups;
    detail::rendererCounters().rasterPixelsComposited += std::uint64_t(w) * std::uint64_t(h);
    if (recording()) {
        // What the group puts on the surface, known by its columns, for the backdrops above it.
        std::uint64_t key = mix(mix(std::uint64_t(2), layer.identity()), columns.key);
        key = mix(mix(mix(key, state), layer.shadowColor()), std::uint64_t(layer.blendMode()));
        key = mix(key, layer.edgeExtension());
        bool moving = false;
        noteDrawn(p, fullExtent(layer, view, state, options.now, moving), key,
                  opaqueCover(layer, view, state, state.backgroundColor.alpha > 0));
    }
    const QPoint o = rows.origin;
    auto fill = [&](QPainter& q) {
        q.save();
        const double ratio = q.device() ? q.device()->devicePixelRatioF() : 1.0;
        q.setWorldTransform(QTransform::fromScale(1 / ratio, 1 / ratio)); // device pixels
        q.setRenderHint(QPainter::Antialiasing, false);
        QBrush inner(tile);
        inner.setTransform(QTransform::fromTranslate(o.x(), o.y()));
        q.fillRect(QRect(o.x(), o.y(), w - 1, h), inner);
        QBrush edge(last);
        edge.setTransform(QTransform::fromTranslate(o.x() + w - 1, o.y()));
        q.fillRect(QRect(o.x() + w - 1, o.y(), 1, h), edge);
        q.restore();
    };
    const auto b = layer.bounds();
    if (overClear) {
        ++detail::rendererCounters().rowGroupsCopiedOverClear;
    }
    if (into) {
        // Over clear pixels the copy of the columns is their pixels themselves: each row of the
        // pixels left is set to its first column's value and, in the last column, the last's,
        // as the tiled fill in source mode would copy them, in bands of rows.
        const QRect area = overClear->boundingRect();
        const int lastX = o.x() + w - 1;
        // The pixels the painter draws into (bits() would detach a shared image from them).
        uchar* bits = const_cast<uchar*>(into->constBits());
        const qsizetype stride = into->bytesPerLine();
        const auto rects = std::vector<QRect>(overClear->begin(), overClear->end());
        detail::forImageRows(area.height(), area.width(), [&](int from, int to) {
            const int top = area.top() + from, end = area.top() + to;
            for (const QRect& r : rects) {
                for (int y = std::max(top, r.top()); y < std::min(end, r.bottom() + 1); ++y) {
                    auto* row = reinterpret_cast<QRgb*>(bits + qsizetype(y) * stride);
                    const QRgb inner = *reinterpret_cast<const QRgb*>(columns.first.constScanLine(y - o.y()));
                    const int stop = std::min(r.right() + 1, lastX);
                    if (stop > r.left()) {
                        setRowPixels(row + r.left(), stop - r.left(), inner);
                    }
                    if (r.left() <= lastX && lastX <= r.right()) {
                        row[lastX] = *reinterpret_cast<const QRgb*>(columns.last.constScanLine(y - o.y()));
                    }
                }
            }
        });
    } else {
        const auto mode = p.compositionMode();
        if (overClear) {
            // Over clear pixels the copy of the columns is their pixels themselves.
            p.setCompositionMode(QPainter::CompositionMode_Source);
        }
        if (!detail::drawInBands(p, QRectF(0, 0, b.width(), b.height()), fill)) {
            fill(p);
        }
        p.setCompositionMode(mode);
    }
    if (rasterLogOn()) {
        const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - madeFrom;
        std::fprintf(stderr, "group %dx%d of #%llu drawn from two columns of its rows%s in %.2f ms\n", w, h,
                     (unsigned long long)layer.identity(), overClear ? " over its raster's clear" : "", took.count());
    }
}

// ---- A group of rows alike copied in place of its raster's clear ----
//
// A new raster is cleared where it is drawn, then drawn into. When the first thing drawn into it
// is a group of rows alike (a page's band behind its shelves, under their cards and texts), that
// drawing copies the columns' pixels over the clear ones, which leaves the columns' pixels
// themselves (a premultiplied pixel over a clear one is that pixel): the raster is not cleared
// where the group lies, and the columns are copied there in source mode, the same bytes without
// the clear. What was left uncleared is cleared after all, before anything is drawn into it,
// should anything else be drawn first or the group be drawn otherwise (as a raster, or under
// another clip); a drawing that does not reach it clears it at its end.
// MARIVOLT_CLEAR_UNDER_ROW_GROUPS=1 clears those pixels first, as before.

struct RowsOverClear {
    const QImage* image = nullptr;     // the raster left uncleared under its first drawing
    const Layer* rows = nullptr;       // that drawing: a group of rows alike
    std::vector<const Layer*> way;     // the plain nodes on the way to it, each drawing nothing
    QRegion pixels;                    // what of the raster was left uncleared for it
};
// Of the thread drawing: a raster made on one thread is drawn into by that thread alone.
thread_local RowsOverClear rowsOverClear;

std::optional<bool> clearsUnderRowGroupsOverride;

/// Clears what was left uncleared for a group of rows alike that is not copied over it after all.
void clearUnderRowsNow() {
    if (!rowsOverClear.image) {
        return;
    }
    auto* image = const_cast<QImage*>(rowsOverClear.image);
    for (const QRect& r : rowsOverClear.pixels) {
        detail::fillPixels(*image, r, 0);
        detail::rendererCounters().rasterPixelsCleared += std::uint64_t(r.width()) * std::uint64_t(r.height());
    }
    rowsOverClear = {};
}

/// The group of rows alike that is the first drawing of `layer`'s new raster of `pixels` at
/// `scale`, the pixels of the raster its bounds cover, and the nodes on the way to it; none when
/// the raster's first drawing is anything else or may be. The raster's node and every node on the
/// way draw nothing of their own (no background, contents, own drawing, sublayers, mask, clip or
/// backdrop), and each first subview lies at the origin of the one before, untransformed, shown
/// whole, unblended and not animating.
std::optional<RowsOverClear> rowsAlikeDrawnFirst(Layer& layer, View* view, const Layer::State& state, double scale,
                                                 QSize pixels, core::Clock::TimePoint now) {
    if (detail::clearsUnderRowGroups() || !view || !(scale > 0) || !drawsNothingOfItsOwn(layer, view, state) ||
        !layer.sublayers().empty() || layer.mask() || layer.masksToBounds() || layer.clipPath()) {
        return std::nullopt;
    }
    RowsOverClear found;
    View* node = view;
    for (int depth = 0; depth < 8; ++depth) {
        const auto& children = node->subviews();
        if (children.empty() || node->bounds().origin.x != 0 || node->bounds().origin.y != 0) {
            return std::nullopt;
        }
        View& c = *children.front();
        Layer& cl = *c.layer();
        if (&cl == node->layer()->mask().get() || c.isHidden() || cl.isHidden()) {
            return std::nullopt;
        }
        const auto cs = cl.presentation(now);
        const auto cb = cl.bounds();
        if (cs.opacity != 1 || cl.blendMode() != BlendMode::normal || !cl.transform3D().isIdentity() ||
            cl.hasAnimations() || isLive(cl, &c) || !localTransform(cl, &c, cs).isIdentity() || cb.origin.x != 0 ||
            cb.origin.y != 0 || !drawsNothingOfItsOwn(cl, &c, cs) || !cl.sublayers().empty() || cl.mask() ||
            cl.masksToBounds()) {
            return std::nullopt;
        }
        if (isGroup(cl, cs)) {
            // The group of rows alike, as rowsAlikeGroup takes it (the painter's part is judged
            // as it is drawn).
            const auto child = soleShownChild(cl, &c, now);
            if (cl.clipPath() || !child || !child->view || !child->view->fillsRowsAlike()) {
                return std::nullopt;
            }
            const QRect band(0, 0, int(std::ceil(cb.width() * scale)), int(std::ceil(cb.height() * scale)));
            found.rows = &cl;
            found.pixels = QRegion(band.intersected(QRect(QPoint(0, 0), pixels)));
            return found;
        }
        if (cl.clipPath()) {
            return std::nullopt;
        }
        found.way.push_back(&cl);
        node = &c;
    }
    return std::nullopt;
}

/// Whether the group of rows alike `rows`, drawn now by `p`, copies its columns over every pixel
/// left uncleared for it: its device pixels hold them, and the painter's clip (a rectangle, the
/// part of the raster being drawn) lets all of them through.
bool rowsCopyOverWhatWasLeft(QPainter& p, const RowsAlike& rows) {
    const QRegion band(QRect(rows.origin, rows.pixels));
    if (!rowsOverClear.pixels.subtracted(band).isEmpty()) {
        return false;
    }
    if (p.hasClipping()) {
        const QRectF onDevice = p.deviceTransform().mapRect(p.clipBoundingRect());
        if (p.clipRegion().rectCount() > 1 || !onDevice.contains(QRectF(rowsOverClear.pixels.boundingRect()))) {
            return false;
        }
    }
    return true;
}

// ---- A fade inside a clipped group ----
//
// A group made only for its clip (a card's rounded face), which draws nothing of its own and
// whose only drawing is one child fading in or out (a picture's opacity transition), would be made
// again at every step of the fade: the child's opacity is part of the group's drawing. Instead
// the group takes the fade over: its raster is made with that child at full opacity, drawn as a
// raster of its own (isolated as a fading group is), and composited at the child's opacity. The
// raster is kept for the whole fade, keyed on everything it shows but that opacity. Inside the
// outline the bytes are those of the child faded inside the group (the child's pixels multiplied
// once by the opacity either way); on the outline's antialiased edge the coverage and the opacity
// are applied in the other order, which may round a channel one level apart. The rule holds
// whenever such a group is drawn, kept rasters or not, so a group shows the same pixels at an
// opacity whether it was drawn at the steps before or made afresh. Not under a painter opacity
// or for a group that itself fades, blends, shadows or filters: there the two orders of rounding
// would meet differently. MARIVOLT_GROUP_REMADE_FOR_FADE=1 keeps the old rule.

// The child whose fade the group being drawn took over: drawn at full opacity, as a raster.
thread_local const Layer* liftedFade = nullptr;

struct LiftedFade {
    Layer* child = nullptr; // none: the group is drawn as any other
    double opacity = 1;
    std::uint64_t key = 0; // what the group's raster shows, the child's opacity aside
};

// Draws nothing of its own (its clip aside): a plain layer with no look, of a view that draws
// nothing itself.
bool drawsNothingOfItsOwn(const Layer& node, const View* nodeView, const Layer::State& nodeState) {
    return typeid(node) == typeid(Layer) && nodeState.backgroundColor.alpha <= 0 &&
           !(nodeState.borderWidth > 0 && nodeState.borderColor.alpha > 0) && !hasShadow(node, nodeState) &&
           !node.contents() && !node.backdrop() && node.edgeExtension() <= 0 && node.filters().isIdentity() &&
           !(nodeView && (nodeView->drawsOwnContent() || nodeView->hasLiveContent())) &&
           !(node.masksToBounds() && nodeState.cornerRadius > 0);
}

// ---- A group's one group child drawn into the group's raster ----
//
// A group made for its shadow (a card's lift) whose one drawing is a child kept as a group only
// because it renders as one (the card's compositing group, so that the border's blend meets the
// face alone) made that child's raster and copied it, pixel for pixel, into its own cleared one.
// The child is drawn in place into the group's raster instead, cut to the whole pixels its raster
// would cover: inside the cleared raster what its subtree draws meets the same clear pixels it
// would have met in its own, at the same pixels, so the group's raster holds the same bytes
// without the child's raster, its clear and the copy. MARIVOLT_GROUP_CHILD_RASTER=1 keeps the
// child's raster.

// The child of `layer`'s raster being drawn that is drawn in place into it.
thread_local const Layer* childDrawnIntoGroup = nullptr;

bool contentCoversRaster(Layer& layer, View* view, const Layer::State& state, double scale, QSize pixels,
                         core::Clock::TimePoint now);
bool backgroundFillsRaster(Layer& layer, View* view, const Layer::State& state, double scale, QSize pixels,
                           core::Clock::TimePoint now);
QRect pixelsCoveredOpaquely(Layer& layer, View* view, const Layer::State& state, double scale, QSize pixels,
                            core::Clock::TimePoint now);

bool subtreeHasBackdrop(Layer& node, View* nodeView) {
    if (node.backdrop()) {
        return true;
    }
    for (auto& sublayer : node.sublayers()) {
        if (subtreeHasBackdrop(*sublayer, nullptr)) {
            return true;
        }
    }
    if (nodeView) {
        for (auto& child : nodeView->subviews()) {
            if (subtreeHasBackdrop(*child->layer(), child.get())) {
                return true;
            }
        }
    }
    return false;
}

// The one child of `layer` (a group whose raster of `pixels` at `scale` is about to be drawn
// cleared, not brought up to date nor drawn in part) to draw in place into that raster, or null.
Layer* groupChildForGroupRaster(Layer& layer, View* view, const Layer::State& state, double scale, QSize pixels,
                                const Renderer::Options& options) {
    static const bool off = platform::foundation::environmentSwitch("MARIVOLT_GROUP_CHILD_RASTER");
    const auto now = options.now;
    if (off || !options.usesCaches || layer.mask() || layer.clipPath() || layer.backdrop() ||
        !layer.filters().isIdentity() || layer.edgeExtension() > 0 || rasterResolution(layer).share < 1 ||
        isLive(layer, view) || contentCoversRaster(layer, view, state, scale, pixels, now) ||
        backgroundFillsRaster(layer, view, state, scale, pixels, now)) {
        return nullptr;
    }
    // Nothing of its own in the raster (a shadow is made from the raster afterwards).
    if (typeid(layer) != typeid(Layer) || state.backgroundColor.alpha > 0 ||
        (state.borderWidth > 0 && state.borderColor.alpha > 0) || layer.contents() ||
        (view && (view->drawsOwnContent() || view->hasLiveContent())) || (layer.masksToBounds() && state.cornerRadius > 0)) {
        return nullptr;
    }
    const auto child = soleShownChild(layer, view, now);
    if (!child || !child->view) {
        return nullptr;
    }
    Layer& c = *child->layer;
    const auto cs = c.presentation(now);
    // A group for rendering as one alone, at full opacity, normal blending, unfiltered, unmasked.
    if (!c.rendersAsGroup() || c.mask() || c.clipPath() || altersItsRaster(c, cs) || rasterResolution(c).share < 1 ||
        c.hasAnimations() || isLive(c, child->view) || !c.transform3D().isIdentity() || subtreeHasBackdrop(c, child->view)) {
        return nullptr;
    }
    // Placed by a translation on whole pixels of the group's raster.
    QTransform place = localTransform(c, child->view, cs);
    if (view) {
        place = place * QTransform::fromTranslate(-view->bounds().origin.x, -view->bounds().origin.y);
    }
    auto whole = [](double v) { return std::fabs(v - std::round(v)) < 1e-9; };
    if (place.type() > QTransform::TxTranslate || !whole(place.dx() * scale) || !whole(place.dy() * scale)) {
        return nullptr;
    }
    return &c;
}

// The fading child whose fade `layer`, a group for its clip alone drawn at painter opacity
// `painterOpacity`, takes over; none when the group draws anything else or is drawn otherwise.
LiftedFade liftableFade(Layer& layer, View* view, const Layer::State& state, double painterOpacity,
                                       const Renderer::Options& options) {
    static const bool off = platform::foundation::environmentSwitch("MARIVOLT_GROUP_REMADE_FOR_FADE");
    static const bool onlyWhileFading = platform::foundation::environmentSwitch("MARIVOLT_FACE_LIFTED_ONLY_WHILE_FADING");
    if (off || painterOpacity < 1 || !layer.clipPath() || layer.mask() ||
        isGroupBesidesClipAndMask(layer, state) || isLive(layer, view) || layer.hasAnimations() ||
        !drawsNothingOfItsOwn(layer, view, state)) {
        return {};
    }
    const auto now = options.now;
    LiftedFade found;
    std::uint64_t key = mix(mix(std::uint64_t(11), layer.ownDrawingVersion()), layer.identity());
    key = mix(mix(key, layer.bounds().width()), layer.bounds().height());
    if (view) {
        key = mix(mix(key, view->bounds().origin.x), view->bounds().origin.y);
    }
    bool other = false;
    auto consider = [&](Layer& child, View* childView) {
        auto childState = child.presentation(now);
        const bool isShown = shown(child, childView) && childState.opacity > 0;
        // At full opacity the one child that draws is taken likewise when it holds a subtree (a
        // transition's container around a picture), so that the group is drawn the same way
        // before, during and after a fade (and the fade's end makes nothing again); only when
        // nothing of its subtree reaches outside its bounds, which its own raster cuts. A leaf
        // (a picture alone) is drawn in place at rest: as a raster of its own it would cost a
        // raster more at every face made (a grid's cards made ahead as they come into view).
        const bool holdsSubtree = !child.sublayers().empty() || (childView && !childView->subviews().empty());
        const bool drawsOwn = holdsSubtree || child.mask() || !drawsNothingOfItsOwn(child, childView, childState);
        bool opaqueTaken = false;
        if (!onlyWhileFading && isShown && childState.opacity >= 1 && holdsSubtree) {
            bool moving = false;
            const auto b = child.bounds();
            opaqueTaken = QRectF(0, 0, b.width(), b.height()).contains(contentExtent(child, childView, now, moving)) &&
                          !moving;
        }
        if (isShown && (childState.opacity < 1 || opaqueTaken) && !found.child) {
            // The fading child: its opacity alone, no effect that reads what lies beneath.
            if (hasShadow(child, childState) || child.blendMode() != BlendMode::normal || !child.filters().isIdentity() ||
                child.backdrop() || child.edgeExtension() > 0 || isLive(child, childView) || child.hasAnimations()) {
                other = true;
                return;
            }
            found.child = &child;
            found.opacity = childState.opacity;
            childState.opacity = 1;
        } else if (isShown && drawsOwn) {
            other = true; // something else draws in the group
            return;
        }
        // Where and how each child lies (its subtree's drawing is in its drawing version).
        key = mix(mix(mix(key, child.identity()), child.drawingVersion()), childState);
        key = mix(mix(key, localTransform(child, childView, childState)), std::uint64_t(isShown));
        key = mix(mix(key, child.shadowColor()), std::uint64_t(child.blendMode()));
    };
    for (auto& sublayer : layer.sublayers()) {
        if (!other) {
            consider(*sublayer, nullptr);
        }
    }
    if (view) {
        for (auto& child : view->subviews()) {
            if (!other) {
                consider(*child->layer(), child.get());
            }
        }
    }
    if (other || !found.child) {
        return {};
    }
    found.key = key;
    return found;
}

bool rasterLogOn() {
    static const bool on = platform::foundation::environmentSwitch("MARIVOLT_RASTER_LOG");
    return on;
}

/// MARIVOLT_RASTER_LOG=1: what made a kept raster be drawn again (none kept yet, its drawing's
/// version, size or scale, the backdrop key of what lay beneath, what lies outside it, or its
/// last raster showing something that moves), with the layer's look and its views up to the root.
std::string whyMade(Layer& layer, View* view, const Renderer::Options& options, const detail::LayerRenderCache& cache,
                    std::uint64_t drawing, QSizeF size, double scale, std::uint64_t beneathKey, bool sameOutside,
                    bool ahead) {
    std::string why = ahead ? " made ahead;" : "";
    if (cache.drawWhole) {
        why += " (to be drawn whole)";
    }
    if (cache.image.isNull()) {
        why += " none kept";
    } else {
        why += cache.moving ? " moving" : "";
        why += cache.version != drawing ? " drawing" : "";
        why += cache.size != size ? " size" : "";
        why += cache.scale != scale ? " scale" : "";
        why += cache.imageBackdrop != beneathKey ? " beneath" : "";
        why += !sameOutside ? " outside" : "";
    }
    const auto st = layer.presentation(options.now);
    char look[200];
    std::snprintf(look, sizeof look, "; opacity %g%s%s%s%s%s%s", st.opacity, layer.rendersAsGroup() ? ", as a group" : "",
                  layer.clipPath() ? ", clip path" : "", layer.mask() ? ", masked" : "",
                  layer.filters().isIdentity() ? "" : ", filtered", layer.backdrop() ? ", backdrop" : "",
                  rasterResolution(layer).share < 1 ? ", reduced" : "");
    why += look;
    int depth = 0;
    for (auto* scope = RasterScope::current; scope; scope = scope->outer) {
        ++depth;
    }
    why += "; inside " + std::to_string(depth) + " rasters; in";
    for (View* v = view ? view->superview() : nullptr; v; v = v->superview()) {
        std::string name = readableTypeName(typeid(*v));
        if (const auto k = name.rfind("::"); k != std::string::npos) {
            name = name.substr(k + 2);
        }
        char place[160];
        std::snprintf(place, sizeof place, " %s #%llu %gx%g%s", name.c_str(), (unsigned long long)v->layer()->identity(),
                      v->frame().width(), v->frame().height(), v->layer()->mask() ? " masked" : "");
        why += place;
    }
    return why;
}

// ---- Raster twins ----
//
// Groups given one twin key (Layer::rasterTwin) draw the same picture at the same size, by their
// maker's promise: made again, one takes a copy of another's raster kept at that key, size and
// scale, current with that twin's drawing and made from what it draws alone (nothing moving,
// nothing read from outside it), instead of drawing its subtree again. The copy is the raster's
// bytes, so the picture is the one drawing it would give. MARIVOLT_NO_RASTER_TWINS=1 draws each.

std::vector<std::weak_ptr<Layer>>& rasterTwins() {
    thread_local std::vector<std::weak_ptr<Layer>> twins;
    return twins;
}

void noteRasterTwin(Layer& layer) {
    auto& twins = rasterTwins();
    std::erase_if(twins, [](const std::weak_ptr<Layer>& w) { return w.expired(); });
    for (const auto& w : twins) {
        if (w.lock().get() == &layer) {
            return;
        }
    }
    twins.push_back(layer.weak_from_this());
}

/// A group taking its twin's raster shares the twin's pixels (Qt's images are copied on write)
/// where it copied them into a raster of its own; MARIVOLT_COPY_RASTER_TWINS=1 copies them again,
/// to measure it (read at each drawing, so tests compare both in one process).
bool sharesTwinPixels() {
    return !platform::foundation::environmentSwitch("MARIVOLT_COPY_RASTER_TWINS");
}

/// The kept raster of a twin of `layer` that it may take as its own, or null.
const QImage* twinRaster(Layer& layer, QSize pixels, double scale, QSizeF size, QRect& shown) {
    static const bool off = platform::foundation::environmentSwitch("MARIVOLT_NO_RASTER_TWINS");
    const std::uint64_t key = rasterTwin(layer);
    if (off || key == 0) {
        return nullptr;
    }
    for (const auto& w : rasterTwins()) {
        const auto twin = w.lock();
        if (!twin || twin.get() == &layer || rasterTwin(*twin) != key) {
            continue;
        }
        const auto& c = twin->renderCache();
        if (c.twinKey == key && !c.image.isNull() && !c.moving && !c.drawWhole && !c.readsOutside &&
            !c.limitedForOutside && c.version == twin->drawingVersion() && c.scale == scale &&
            c.size == size && c.image.size() == pixels) {
            shown = c.imageShown;
            return &c.image;
        }
    }
    return nullptr;
}

/// The pictures of leaves with a picture source (setLeafPictureSource), each as the leaf's raster
/// was drawn (cleared, then the leaf alone), at its key, pixels, scale and size; the most recently
/// used first, within a budget of bytes, kept by each thread that draws. A leaf made again takes one (its pixels shared, copied on
/// write) instead of a raster of the pool, a clear, a painter and its drawing.
struct KeptLeafPicture {
    std::uint64_t key = 0;
    QSize pixels;
    double scale = 0;
    QSizeF size;
    QImage image;
};
constexpr std::size_t kKeptLeafPictureBytes = std::size_t(8) << 20;
constexpr qint64 kKeptLeafPicturePixels = qint64(256) * 256; // captions and labels, not panels

struct KeptLeafPictures {
    std::list<KeptLeafPicture> order; // the most recently used first
    std::unordered_multimap<std::uint64_t, std::list<KeptLeafPicture>::iterator> byKey;
    std::size_t bytes = 0;
};

KeptLeafPictures& keptLeafPictures() {
    thread_local KeptLeafPictures kept; // each drawing thread its own, as the shared clip outlines
    return kept;
}

bool keepsLeafPictures() {
    static const bool off = platform::foundation::environmentSwitch("MARIVOLT_NO_KEPT_LEAF_PICTURES");
    return !off;
}

/// The picture source of a leaf whose raster is its view's drawing alone over cleared pixels (a
/// plain layer: no background, border, contents, sublayers or subviews, nothing cutting or reading
/// its raster as it is drawn), with the key it gives at `scale`; none otherwise.
std::uint64_t leafPictureKeyOf(Layer& layer, View* view, const Layer::State& state, double scale) {
    if (!keepsLeafPictures() || !view) {
        return 0;
    }
    const LeafPictureSource* source = layer.renderCache().leafPictureSource;
    if (!source || typeid(layer) != typeid(Layer) || !layer.sublayers().empty() || !view->subviews().empty() ||
        state.backgroundColor.alpha > 0 || (state.borderWidth > 0 && state.borderColor.alpha > 0) || layer.contents() ||
        layer.mask() || layer.clipPath() || layer.backdrop() || !layer.filters().isIdentity() ||
        layer.edgeExtension() > 0 || layer.hasAnimations() || view->hasLiveContent()) {
        return 0;
    }
    return source->leafPictureKey(scale);
}

const QImage* findLeafPicture(std::uint64_t key, QSize pixels, double scale, QSizeF size) {
    auto& kept = keptLeafPictures();
    const auto [from, to] = kept.byKey.equal_range(key);
    for (auto it = from; it != to; ++it) {
        const auto entry = it->second;
        if (entry->pixels == pixels && entry->scale == scale && entry->size == size) {
            kept.order.splice(kept.order.begin(), kept.order, entry);
            return &entry->image;
        }
    }
    return nullptr;
}

void keepLeafPicture(std::uint64_t key, QSize pixels, double scale, QSizeF size, const QImage& image) {
    if (qint64(pixels.width()) * pixels.height() > kKeptLeafPicturePixels || image.size() != pixels ||
        findLeafPicture(key, pixels, scale, size)) {
        return;
    }
    auto& kept = keptLeafPictures();
    kept.order.push_front(KeptLeafPicture{key, pixels, scale, size, image});
    kept.byKey.emplace(key, kept.order.begin());
    kept.bytes += std::size_t(image.sizeInBytes());
    while (kept.bytes > kKeptLeafPictureBytes && !kept.order.empty()) {
        auto last = std::prev(kept.order.end());
        const auto [from, to] = kept.byKey.equal_range(last->key);
        for (auto it = from; it != to; ++it) {
            if (it->second == last) {
                kept.byKey.erase(it);
                break;
            }
        }
        kept.bytes -= std::size_t(last->image.sizeInBytes());
        kept.order.erase(last);
    }
}

/// A kept raster about to be made again whole (not brought up to date, reused or resampled: its
/// pixels are read no more) goes back to the pool before its successor is taken from it, so the
/// new one of the same size is drawn into the old one's memory, paint engine and all. Held until
/// the new one was drawn, a page-sized group (83 MB at two pixels a point) remade when its colours
/// change needed a second block of its size, freshly allocated and faulted in, and twice the
/// memory at that moment. MARIVOLT_KEEP_REPLACED_RASTERS=1 holds the old raster until then.
void handBackReplacedRaster(detail::LayerRenderCache& cache, bool keep) {
    static const bool holdOld = platform::foundation::environmentSwitch("MARIVOLT_KEEP_REPLACED_RASTERS");
    if (keep && !holdOld && !cache.image.isNull()) {
        detail::recycleRaster(std::move(cache.image));
        cache.image = QImage();
    }
}

// MARIVOLT_COMPOSE_LOG (ComposeLog.hpp): each node's drawing time on the thread that draws the
// tree, its own and with what it holds; a thread's nodes nest, so each adds its total to the one
// around it, which takes it out of its own.
std::function<void(const detail::ComposeTime&)>& composeSink() {
    static std::function<void(const detail::ComposeTime&)> sink;
    return sink;
}

detail::ComposeLogThresholds& composeThresholds() {
    static detail::ComposeLogThresholds thresholds;
    return thresholds;
}

bool composeLogOn() {
    static const bool on = platform::foundation::environmentSwitch("MARIVOLT_COMPOSE_LOG");
    return on || composeSink();
}

class ComposeTimer {
public:
    ComposeTimer(QPainter& p, Layer& layer, View* view) : p_(p), layer_(layer), view_(view) {
        on_ = composeLogOn() && !detail::onBand();
        if (on_) {
            // On the way in the painter is in the coordinates of the node's parent: its bounds
            // placed there as the node will be.
            const auto b = layer_.bounds();
            device_ = (localTransform(layer_, view_, layer_.model()) * p_.deviceTransform())
                          .mapRect(QRectF(0, 0, b.width(), b.height()))
                          .toAlignedRect();
            children_.push_back(0);
            start_ = std::chrono::steady_clock::now();
        }
    }
    ComposeTimer(const ComposeTimer&) = delete;
    ComposeTimer& operator=(const ComposeTimer&) = delete;
    ~ComposeTimer() {
        if (!on_) {
            return;
        }
        const double total = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start_).count();
        const double inner = children_.back();
        children_.pop_back();
        if (!children_.empty()) {
            children_.back() += total;
        }
        const auto& limits = composeThresholds();
        const QRect& device = device_;
        const double own = std::max(0.0, total - inner);
        const auto area = std::uint64_t(std::max(0, device.width())) * std::uint64_t(std::max(0, device.height()));
        if (own < limits.ownMs && (total < limits.totalMs || area < limits.area)) {
            return;
        }
        detail::ComposeTime time;
        time.view = view_ ? readableTypeName(typeid(*view_)) : readableTypeName(typeid(layer_));
        time.layer = layer_.identity();
        time.x = device.x();
        time.y = device.y();
        time.width = device.width();
        time.height = device.height();
        time.deviceWidth = p_.device() ? p_.device()->width() : 0;
        time.deviceHeight = p_.device() ? p_.device()->height() : 0;
        time.depth = int(children_.size());
        time.ahead = preparing != nullptr;
        time.totalMs = total;
        time.ownMs = own;
        if (const auto& sink = composeSink()) {
            sink(time);
        } else {
            std::fprintf(stderr, "%s\n", detail::composeLine(time).c_str());
        }
    }

private:
    static inline thread_local std::vector<double> children_;
    QPainter& p_;
    Layer& layer_;
    View* view_;
    bool on_ = false;
    QRect device_;
    std::chrono::steady_clock::time_point start_;
};

/// One node (a view with its layer, or a bare layer), in its parent's coordinates.
// Whether `layer` draws nothing into the raster left uncleared for a group of rows alike but its
// way there: a plain node on the way to it, drawn in place, drawing nothing of its own.
bool onTheWayToRowsOverClear(Layer& layer, View* view, core::Clock::TimePoint now) {
    if (std::find(rowsOverClear.way.begin(), rowsOverClear.way.end(), &layer) == rowsOverClear.way.end() ||
        &layer == fadedRaster || &layer == liftedFade || &layer == childDrawnIntoGroup || &layer == preparedHidden) {
        return false;
    }
    const auto state = layer.presentation(now);
    return state.opacity == 1 && !isGroup(layer, state) && drawsNothingOfItsOwn(layer, view, state) &&
           layer.sublayers().empty() && !layer.masksToBounds();
}

void renderNode(QPainter& p, Layer& layer, View* view, const Renderer::Options& options) {
    // Anything but the group of rows alike that a raster was left uncleared for, or the way to
    // it, drawn into that raster first: the raster is cleared there before.
    if (rowsOverClear.image && &layer != rowsOverClear.rows && deviceImage(p) == rowsOverClear.image &&
        !onTheWayToRowsOverClear(layer, view, options.now)) {
        clearUnderRowsNow();
    }
    const ComposeTimer composeTimer(p, layer, view);
    // A child of the node whose children are being drawn may leave its raster's composite to the
    // batch there (its last drawing); any other node first draws what the batches on `p` hold.
    bool batchedChild = false;
    if (auto* batch = detail::CompositeBatch::current()) {
        batchedChild = &batch->painter() == &p && batch->expectsChild;
        batch->expectsChild = false;
        if (!batchedChild) {
            detail::CompositeBatch::flushFor(p);
        }
    }
    auto state = layer.presentation(options.now);
    if (&layer == preparedHidden) {
        // As it shows while it fades in: a group for its opacity, whatever that opacity is.
        state.opacity = 0.5;
    }
    // A fading child whose fade the clipped group around it took over (see liftableFade).
    const bool fadeLifted = &layer == liftedFade;
    if (fadeLifted) {
        state.opacity = 1;
    }
    if (state.opacity <= 0) {
        return;
    }
    // Made ahead of need: whole nodes outside every raster, until the budget is spent.
    const bool preparingTop = preparing && !RasterScope::current;
    // Made on one of the renderer's threads ahead of the walk: the raster alone, as made ahead.
    const bool handedHere = &layer == handedTop;
    if (preparingTop && preparing->stopped) {
        return;
    }
    bool live = isLive(layer, view);
    if (RasterScope::current && (layer.hasAnimations() || live)) {
        RasterScope::current->moving = true;
    }
    const QTransform parentWorld = p.worldTransform();
    const QTransform world = localTransform(layer, view, state) * parentWorld;
    if (options.damage) {
        bool moving = false;
        auto extent = fullExtent(layer, view, state, options.now, moving);
        auto onDevice = world.mapRect(extent).toAlignedRect().adjusted(-1, -1, 1, 1);
        if (!options.damage->intersects(onDevice)) {
            if (!handedHere) {
                ++Renderer::statistics().nodesCulled;
            }
            return;
        }
    }
    if (!handedHere) {
        ++Renderer::statistics().nodesDrawn; // a raster made ahead counts as the walk draws it
    }
    p.save();
    p.setWorldTransform(world);

    bool group = isGroup(layer, state);
    // A clip path around all of the bounds, on whole pixels, cuts no more than a clip to the
    // bounds: a node with children is drawn in place, not as a group (a page strip's
    // rectangular clip); a leaf keeps its raster.
    const bool plainFill = plainFillDrawnInPlace(layer, view, state, p, parentWorld);
    if (plainFill && !layer.renderCache().image.isNull()) {
        // Kept from when it lay off whole pixels: of no more use.
        recycleKeptRaster(layer);
    }
    const bool leaf = !plainFill && drawsLeafContent(layer, view, state);
    bool clipsToBounds = false;
    if (group && !leaf && !isGroupBesidesClip(layer, state) && clipCoversBounds(layer) &&
        onWholePixels(p.deviceTransform(), layer.bounds())) {
        group = false;
        clipsToBounds = true;
    }
    // Likewise a mask that lets all of the bounds through: the children keep their own rasters
    // and a change in one of them draws that one again, not the whole masked row.
    if (group && !leaf && !layer.clipPath() && !isGroupBesidesClipAndMask(layer, state) &&
        maskShowsAllBounds(layer, view, options.now) && onWholePixels(p.deviceTransform(), layer.bounds())) {
        group = false;
        clipsToBounds = true;
    }
    // The group of rows alike its raster was left uncleared for: copied over it, or that raster
    // cleared first (see rowsAlikeDrawnFirst).
    if (rowsOverClear.image && &layer == rowsOverClear.rows && deviceImage(p) == rowsOverClear.image) {
        std::optional<RowsAlike> rows;
        if (group && !leaf && !fadeLifted && !preparingTop && &layer != childDrawnIntoGroup && state.opacity == 1 &&
            p.opacity() == 1 && withholdingPainter != &p && !inCoveredRun) {
            rows = rowsAlikeGroup(p, layer, view, state, parentWorld, options);
        }
        if (rows && rowsCopyOverWhatWasLeft(p, *rows)) {
            const QRegion left = std::move(rowsOverClear.pixels);
            rowsOverClear = {};
            drawRowsAlike(p, layer, view, state, *rows, options, &left);
            p.restore();
            return;
        }
        clearUnderRowsNow();
    }
    if (handedHere && !(group || leaf)) {
        p.restore(); // drawn in place by the walk: nothing to make ahead
        return;
    }
    if (group && !leaf) {
        if (const Layer* sole = soleFadedRaster(layer, view, state, p.deviceTransform(), options)) {
            if (handedHere) {
                p.restore(); // its child's raster is drawn as the walk comes to it
                return;
            }
            // Its one raster straight onto the parent at its opacity (see soleFadedRaster).
            layer.renderCache().image = QImage(); // no raster of its own is drawn from now
            p.setOpacity(p.opacity() * state.opacity);
            p.setClipRect(fadedGroupClip(layer, p.deviceTransform()), Qt::IntersectClip);
            // With the hints the group's raster is drawn with.
            p.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform | QPainter::TextAntialiasing);
            const Layer* outer = fadedRaster;
            fadedRaster = sole;
            drawNode(p, layer, view, state, options);
            fadedRaster = outer;
            p.restore();
            return;
        }
    }
    // A group of rows alike: drawn from two columns of its raster (see rowsAlikeGroup). Made
    // ahead of need, it has nothing to make.
    if (group && !leaf && !fadeLifted) {
        if (const auto rows = rowsAlikeGroup(p, layer, view, state, parentWorld, options)) {
            if (!preparingTop && !handedHere) {
                drawRowsAlike(p, layer, view, state, *rows, options);
            }
            p.restore();
            return;
        }
    }
    // The child whose fade the group around it took over is drawn as a raster of its own, as it
    // would be while fading: what its subtree draws is cut to its bounds and blends over clear
    // pixels alone.
    if (fadeLifted) {
        group = true;
    }
    // The one group child of the group whose raster is being drawn, drawn in place into it, cut
    // to the whole pixels its own raster would cover (see groupChildForGroupRaster).
    if (&layer == childDrawnIntoGroup && group && !fadeLifted) {
        childDrawnIntoGroup = nullptr; // not for what lies inside it
        recycleKeptRaster(layer);
        const double s = rasterScale(p, parentWorld);
        const auto b = layer.bounds();
        p.setClipRect(QRectF(0, 0, std::max(1.0, std::ceil(b.width() * s)) / s, std::max(1.0, std::ceil(b.height() * s)) / s),
                      Qt::IntersectClip);
        ++detail::rendererCounters().groupChildrenDrawnIntoGroups;
        noteDrawnDirectly(p, layer, view, state, options);
        drawNode(p, layer, view, state, options);
        p.restore();
        return;
    }
    // A group for its clip whose only drawing is one fading child, kept for the whole fade.
    const LiftedFade lifted = group && !leaf ? liftableFade(layer, view, state, p.opacity(), options) : LiftedFade{};
    // What the raster shows: the drawing version, or for a fade taken over the key of all but it.
    const std::uint64_t drawing = lifted.child ? lifted.key : layer.drawingVersion();
    const auto& backdrop = layer.backdrop();
    bool keep = options.usesCaches && !live && (group || leaf);
    if (keep && !group && RasterScope::current && RasterScope::current->kept) {
        // A leaf drawing into a raster that is kept is drawn again only when that raster is
        // made again: a raster of its own would mostly be made as often, and copied once more.
        // Once it is drawn again unchanged (the raster around it is made again for another
        // reason, a hovered card's light), its own raster pays and it keeps one. In a window's
        // paint, not when the raster around it is made again at another scale: a raster of its
        // own would be made again with it (pictures made elsewhere keep to the rule above).
        auto& own = layer.renderCache();
        const double drawnAt = rasterScale(p, parentWorld);
        if (!own.keptInside) {
            if (own.drawnInsideVersion == layer.drawingVersion() &&
                (!options.sharpensLater || own.drawnInsideScale == drawnAt)) {
                own.keptInside = true;
            } else {
                own.drawnInsideVersion = layer.drawingVersion();
                own.drawnInsideScale = drawnAt;
                keep = false;
            }
        }
    }
    if (keep && !group) {
        // A leaf whose size changed since it was last drawn (a box's background following its
        // content's height) is drawn in place: a raster of it would be allocated, drawn and copied
        // only to be dropped at the next change of size. Likewise, in a window's paint, one drawn
        // at another scale than last time (a zoom animating on an ancestor, a hovered card
        // growing), whose raster would be made again at every step; pictures made elsewhere are
        // drawn as before. Drawn twice at one size and scale it is kept again. A raster made ahead
        // of the walk on another thread notes nothing: the walk notes it when it comes to the leaf.
        keep = leafKeepsRasterAtItsSize(layer, rasterScale(p, parentWorld), options, !handedHere);
    }
    if (keep && !group && tooLargeToKeep(layer, p, parentWorld)) {
        // A leaf larger than any raster kept (a background as long as a grid of thousands of
        // cards) is drawn in place: made as a raster it would be allocated and filled whole on
        // every frame for the strip of it that shows.
        keep = false;
    }
    // The raster a fading group shows alone is drawn as a raster, kept or not: drawn in place,
    // its parts would each take the group's opacity.
    if (!group && !keep && &layer != fadedRaster) {
        if (handedHere) {
            p.restore(); // drawn in place by the walk
            return;
        }
        noteDrawnDirectly(p, layer, view, state, options);
        if (clipsToBounds) {
            // What lies outside the clip is skipped, as it would be outside a group's raster.
            auto b = layer.bounds();
            QRegion inside(world.mapRect(QRectF(0, 0, b.width(), b.height())).toAlignedRect());
            if (options.damage) {
                inside = inside.intersected(*options.damage);
            }
            Renderer::Options clipped = options;
            clipped.damage = &inside;
            drawNode(p, layer, view, state, clipped, true);
        } else {
            drawNode(p, layer, view, state, options);
        }
        p.restore();
        return;
    }

    // The raster's pixels per point follow the scale the node is drawn at (its own transform
    // aside, so a node that zooms or tilts keeps its raster), so zoomed trees stay sharp; a
    // layer of reduced resolution makes it at its share of that and is scaled up as it is drawn.
    const double drawnScale = rasterScale(p, parentWorld);
    // A group whose content moves (made again at every frame anyway) while its scale shrinks
    // (an ancestor's zoom animating: a hovered card settling back) is made at the scale of its
    // last raster and drawn from it scaled down: the rasters inside it and its shadow, made at
    // that scale, hold, where each step of the zoom would make them all again at a new scale.
    // The window draws it again at its next frame; once the scale holds it is made at that
    // scale, sharp. Inside a raster that is kept, that raster is made again at the next frame
    // too, so the scaled picture is not kept in it.
    const double shownScale = reducedScale(layer, drawnScale);
    const bool heldScale = holdsRasterScale(layer, keep && group, shownScale, drawnScale, options, preparing != nullptr);
    const double scale = heldScale ? layer.renderCache().scale : shownScale;
    const double share = shownScale < drawnScale ? shownScale / drawnScale : 1.0;
    auto b = layer.bounds();
    QSizeF size(b.width(), b.height());
    QSize pixels(std::max(1, int(std::ceil(size.width() * scale))),
                 std::max(1, int(std::ceil(size.height() * scale))));
    if (double(pixels.width()) * pixels.height() > kLargestKeptRasterPixels) {
        keep = false; // too large to keep
    }
    if ((preparingTop || handedHere) && (!keep || layer.renderCache().preparedInVain == layer.drawingVersion())) {
        p.restore(); // drawn afresh whenever it shows, or it cannot be kept: nothing to prepare
        return;
    }
    // A raster whose backdrops read what lay beneath it when it was last drawn, made ahead over
    // the stand-in surface, would read that surface and not be kept (made in vain, at each new
    // drawing version): after a page's colours change, a page-sized group remade whole in the pass
    // after the paint delayed the next frame by tens of milliseconds, and that frame drew it again.
    // MARIVOLT_PREPARE_OUTSIDE_READERS=1 makes such rasters ahead again.
    static const bool prepareReaders = platform::foundation::environmentSwitch("MARIVOLT_PREPARE_OUTSIDE_READERS");
    if (preparingTop && !prepareReaders &&
        (layer.renderCache().readsOutside || layer.renderCache().limitedForOutside)) {
        p.restore();
        return;
    }

    // A backdrop is made again only when what was drawn beneath it, or where it lies over that,
    // changed; the node's raster is kept over the same backdrop.
    const QTransform nodeToOuter = p.deviceTransform() * currentToOuter();
    std::uint64_t beneathKey = 0;
    std::size_t captureFrom = 0;
    if (backdrop && !surfaces().empty()) {
        beneathKey = maskDepth > 0 ? ++nextSerial
                                   : backdropKey(nodeToOuter, size, captureFrom, {layer.weak_from_this()});
        if (limitedDepth > 0 && backdropLimit) {
            // Made over the part the masks show (and its blur's reach around it, which the group
            // drew unclipped as far as `limitContentReach`): kept for that part.
            beneathKey = mix(mix(mix(mix(mix(beneathKey, backdropLimit->x()), backdropLimit->y()),
                                     backdropLimit->width()),
                                 backdropLimit->height()),
                             double(limitContentReach));
        }
        layer.renderCache().backdropReadsOuter = maskDepth > 0 || captureFrom == 0;
        const bool stable = maskDepth == 0 && !(preparing && captureFrom == 0);
        if (!stable && maskDepth == 0) {
            // Made ahead of need, it would read the stand-in surface outermost: never kept.
            beneathKey = mix(beneathKey, ++nextSerial);
            if (RasterScope::current) {
                RasterScope::current->readsBeyond = true;
            }
        }
        auto& kept = layer.renderCache();
        if (stable && kept.backdropKeyStable && !kept.backdrop.isNull() && options.standingBackdrops &&
            std::find(options.standingBackdrops->begin(), options.standingBackdrops->end(), &layer) !=
                options.standingBackdrops->end()) {
            // The window knows that nothing beneath changed since its last paint, only what is
            // drawn above: what this paint leaves out beneath (outside its damage) would give
            // another key, so the kept one stands.
            beneathKey = kept.backdropKey;
        }
        kept.backdropKeyStable = stable;
    }

    auto& cache = layer.renderCache();
    // A raster whose backdrops read what lies beneath it holds while that stays.
    auto outsideKey = [&] {
        std::size_t settled = 0;
        return maskDepth > 0 || surfaces().empty() ? ++nextSerial
                                                   : backdropKey(nodeToOuter, size, settled, cache.outsideReaders);
    };
    // The window knows that nothing changed beneath any of the backdrops the raster read through
    // since its last paint: what lies outside stands, whatever this paint leaves out beneath.
    // MARIVOLT_OUTSIDE_READERS_ANEW=1 compares the outside's key alone, as before.
    static const bool readersAnew = platform::foundation::environmentSwitch("MARIVOLT_OUTSIDE_READERS_ANEW");
    auto readersStand = [&] {
        if (readersAnew || !options.standingBackdrops || cache.outsideReaders.empty() || maskDepth > 0) {
            return false;
        }
        const auto& standing = *options.standingBackdrops;
        return std::all_of(cache.outsideReaders.begin(), cache.outsideReaders.end(), [&](const auto& weak) {
            auto reader = weak.lock();
            return reader && std::find(standing.begin(), standing.end(), reader.get()) != standing.end();
        });
    };
    const bool sameOutside = !cache.readsOutside || cache.outsideKey == outsideKey() || readersStand();
    // A group drawn straight onto a window's paint, on whole device pixels and wholly inside the
    // device (what lies outside reports no damage), can be brought up to date at the next paint.
    // MARIVOLT_NO_RASTER_UPDATE=1 draws such rasters again whole, to measure what the updates save.
    static const bool updatesOff = platform::foundation::environmentSwitch("MARIVOLT_NO_RASTER_UPDATE");
    const Renderer::Options::Paint* paint = nullptr;
    QPoint deviceOrigin;
    if (keep && group && options.paint && !updatesOff && options.damage && !backdrop && !RasterScope::current && maskDepth == 0 &&
        limitedDepth == 0 && !preparing && layer.filters().isIdentity() && layer.edgeExtension() <= 0) {
        const QTransform dt = p.deviceTransform();
        auto wholeValue = [](double v) { return std::fabs(v - std::round(v)) < 1e-6; };
        if (dt.type() <= QTransform::TxScale && std::fabs(dt.m11() - scale) < 1e-9 &&
            std::fabs(dt.m22() - scale) < 1e-9 && wholeValue(dt.dx()) && wholeValue(dt.dy())) {
            deviceOrigin = QPoint(int(std::lround(dt.dx())), int(std::lround(dt.dy())));
            if (QRect(0, 0, options.paint->width, options.paint->height).contains(QRect(deviceOrigin, pixels))) {
                paint = options.paint;
            }
        }
    }
    // Whole at the window's last paint where it lies now: what changed since lies in this paint's
    // damage, and what only moved inside a clip it encloses moved as the window's pixels did. A
    // backdrop inside that reads what lies beneath the raster holds while that stays (the window
    // draws one over what moved again, with its card).
    std::optional<RasterUpdate> update;
    if (paint && !cache.image.isNull() && !cache.moving && sameOutside && paint->target == cache.paintTarget &&
        paint->serial == cache.paintSerial + 1 && cache.deviceOrigin == deviceOrigin && cache.scale == scale &&
        cache.size == size && cache.imageBackdrop == beneathKey && cache.version != drawing &&
        cache.image.size() == pixels) {
        const QRect full(QPoint(0, 0), pixels);
        const QTransform logicalToDevice = p.worldTransform().inverted() * p.deviceTransform();
        // All that changed in the raster since the last paint, also where a node around it (a
        // page strip's clip) lets none of it show now: the raster is kept whole, and what the
        // clip hides at this paint shows once the clip moves while the raster stays.
        const QRegion& changed = drawingDamage ? *drawingDamage : *options.damage;
        QRegion redraw;
        for (const QRect& r : changed) {
            redraw += logicalToDevice.mapRect(QRectF(r)).toAlignedRect().translated(-deviceOrigin).intersected(full);
        }
        QRect shiftRect;
        QPoint shiftDelta;
        bool possible = !QRegion(full).subtracted(redraw).isEmpty();
        if (const auto* shift = paint->shift; possible && shift && encloses(layer, shift->clip)) {
            shiftRect = QRect(shift->x, shift->y, shift->width, shift->height).translated(-deviceOrigin);
            shiftDelta = QPoint(shift->dx, shift->dy);
            // The whole clip lies in the raster: what comes into it from outside is drawn anew.
            possible = full.contains(shiftRect);
        }
        if (possible) {
            update = RasterUpdate{std::move(cache.image), std::move(redraw), shiftRect, shiftDelta, cache.contentValid};
            cache.image = QImage();
        }
    }
    QImage scratch;
    // A raster drawn for this paint and not kept goes back to the pool whole when the drawing is
    // done, its paint engine with it.
    struct RecycleScratch {
        QImage& raster;
        ~RecycleScratch() { detail::recycleRaster(std::move(raster)); }
    } recycleScratch{scratch};
    QRect scratchShown; // the part of `scratch` its mask lets through
    const QImage* image = nullptr;
    // A group whose scale moved since it was last drawn, by a little, is drawn from its raster
    // resampled (an ancestor's zoom animating): made again at each step, it and every leaf in it
    // would be drawn afresh at every frame of a hovered card's growth. The window that paints
    // draws it again at its next frame; drawn then at the scale it was last drawn at, the scale
    // holds and the raster is made again at it, sharp. Not inside a raster being kept, which
    // would keep the resampled picture after the scale holds, nor while made ahead of need.
    const bool stillButScale = !update && keep && !cache.image.isNull() && !cache.moving &&
                               cache.version == drawing && cache.size == size &&
                               cache.imageBackdrop == beneathKey && sameOutside;
    const bool resample = stillButScale && group && options.sharpensLater && cache.scale != scale &&
                          cache.drawnScale != scale && cache.scale > 0 &&
                          std::fabs(scale / cache.scale - 1) < Renderer::kResampleLimit && !preparing &&
                          !(RasterScope::current && RasterScope::current->kept);
    if (keep && group) {
        cache.drawnScale = shownScale;
    }
    if (heldScale) {
        if (RasterScope::current) {
            RasterScope::current->moving = true;
        }
        cache.paintTarget = nullptr;
        resampledLayers.push_back(layer.weak_from_this());
    }
    // The scale of the raster drawn: the scale it is drawn at, or the one a resampled raster
    // was made at.
    double imageScale = resample ? cache.scale : scale;
    if (resample) {
        ++Renderer::statistics().rastersResampled;
        cache.paintTarget = nullptr; // not whole at this paint: no update in place from it
        resampledLayers.push_back(layer.weak_from_this());
        image = &cache.image;
    } else if (stillButScale && cache.scale == scale) {
        if (cache.handedOut) {
            cache.handedOut = false; // made for this drawing, on another thread: counted there
        } else {
            ++Renderer::statistics().rastersReused;
        }
        if (!preparing) {
            cache.preparedAt.reset(); // what was made ahead showed
        }
        findUniformColour(cache);
        trimClearMargins(cache);
        if (paint && cache.paintTarget == paint->target) {
            // Still whole at this paint, wherever it now lies.
            cache.paintSerial = paint->serial;
            cache.deviceOrigin = deviceOrigin;
        } else {
            cache.paintTarget = nullptr;
        }
        if (backdrop) {
            ++Renderer::statistics().backdropsReused;
        }
        image = &cache.image;
    } else {
        if (preparingTop && cache.preparedAt == layer.drawingVersion()) {
            // Made ahead at this drawing already and not reusable: making it at every pass would
            // count as progress forever and the passes would never end.
            cache.preparedInVain = layer.drawingVersion();
            p.restore();
            return;
        }
        if (preparing) {
            // Every raster the pass makes is charged, the ones inside a node made ahead too (a
            // card's face, border and title groups inside its shadow's): charged only the top
            // one, a pass made several times its budget. Only whole top nodes stop it.
            auto cost = std::uint64_t(pixels.width()) * std::uint64_t(pixels.height());
            if (preparingTop && preparing->spent > 0 && preparing->spent + cost > preparing->budget) {
                preparing->stopped = true;
                p.restore();
                return;
            }
            if (preparingTop || !preparedPixelsTopOnly())
                preparing->spent += cost;
        }
        cache.preparedAt = preparingTop ? std::optional<std::uint64_t>(layer.drawingVersion()) : std::nullopt;
        // MARIVOLT_RASTER_LOG=1: why the raster is made (written once it is drawn, with its time).
        const std::string madeBecause = keep && rasterLogOn() ? whyMade(layer, view, options, cache, drawing, size, scale,
                                                                          beneathKey, sameOutside, preparingTop)
                                                              : std::string();
        handBackReplacedRaster(cache, keep);
        bool moving = false;
        const QImage* backdropImage = nullptr;
        QImage tintOnly;
        QRect keptValid;
        QRect backdropRegion(QPoint(0, 0), pixels);
        if (backdrop && !surfaces().empty()) {
            if (backdropLimit) {
                // Inside a masked group drawn only where its mask shows: the backdrop is made
                // over that part and as far around it as its blur reaches, which the group drew.
                const double pixelSigma = std::max(0.0, backdrop->blurRadius / 2 * scale);
                const int reduce = std::clamp(int(pixelSigma / 3), 1, 8);
                const int reach = int(std::ceil(3 * pixelSigma)) + 2 * reduce + 2;
                limitReach = std::max(limitReach, double(reach));
                const QRectF shown = nodeToOuter.inverted().mapRect(*backdropLimit);
                const QRect part = QRectF(shown.x() * scale, shown.y() * scale, shown.width() * scale,
                                          shown.height() * scale)
                                       .toAlignedRect();
                const QRect grown = part.adjusted(-reach, -reach, reach, reach).intersected(backdropRegion);
                if (!grown.isEmpty()) {
                    backdropRegion = grown;
                }
            }
            // A window's paint that draws again beneath this material only around what changed
            // there: what it reads of the window elsewhere comes from its kept source.
            std::optional<QRegion> painted;
            const bool inPart = options.partlyRedrawnBackdrops && drawingDamage && maskDepth == 0 &&
                                captureFrom == 0 &&
                                std::find(options.partlyRedrawnBackdrops->begin(),
                                          options.partlyRedrawnBackdrops->end(),
                                          &layer) != options.partlyRedrawnBackdrops->end();
            if (drawingDamage && maskDepth == 0 && captureFrom == 0) {
                painted = drawingDamageOnOuter();
            }
            bool missed = false;
            backdropImage = &backdropFor(cache, *backdrop, beneathKey, captureFrom, nodeToOuter, size, pixels,
                                         scale, backdropRegion, painted ? &*painted : nullptr, inPart, &missed);
            if (missed) {
                missedPartialBackdrops.push_back(layer.weak_from_this());
            }
            if (!cache.backdropKeyStable) {
                cache.backdropSourceWhole = false; // read from a stand-in surface, or inside a mask
            }
        } else if (backdrop) {
            // Nothing to read the pixels beneath from (a device that is no image): the tint alone.
            tintOnly = QImage(1, 1, QImage::Format_ARGB32_Premultiplied);
            tintOnly.fill(qt::toQColor(backdrop->tint));
            backdropImage = &tintOnly;
        }
        // A group whose last raster showed live content or animation (drawn afresh on every
        // frame, never reused) is drawn only over the part that can show in the outermost
        // image: a page as wide as its bleed around a playing preview draws what the window
        // shows of it. Not where its own effects read all of it (shadow, filter, edge
        // extension, backdrop). Found still after all, it is drawn whole the next time before
        // it is kept. MARIVOLT_NO_VISIBLE_LIMIT=1 draws such rasters whole, to measure it.
        static const bool limitsOff = platform::foundation::environmentSwitch("MARIVOLT_NO_VISIBLE_LIMIT");
        // Likewise a still group whose backdrops read what lies beneath it, while that changes at
        // every drawing (a page fading over a scrolled canvas): its kept raster cannot be reused,
        // so it is drawn over what shows. Not at a reduced resolution, nor inside a raster made
        // at one: there a part drawn so gave other pixels than the whole (the hero atmosphere's
        // material inside its reduced group). MARIVOLT_NO_OUTSIDE_LIMIT=1 draws such rasters whole.
        static const bool outsideLimitsOff = platform::foundation::environmentSwitch("MARIVOLT_NO_OUTSIDE_LIMIT");
        const bool outsideChanging =
            !outsideLimitsOff && keep && group && share == 1 && reductionAbove == 1 &&
            ((cache.readsOutside && !sameOutside) ||
             (cache.limitedForOutside && cache.outsideKey != outsideKey()));
        std::optional<QRect> visibleLimit;
        if (!limitsOff && keep && group && ((cache.moving && !cache.drawWhole) || outsideChanging) && !update &&
            !preparing && !backdrop &&
            !hasShadow(layer, state) && layer.filters().isIdentity() && layer.edgeExtension() <= 0 &&
            p.deviceTransform().type() <= QTransform::TxScale) {
            if (const auto onSurface = visibleOnSurface(p)) {
                const QRectF inNode = p.deviceTransform().inverted().mapRect(*onSurface);
                const QRect part = QRectF(inNode.x() * scale, inNode.y() * scale, inNode.width() * scale,
                                          inNode.height() * scale)
                                       .toAlignedRect()
                                       .adjusted(-2, -2, 2, 2)
                                       .intersected(QRect(QPoint(0, 0), pixels));
                if (part != QRect(QPoint(0, 0), pixels)) {
                    visibleLimit = part;
                }
            }
        }
        const QImage* twin = nullptr;
        QRect twinShown;
        if (keep && group && !preparing && !visibleLimit && !backdrop && !layer.mask() && !layer.clipPath() &&
            layer.filters().isIdentity() && !hasShadow(layer, state) && layer.edgeExtension() <= 0 && share == 1 &&
            reductionAbove == 1 && !lifted.child && !layer.hasAnimations()) {
            twin = twinRaster(layer, pixels, scale, size, twinShown);
        }
        // A leaf whose drawing is a kept picture takes it, as a twin's raster is taken.
        const std::uint64_t leafKey = !twin && keep && !group && !preparing && !visibleLimit && !backdrop && !update &&
                                              share == 1 && reductionAbove == 1 && !lifted.child
                                          ? leafPictureKeyOf(layer, view, state, scale)
                                          : 0;
        const QImage* leafPicture = leafKey ? findLeafPicture(leafKey, pixels, scale, size) : nullptr;
        if (leafPicture) {
            scratch = *leafPicture; // shared; a painter on it later detaches it
            scratchShown = QRect();
            keptValid = QRect(QPoint(0, 0), pixels);
            ++detail::rendererCounters().leafPicturesTaken;
            if (!madeBecause.empty()) {
                std::fprintf(stderr, "raster %dx%d of #%llu taken from a kept picture:%s\n", pixels.width(),
                             pixels.height(), (unsigned long long)layer.identity(), madeBecause.c_str());
            }
            cache.drawWhole = false;
            cache.readsOutside = false;
            cache.limitedForOutside = false;
        } else if (twin) {
            const auto takenFrom = std::chrono::steady_clock::now();
            if (sharesTwinPixels()) {
                // The twin's own pixels, shared: both rasters hold the same bytes until one of
                // them is drawn into, which takes a copy of its own first (a painter on a shared
                // image detaches it), so neither sees the other's drawing.
                scratch = *twin;
            } else {
                // The twin's bytes, in bands, into a raster of the pool.
                scratch = detail::pooledRaster(pixels);
                const QImage& from = *twin;
                const std::size_t rowBytes = std::size_t(pixels.width()) * 4;
                detail::forImageRows(pixels.height(), pixels.width(), [&](int first, int end) {
                    for (int y = first; y < end; ++y) {
                        std::memcpy(scratch.scanLine(y), from.constScanLine(y), rowBytes);
                    }
                });
            }
            scratch.setDevicePixelRatio(scale);
            scratchShown = twinShown;
            keptValid = QRect(QPoint(0, 0), pixels); // whole, to be brought up to date at the next paint
            ++detail::rendererCounters().rastersCopiedFromTwins;
            if (!madeBecause.empty()) {
                const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - takenFrom;
                std::fprintf(stderr, "raster %dx%d of #%llu taken from its twin's in %.2f ms (%s):%s\n", pixels.width(),
                             pixels.height(), (unsigned long long)layer.identity(), took.count(),
                             sharesTwinPixels() ? "shared" : "copied", madeBecause.c_str());
            }
            // Only a kept group looks for a twin: what the copy holds is its own drawing whole.
            cache.drawWhole = false;
            cache.readsOutside = false;
            cache.limitedForOutside = false;
        } else {
            RasterScope scope;
            scope.kept = keep;
            struct Lifted {
                const Layer* outer = liftedFade;
                ~Lifted() { liftedFade = outer; }
            } liftedScope;
            liftedFade = lifted.child;
            struct Reduced {
                double outer = reductionAbove;
                ~Reduced() { reductionAbove = outer; }
            } reduced;
            reductionAbove *= share;
            struct IntoGroup {
                const Layer* outer = childDrawnIntoGroup;
                ~IntoGroup() { childDrawnIntoGroup = outer; }
            } intoGroup;
            childDrawnIntoGroup = group && !update && !visibleLimit && !lifted.child && !backdrop && share == 1 &&
                                          reductionAbove == 1
                                      ? groupChildForGroupRaster(layer, view, state, scale, pixels, options)
                                      : nullptr;
            const auto madeFrom = std::chrono::steady_clock::now();
            scratch = drawRaster(layer, view, state, scale, pixels, options, backdropImage,
                                 tintOnly.isNull() ? backdropRegion : QRect(QPoint(0, 0), pixels),
                                 QTransform::fromScale(1 / scale, 1 / scale) * nodeToOuter,
                                 backdropImage ? mix(std::uint64_t(6), beneathKey) : 0, scratchShown,
                                 update ? &*update : nullptr, paint ? &keptValid : nullptr,
                                 visibleLimit ? &*visibleLimit : nullptr);
            if (!madeBecause.empty()) {
                const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - madeFrom;
                std::fprintf(stderr, "raster %dx%d of #%llu %s in %.2f ms%s:%s\n", pixels.width(), pixels.height(),
                             (unsigned long long)layer.identity(),
                             (view ? readableTypeName(typeid(*view)) : readableTypeName(typeid(layer))).c_str(), took.count(),
                             visibleLimit ? " (over the part that shows)" : "", madeBecause.c_str());
            }
            moving = scope.moving || scope.readsBeyond || (scope.dependsOutside && preparing) ||
                     contentAnimates(layer, state);
            if (keep) {
                // Drawn in part but still after all: not reused (nor the rasters around it, which
                // hold this part), and drawn whole next time.
                cache.drawWhole = visibleLimit && !moving;
            }
            const bool limitedForOutside = visibleLimit && outsideChanging && !moving && scope.dependsOutside;
            if (visibleLimit) {
                ++Renderer::statistics().rastersLimited;
                if (!moving) {
                    scope.moving = true;
                    moving = true;
                }
            }
            if (keep) {
                cache.readsOutside = !moving && scope.dependsOutside;
                cache.outsideReaders = cache.readsOutside ? scope.outsideReaders : std::vector<std::weak_ptr<Layer>>();
                cache.limitedForOutside = limitedForOutside;
                if (cache.readsOutside || limitedForOutside) {
                    cache.outsideKey = outsideKey();
                }
            }
            if (leafKey && !moving && !scope.dependsOutside && scratchShown.isEmpty()) {
                keepLeafPicture(leafKey, pixels, scale, size, scratch);
            }
        }
        if (preparingTop) {
            if (moving) {
                cache.preparedInVain = layer.drawingVersion();
            } else {
                ++Renderer::statistics().rastersPrepared;
            }
        }
        if (keep) {
            ++Renderer::statistics().rastersMade;
            Renderer::statistics().rasterPixels +=
                std::uint64_t(pixels.width()) * std::uint64_t(pixels.height());
            detail::recycleRaster(std::move(cache.image)); // the raster it replaces, whole, to the pool
            cache.image = std::move(scratch);
            cache.imageShown = scratchShown;
            cache.twinKey = group ? rasterTwin(layer) : 0;
            if (cache.twinKey != 0) {
                noteRasterTwin(layer);
            }
            cache.version = drawing;
            cache.scale = scale;
            cache.size = size;
            cache.moving = moving;
            cache.serial = ++nextSerial;
            cache.imageBackdrop = beneathKey;
            // Kept whole at this paint, to be brought up to date at the next.
            cache.contentValid = keptValid;
            cache.paintTarget = paint && !moving ? paint->target : nullptr;
            cache.paintSerial = paint ? paint->serial : 0;
            cache.deviceOrigin = deviceOrigin;
            image = &cache.image;
        } else {
            image = &scratch;
        }
    }
    if (preparingTop || handedHere) {
        p.restore(); // made ahead of need: nothing of the stand-in surface is kept
        return;
    }
    if (lifted.child) {
        // Made with the child at full opacity: composited at the child's.
        state.opacity *= lifted.opacity;
        cache.liftedChild = lifted.child->weak_from_this();
    } else if (auto child = cache.liftedChild.lock()) {
        // The fade is over: the raster the child was drawn into while it lasted is of no more use
        // unless the child is drawn as one of its own anyway.
        cache.liftedChild.reset();
        const auto childState = child->presentation(options.now);
        if (!isGroup(*child, childState) && !drawsLeafContent(*child, child->hostView(), childState)) {
            detail::recycleRaster(std::move(child->renderCache().image));
            child->renderCache().image = QImage();
        }
    }
    if (recording()) {
        // What this raster puts on the surface, for the backdrops drawn above it.
        bool kept = keep && image == &cache.image;
        std::uint64_t key =
            mix(mix(std::uint64_t(2), layer.identity()), kept ? cache.serial : ++nextSerial);
        key = mix(mix(mix(key, state), layer.shadowColor()), std::uint64_t(layer.blendMode()));
        key = mix(key, layer.edgeExtension());
        bool moving = false;
        noteDrawn(p, fullExtent(layer, view, state, options.now, moving), key,
                  opaqueCover(layer, view, state, state.backgroundColor.alpha > 0));
    }

    // A raster of reduced resolution scaled up to the full one. While it changes at every drawing
    // (a scroll moving its masks, a cross-fade) it is scaled up as it is drawn, a few rows at a
    // time, with no full-size raster written and read back (`folded`); otherwise it is scaled up
    // whole, kept with the raster it was made of, and drawn from there on as a raster made at the
    // full resolution (also whenever it cannot be drawn pixel for pixel as it is scaled).
    QImage upscaledScratch;
    QRect upscaledShown; // the part of the scaled-up raster written (all else is clear)
    QImage smallView;
    std::optional<Upscaling> folded;
    QSize fullPixels;
    bool keptRaster = false; // the raster scaled up is the layer's kept one
    // Scales `smallView` up whole into `upscaledScratch` (and the layer's cache when `keepUp`).
    auto upscaleWhole = [&](bool keepUp, double fullScale) {
        const bool limit = !hasShadow(layer, state) && layer.edgeExtension() <= 0;
        QImage up = upscaledRaster(smallView, fullPixels, share, limit, upscaledShown);
        up.setDevicePixelRatio(fullScale);
        detail::countRasterUpscaled();
        if (keepUp) {
            cache.upscaled = std::move(up);
            cache.upscaledSerial = cache.serial;
            cache.upscaledShown = upscaledShown;
            image = &cache.upscaled;
        } else {
            upscaledScratch = std::move(up);
            image = &upscaledScratch;
        }
    };
    if (share < 1) {
        const double fullScale = resample ? imageScale / share : drawnScale;
        fullPixels = QSize(std::max(1, int(std::ceil(size.width() * fullScale))),
                           std::max(1, int(std::ceil(size.height() * fullScale))));
        const bool kept = keep && image == &cache.image;
        keptRaster = kept;
        if (kept && cache.upscaledSerial == cache.serial && cache.upscaled.size() == fullPixels) {
            upscaledShown = cache.upscaledShown;
            image = &cache.upscaled;
        } else {
            smallView = pixelView(*image);
            // Scaled up as drawn when the layer's last raster was drawn once and this one is drawn
            // for the first time (a raster drawn again is kept scaled up), or when nothing is kept.
            bool changing = true;
            if (kept) {
                if (cache.upscaleDrawnSerial != cache.serial) {
                    cache.upscaleChanging = cache.upscaleDrawnSerial != 0 && cache.upscaleDrawings == 1;
                    cache.upscaleDrawnSerial = cache.serial;
                    cache.upscaleDrawings = 0;
                    cache.upscalePartRows = 0;
                }
                // Drawn again by a paint that reaches a part of its rows only (a card's clip frame
                // beside a window-wide raster that changes at every scroll step, or that frame
                // with a card settling back further down): scaled up over those rows as drawn, and
                // not counted as drawn again, so neither this drawing nor the next raster of the
                // layer scales up the whole; until such drawings have reached as many rows as the
                // raster has, when it is scaled up whole and kept. Scaling up all of it for a part
                // costs more than the part as drawn however large the part is, and it is only
                // worth keeping once the raster has been drawn again over all its rows.
                int reached = fullPixels.height();
                if (cache.upscaleDrawings >= 1 && detail::scalesRepaintedPartsAsDrawn()) {
                    const QTransform toDevice = world * p.worldTransform().inverted() * p.deviceTransform();
                    const int top = int(std::floor(toDevice.map(QPointF(0, 0)).y()));
                    const auto [first, last] = systemClipRows(p);
                    reached = std::max(0, std::min(last, top + fullPixels.height() - 1) - std::max(first, top) + 1);
                }
                const int partLimit = detail::scalesOnlySmallPartsAsDrawn() ? fullPixels.height() / 2 + 1
                                                                            : fullPixels.height();
                if (reached < partLimit && cache.upscalePartRows + reached < fullPixels.height()) {
                    cache.upscalePartRows += reached;
                    ++detail::rendererCounters().partsScaledAsDrawn;
                } else {
                    ++cache.upscaleDrawings;
                    changing = cache.upscaleChanging && cache.upscaleDrawings == 1;
                }
            }
            // Not where a shadow or an edge extension reads the whole scaled-up raster, nor where
            // the blend is made by hand over a copy of the pixels beneath.
            if (changing && scalesRastersAsDrawn() && !hasShadow(layer, state) && layer.edgeExtension() <= 0 &&
                layer.blendMode() != BlendMode::plusDarker) {
                folded.emplace(smallView, fullPixels, share);
                upscaledShown = folded->shown(true);
                image = nullptr;
                if (kept) {
                    cache.upscaled = QImage(); // an older raster's, no longer drawn
                    cache.upscaledSerial = 0;
                }
            } else {
                upscaleWhole(kept, fullScale);
            }
        }
        imageScale = fullScale;
        if (upscaledShown.isEmpty()) {
            p.restore(); // it draws nothing
            return;
        }
    }

    double opacity = p.opacity();
    const QImage* shadow = nullptr;
    QImage shadowScratch;
    int pad = 0, reduce = 1;
    double strength = 0;
    QRect opaque; // of `image`, in its pixels: no shadow shows through there
    if (hasShadow(layer, state)) {
        auto color = qt::toQColor(layer.shadowColor());
        strength = std::clamp(color.alphaF() * state.shadowOpacity, 0.0, 1.0);
        shadow = &shadowFor(cache, *image, state.shadowRadius / 2 * imageScale, color,
                            keep && image == &cache.image, shadowScratch, pad, reduce, opaque);
    }
    // The edges mirrored into the sides and blurred, beneath the drawing itself; kept with the
    // raster it was made of.
    double extensionShift = 0;
    QImage extendedScratch;
    if (double e = layer.edgeExtension(); e > 0) {
        int side = int(std::ceil(e * imageScale));
        bool kept = keep && image == &cache.image;
        if (!(kept && cache.extendedSerial == cache.serial && cache.extendedEdge == e)) {
            QImage extended = detail::edgeExtendedImage(pixelView(*image), side, 6 * imageScale);
            extended.setDevicePixelRatio(imageScale);
            if (kept) {
                cache.extended = std::move(extended);
                cache.extendedSerial = cache.serial;
                cache.extendedEdge = e;
            } else {
                extendedScratch = std::move(extended);
            }
        }
        image = kept ? &cache.extended : &extendedScratch;
        extensionShift = side / imageScale;
    }
    // The shadow and the raster through `w`, the shadow first.
    auto composite = [&](QPainter& q, const QTransform& w, double base) {
        // Only a raster drawn straight onto `p` with nothing else may wait in the batch.
        const bool mayBatch = batchedChild && &q == &p && !shadow && !detail::checksBands();
        if (!mayBatch) {
            detail::CompositeBatch::flushFor(q);
        }
        if (shadow) {
            QRectF shadowTarget(-pad / imageScale + state.shadowOffset.width,
                                -pad / imageScale + state.shadowOffset.height, shadow->width() * reduce / imageScale,
                                shadow->height() * reduce / imageScale);
            q.setOpacity(base * state.opacity * strength);
            if (w.isAffine()) {
                q.setWorldTransform(w);
            } else {
                // A blur has no edges to show the difference: under a perspective the shadow is
                // drawn through the affine map that agrees with it at the middles of the node's
                // edges, which keeps the wide, soft image off the slow projective path.
                auto mid = [&](double x, double y) { return w.map(QPointF(x, y)); };
                QPointF left = mid(0, size.height() / 2), right = mid(size.width(), size.height() / 2);
                QPointF top = mid(size.width() / 2, 0), bottom = mid(size.width() / 2, size.height());
                QPointF centre = (left + right + top + bottom) / 4;
                QPointF ax = (right - left) / std::max(size.width(), 1e-9),
                        ay = (bottom - top) / std::max(size.height(), 1e-9);
                q.setWorldTransform(
                    QTransform(ax.x(), ax.y(), ay.x(), ay.y(),
                               centre.x() - ax.x() * size.width() / 2 - ay.x() * size.height() / 2,
                               centre.y() - ax.y() * size.width() / 2 - ay.y() * size.height() / 2));
            }
            drawShadowAround(q, shadowTarget, *shadow,
                             extensionShift == 0 && base * state.opacity >= 1 ? opaque : QRect(), imageScale);
        }
        q.setWorldTransform(w);
        q.setOpacity(base * state.opacity);
        // A masked raster is clear outside the part its mask lets through: only that part is
        // drawn (a soft band of a window-wide layer blends a band, not the window).
        const QRect& shownPart = image == &cache.image ? cache.imageShown
                                 : image == &scratch   ? scratchShown
                                 : share < 1           ? upscaledShown
                                                       : QRect();
        const QRect whole(QPoint(0, 0), folded ? fullPixels : image->size());
        const QRect part = extensionShift == 0 && !shownPart.isEmpty() ? shownPart : whole;
        detail::rendererCounters().rasterPixelsComposited += std::uint64_t(part.width()) * std::uint64_t(part.height());
        // Placed pixel for pixel: under a translation of the raster's own scale, or under a painter
        // that itself scales by the raster's scale of 2 (a picture rendered at 2 pixels per point)
        // with the raster's pixels landing on whole device pixels. The painter's smooth draw of
        // such a raster samples every pixel at its centre and gives the raster's own pixels, so
        // a plain copy gives the same bytes (RenderBands tests hold it for every blend mode),
        // many times cheaper, and in bands.
        const bool pixelForPixel = [&] {
            if ((!folded && image->devicePixelRatio() != imageScale) || resample || heldScale) {
                return false;
            }
            if (w.type() <= QTransform::TxTranslate) {
                return true;
            }
            const QTransform toDevice = q.deviceTransform();
            const QPointF origin = toDevice.map(QPointF(part == whole ? -extensionShift : part.x() / imageScale,
                                                        part == whole ? 0.0 : part.y() / imageScale));
            auto wholeValue = [](double v) { return v == std::round(v); };
            return imageScale == 2 && !drawsScaledCompositesSmoothly() && toDevice.type() == QTransform::TxScale &&
                   toDevice.m11() == 2 && toDevice.m22() == 2 && wholeValue(origin.x()) && wholeValue(origin.y());
        }();
        if (folded) {
            // Scaled up as drawn only where each of its pixels lands on one device pixel and the
            // raster's origin on a whole one (so every run of rows is placed as the whole would be).
            const QTransform toDevice = q.deviceTransform();
            const QPointF origin = toDevice.map(QPointF(0, 0));
            auto wholeValue = [](double v) { return v == std::round(v); };
            if (!pixelForPixel || toDevice.type() > QTransform::TxScale || toDevice.m11() != imageScale ||
                toDevice.m22() != imageScale || !wholeValue(origin.x()) || !wholeValue(origin.y())) {
                upscaleWhole(keptRaster, imageScale);
                folded.reset();
            }
        }
        if (pixelForPixel && !folded && w.type() > QTransform::TxTranslate && detail::checksBands()) {
            checkCopyAgainstSmoothDraw(q, *image, part, whole, extensionShift, imageScale);
        }
        if (pixelForPixel) {
            // A plain copy (the painter's smoothing would send it through the slower sampling path
            // for the same pixels); a large one in bands of the parent's rows on the renderer's
            // threads, with the same pixels.
            q.setRenderHint(QPainter::SmoothPixmapTransform, false);
            const QPointF at = part == whole ? QPointF(-extensionShift, 0) : QPointF(part.x() / imageScale, part.y() / imageScale);
            const QRectF target(at, QSizeF(part.width() / imageScale, part.height() / imageScale));
            if (!folded && image == &cache.image && cache.uniformSerial == cache.serial && extensionShift == 0 &&
                q.opacity() >= 1 &&
                (q.compositionMode() == QPainter::CompositionMode_SourceOver ||
                 q.compositionMode() == QPainter::CompositionMode_Source) &&
                [&] {
                    const QTransform toDevice = q.deviceTransform();
                    const QRectF onDevice = toDevice.mapRect(target);
                    auto wholeValue = [](double v) { return v == std::round(v); };
                    return toDevice.type() <= QTransform::TxScale && wholeValue(onDevice.left()) &&
                           wholeValue(onDevice.top()) && wholeValue(onDevice.right()) && wholeValue(onDevice.bottom());
                }()) {
                // One opaque colour throughout (see findUniformColour), over whole device pixels,
                // in bands (where the clip is one rectangle: under another the raster is drawn).
                const QColor colour = QColor::fromRgba(cache.uniformPixel); // opaque: premultiplied or not alike
                const bool antialiased = q.testRenderHint(QPainter::Antialiasing);
                q.setRenderHint(QPainter::Antialiasing, false);
                auto fill = [&](QPainter& band) { band.fillRect(target, colour); };
                detail::CompositeBatch::flushFor(q);
                if (detail::drawInBands(q, target, fill)) {
                    ++detail::rendererCounters().rastersFilled;
                    return;
                }
                q.setRenderHint(QPainter::Antialiasing, antialiased);
            }
            if (folded) {
                detail::countRasterUpscaled();
                detail::countRasterScaledAsDrawn();
            }
            auto draw = [&](QPainter& band) {
                if (folded) {
                    drawUpscaledRows(band, *folded, part, imageScale, &band != &q);
                } else if (part == whole) {
                    band.drawImage(at, *image);
                } else {
                    band.drawImage(at, *image, QRectF(part));
                }
            };
            if (mayBatch && !folded && image == &cache.image) {
                if (auto* batch = detail::CompositeBatch::current();
                    batch && batch->add(q, target, *image, at, part == whole ? QRectF() : QRectF(part))) {
                    return;
                }
            }
            detail::CompositeBatch::flushFor(q);
            if (!detail::drawInBands(q, target, draw) &&
                (folded || !drawInRowSlices(q, target, QRect(), [&] { draw(q); }))) {
                draw(q);
            }
        } else {
            detail::CompositeBatch::flushFor(q);
            // Resampled (stretched, or on fractions of a device pixel): drawn whole, since the
            // painter's smooth sampling does not give the same pixels in bands (RenderBands.hpp).
            // Nor in slices of rows (drawInRowSlices) at another scale than its own: Qt's smooth
            // stretch drawn in slices differs from it drawn in one call by a level or two in a few
            // pixels at some scales.
            const QRectF target = part == whole ? QRectF(-extensionShift, 0, image->width() / imageScale,
                                                         image->height() / imageScale)
                                                : QRectF(part.x() / imageScale, part.y() / imageScale,
                                                         part.width() / imageScale, part.height() / imageScale);
            auto drawPicture = [&](QPainter& on, const QImage& picture) {
                if (part == whole) {
                    on.drawImage(target, picture);
                } else {
                    on.drawImage(target, picture, QRectF(part));
                }
            };
            auto drawResampled = [&] { drawPicture(q, *image); };
            // Resampled only because it lies on a fraction of a device pixel, at its own scale
            // (a card or the hero atmosphere's artwork moved by a scroll of a fraction of a
            // pixel): Qt's smooth draw of each device row samples the same two source rows at the
            // same fractions wherever a clip cuts the rows, so slices of rows give the bytes of
            // one call, on this thread rather than in Qt's pool. Not at another scale, where the
            // slices' clipped sampling can differ by a level or two.
            const QRectF source = part == whole ? QRectF(QPointF(0, 0), QSizeF(image->size())) : QRectF(part);
            const QTransform toDevice = q.deviceTransform();
            auto atItsOwnScale = [](double drawn, double pixels) {
                return std::fabs(drawn - pixels) <= 1e-9 * std::max(1.0, pixels);
            };
            // Under a clip of the painter's own, only a rectangle on whole device pixels: under
            // a clip path, Qt draws the edges on fractions of a pixel through its rasterizer,
            // whose coverage a slice's clip changes in the edge's row.
            auto clipKeepsTheBytes = [&] {
                if (!q.hasClipping()) {
                    return true;
                }
                const QRectF bounds = toDevice.mapRect(q.clipBoundingRect());
                auto integral = [](double v) { return std::fabs(v - std::round(v)) < 1e-6; };
                return integral(bounds.left()) && integral(bounds.top()) && integral(bounds.right()) &&
                       integral(bounds.bottom()) && toDevice.map(q.clipRegion()).rectCount() == 1;
            };
            // The same rows in bands, each band drawing its rows in slices (so that Qt draws each
            // slice on the band's thread): a large one (the hero atmosphere's artwork) is then
            // shared between the threads, with the bytes of one call.
            auto drawResampledOn = [&](QPainter& band) {
                // Through a header of the band's own over the raster's pixels: nothing of the
                // raster's shared data is touched by two bands at once.
                drawPicture(band, QImage(image->constBits(), image->width(), image->height(), image->bytesPerLine(),
                                         image->format()));
            };
            if (slicesCompositesOnFractions() && toDevice.type() <= QTransform::TxScale &&
                atItsOwnScale(toDevice.m11() * target.width(), source.width()) &&
                atItsOwnScale(toDevice.m22() * target.height(), source.height()) && clipKeepsTheBytes()) {
                if (bandsCompositesOnFractions() && rowSlicesApply(q, target) &&
                    detail::drawInBandsInPieces(q, target, kSliceRows, drawResampledOn)) {
                    ++detail::rendererCounters().compositesOnFractionsInBands;
                } else if (drawInRowSlices(q, target, QRect(), drawResampled)) {
                    ++detail::rendererCounters().compositesOnFractionsInRowSlices;
                } else {
                    drawResampled();
                }
            } else {
                drawResampled();
            }
        }
    };

    // A kept raster that turns, tilts or zooms while only its position changes (a hovered card
    // in a scrolling grid) is also kept as drawn through its own transform, and then copied.
    bool deviceScale = !p.device() || p.device()->devicePixelRatioF() == 1;
    if (keep && image == &cache.image && opacity == 1 && deviceScale && scale == 1 && !resample && !heldScale &&
        layer.blendMode() == BlendMode::normal && parentWorld.type() <= QTransform::TxTranslate &&
        world.type() > QTransform::TxTranslate) {
        auto f = frameOf(layer, view);
        QPointF at = parentWorld.map(QPointF(f.origin.x, f.origin.y));
        QPointF whole(std::floor(at.x()), std::floor(at.y()));
        QPointF fraction = at - whole;
        QTransform own =
            anchorTransform(layer, state, size) * QTransform::fromTranslate(fraction.x(), fraction.y());
        bool moving = false;
        QRect box = own.mapRect(fullExtent(layer, view, state, options.now, moving)).toAlignedRect();
        auto& placed = cache.placed;
        detail::LayerRenderCache::PlacedKey key{
            cache.serial,  own,
            state.opacity, shadow ? shadow->cacheKey() : 0,
            strength,      QPointF(state.shadowOffset.width, state.shadowOffset.height)};
        // Always through the kept image when it can be made, moving or not: a node then shows
        // the same pixels whatever was drawn before, so a partial repaint equals a full one.
        bool same = !placed.image.isNull() && placed.key == key;
        if (!same && !box.isEmpty() && double(box.width()) * box.height() <= 16.0 * 1024 * 1024) {
            QImage drawn(box.size(), QImage::Format_ARGB32_Premultiplied);
            drawn.fill(Qt::transparent);
            {
                QPainter q(&drawn);
                q.setRenderHints(p.renderHints());
                composite(q, own * QTransform::fromTranslate(-box.x(), -box.y()), 1);
            }
            placed.image = std::move(drawn);
            placed.key = key;
            placed.origin = box.topLeft();
            same = true;
        }
        if (same) {
            detail::CompositeBatch::flushFor(p);
            p.setWorldTransform(
                QTransform::fromTranslate(whole.x() + placed.origin.x(), whole.y() + placed.origin.y()));
            p.setRenderHint(QPainter::SmoothPixmapTransform, false);
            p.drawImage(QPointF(0, 0), placed.image);
            p.restore();
            return;
        }
    }
    if (layer.blendMode() == BlendMode::plusDarker) {
        detail::CompositeBatch::flushFor(p);
        if (QImage* target = deviceImage(p)) {
            // QPainter has no such mode: the node is drawn into a scratch image over its device
            // rectangle, blended with the pixels there by hand and put back with a plain copy,
            // which the painter still clips to the damage.
            const QTransform toDevice = p.deviceTransform();
            const QTransform deviceMatrix = world.inverted() * toDevice;
            bool moving = false;
            QRect box = toDevice.mapRect(fullExtent(layer, view, state, options.now, moving))
                            .toAlignedRect()
                            .intersected(QRect(QPoint(0, 0), target->size()));
            if (!box.isEmpty()) {
                QImage source(box.size(), QImage::Format_ARGB32_Premultiplied);
                source.fill(Qt::transparent);
                {
                    QPainter q(&source);
                    q.setRenderHints(p.renderHints());
                    composite(q, toDevice * QTransform::fromTranslate(-box.x(), -box.y()), opacity);
                }
                const QImage beneath = pixelView(*target);
                for (int y = 0; y < box.height(); ++y) {
                    auto* row = reinterpret_cast<QRgb*>(source.scanLine(y));
                    auto* under = reinterpret_cast<const QRgb*>(beneath.constScanLine(box.y() + y)) + box.x();
                    for (int x = 0; x < box.width(); ++x) {
                        row[x] = plusDarker(row[x], under[x]);
                    }
                }
                p.setWorldTransform(QTransform::fromTranslate(box.x(), box.y()) * deviceMatrix.inverted());
                p.setOpacity(1);
                p.setCompositionMode(QPainter::CompositionMode_Source);
                p.setRenderHint(QPainter::SmoothPixmapTransform, false);
                p.drawImage(QPointF(0, 0), source);
            }
            p.restore();
            return;
        }
    }
    // The raster a fading group shows alone is composited plainly: inside the group's raster its
    // blend mode would have blended over clear pixels, which is a copy (blendsAsCopyOverClear).
    p.setCompositionMode(&layer == fadedRaster ? QPainter::CompositionMode_SourceOver : qtMode(layer.blendMode()));
    composite(p, world, opacity);
    p.restore();
}

/// Whether drawing `view` into a raster of `pixels` at `scale` sets every pixel of it opaquely,
/// whatever the memory held: the view, its background or a subview over all of it paints its
/// bounds opaquely, nothing cuts into them (mask, clip path, rounded corners, filters), and the
/// bounds fill the raster's pixels exactly (a fractional edge is painted in part, over what
/// lies there). The raster's own opacity and transform apply only as it is composited.
/// MARIVOLT_CLEAR_COVERED_RASTERS=1 clears such rasters too, to measure it.
bool contentCoversRaster(Layer& layer, View* view, const Layer::State& state, double scale, QSize pixels,
                         core::Clock::TimePoint now) {
    static const bool clearAnyway = platform::foundation::environmentSwitch("MARIVOLT_CLEAR_COVERED_RASTERS");
    if (clearAnyway || !view || layer.mask() || layer.clipPath() || state.cornerRadius > 0 ||
        !layer.filters().isIdentity() || layer.edgeExtension() > 0) {
        return false;
    }
    const auto b = layer.bounds();
    if (std::fabs(b.width() * scale - pixels.width()) > 1e-6 || std::fabs(b.height() * scale - pixels.height()) > 1e-6) {
        return false;
    }
    return view->isOpaque() || state.backgroundColor.alpha >= 1 || subviewCovers(*view, now);
}

/// Whether the first thing drawn into a raster of `pixels` at `scale` for `layer` is its own
/// background filled over every one of those pixels, at any opacity: a rectangle (no corners),
/// nothing drawn before it (no backdrop), nothing cutting into the bounds or reading past them
/// (mask, clip path, filters, edge extension), and the bounds filling the raster's pixels
/// exactly. Filled in place of what the memory held, such a raster needs no clearing first.
/// MARIVOLT_CLEAR_BEFORE_BACKGROUND=1 clears such rasters as before (`setClearsBeforeBackground`).
bool backgroundFillsRaster(Layer& layer, View* view, const Layer::State& state, double scale, QSize pixels,
                           core::Clock::TimePoint now) {
    if (detail::clearsBeforeBackground() || state.backgroundColor.alpha <= 0 || state.cornerRadius > 0 ||
        layer.backdrop() || layer.mask() || layer.clipPath() || !layer.filters().isIdentity() ||
        layer.edgeExtension() > 0 || (view && subviewCovers(*view, now))) {
        return false;
    }
    const auto b = layer.bounds();
    return std::fabs(b.width() * scale - pixels.width()) <= 1e-6 &&
           std::fabs(b.height() * scale - pixels.height()) <= 1e-6;
}

std::optional<bool> clearsPartlyCoveredRastersOverride;

bool coversOpaquelyAt(View& view, core::Clock::TimePoint now, double scale);

// A subview paints all of `view`'s bounds opaquely when drawn at `scale`.
bool subviewCoversAt(View& view, core::Clock::TimePoint now, double scale) {
    auto b = view.bounds();
    for (auto& child : view.subviews()) {
        auto f = child->frame();
        if (f.origin.x <= b.origin.x && f.origin.y <= b.origin.y && f.maxX() >= b.maxX() &&
            f.maxY() >= b.maxY() && coversOpaquelyAt(*child, now, scale)) {
            return true;
        }
    }
    return false;
}

// Renderer::coversOpaquely, with each view asked whether it covers its bounds at `scale` (a
// picture found only as it draws is looked up for it).
// The state of a view drawn over its bounds as they are (not hidden, masked, clipped, blended,
// filtered, faded, transformed or rounded), or none: only such a view can cover them opaquely.
std::optional<Layer::State> plainCoverState(View& view, core::Clock::TimePoint now) {
    Layer& layer = *view.layer();
    if (view.isHidden() || layer.isHidden() || layer.mask() || layer.clipPath() ||
        layer.blendMode() != BlendMode::normal || !layer.filters().isIdentity()) {
        return std::nullopt;
    }
    auto state = layer.presentation(now);
    if (state.opacity < 1 || !state.transform.isIdentity() || state.cornerRadius > 0) {
        return std::nullopt;
    }
    return state;
}

bool coversOpaquelyAt(View& view, core::Clock::TimePoint now, double scale) {
    const auto state = plainCoverState(view, now);
    if (!state) {
        return false;
    }
    if (state->backgroundColor.alpha >= 1 || view.coversBoundsOpaquely(scale)) {
        return true;
    }
    return subviewCoversAt(view, now, scale);
}

/// The pixels of a new raster of `pixels` at `scale` for `layer` that its drawing sets opaquely
/// whatever the memory held: the whole device pixels inside its bounds, when the view, its
/// background or a subview over all of it paints the bounds opaquely (each view asked at this
/// scale) and nothing drawn cuts into them as it is drawn (mask, rounded corners, filters, edge
/// extension). A clip path is applied to the finished raster, over pixels already drawn, so it
/// does not matter. A bound between pixels leaves the last column or row painted in part, over
/// what lies there: those stay outside. Empty when nothing is known to be covered.
/// MARIVOLT_CLEAR_PARTLY_COVERED_RASTERS=1 gives the whole raster or nothing, as
/// contentCoversRaster judges it.
QRect pixelsCoveredOpaquely(Layer& layer, View* view, const Layer::State& state, double scale, QSize pixels,
                            core::Clock::TimePoint now) {
    const QRect full(QPoint(0, 0), pixels);
    if (detail::clearsPartlyCoveredRasters()) {
        return contentCoversRaster(layer, view, state, scale, pixels, now) ? full : QRect();
    }
    static const bool clearAnyway = platform::foundation::environmentSwitch("MARIVOLT_CLEAR_COVERED_RASTERS");
    if (clearAnyway || !view || layer.mask() || state.cornerRadius > 0 || !layer.filters().isIdentity() ||
        layer.edgeExtension() > 0 || !(scale > 0)) {
        return QRect();
    }
    if (!(view->isOpaque() || state.backgroundColor.alpha >= 1 || view->coversBoundsOpaquely(scale) ||
          subviewCoversAt(*view, now, scale))) {
        return QRect();
    }
    const auto b = layer.bounds();
    const int w = int(std::floor(b.width() * scale + 1e-6)), h = int(std::floor(b.height() * scale + 1e-6));
    return QRect(0, 0, std::max(0, w), std::max(0, h)).intersected(full);
}

/// A clip outline's coverage, shared by the layers that clip to the same outline at the same size
/// and scale: every card of a grid has one size and one corner radius, so each card coming in
/// would fill the same outline antialiased, read it whole for whether it cuts anything and apply
/// all of it. The first layer makes it as before; the next ones take the coverage, and the runs of
/// it that cut, from here. The coverage depends on nothing else (the path in the layer's own
/// coordinates, the raster's pixels and its scale), so a layer taking it cuts the same pixels as
/// one making it. MARIVOLT_NO_SHARED_CLIPS=1 makes every layer's own.
struct SharedClipOutline {
    QSize pixels;
    double scale = 0;
    Path path;
    QImage mask;
    bool cutsNothing = false;
    std::shared_ptr<const detail::MaskRuns> runs; // found at the first layer that takes the outline
    std::shared_ptr<const QRegion> interior;      // the pixels it covers whole (clipOutlineInterior)
};

std::optional<bool> sharesClipOutlinesOverride;

bool sharedClipsOff() {
    static const bool off = platform::foundation::environmentSwitch("MARIVOLT_NO_SHARED_CLIPS");
    return !sharesClipOutlinesOverride.value_or(!off);
}

// The outlines kept (the most recently used first), and the largest one kept: a few sizes of
// cards and rows, not a window-wide clip.
constexpr std::size_t kSharedClipOutlines = 16;
constexpr qint64 kSharedClipPixels = qint64(512) * 512;

std::vector<SharedClipOutline>& sharedClipOutlines() {
    thread_local std::vector<SharedClipOutline> outlines;
    return outlines;
}

/// The kept outline for `path` at `pixels` and `scale`, moved to the front, or null.
SharedClipOutline* findSharedClipOutline(QSize pixels, double scale, const Path& path) {
    if (sharedClipsOff()) {
        return nullptr;
    }
    auto& outlines = sharedClipOutlines();
    for (std::size_t i = 0; i < outlines.size(); ++i) {
        const SharedClipOutline& o = outlines[i];
        if (o.pixels == pixels && o.scale == scale && o.path == path) {
            std::rotate(outlines.begin(), outlines.begin() + std::ptrdiff_t(i), outlines.begin() + std::ptrdiff_t(i) + 1);
            return &outlines.front();
        }
    }
    return nullptr;
}

/// Whether `path` is a rectangle holding every pixel of a raster of `pixels` drawn at `scale`:
/// its coverage would be full throughout, so it cuts nothing and need not be drawn to know it.
/// MARIVOLT_DRAW_EVERY_CLIP_OUTLINE=1 draws such outlines too (the old path).
bool rectangleHoldsRaster(const Path& path, QSize pixels, double scale) {
    static const bool drawEvery = platform::foundation::environmentSwitch("MARIVOLT_DRAW_EVERY_CLIP_OUTLINE");
    if (drawEvery) {
        return false;
    }
    const auto rect = path.rectangle();
    return rect && rect->minX() * scale <= 0 && rect->minY() * scale <= 0 &&
           rect->maxX() * scale >= pixels.width() && rect->maxY() * scale >= pixels.height();
}

/// Keeps a layer's newly made outline for the layers that clip to the same one after it.
void keepSharedClipOutline(QSize pixels, double scale, const Path& path, const QImage& mask, bool cutsNothing) {
    if (sharedClipsOff() || qint64(pixels.width()) * pixels.height() > kSharedClipPixels) {
        return;
    }
    auto& outlines = sharedClipOutlines();
    if (outlines.size() >= kSharedClipOutlines) {
        outlines.pop_back();
    }
    outlines.insert(outlines.begin(), SharedClipOutline{pixels, scale, path, mask, cutsNothing, nullptr, nullptr});
}

/// The pixels of a raster of `pixels` at `scale` that the clip outline `path` covers whole (its
/// coverage 255: a pixel drawn there keeps its value as the outline cuts the raster), in runs of
/// rows. The outline is the shared one its layer cuts with (made and kept here when no layer made
/// it yet, so the layer then takes it); empty when outlines are not shared or this one is too
/// large to keep.
QRegion clipOutlineInterior(QSize pixels, double scale, const Path& path) {
    SharedClipOutline* shared = findSharedClipOutline(pixels, scale, path);
    if (!shared) {
        if (sharedClipsOff() || qint64(pixels.width()) * pixels.height() > kSharedClipPixels) {
            return {};
        }
        // Made as the layer's own raster makes it.
        QImage clipImage(pixels, QImage::Format_ARGB32_Premultiplied);
        ++detail::rendererCounters().clipOutlinesDrawn;
        detail::fillPixels(clipImage, clipImage.rect(), 0);
        {
            QPainter cp(&clipImage);
            cp.setRenderHint(QPainter::Antialiasing);
            cp.scale(scale, scale);
            cp.fillPath(path.toQt(), Qt::black);
        }
        const bool whole = everyPixelOpaque(clipImage);
        keepSharedClipOutline(pixels, scale, path, clipImage, whole);
        shared = findSharedClipOutline(pixels, scale, path);
        if (!shared) {
            return {};
        }
    }
    if (!shared->interior) {
        // Rows with the same runs are one rectangle.
        std::vector<QRect> rects;
        std::vector<std::pair<int, int>> last, runs;
        int lastFrom = 0;
        auto flush = [&](int rowEnd) {
            for (const auto& [x0, x1] : last) {
                rects.emplace_back(QPoint(x0, lastFrom), QPoint(x1 - 1, rowEnd - 1));
            }
        };
        const QImage& mask = shared->mask;
        const int maskWidth = mask.width(), maskHeight = mask.height(); // out of line in Qt: not per pixel
        for (int y = 0; y < maskHeight; ++y) {
            const auto* row = reinterpret_cast<const QRgb*>(mask.constScanLine(y));
            runs.clear();
            for (int x = 0; x < maskWidth;) {
                if (qAlpha(row[x]) != 255) {
                    ++x;
                    continue;
                }
                const int from = x;
                while (x < maskWidth && qAlpha(row[x]) == 255) {
                    ++x;
                }
                runs.emplace_back(from, x);
            }
            if (runs != last) {
                flush(y);
                last = runs;
                lastFrom = y;
            }
        }
        flush(maskHeight);
        QRegion interior;
        interior.setRects(rects.data(), int(rects.size()));
        shared->interior = std::make_shared<const QRegion>(std::move(interior));
    }
    return *shared->interior;
}

/// The pixels of a raster that `view`, drawn into it with its bounds' origin at `at` (in the
/// raster's pixels, at `scale`), sets opaquely whatever they held: the whole pixels of its bounds
/// where it or its background paints them opaquely, and what its subviews set so, cut to what its
/// clip path covers whole (the path's coverage cuts the view's own raster, composited on whole
/// pixels) and its bounds when it clips to them. Drawn with a translation on whole pixels only,
/// at full opacity, normal blending, no mask, filters, rounded corners or reduced resolution;
/// otherwise nothing. What is drawn before such pixels is painted over; what is drawn after them
/// composes over what they hold.
QRegion pixelsSetOpaquely(View& view, core::Clock::TimePoint now, double scale, QPointF at, int depth) {
    Layer& layer = *view.layer();
    if (depth > 8 || view.isHidden() || layer.isHidden() || layer.mask() || layer.blendMode() != BlendMode::normal ||
        !layer.filters().isIdentity() || layer.edgeExtension() > 0 || rasterResolution(layer).share < 1 ||
        !layer.transform3D().isIdentity()) {
        return {};
    }
    const auto state = layer.presentation(now);
    if (state.opacity < 1 || !state.transform.isIdentity() || state.cornerRadius > 0) {
        return {};
    }
    const auto b = layer.bounds();
    const bool paintsBounds = state.backgroundColor.alpha >= 1 || view.coversBoundsOpaquely(scale);
    auto whole = [](double v) { return std::fabs(v - std::round(v)) < 1e-9; };
    if (!whole(at.x()) || !whole(at.y())) {
        // Between pixels, only a leaf painting its bounds: the pixels inside them, but for one
        // pixel at each side that lies between pixels, which a raster of its own composited
        // there samples past.
        if (!paintsBounds || !view.subviews().empty() || !layer.sublayers().empty()) {
            return {};
        }
        auto span = [&](double from, double length) {
            if (whole(from)) {
                const int start = int(std::lround(from));
                return std::pair<int, int>(start, start + int(std::floor(length * scale + 1e-6)));
            }
            return std::pair<int, int>(int(std::ceil(from)) + 1, int(std::floor(from + length * scale)) - 1);
        };
        const auto [x0, x1] = span(at.x(), b.width());
        const auto [y0, y1] = span(at.y(), b.height());
        return x1 > x0 && y1 > y0 ? QRegion(QRect(x0, y0, x1 - x0, y1 - y0)) : QRegion();
    }
    const QPoint origin(int(std::lround(at.x())), int(std::lround(at.y())));
    const QRect inside(origin, QSize(std::max(0, int(std::floor(b.width() * scale + 1e-6))),
                                     std::max(0, int(std::floor(b.height() * scale + 1e-6)))));
    QRegion covered;
    if (paintsBounds) {
        covered = inside;
    } else {
        const auto vb = view.bounds();
        for (const auto& child : view.subviews()) {
            if (child->layer() == layer.mask()) {
                continue;
            }
            const auto f = child->frame();
            covered += pixelsSetOpaquely(*child, now, scale,
                                         at + QPointF((f.origin.x - vb.origin.x) * scale, (f.origin.y - vb.origin.y) * scale),
                                         depth + 1);
        }
    }
    if (covered.isEmpty()) {
        return covered;
    }
    if (layer.masksToBounds()) {
        covered &= QRegion(inside);
    }
    if (const auto& clip = layer.clipPath()) {
        const QSize own(std::max(1, int(std::ceil(b.width() * scale))), std::max(1, int(std::ceil(b.height() * scale))));
        covered &= clipOutlineInterior(own, scale, *clip).translated(origin);
    }
    return covered;
}

/// The pixels of a new raster of `pixels` at `scale` for `layer` that its subviews set opaquely
/// (pixelsSetOpaquely), when nothing in it reads what lies beneath (a backdrop) and nothing cuts
/// into the raster as it is drawn; empty otherwise, and under MARIVOLT_CLEAR_PARTLY_COVERED_RASTERS=1.
/// A card's shadow group holds its face, clipped to a rounded outline: all of the raster but the
/// corners and the last column and row.
QRegion pixelsSetOpaquelyBySubviews(Layer& layer, View* view, const Layer::State& state, double scale, QSize pixels,
                                    core::Clock::TimePoint now) {
    static const bool clearAnyway = platform::foundation::environmentSwitch("MARIVOLT_CLEAR_COVERED_RASTERS");
    if (detail::clearsPartlyCoveredRasters() || clearAnyway || !view || layer.mask() || state.cornerRadius > 0 ||
        !layer.filters().isIdentity() || layer.edgeExtension() > 0 || !(scale > 0) || view->subviews().empty() ||
        subtreeHasBackdrop(layer, view)) {
        return {};
    }
    QRegion covered;
    const auto vb = view->bounds();
    for (const auto& child : view->subviews()) {
        if (child->layer() == layer.mask()) {
            continue;
        }
        const auto f = child->frame();
        covered += pixelsSetOpaquely(*child, now, scale,
                                     QPointF((f.origin.x - vb.origin.x) * scale, (f.origin.y - vb.origin.y) * scale), 1);
    }
    return covered & QRegion(QRect(QPoint(0, 0), pixels));
}

QImage drawRaster(Layer& layer, View* view, const Layer::State& state, double scale, QSize pixels,
                  const Renderer::Options& options, const QImage* backdrop, const QRect& backdropRegion,
                  const QTransform& imageToOuter, std::uint64_t base, QRect& shown, RasterUpdate* update,
                  QRect* contentValid, const QRect* visibleLimit) {
    const bool updatable = contentValid != nullptr; // may be brought up to date at the next paint
    // A new raster comes from the pool with the pixels of an old one. It is cleared only where it
    // is drawn and where it is drawn onto its parent (a part a mask or the window shows; all but
    // what an opaque backdrop covers) when nothing reads the rest: not its shadow, edge extension
    // or filters, which read all of it, nor the next paint bringing it up to date.
    const bool clearsInPart =
        !update && (visibleLimit || (!clearsWholeRasters() && !updatable && (layer.mask() || backdrop) &&
                                     !hasShadow(layer, state) && layer.edgeExtension() <= 0 &&
                                     layer.filters().isIdentity()));
    // Brought up to date: the drawing the last paint left, its pixels moved with the shift.
    QImage image;
    std::optional<RowsOverClear> rowsFirst; // a group of rows alike drawn first, over what it leaves uncleared
    bool unclearedForCover = !update && !clearsInPart;
    bool backgroundReplaces = false; // left uncleared for its background's fill (drawNode)
    if (update) {
        image = std::move(update->content);
        // Drawn into again in raster pixels, as a new raster is: finished, it took the scale it
        // was made at, which a painter on it would apply a second time.
        image.setDevicePixelRatio(1);
        if (!update->shiftRect.isEmpty()) {
            detail::shiftPixels(image, update->shiftRect, update->shiftDelta);
        }
    } else {
        image = detail::pooledRaster(pixels);
        // Its first drawing a group of rows alike: left uncleared under it (see rowsAlikeDrawnFirst).
        if (!backdrop) {
            rowsFirst = rowsAlikeDrawnFirst(layer, view, state, scale, pixels, options.now);
        }
        // Drawn over whole and opaquely, a raster needs no clearing: its old pixels are all
        // painted over.
        if (!clearsInPart && !backdrop && backgroundFillsRaster(layer, view, state, scale, pixels, options.now)) {
            backgroundReplaces = true;
        } else if (!clearsInPart) {
            // Only what the drawing does not paint over opaquely is cleared (a bound between
            // pixels: its last column and row).
            const QRect coveredWhole = pixelsCoveredOpaquely(layer, view, state, scale, pixels, options.now);
            const QRegion covered = !coveredWhole.isEmpty()
                                        ? QRegion(coveredWhole)
                                        : pixelsSetOpaquelyBySubviews(layer, view, state, scale, pixels, options.now);
            if (covered.isEmpty()) {
                unclearedForCover = false;
                for (const QRect& r : rowsFirst ? QRegion(image.rect()).subtracted(rowsFirst->pixels) : QRegion(image.rect())) {
                    detail::fillPixels(image, r, 0);
                    detail::rendererCounters().rasterPixelsCleared += std::uint64_t(r.width()) * std::uint64_t(r.height());
                }
            } else {
                rowsFirst.reset();
                for (const QRect& r : QRegion(image.rect()).subtracted(covered)) {
                    detail::fillPixels(image, r, 0);
                    detail::rendererCounters().rasterPixelsCleared += std::uint64_t(r.width()) * std::uint64_t(r.height());
                }
            }
        }
    }
    QRegion cleared = clearsInPart ? QRegion() : QRegion(QRect(QPoint(0, 0), pixels));
    auto clearAlso = [&](const QRect& r) {
        const QRegion missing = QRegion(r.intersected(QRect(QPoint(0, 0), pixels))).subtracted(cleared);
        for (const QRect& m : missing) {
            detail::fillPixels(image, m, 0);
            detail::rendererCounters().rasterPixelsCleared += std::uint64_t(m.width()) * std::uint64_t(m.height());
        }
        cleared += missing;
    };
    bool surface = !surfaces().empty();
    if (surface) {
        double spread = 0;
        if (hasShadow(layer, state)) {
            spread += 3 * state.shadowRadius / 2 * scale +
                      (std::fabs(state.shadowOffset.width) + std::fabs(state.shadowOffset.height)) * scale + 2;
        }
        if (layer.filters().blurRadius > 0) {
            spread += 3 * layer.filters().blurRadius / 2 * scale + 2;
        }
        if (layer.edgeExtension() > 0) {
            // A side mirrors as much of the edge inside it, blurred by 6 points.
            spread += (2 * layer.edgeExtension() + 18) * scale + 2;
        }
        surfaces().push_back({&image, imageToOuter, RasterScope::current, {}, base, 0, spread});
    }
    struct PopSurface {
        bool active;
        ~PopSurface() {
            if (active) {
                surfaces().pop_back();
            }
        }
    } pop{surface};
    if (backdrop) {
        QPainter bp(&image);
        bp.setRenderHint(QPainter::SmoothPixmapTransform);
        if (clearsInPart) {
            // Put in place of what the pixels held (over a clear raster the same pixels): its
            // part needs no clearing first.
            bp.setCompositionMode(QPainter::CompositionMode_Source);
            cleared += backdropRegion.intersected(QRect(QPoint(0, 0), pixels));
        }
        const QRect into = backdropRegion.intersected(QRect(QPoint(0, 0), pixels));
        if (clearsInPart && !detail::backdropPassesApart() && backdrop->size() == backdropRegion.size() &&
            into == backdropRegion && backdrop->format() == image.format() &&
            image.format() == QImage::Format_ARGB32_Premultiplied && bp.deviceTransform().isIdentity() &&
            !bp.hasClipping()) {
            // Laid pixel for pixel (not reduced) in place of what the pixels held: the painter's
            // drawing in source mode is a copy of its rows. Copied here: a copy of this size costs
            // less than handing it to the band threads (a backdrop of 635 x 290 is 0.7 MiB).
            bp.end();
            const std::size_t rowBytes = std::size_t(into.width()) * 4;
            uchar* bits = image.bits();
            const qsizetype stride = image.bytesPerLine();
            for (int y = 0; y < into.height(); ++y) {
                std::memcpy(bits + qsizetype(into.y() + y) * stride + qsizetype(into.x()) * 4,
                            backdrop->constScanLine(y), rowBytes);
            }
            ++detail::rendererCounters().backdropsCopiedIntoRasters;
        } else {
            // Scaled back up onto whole pixels of the raster, in bands: the smooth sampling gives
            // the same bytes there as drawn whole (RenderBands tests).
            const QRectF target(backdropRegion);
            auto draw = [&](QPainter& q) { q.drawImage(target, *backdrop); };
            if (!detail::drawInBands(bp, target, draw)) {
                draw(bp);
            }
        }
    }
    // A mask of reduced resolution is drawn smaller (its own rasters with it) and scaled up as
    // it applies. It is drawn first: where it hides everything, nothing needs drawing.
    QImage maskImage;
    double share = 1;
    Renderer::Options inner = options;
    auto& cache = layer.renderCache();
    // Brought up to date, a group keeps its mask while the mask's drawing and place stay: the
    // raster it was last made with was not moving, so nothing in the mask animated then.
    bool maskKept = false;
    std::uint64_t maskKey = 0;
    // A kept group made again whole (its content changed outside a window's paint, in a picture)
    // keeps its mask likewise: the last raster made was not moving, so nothing in the mask
    // animated then, and the mask's drawing, place and size are in its key.
    const bool keepsMask = updatable || (RasterScope::current && RasterScope::current->kept && !preparing);
    if (auto mask = layer.mask()) {
        share = std::min(1.0, layer.maskResolution() / reductionAbove);
        if (keepsMask) {
            View* maskView = mask->hostView();
            const auto f = frameOf(*mask, maskView);
            maskKey = mix(mix(mix(mix(mix(mix(mix(mix(mix(std::uint64_t(7), static_cast<const void*>(mask.get())),
                                                      mask->drawingVersion()),
                                                  mask->presentation(options.now)),
                                              f.origin.x),
                                          f.origin.y),
                                      f.width()),
                                  f.height()),
                              scale),
                          mix(mix(share, double(pixels.width())), double(pixels.height())));
            maskKept = (update || (!updatable && !cache.moving)) && !mask->hasAnimations() && cache.maskKey == maskKey &&
                       !cache.maskImage.isNull();
        }
    }
    std::vector<std::uint8_t> maskRows; // the mask's alpha a row, when each of its rows is of one
    if (maskKept) {
        maskImage = cache.maskImage;
        maskRows = cache.maskRows;
    } else if (auto mask = layer.mask()) {
        const QSize maskPixels = share < 1 ? QSize(std::max(1, int(std::ceil(pixels.width() * share))),
                                                   std::max(1, int(std::ceil(pixels.height() * share))))
                                           : pixels;
        maskImage = detail::pooledRaster(maskPixels);
        detail::fillPixels(maskImage, maskImage.rect(), 0);
        ++maskDepth;
        struct Leave {
            ~Leave() { --maskDepth; }
        } leave;
        Renderer::Options maskOptions = options;
        const QRegion maskInside(QRect(QPoint(0, 0), maskPixels));
        maskOptions.damage = &maskInside;
        QPainter mp(&maskImage);
        mp.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
        mp.scale(scale * share, scale * share);
        if (View* maskView = mask->hostView()) {
            Renderer::renderView(mp, *maskView, maskOptions);
        } else {
            Renderer::renderLayer(mp, *mask, maskOptions);
        }
        mp.end();
        ++detail::rendererCounters().masksDrawn;
        maskRows = rowAlphasOf(maskImage);
    }
    // The whole raster is drawn, whatever part of it shows; what falls outside it is skipped.
    const QRect full(QPoint(0, 0), pixels);
    QRect limit = full;
    const QRect maskShown = maskImage.isNull() ? full
                            : maskKept          ? cache.maskShown
                            : !maskRows.empty() ? shownPartOfRows(maskRows, maskImage.width(), share, pixels)
                                                : shownPart(maskImage, share, pixels);
    if (keepsMask && !maskImage.isNull() && !maskKept) {
        // Kept for the next paint: the mask, what it shows, and where it is not wholly opaque.
        cache.maskImage = maskImage;
        cache.maskKey = maskKey;
        cache.maskShown = maskShown;
        cache.maskRuns = detail::MaskRuns();
        cache.maskRows = maskRows;
        cache.maskPartial = QRegion();
        const int reach = int(std::ceil(1 / share)) + 1;
        // Per row, the first and last pixel the mask does not show wholly (rows in bands).
        const int mw = maskImage.width(), mh = maskImage.height();
        std::vector<std::pair<int, int>> partial(static_cast<std::size_t>(mh), {-1, -1});
        detail::forImageRows(mh, mw, [&](int from, int end) {
            for (int y = from; y < end; ++y) {
                const auto* row = reinterpret_cast<const QRgb*>(maskImage.constScanLine(y));
                int first = 0;
                while (first < mw && qAlpha(row[first]) == 255) {
                    ++first;
                }
                if (first == mw) {
                    continue;
                }
                int last = mw - 1;
                while (qAlpha(row[last]) == 255) {
                    --last;
                }
                partial[std::size_t(y)] = {first, last};
            }
        });
        for (int y = 0; y < mh; ++y) {
            const auto [first, last] = partial[std::size_t(y)];
            if (first >= 0) {
                cache.maskPartial += QRect(int(std::floor(first / share)) - reach, int(std::floor(y / share)) - reach,
                                           int(std::ceil((last - first + 1) / share)) + 2 * reach,
                                           int(std::ceil(1 / share)) + 2 * reach)
                                         .intersected(full);
            }
        }
    }
    // The last paint's raster holds while its mask and its clip's outline stay; otherwise it is
    // drawn again whole. Where the shift moved pixels across a part the mask (or the outline)
    // does not show wholly, they were faded by the wrong amount: drawn again there.
    QRegion faded;
    if (update) {
        const auto& clip = layer.clipPath();
        if ((!maskImage.isNull() && !maskKept) ||
            (clip && !(cache.clipPixels == pixels && cache.clipScale == scale && cache.clipPath == clip))) {
            update = nullptr;
            detail::fillPixels(image, image.rect(), 0);
        } else if (!update->shiftRect.isEmpty()) {
            faded = clip ? QRegion(update->shiftRect)
                         : maskImage.isNull() ? QRegion() : cache.maskPartial.intersected(update->shiftRect);
            faded += faded.translated(update->shiftDelta).intersected(update->shiftRect);
        }
    }
    if (!maskImage.isNull() && !backdrop) {
        // Only what the mask lets through is drawn (a soft mask over a window-wide layer often
        // shows a band of it), and as far around it as the blur of a backdrop inside reaches:
        // the backdrops are made over that part only.
        limit = maskShown;
    }
    if (visibleLimit) {
        // Drawn afresh on every frame, only the part that can show is drawn, in the same way.
        limit = limit.intersected(*visibleLimit);
    }
    // What of the finished raster can be anything but clear (a blur filter spreads it: all of
    // it), with a pixel to spare, so filtered drawing of that part samples the clear pixels
    // around it as drawing the whole raster would.
    shown = maskImage.isNull() || layer.filters().blurRadius > 0 ? QRect()
                                                                 : maskShown.adjusted(-1, -1, 1, 1).intersected(full);
    if (visibleLimit && layer.filters().blurRadius <= 0) {
        // What lies outside the part that can show is not drawn onto the parent either.
        shown = (shown.isEmpty() ? full : shown).intersected(visibleLimit->adjusted(-1, -1, 1, 1));
    }
    if ((!maskImage.isNull() || visibleLimit) && layer.filters().blurRadius <= 0 && shown.isEmpty()) {
        shown = QRect(0, 0, 1, 1); // hides everything: a clear pixel stands for it
    }
    if (rowsFirst && (backgroundReplaces || !maskImage.isNull())) {
        // Drawn otherwise after all: what was left uncleared is cleared now.
        if (!clearsInPart) {
            for (const QRect& r : rowsFirst->pixels) {
                detail::fillPixels(image, r, 0);
            }
        }
        rowsFirst.reset();
    }
    if (rowsFirst && clearsInPart) {
        // Left uncleared where the first drawing will copy the group's columns: the group over
        // the part drawn (as drawContent takes it).
        if (limit.isEmpty()) {
            rowsFirst.reset();
        } else {
            const int reach = cache.maskBackdropReach;
            const QRect part = limit == full ? full : limit.adjusted(-reach, -reach, reach, reach).intersected(full);
            rowsFirst->pixels &= QRegion(part);
            cleared += rowsFirst->pixels;
        }
    }
    if (clearsInPart) {
        // With two pixels more, for a filtered drawing onto the parent sampling past its edge.
        clearAlso(shown.isEmpty() ? full : shown.adjusted(-2, -2, 2, 2));
    }
    QRect drawn; // the part of the raster that holds the drawing
    QRegion drawnAgain = full; // what of the drawing changed (all of it unless brought up to date)
    auto drawContent = [&](const QRect& shown, const RasterUpdate* update) {
        if (shown.isEmpty()) {
            drawn = QRect();
            return; // the mask hides everything
        }
        const int reach = cache.maskBackdropReach;
        const QRect part = shown == full ? full : shown.adjusted(-reach, -reach, reach, reach).intersected(full);
        drawn = part;
        clearAlso(part.adjusted(-2, -2, 2, 2));
        QRegion inside(part);
        if (update) {
            // What changed, and what of the part the drawing did not hold where it stands now
            // (what the shift brought in from outside the part, or from outside the raster).
            QRegion valid(update->valid);
            if (!update->shiftRect.isEmpty()) {
                const QRegion moving = valid.intersected(update->shiftRect);
                valid = valid.subtracted(update->shiftRect) +
                        moving.translated(update->shiftDelta).intersected(update->shiftRect);
            }
            // Cleared first, there and wherever faded pixels moved (outside the part, to stay
            // clear): what is drawn there composes over nothing, as in a new raster.
            const QRegion cleared = (update->redraw + faded + inside.subtracted(valid)).intersected(full);
            inside = cleared.intersected(part);
            drawnAgain = cleared;
            const int stride = int(image.bytesPerLine());
            uchar* bits = image.bits();
            for (const QRect& r : cleared) {
                for (int y = r.top(); y <= r.bottom(); ++y) {
                    std::memset(bits + qsizetype(y) * stride + qsizetype(r.x()) * 4, 0, std::size_t(r.width()) * 4);
                }
            }
            ++Renderer::statistics().rastersUpdated;
            for (const QRect& r : cleared) {
                Renderer::statistics().updatedPixels += std::uint64_t(r.width()) * std::uint64_t(r.height());
            }
            if (inside.isEmpty()) {
                return;
            }
        }
        inner.damage = &inside;
        QPainter gp(&image);
        gp.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform |
                          QPainter::TextAntialiasing);
        const auto outerLimit = backdropLimit;
        const int outerReach = limitContentReach;
        if (update) {
            gp.setClipRegion(inside);
        }
        if (shown != full) {
            gp.setClipRect(part, update ? Qt::IntersectClip : Qt::ReplaceClip);
            ++limitedDepth;
            limitContentReach = outerLimit ? std::min(outerReach, reach) : reach;
            const QRectF here = imageToOuter.mapRect(QRectF(shown));
            backdropLimit = outerLimit ? outerLimit->intersected(here) : here;
        }
        gp.scale(scale, scale);
        // Drawn whole (a raster left uncleared is neither masked nor limited), it starts with
        // the background's fill. Should it be drawn only in part after all, the memory the fill
        // would not replace is cleared first, as for any other raster.
        if (backgroundReplaces && !(part == full && !update)) {
            backgroundReplaces = false;
            detail::fillPixels(image, image.rect(), 0);
            detail::rendererCounters().rasterPixelsCleared += std::uint64_t(pixels.width()) * std::uint64_t(pixels.height());
        }
        backgroundReplacesPixels = backgroundReplaces ? &image : nullptr;
        // Cleared whole and drawn whole, a one-colour leaf's fill replaces the clear pixels.
        oneColourFillOverClear = !update && !clearsInPart && !unclearedForCover && !backgroundReplaces &&
                                         shown == full && !backdrop && fillsOneColourAlone(layer, view, state)
                                     ? &image
                                     : nullptr;
        if (rowsFirst && !update) {
            // Copied over what was left uncleared, or that cleared before anything else is drawn.
            for (const QRect& r : rowsFirst->pixels) {
                detail::rendererCounters().rowGroupPixelsLeftUncleared += std::uint64_t(r.width()) * std::uint64_t(r.height());
            }
            rowsOverClear = std::move(*rowsFirst);
            rowsOverClear.image = &image;
            rowsFirst.reset();
        }
        drawNode(gp, layer, view, state, inner);
        if (rowsOverClear.image == &image) {
            clearUnderRowsNow(); // nothing was drawn over it
        }
        backgroundReplacesPixels = nullptr;
        oneColourFillOverClear = nullptr;
        if (shown != full) {
            --limitedDepth;
            backdropLimit = outerLimit;
            limitContentReach = outerReach;
        }
    };
    const double reachBefore = limitReach;
    limitReach = 0;
    drawContent(limit, update);
    if (limit != full && limitReach > cache.maskBackdropReach) {
        // A backdrop inside blurs further than the content was drawn around the shown part:
        // drawn again, that far around it (whole).
        cache.maskBackdropReach = int(std::ceil(limitReach));
        detail::fillPixels(image, image.rect(), 0);
        cleared = QRegion(full);
        if (surface) {
            surfaces().back().drawn.clear();
        }
        drawnAgain = full;
        drawContent(limit, nullptr);
    }
    limitReach = std::max(limitReach, reachBefore);
    if (contentValid) {
        *contentValid = drawn;
    }
    // Cut where it was drawn again (all of it unless brought up to date; drawn in part, that
    // part: the rest is clear).
    const QRegion again = clearsInPart ? QRegion(drawn) : drawnAgain;
    if (!maskImage.isNull()) {
        if (!maskRows.empty()) {
            applyRowMask(image, maskRows, share, again);
        } else if (share == 1 && maskKept) {
            // The kept mask: only what of it cuts (found at its first reuse; a mask made for one
            // raster alone is read whole once, as before).
            if (!cache.maskRuns.made) {
                cache.maskRuns = maskRunsOf(maskImage);
            }
            applyMaskRuns(image, cache.maskRuns, again);
        } else {
            applyMask(image, maskImage, share, again);
        }
    }
    if (const auto& clip = layer.clipPath()) {
        // The outline's coverage is kept: a clipped node whose content changes on every frame
        // (a light following the pointer) does not fill its outline again each time.
        bool clipMadeNow = false;
        const bool outlineStale =
            cache.clipPixels != pixels || cache.clipScale != scale || !(cache.clipPath == clip);
        const bool holdsWhole = outlineStale && rectangleHoldsRaster(*clip, pixels, scale);
        SharedClipOutline* shared =
            outlineStale && !holdsWhole ? findSharedClipOutline(pixels, scale, *clip) : nullptr;
        if (holdsWhole) {
            // A rectangle around the whole raster: every pixel's coverage would be full.
            cache.clipRuns = nullptr;
            detail::recycleRaster(std::move(cache.clipMask));
            cache.clipMask = QImage();
            cache.clipPixels = pixels;
            cache.clipScale = scale;
            cache.clipPath = clip;
            cache.clipCutsNothing = true;
        } else if (shared) {
            // Another layer made this outline at this size and scale: its coverage and its runs.
            if (!shared->cutsNothing && !shared->runs) {
                shared->runs = std::make_shared<const detail::MaskRuns>(maskRunsOf(shared->mask));
            }
            cache.clipRuns = shared->runs;
            cache.clipMask = shared->mask;
            cache.clipPixels = pixels;
            cache.clipScale = scale;
            cache.clipPath = clip;
            cache.clipCutsNothing = shared->cutsNothing;
            ++detail::rendererCounters().clipOutlinesShared;
        } else if (outlineStale) {
            clipMadeNow = true;
            QImage clipImage(pixels, QImage::Format_ARGB32_Premultiplied);
            ++detail::rendererCounters().clipOutlinesDrawn;
            detail::fillPixels(clipImage, clipImage.rect(), 0);
            {
                QPainter cp(&clipImage);
                cp.setRenderHint(QPainter::Antialiasing);
                cp.scale(scale, scale);
                cp.fillPath(clip->toQt(), Qt::black);
            }
            // An outline around the whole raster (a rectangle of the bounds) cuts nothing.
            const bool whole = everyPixelOpaque(clipImage);
            cache.clipRuns = nullptr;
            cache.clipMask = std::move(clipImage);
            cache.clipPixels = pixels;
            cache.clipScale = scale;
            cache.clipPath = clip;
            cache.clipCutsNothing = whole;
            keepSharedClipOutline(pixels, scale, *clip, cache.clipMask, whole);
        }
        if (!cache.clipCutsNothing) {
            // Made again with the outline kept: only the runs of it that cut (found at its first
            // reuse, so an outline used once is read whole once, as before).
            if (clipMadeNow) {
                applyMask(image, cache.clipMask, 1, again);
            } else {
                if (!cache.clipRuns) {
                    cache.clipRuns = std::make_shared<const detail::MaskRuns>(maskRunsOf(cache.clipMask));
                }
                applyMaskRuns(image, *cache.clipRuns, again);
            }
        }
    }
    if (!layer.filters().isIdentity()) {
        applyFilters(image, layer.filters(), scale);
    }
    if (detail::poisonsRasters()) {
        reportPoisonedRaster(layer, view, image, shown, update != nullptr, unclearedForCover, scale, options.now);
    }
    // Drawn at the scale it was made at, the image covers the node's bounds.
    image.setDevicePixelRatio(scale);
    return image;
}

// A subview paints all of `view`'s bounds opaquely.
bool subviewCovers(View& view, core::Clock::TimePoint now) {
    auto b = view.bounds();
    for (auto& child : view.subviews()) {
        auto f = child->frame();
        if (f.origin.x <= b.origin.x && f.origin.y <= b.origin.y && f.maxX() >= b.maxX() &&
            f.maxY() >= b.maxY() && Renderer::coversOpaquely(*child, now)) {
            return true;
        }
    }
    return false;
}

/// Whether `view` paints every point of its bounds opaquely at full opacity: as
/// Renderer::coversOpaquely, and with `clipsAtEdges` (what is asked about reaches the device's
/// edges or past them on every side) a clip path that holds all of the bounds (a picture's
/// `clipped()` frame) cuts nothing of it either. Inside the device Qt's coverage along such a clip,
/// drawn over in place, leaves a corner pixel a level short of opaque; at the device's edges the
/// device cuts first.
bool paintsAllBounds(View& view, core::Clock::TimePoint now, bool clipsAtEdges) {
    Layer& layer = *view.layer();
    if (view.isHidden() || layer.isHidden() || layer.mask() ||
        (layer.clipPath() && !(clipsAtEdges && clipCoversBounds(layer))) ||
        layer.blendMode() != BlendMode::normal || !layer.filters().isIdentity() || !layer.transform3D().isIdentity()) {
        return false;
    }
    const auto state = layer.presentation(now);
    if (state.opacity < 1 || !state.transform.isIdentity() || state.cornerRadius > 0) {
        return false;
    }
    if (view.isOpaque() || state.backgroundColor.alpha >= 1) {
        return true;
    }
    const auto b = view.bounds();
    for (auto& child : view.subviews()) {
        const auto f = child->frame();
        if (f.origin.x <= b.origin.x && f.origin.y <= b.origin.y && f.maxX() >= b.maxX() && f.maxY() >= b.maxY() &&
            paintsAllBounds(*child, now, clipsAtEdges)) {
            return true;
        }
    }
    return false;
}

/// Whether `fill`, a subview that paints no more than its own frame with its layer's background
/// (a plain colour view: nothing of its own drawn, no contents, sublayers, subviews, border,
/// shadow, filter, edge extension, transform or animation), is hidden whole by `next`, the
/// subview drawn right after it: the fill's frame lies on whole device pixels, `next` lies over
/// all of it and paints all of its bounds opaquely at full opacity (paintsAllBounds), nothing in
/// it moves, and nothing in it reads what lies beneath (no backdrop). Every pixel the fill writes
/// is then written again, wholly, by `next`, whatever the fill left there, so the fill is left
/// out (a window-wide base colour under an opaque picture stretched over all of it: the Discover
/// frame's shelf canvas at a colour scheme's switch and at each hero page step).
/// MARIVOLT_DRAW_COVERED_FILLS=1 draws such fills as before.
bool fillCoveredByNext(View& fill, View& next, const QTransform& toDevice, QSize device, core::Clock::TimePoint now) {
    static const bool off = platform::foundation::environmentSwitch("MARIVOLT_DRAW_COVERED_FILLS");
    if (off || fill.isHidden() || fill.drawsOwnContent() || fill.hasLiveContent() || !fill.subviews().empty()) {
        return false;
    }
    Layer& layer = *fill.layer();
    if (typeid(layer) != typeid(Layer) || layer.isHidden() || !layer.sublayers().empty() || layer.contents() ||
        layer.contentsToDraw() || layer.backdrop() || !layer.filters().isIdentity() || layer.edgeExtension() > 0 ||
        layer.hasAnimations() || !layer.transform3D().isIdentity()) {
        return false;
    }
    const auto state = layer.presentation(now);
    if (!state.transform.isIdentity() || hasShadow(layer, state) || (state.borderWidth > 0 && state.borderColor.alpha > 0)) {
        return false;
    }
    const auto f = fill.frame(), n = next.frame();
    if (n.origin.x > f.origin.x || n.origin.y > f.origin.y || n.maxX() < f.maxX() || n.maxY() < f.maxY()) {
        return false;
    }
    // On whole device pixels: every pixel the fill touches lies wholly inside `next`.
    auto whole = [](double v) { return std::fabs(v - std::round(v)) < 1e-6; };
    const QRectF onDevice = toDevice.mapRect(QRectF(f.origin.x, f.origin.y, f.size.width, f.size.height));
    if (toDevice.type() > QTransform::TxScale || !whole(onDevice.left()) || !whole(onDevice.top()) ||
        !whole(onDevice.right()) || !whole(onDevice.bottom())) {
        return false;
    }
    const bool wholeDevice = onDevice.left() <= 0 && onDevice.top() <= 0 && onDevice.right() >= device.width() &&
                             onDevice.bottom() >= device.height();
    Layer& over = *next.layer();
    if (over.hasAnimations() || !paintsAllBounds(next, now, wholeDevice)) {
        return false;
    }
    bool moving = false;
    contentExtent(over, &next, now, moving);
    return !moving && !subtreeHasBackdrop(over, &next);
}

// Draws `count` stacked plain bands from `first` on as the one strip they compose, in the first
// band's place; what each band would tell the renderer as it is drawn is told for each.
void drawStackedBands(QPainter& p, const std::vector<std::shared_ptr<Layer>>& sublayers, std::size_t first,
                      const std::vector<std::shared_ptr<const graphics::Image>>& strips,
                      const Renderer::Options& options) {
    if (preparing && !RasterScope::current) {
        return; // drawn afresh whenever they show: nothing to prepare
    }
    Layer& head = *sublayers[first];
    const auto state = head.presentation(options.now);
    const QTransform world = localTransform(head, nullptr, state) * p.worldTransform();
    const auto b = head.bounds();
    const QRectF bounds(0, 0, b.width(), b.height());
    if (options.damage && !options.damage->intersects(world.mapRect(bounds).toAlignedRect().adjusted(-1, -1, 1, 1))) {
        Renderer::statistics().nodesCulled += strips.size();
        return;
    }
    Renderer::statistics().nodesDrawn += strips.size();
    p.save();
    p.setWorldTransform(world);
    for (std::size_t k = first; k < first + strips.size(); ++k) {
        Layer& band = *sublayers[k];
        if (RasterScope::current && band.hasAnimations()) {
            RasterScope::current->moving = true;
        }
        noteDrawnDirectly(p, band, nullptr, band.presentation(options.now), options);
    }
    const QImage composed = composeStrips(strips);
    const QRectF rect = contentsRect(QSizeF(composed.width(), composed.height()), bounds, head.contentsGravity());
    if (head.contentsGravity() == ContentsGravity::resizeAspectFill) {
        p.setClipRect(bounds, Qt::IntersectClip);
    }
    if (!drawStripUnfiltered(p, rect, composed)) {
        p.drawImage(rect, composed);
    }
    p.restore();
}

// A background without rounded corners over whole device pixels under a scale (a window-wide
// base colour) is filled in bands of rows on the renderer's threads: every pixel inside is wholly
// covered, so each band's rows hold the bytes of the fill whole. False, having filled nothing,
// otherwise (rounded, turned, on fractions of a device pixel, or too small to hand out).
bool fillPlainBackgroundInBands(QPainter& p, const Layer& layer, const Layer::State& state, const QRectF& bounds) {
    static const bool off = platform::foundation::environmentSwitch("MARIVOLT_BACKGROUNDS_FILLED_WHOLE");
    if (off || (state.cornerRadius > 0 && (layer.maskedCorners() & Layer::allCorners))) {
        return false;
    }
    const QTransform toDevice = p.deviceTransform();
    if (toDevice.type() > QTransform::TxScale || !(toDevice.m11() > 0) || !(toDevice.m22() > 0)) {
        return false;
    }
    const QRectF onDevice = toDevice.mapRect(bounds);
    auto wholeValue = [](double v) { return std::isfinite(v) && v == std::round(v); };
    if (!wholeValue(onDevice.left()) || !wholeValue(onDevice.top()) || !wholeValue(onDevice.right()) ||
        !wholeValue(onDevice.bottom())) {
        return false;
    }
    // The bands fill the rectangle, not the node's outline: a path keeps the forms it is
    // converted to inside its shared data, made as it is first drawn, which bands drawing one
    // path at once would make together (a race that crashed). Over whole device pixels the
    // rectangle's fill and the outline's are the same pixels.
    const QColor colour = qt::toQColor(state.backgroundColor);
    auto fill = [&](QPainter& band) { band.fillRect(bounds, colour); };
    detail::CompositeBatch::flushFor(p);
    if (!detail::drawInBands(p, bounds, fill)) {
        return false;
    }
    ++detail::rendererCounters().backgroundsFilledInBands;
    return true;
}

// ---- Children covered by a later sibling ----
//
// A window-wide fill and a window-wide masked raster under a page whose own opaque fill covers
// most of the window (the root's colour and the aurora's material under the Discover page's base
// colour) were drawn whole at every paint, and the page's fill then wrote over all of it. The
// children just before a sibling whose first drawing is an opaque fill are drawn only outside
// that fill when nothing drawn in between can read what they leave out:
//  - the covering sibling reaches its fill through plain nodes (no background, contents or
//    drawing of their own, no sublayers, untransformed but for a move, at full opacity, no group
//    but a clip over all of their bounds), the fill an opaque background on whole device pixels,
//    not rounded; what those nodes draw before it holds no backdrop;
//  - each child left out in part is an opaque plain fill on whole device pixels, or a masked
//    group composited pixel for pixel at full opacity after which no child up to the cover reads
//    what lies beneath (a backdrop in its subtree); children between that hold no backdrop are
//    drawn whole (the cover draws over what they draw there too);
//  - a backdrop that reads beneath while the fills are left out (a material made again over the
//    root's colour) first has them filled where they were left out, as they would have been.
// The part drawn is the painter's clip less the fill, which must be one rectangle. What the
// children note as drawn (the keys of the backdrops above) is noted as if they were drawn whole:
// the part left out is covered, and the cover is noted later. MARIVOLT_DRAW_COVERED_FILLS=1
// draws them whole, as before.

std::optional<bool> drawsCoveredChildrenOverride;

bool drawsCoveredChildren() {
    static const bool whole = platform::foundation::environmentSwitch("MARIVOLT_DRAW_COVERED_FILLS");
    return drawsCoveredChildrenOverride.value_or(whole);
}

/// `toDevice` as a move and a positive scale, or nothing.
bool movesAndScales(const QTransform& t) {
    return t.type() <= QTransform::TxScale && t.m11() > 0 && t.m22() > 0;
}

bool wholeDeviceRect(const QRectF& r) {
    auto whole = [](double v) { return std::isfinite(v) && std::fabs(v - std::round(v)) < 1e-6; };
    return whole(r.left()) && whole(r.top()) && whole(r.right()) && whole(r.bottom());
}

/// The opaque colour a plain leaf fills its bounds with, on whole device pixels under `world`, or
/// none.
std::optional<QColor> plainOpaqueFill(Layer& layer, View* view, const Layer::State& state, const QTransform& world,
                                      QPaintDevice* device) {
    if (!view || view->drawsOwnContent() || view->hasLiveContent() || typeid(layer) != typeid(Layer) ||
        !view->subviews().empty() || !layer.sublayers().empty() || layer.contents() || layer.contentsToDraw() ||
        state.backgroundColor.alpha < 1 || state.opacity < 1 || isGroup(layer, state) || layer.hasAnimations() ||
        state.cornerRadius > 0 || (state.borderWidth > 0 && state.borderColor.alpha > 0) || !device) {
        return std::nullopt;
    }
    const QColor colour = qt::toQColor(state.backgroundColor);
    const auto b = layer.bounds();
    const QTransform toDevice = world * QTransform::fromScale(device->devicePixelRatioF(), device->devicePixelRatioF());
    if (colour.alpha() != 255 || !movesAndScales(toDevice) ||
        !wholeDeviceRect(toDevice.mapRect(QRectF(0, 0, b.width(), b.height())))) {
        return std::nullopt;
    }
    return colour;
}

/// Whether anything in `view`'s subtree may read what lies beneath it (a backdrop), looking at no
/// more than `budget` nodes (beyond it: it may).
bool mayReadBeneath(View& view, int& budget) {
    Layer& layer = *view.layer();
    if (--budget < 0) {
        return true;
    }
    if (!shown(layer, &view)) {
        return false;
    }
    if (layer.backdrop()) {
        return true;
    }
    for (auto& sublayer : layer.sublayers()) {
        if (subtreeHasBackdrop(*sublayer, nullptr)) {
            return true;
        }
    }
    for (auto& sub : view.subviews()) {
        if (mayReadBeneath(*sub, budget)) {
            return true;
        }
    }
    return false;
}

/// Where `node`'s first opaque fill, reached through plain nodes, covers the device, `parentWorld`
/// its parent's world transform, `clip` the clips to bounds on the way (on the device); empty
/// when there is none or when something drawn before it may read what lies beneath. What is drawn
/// before it is drawn over what it covers, so it may be anything else.
QRectF firstOpaqueCover(View& node, const QTransform& parentWorld, QPaintDevice* device, core::Clock::TimePoint now,
                        std::optional<QRectF> clip, int depth, int& budget) {
    Layer& layer = *node.layer();
    if (depth > 16 || --budget < 0 || !shown(layer, &node) || layer.hasAnimations()) {
        return {};
    }
    const auto state = layer.presentation(now);
    const QTransform nodeWorld = localTransform(layer, &node, state) * parentWorld;
    const double dpr = device->devicePixelRatioF();
    const QTransform toDevice = nodeWorld * QTransform::fromScale(dpr, dpr);
    if (state.opacity < 1 || !movesAndScales(toDevice)) {
        return {};
    }
    const auto b = layer.bounds();
    const QRectF onDevice = toDevice.mapRect(QRectF(0, 0, b.width(), b.height()));
    if (plainOpaqueFill(layer, &node, state, nodeWorld, device)) {
        return clip ? onDevice.intersected(*clip) : onDevice;
    }
    // A plain node on the way: nothing drawn before its children.
    if (isGroupBesidesClip(layer, state) || !drawsNothingOfItsOwn(layer, &node, state) || !layer.sublayers().empty()) {
        return {};
    }
    if (layer.clipPath() || layer.masksToBounds()) {
        if ((layer.clipPath() && !clipCoversBounds(layer)) || !wholeDeviceRect(onDevice)) {
            return {};
        }
        clip = clip ? clip->intersected(onDevice) : onDevice;
    }
    const auto origin = node.bounds().origin;
    const QTransform childWorld = QTransform::fromTranslate(-origin.x, -origin.y) * nodeWorld;
    for (auto& sub : node.subviews()) {
        if (sub->layer() == layer.mask()) {
            continue;
        }
        const QRectF cover = firstOpaqueCover(*sub, childWorld, device, now, clip, depth + 1, budget);
        if (!cover.isEmpty()) {
            return cover;
        }
        // Drawn before the cover: it must not read what the children before the cover leave out.
        if (mayReadBeneath(*sub, budget)) {
            return {};
        }
    }
    return {};
}

/// A masked group whose raster lands pixel for pixel on the device at full opacity: cut by a
/// rectangle on whole device pixels, it draws the same pixels inside the rectangle.
bool maskedGroupCopiedPlainly(Layer& layer, View* view, const Layer::State& state, const QTransform& world,
                              QPaintDevice* device, core::Clock::TimePoint now) {
    if (!view || !layer.mask() || layer.clipPath() || state.opacity < 1 || layer.hasAnimations() ||
        altersItsRaster(layer, state) || layer.rendersAsGroup() || rasterResolution(layer).share < 1 ||
        !layer.transform3D().isIdentity() || !device || maskShowsAllBounds(layer, view, now)) {
        return false;
    }
    const double dpr = device->devicePixelRatioF();
    const QTransform toDevice = world * QTransform::fromScale(dpr, dpr);
    const auto b = layer.bounds();
    return movesAndScales(toDevice) && std::fabs(toDevice.m11() - toDevice.m22()) < 1e-9 &&
           wholeDeviceRect(toDevice.mapRect(QRectF(0, 0, b.width(), b.height())));
}

/// The children of a view drawn onto the window left out where a later sibling covers them (see
/// above): `first` up to `cover` (not included) are drawn only outside `covered` (on the device),
/// the fills among them marked.
struct CoveredRun {
    std::size_t first = 0, cover = 0;
    QRectF covered;
    std::optional<QRectF> clip; // the painter's, on the device
    QRectF drawn;               // on the device: the clip less `covered`
    std::vector<std::optional<QColor>> fills; // by child from `first`
    enum Kind { cutFill, cutGroup, drawnWhole };
    std::vector<Kind> kinds; // by child from `first`
};

/// The fewest device pixels a cover is looked for and cut over: below, the look costs more than
/// the pixels it saves.
constexpr double kCoveringPixels = 1 << 16;

std::optional<CoveredRun> coveredRun(QPainter& p, View& view, const std::vector<std::shared_ptr<View>>& children,
                                     const Renderer::Options& options) {
    if (children.size() < 2 || preparing || maskDepth > 0 || surfaces().size() != 1 || inCoveredRun ||
        withholdingPainter || !withheldFills.empty() ||
        deviceImage(p) != surfaces().front().image || drawsCoveredChildren()) {
        return std::nullopt;
    }
    QPaintDevice* device = p.device();
    const QTransform toDevice = p.deviceTransform();
    if (!device || !movesAndScales(toDevice)) {
        return std::nullopt;
    }
    // The clip, one rectangle (or none: the device).
    std::optional<QRectF> clip;
    QRectF visible(0, 0, device->width(), device->height());
    if (p.hasClipping()) {
        const QRegion region = p.clipRegion();
        if (region.rectCount() != 1) {
            return std::nullopt;
        }
        clip = toDevice.mapRect(QRectF(region.boundingRect()));
        visible = visible.intersected(*clip);
    }
    // The painter is already moved by the view's bounds origin: in the children's parent space.
    const QTransform world = p.worldTransform();
    const double dpr = device->devicePixelRatioF();
    for (std::size_t j = 1; j < children.size(); ++j) {
        View& child = *children[j];
        if (child.layer() == view.layer()->mask() || !shown(*child.layer(), &child)) {
            continue;
        }
        // Only a large sibling may cover enough to pay for the look down its tree.
        const auto f = child.frame();
        const QRectF frame = (world * QTransform::fromScale(dpr, dpr)).mapRect(QRectF(f.origin.x, f.origin.y, f.width(), f.height()));
        if (frame.width() * frame.height() < kCoveringPixels) {
            continue;
        }
        int budget = 256;
        const QRectF c = firstOpaqueCover(child, world, device, options.now, std::nullopt, 0, budget);
        // Only the whole pixels inside, as a rectangle of them.
        const QRectF cover(QPointF(std::ceil(c.left() - 1e-6), std::ceil(c.top() - 1e-6)),
                           QPointF(std::floor(c.right() + 1e-6), std::floor(c.bottom() + 1e-6)));
        const QRectF coveredPart = cover.intersected(visible);
        if (c.isEmpty() || cover.isEmpty() || coveredPart.width() * coveredPart.height() < kCoveringPixels) {
            continue;
        }
        // A cover the damage leaves out is not drawn: it covers nothing.
        if (options.damage &&
            !options.damage->intersects(QTransform::fromScale(1 / dpr, 1 / dpr).mapRect(cover).toAlignedRect())) {
            continue;
        }
        // The clip less the cover, as one rectangle.
        QRectF drawn = visible;
        if (cover.top() <= visible.top() && cover.bottom() >= visible.bottom()) {
            if (cover.left() <= visible.left()) {
                drawn.setLeft(std::min(visible.right(), cover.right()));
            } else if (cover.right() >= visible.right()) {
                drawn.setRight(cover.left());
            } else {
                return std::nullopt;
            }
        } else if (cover.left() <= visible.left() && cover.right() >= visible.right()) {
            if (cover.top() <= visible.top()) {
                drawn.setTop(std::min(visible.bottom(), cover.bottom()));
            } else if (cover.bottom() >= visible.bottom()) {
                drawn.setBottom(cover.top());
            } else {
                return std::nullopt;
            }
        } else {
            return std::nullopt;
        }
        // The children just before it, from the cover backwards, while each may be left out.
        CoveredRun run;
        run.cover = j;
        run.first = j;
        run.covered = cover;
        run.clip = clip;
        run.drawn = drawn;
        std::vector<std::optional<QColor>> fills;
        std::vector<CoveredRun::Kind> kinds;
        bool readsLater = false; // a child after the one looked at reads what lies beneath
        for (std::size_t k = j; k-- > 0;) {
            View& candidate = *children[k];
            Layer& layer = *candidate.layer();
            if (&layer == view.layer()->mask().get()) {
                break;
            }
            const auto state = layer.presentation(options.now);
            const QTransform candidateWorld = localTransform(layer, &candidate, state) * world;
            int budget = 4096;
            if (!shown(layer, &candidate)) {
                // Draws nothing: nothing of it is left out, nor drawn for a backdrop.
                fills.push_back(std::nullopt);
                kinds.push_back(CoveredRun::drawnWhole);
            } else if (const auto colour = plainOpaqueFill(layer, &candidate, state, candidateWorld, device)) {
                fills.push_back(colour);
                kinds.push_back(CoveredRun::cutFill);
            } else if (!readsLater && maskedGroupCopiedPlainly(layer, &candidate, state, candidateWorld, device,
                                                               options.now)) {
                fills.push_back(std::nullopt);
                kinds.push_back(CoveredRun::cutGroup);
                readsLater = subtreeHasBackdrop(layer, &candidate);
            } else if (!readsLater && !mayReadBeneath(candidate, budget)) {
                // Drawn whole, over what the children before it leave out: the cover draws over
                // that too, and nothing after it up to the cover reads it.
                fills.push_back(std::nullopt);
                kinds.push_back(CoveredRun::drawnWhole);
            } else {
                break;
            }
            run.first = k;
        }
        if (std::find(kinds.begin(), kinds.end(), CoveredRun::cutFill) == kinds.end() &&
            std::find(kinds.begin(), kinds.end(), CoveredRun::cutGroup) == kinds.end()) {
            return std::nullopt;
        }
        run.fills.assign(fills.rbegin(), fills.rend());
        run.kinds.assign(kinds.rbegin(), kinds.rend());
        return run;
    }
    return std::nullopt;
}

void drawWithheldFills() {
    if (withheldFills.empty()) {
        return;
    }
    const auto fills = std::move(withheldFills);
    withheldFills.clear();
    withheldFillsDrawn = true;
    for (const auto& fill : fills) {
        QPainter& q = *fill.painter;
        detail::CompositeBatch::flushFor(q);
        q.save();
        q.setWorldTransform(fill.world);
        if (fill.clip) {
            const double dpr = q.device() ? q.device()->devicePixelRatioF() : 1;
            q.setClipRect((fill.world * QTransform::fromScale(dpr, dpr)).inverted().mapRect(*fill.clip), Qt::ReplaceClip);
        } else {
            q.setClipping(false);
        }
        q.setOpacity(1);
        q.setCompositionMode(QPainter::CompositionMode_SourceOver);
        q.setRenderHint(QPainter::Antialiasing, false);
        q.fillRect(fill.rect, fill.colour);
        q.restore();
    }
    ++detail::rendererCounters().coveredFillsDrawnForBackdrops;
}

/// Draws child `k` of the run: outside the cover while nothing read what it leaves out.
void drawCoveredChild(QPainter& p, View& child, std::size_t k, const CoveredRun& run, const Renderer::Options& options,
                      detail::CompositeBatch& batch) {
    if (withheldFillsDrawn || run.kinds[k - run.first] == CoveredRun::drawnWhole) {
        // A backdrop read beneath: the fills are in place again, so the rest is drawn whole.
        batch.expectsChild = true;
        Renderer::renderView(p, child, options);
        batch.expectsChild = false;
        return;
    }
    const auto& fill = run.fills[k - run.first];
    const double dpr = p.device()->devicePixelRatioF();
    const QTransform fromDevice = (p.worldTransform() * QTransform::fromScale(dpr, dpr)).inverted();
    p.save();
    QPainter* outerPainter = withholdingPainter;
    const std::optional<QRectF> outerClip = withholdingClip;
    withholdingPainter = &p;
    withholdingClip = run.clip;
    if (run.drawn.isEmpty()) {
        p.setClipRect(QRectF(), Qt::IntersectClip);
    } else {
        p.setClipRect(fromDevice.mapRect(run.drawn), Qt::IntersectClip);
    }
    batch.expectsChild = true;
    Renderer::renderView(p, child, options);
    batch.expectsChild = false;
    batch.flush();
    withholdingPainter = outerPainter;
    withholdingClip = outerClip;
    p.restore();
    const auto state = child.layer()->presentation(options.now);
    const auto b = child.layer()->bounds();
    const QTransform childWorld = localTransform(*child.layer(), &child, state) * p.worldTransform();
    // Left out for the damage as renderNode leaves it out: then there is nothing to draw for it.
    const bool culled = options.damage && !options.damage->intersects(
                                              childWorld.mapRect(QRectF(0, 0, b.width(), b.height()))
                                                  .toAlignedRect()
                                                  .adjusted(-1, -1, 1, 1));
    if (fill && !culled) {
        const QTransform world = p.worldTransform();
        const QTransform toDevice = world * QTransform::fromScale(dpr, dpr);
        const QRectF onDevice = (localTransform(*child.layer(), &child, state) * toDevice)
                                    .mapRect(QRectF(0, 0, b.width(), b.height()));
        QRectF left = onDevice.intersected(run.covered);
        if (run.clip) {
            left = left.intersected(*run.clip);
        }
        if (!left.isEmpty()) {
            const QTransform back = toDevice.inverted();
            withheldFills.push_back({&p, world, back.mapRect(left), run.clip, *fill});
            detail::rendererCounters().coveredFillPixelsLeftOut += std::uint64_t(left.width() * left.height());
        }
    }
    ++detail::rendererCounters().coveredChildrenCut;
}

void drawNode(QPainter& p, Layer& layer, View* view, const Layer::State& state,
              const Renderer::Options& options, bool clipsToBounds) {
    detail::CompositeBatch::flushFor(p);
    auto b = layer.bounds();
    QRectF bounds(0, 0, b.width(), b.height());
    auto outline =
        layer.roundedOutline(graphics::Rect(0, 0, b.width(), b.height()), state.cornerRadius).toQt();

    // A background that a subview paints over entirely is not filled. Filling a raster left
    // uncleared for it, it is put in place of the old pixels: over cleared memory the fill
    // blends over nothing, which gives the colour itself.
    const bool replacing = backgroundReplacesPixels && deviceImage(p) == backgroundReplacesPixels;
    backgroundReplacesPixels = nullptr;
    if (state.backgroundColor.alpha > 0 && !(view && subviewCovers(*view, options.now))) {
        if (replacing) {
            p.setCompositionMode(QPainter::CompositionMode_Source);
        }
        if (!fillPlainBackgroundInBands(p, layer, state, bounds)) {
            p.fillPath(outline, qt::toQColor(state.backgroundColor));
        }
        if (replacing) {
            p.setCompositionMode(QPainter::CompositionMode_SourceOver);
        }
    }
    p.save();
    struct RoundedClip {
        bool counted = false;
        ~RoundedClip() {
            if (counted && !surfaces().empty()) {
                --surfaces().back().roundedClips;
            }
        }
    } rounded;
    if (clipsToBounds) {
        p.setClipRect(bounds, Qt::IntersectClip);
    }
    if (layer.masksToBounds()) {
        // Qt's raster engine cuts with the path's coverage, so rounded corners come out smooth.
        p.setClipPath(outline, Qt::IntersectClip);
        if (state.cornerRadius > 0 && (layer.maskedCorners() & Layer::allCorners) && !surfaces().empty()) {
            ++surfaces().back().roundedClips;
            rounded.counted = true;
        }
    }
    if (auto contents = layer.contentsToDraw(); contents && !contents->isEmpty()) {
        auto image = qt::wrap(*contents);
        auto rect = contentsRect(QSizeF(image.width(), image.height()), bounds, layer.contentsGravity());
        p.save();
        if (layer.contentsGravity() == ContentsGravity::resizeAspectFill) {
            p.setClipRect(bounds, Qt::IntersectClip);
        }
        if (!drawStripUnfiltered(p, rect, image)) {
            p.drawImage(rect, image);
        }
        p.restore();
    }
    if (view) {
        p.save();
        // The one fill of a leaf into its raster cleared whole (see fillsOneColourAlone).
        if (oneColourFillOverClear && deviceImage(p) == oneColourFillOverClear) {
            oneColourFillOverClear = nullptr;
            p.setCompositionMode(QPainter::CompositionMode_Source);
            ++detail::rendererCounters().oneColourFillsOverClear;
        }
        GraphicsContext context(p);
        context.drawsHostedWidgets = options.drawsHostedWidgets;
        view->draw(context);
        p.restore();
    }
    // The children's small raster composites are drawn together, in bands (see CompositeBatch).
    detail::CompositeBatch batch(p);
    const auto& sublayers = layer.sublayers();
    for (std::size_t i = 0; i < sublayers.size();) {
        const auto strips = stackedStrips(sublayers, i);
        if (!strips.empty()) {
            batch.flush();
            drawStackedBands(p, sublayers, i, strips, options);
            i += strips.size();
            continue;
        }
        batch.expectsChild = true;
        Renderer::renderLayer(p, *sublayers[i], options);
        batch.expectsChild = false;
        ++i;
    }
    if (view) {
        auto origin = view->bounds().origin;
        p.translate(-origin.x, -origin.y);
        auto children = view->subviews();
        const auto covered = coveredRun(p, *view, children, options);
        for (std::size_t k = 0; k < children.size(); ++k) {
            auto& child = children[k];
            // A plain fill that the next subview hides whole is left out (see fillCoveredByNext).
            // Not next to or inside a run of children drawn outside a later sibling's fill: there
            // the next child may be drawn in part only, and the run's own bookkeeping starts and
            // ends at its first child and its cover.
            if (k + 1 < children.size() && !(covered && k + 1 >= covered->first && k <= covered->cover) &&
                child->layer() != layer.mask() && children[k + 1]->layer() != layer.mask() && p.device() &&
                fillCoveredByNext(*child, *children[k + 1], p.deviceTransform(),
                                  QSize(p.device()->width(), p.device()->height()), options.now)) {
                ++detail::rendererCounters().coveredFillsLeftOut;
                continue;
            }
            // A subview serving as this layer's mask shapes it and is not drawn.
            if (child->layer() == layer.mask()) {
                continue;
            }
            if (covered && k >= covered->first && k < covered->cover) {
                if (k == covered->first) {
                    withheldFillsDrawn = false;
                    inCoveredRun = true;
                }
                drawCoveredChild(p, *child, k, *covered, options, batch);
                continue;
            }
            if (covered && k == covered->cover) {
                // What was left out lies under this child's first drawing.
                withheldFills.clear();
                withheldFillsDrawn = false;
                inCoveredRun = false;
            }
            batch.expectsChild = true;
            Renderer::renderView(p, *child, options);
            batch.expectsChild = false;
        }
    }
    batch.flush();
    p.restore();

    if (state.borderWidth > 0 && state.borderColor.alpha > 0) {
        double w = state.borderWidth;
        QPen pen(qt::toQColor(state.borderColor), w);
        p.save();
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
        p.drawPath(layer
                       .roundedOutline(graphics::Rect(w / 2, w / 2, b.width() - w, b.height() - w),
                                       std::max(0.0, state.cornerRadius - w / 2))
                       .toQt());
        p.restore();
    }
}

} // namespace

bool Renderer::coversOpaquely(View& view, core::Clock::TimePoint now) {
    const auto state = plainCoverState(view, now);
    if (!state) {
        return false;
    }
    if (view.isOpaque() || state->backgroundColor.alpha >= 1) {
        return true;
    }
    return subviewCovers(view, now);
}

std::shared_ptr<const graphics::Image> Renderer::solePicture(View& root, core::Clock::TimePoint now,
                                                             double scale) {
    View* view = &root;
    for (;;) {
        Layer& layer = *view->layer();
        if (view->isHidden() || layer.isHidden() || layer.mask()) {
            return nullptr;
        }
        auto state = layer.presentation(now);
        bool shadow = state.shadowOpacity > 0 && layer.shadowColor().alpha > 0;
        if (state.opacity < 1 || !state.transform.isIdentity() || state.cornerRadius > 0 || shadow ||
            (state.borderWidth > 0 && state.borderColor.alpha > 0)) {
            return nullptr;
        }
        // Drawn last, so only a subview that covers this one exactly can hide what is under it;
        // subviews that show nothing (hidden or fully transparent) do not count.
        View* top = nullptr;
        const auto& children = view->subviews();
        for (auto it = children.rbegin(); it != children.rend(); ++it) {
            View& child = **it;
            if (!child.isHidden() && !child.layer()->isHidden() &&
                child.layer()->presentation(now).opacity > 0) {
                top = &child;
                break;
            }
        }
        if (!top) {
            auto b = view->bounds();
            int w = int(std::lround(b.width() * scale)), h = int(std::lround(b.height() * scale));
            if (!layer.sublayers().empty()) {
                // Sublayers are drawn over the view's own picture: only one that hosts another
                // process's opaque frame over all of it makes the picture.
                auto* host = dynamic_cast<LayerHost*>(topSublayer(layer, now));
                if (!host || b.origin.x != 0 || b.origin.y != 0 || !coversPlainly(*host, b, now)) {
                    return nullptr;
                }
                return host->coveringPicture(w, h);
            }
            auto picture = view->pictureCoveringBounds(scale);
            if (!picture) {
                return nullptr;
            }
            if (picture->width() != w || picture->height() != h) {
                return nullptr;
            }
            return picture;
        }
        auto b = view->bounds();
        if (b.origin.x != 0 || b.origin.y != 0 ||
            top->frame() != graphics::Rect(0, 0, b.width(), b.height()) || !coversOpaquely(*top, now)) {
            return nullptr;
        }
        view = top;
    }
}

namespace {

// ---------------------------------------------------------------------------------------------
// The rasters of one drawing made on the renderer's threads.
//
// A drawing that brings many new rasters in at once (a grid's cards after a search) made each
// one after another on the main thread. Before the walk, the nodes outside every raster whose
// raster the walk would make anew, and whose subtrees draw only what may be drawn on any thread,
// are made on the renderer's threads (the calling thread taking its share), each as the walk
// would make it (renderNode on a stand-in surface, returning once the raster is kept); the walk
// then finds them kept and composites them where they lie. Every per-drawing state the renderer
// keeps while it draws is each thread's own, so a raster made there is the one the walk makes.

/// MARIVOLT_SERIAL_RASTERS=1: every raster is made by the walk, on the calling thread (the old path).
std::optional<bool> handsOutRastersOverride;
bool handsOutRasters() {
    if (handsOutRastersOverride) {
        return *handsOutRastersOverride;
    }
    static const bool serial = platform::foundation::environmentSwitch("MARIVOLT_SERIAL_RASTERS");
    return !serial;
}

struct HandedRaster {
    Layer* layer = nullptr;
    View* view = nullptr;
    QTransform parentWorld; // the painter's world transform in the node's parent
    std::uint64_t pixels = 0;
};

/// Whether `layer` and everything under it may be drawn into a raster on another thread at
/// `scale`: plain layers, no animation, live content, mask, backdrop or edge extension, no
/// reduced resolution, no raster shared with a twin or a kept leaf picture, no scaling inside
/// (so each view draws at the scale asked for), and every view saying it draws on any thread.
bool drawsOffMainThread(Layer& layer, View* view, double scale, core::Clock::TimePoint now, int& budget) {
    if (--budget < 0 || typeid(layer) != typeid(Layer)) {
        return false;
    }
    if (layer.hasAnimations() || isLive(layer, view) || layer.mask() || layer.backdrop() ||
        layer.edgeExtension() > 0 || rasterResolution(layer).share < 1 || layer.renderCache().twinWanted != 0 ||
        layer.renderCache().leafPictureSource) {
        return false;
    }
    if (view && !view->drawsOnAnyThread(scale)) {
        return false;
    }
    auto below = [&](Layer& child, View* childView) {
        if (!shown(child, childView)) {
            return true;
        }
        if (localTransform(child, childView, child.presentation(now)).type() > QTransform::TxTranslate) {
            return false;
        }
        return drawsOffMainThread(child, childView, scale, now, budget);
    };
    for (const auto& sub : layer.sublayers()) {
        if (!below(*sub, nullptr)) {
            return false;
        }
    }
    if (view) {
        for (const auto& child : view->subviews()) {
            if (!below(*child->layer(), child.get())) {
                return false;
            }
        }
    }
    return true;
}

/// The nodes under `view` (drawn with `p`'s world transform `parentWorld` in its superview) that
/// the walk would make a new raster of outside every other raster, and that may be made on
/// another thread. Follows the walk's choices down through the nodes drawn in place, taking each
/// of them by the same rules renderNode and drawNode take them (a leaf kept by its size and scale,
/// a group drawn from its rows alike or as its sole faded raster, what a clip to the bounds culls,
/// a fill the next subview hides), and changing nothing they note; stops at every node with a
/// raster of its own. Where it cannot tell, it leaves the node to the walk: the set is never
/// larger than what the walk makes.
void gatherHandedRasters(QPainter& p, View& view, const QTransform& parentWorld, const Renderer::Options& options,
                         QSize device, std::vector<HandedRaster>& out, int& budget) {
    Layer& layer = *view.layer();
    if (--budget < 0 || !shown(layer, &view)) {
        return;
    }
    const auto state = layer.presentation(options.now);
    if (state.opacity <= 0 || layer.hasAnimations() || isLive(layer, &view)) {
        return;
    }
    const QTransform world = localTransform(layer, &view, state) * parentWorld;
    if (options.damage) {
        bool moving = false;
        const auto extent = fullExtent(layer, &view, state, options.now, moving);
        if (!options.damage->intersects(world.mapRect(extent).toAlignedRect().adjusted(-1, -1, 1, 1))) {
            return;
        }
    }
    p.setWorldTransform(world);
    bool group = isGroup(layer, state);
    if (plainFillDrawnInPlace(layer, &view, state, p, parentWorld)) {
        return;
    }
    const bool leaf = drawsLeafContent(layer, &view, state);
    bool clipsToBounds = false;
    if (group && !leaf && !isGroupBesidesClip(layer, state) && clipCoversBounds(layer) &&
        onWholePixels(p.deviceTransform(), layer.bounds())) {
        group = false;
        clipsToBounds = true;
    }
    if (group && !leaf && !layer.clipPath() && !isGroupBesidesClipAndMask(layer, state) &&
        maskShowsAllBounds(layer, &view, options.now) && onWholePixels(p.deviceTransform(), layer.bounds())) {
        group = false;
        clipsToBounds = true;
    }
    if (group && !leaf &&
        (soleFadedRaster(layer, &view, state, p.deviceTransform(), options) ||
         rowsAlikeGroup(p, layer, &view, state, parentWorld, options))) {
        return; // drawn otherwise than from a raster of its own: left to the walk
    }
    if (group || leaf) {
        // A raster of its own: a new one, outside any other, made as the walk would make it.
        auto& cache = layer.renderCache();
        if (!options.usesCaches || !cache.image.isNull() || cache.moving || cache.readsOutside ||
            cache.limitedForOutside || cache.preparedInVain) {
            return;
        }
        // A leaf the walk draws in place at this drawing (its size or scale changed, or it is too
        // large to keep) is no raster, nor is anything under it.
        if (leaf && !group &&
            (!leafKeepsRasterAtItsSize(layer, rasterScale(p, parentWorld), options, false) ||
             tooLargeToKeep(layer, p, parentWorld))) {
            return;
        }
        const double scale = rasterScale(p, parentWorld);
        const auto b = layer.bounds();
        const std::uint64_t pixels = std::uint64_t(std::max(1, int(std::ceil(b.width() * scale)))) *
                                     std::uint64_t(std::max(1, int(std::ceil(b.height() * scale))));
        if (double(pixels) > kLargestKeptRasterPixels) {
            return;
        }
        int nodes = 256; // a card's few dozen nodes; a larger subtree is left to the walk
        if (drawsOffMainThread(layer, &view, scale, options.now, nodes)) {
            out.push_back({&layer, &view, parentWorld, pixels});
        }
        return;
    }
    // Drawn in place: what a clip to the bounds leaves out is culled as the walk culls it.
    Renderer::Options inner = options;
    QRegion inside;
    if (clipsToBounds) {
        const auto b = layer.bounds();
        inside = QRegion(world.mapRect(QRectF(0, 0, b.width(), b.height())).toAlignedRect());
        if (options.damage) {
            inside = inside.intersected(*options.damage);
        }
        inner.damage = &inside;
    }
    const auto origin = view.bounds().origin;
    const QTransform content = QTransform::fromTranslate(-origin.x, -origin.y) * world;
    const auto children = view.subviews();
    for (std::size_t k = 0; k < children.size(); ++k) {
        const auto& child = children[k];
        if (child->layer() == layer.mask()) {
            continue;
        }
        if (k + 1 < children.size() && children[k + 1]->layer() != layer.mask() &&
            fillCoveredByNext(*child, *children[k + 1], content * QTransform::fromScale(
                                                                      p.device()->devicePixelRatioF(),
                                                                      p.device()->devicePixelRatioF()),
                              device, options.now)) {
            continue; // left out by the walk
        }
        gatherHandedRasters(p, *child, content, inner, device, out, budget);
    }
}

/// Adds each count of `from` to `to` (structures of 64-bit counts alone).
template <typename Counts>
void addCounts(Counts& to, const Counts& from) {
    static_assert(std::is_trivially_copyable_v<Counts> && sizeof(Counts) % sizeof(std::uint64_t) == 0);
    constexpr std::size_t n = sizeof(Counts) / sizeof(std::uint64_t);
    std::uint64_t a[n], b[n];
    std::memcpy(a, &to, sizeof(Counts));
    std::memcpy(b, &from, sizeof(Counts));
    for (std::size_t i = 0; i < n; ++i) {
        a[i] += b[i];
    }
    std::memcpy(&to, a, sizeof(Counts));
}

/// The least raster pixels (of rasters like a card's, about 12 Ki pixels each at one pixel a
/// point) worth handing out: below it the rasters are made by the walk. Three such cards made
/// ahead took 0.68 to 0.79 ms against 0.77 to 0.97 on the walk alone, two 0.52 to 0.66 against
/// 0.53 to 0.69 (the hand-off's own cost about what it gains), one the same either way.
constexpr std::uint64_t kHandedRasterPixels = 32 * 1024;

/// Makes, on the renderer's threads, the new rasters that drawing `view` with `painter` would
/// make one after another (see above). Returns the layers made so, whose first use by the walk
/// is then no reuse.
std::vector<Layer*> makeHandedRasters(QPainter& painter, View& view, const Renderer::Options& options) {
    if (!handsOutRasters() || !options.usesCaches || preparing || detail::renderThreads() < 2 || detail::onBand() ||
        !painter.device() || detail::checksBands()) {
        return {};
    }
    const double ratio = painter.device()->devicePixelRatioF();
    // The stand-in surface gives the nodes the device transform the walk gives them only when the
    // painter's device adds nothing but its pixel ratio (no offset of a widget painted into a
    // larger backing store): the rasters kept for an update in place note where they lie on it.
    const QTransform expected = painter.worldTransform() * QTransform::fromScale(ratio, ratio);
    if (!qFuzzyCompare(expected, painter.deviceTransform())) {
        return {};
    }
    QImage nothing(1, 1, QImage::Format_ARGB32_Premultiplied);
    nothing.fill(Qt::transparent);
    nothing.setDevicePixelRatio(ratio);
    std::vector<HandedRaster> handed;
    {
        QPainter probe(&nothing);
        int budget = 1 << 16;
        gatherHandedRasters(probe, view, painter.worldTransform(), options,
                            QSize(painter.device()->width(), painter.device()->height()), handed, budget);
    }
    std::uint64_t pixels = 0;
    for (const auto& h : handed) {
        pixels += h.pixels;
    }
    if (handed.size() < 2 || pixels < kHandedRasterPixels) {
        return {};
    }
    struct Made {
        Renderer::Statistics statistics;
        detail::RendererCounters counters;
    };
    std::vector<Made> made(handed.size());
    const auto hints = painter.renderHints();
    const double opacity = painter.opacity();
    // Weighed so that any such set is split (each raster costs far more than its pixels' copy).
    detail::forBands(int(handed.size()), std::max(pixels, detail::kBandedPixels), 1, [&](int from, int to) {
        Made& counts = made[std::size_t(from)];
        handedStatistics = &counts.statistics;
        handedCounters = &counts.counters;
        QImage surface(1, 1, QImage::Format_ARGB32_Premultiplied);
        surface.fill(Qt::transparent);
        surface.setDevicePixelRatio(ratio);
        {
            QPainter p(&surface);
            p.setRenderHints(hints);
            p.setOpacity(opacity);
            for (int i = from; i < to; ++i) {
                const auto& h = handed[std::size_t(i)];
                const std::uint64_t before = h.layer->renderCache().serial;
                p.setWorldTransform(h.parentWorld);
                RenderDepthScope depth(options);
                OuterSurfaceScope outer(p);
                handedTop = h.layer;
                renderNode(p, *h.layer, h.view, options);
                handedTop = nullptr;
                auto& cache = h.layer->renderCache();
                cache.handedOut = cache.serial != before && !cache.image.isNull();
            }
        }
        handedStatistics = nullptr;
        handedCounters = nullptr;
    });
    for (const auto& m : made) {
        addCounts(Renderer::statistics(), m.statistics);
        addCounts(detail::rendererCounters(), m.counters);
    }
    ++detail::rendererCounters().rasterHandOuts;
    detail::rendererCounters().rastersHandedOut += handed.size();
    std::vector<Layer*> layers;
    layers.reserve(handed.size());
    for (const auto& h : handed) {
        layers.push_back(h.layer);
    }
    return layers;
}

} // namespace

void detail::setHandsOutRasters(std::optional<bool> handsOut) {
    handsOutRastersOverride = handsOut;
}

void Renderer::renderView(QPainter& painter, View& view, const Options& options) {
    RenderDepthScope depth(options);
    if (renderDepth == 1) {
        drawingDamageToOuter = painter.deviceTransform();
        drawingDamageMapped = false;
    }
    if (view.isHidden() || view.layer()->isHidden()) {
        return;
    }
    if (surfaces().empty()) {
        // A window's content view is drawn over the window's background.
        Window* window = view.superview() ? nullptr : view.window();
        pendingBase = imageBase ? *imageBase
                      : window  ? mix(mix(std::uint64_t(4), window->backgroundColor()),
                                      std::uint64_t(window->isOpaque()))
                                : 0;
    }
    // At the top of a drawing, its new rasters that may be made on other threads are made first.
    const auto handed = renderDepth == 1 && surfaces().empty() ? makeHandedRasters(painter, view, options)
                                                                : std::vector<Layer*>();
    OuterSurfaceScope outer(painter);
    renderNode(painter, *view.layer(), &view, options);
    for (Layer* layer : handed) {
        layer->renderCache().handedOut = false; // what the walk did not come to stays a kept raster
    }
}

void Renderer::renderLayer(QPainter& painter, Layer& layer, const Options& options) {
    RenderDepthScope depth(options);
    if (renderDepth == 1) {
        drawingDamageToOuter = painter.deviceTransform();
        drawingDamageMapped = false;
    }
    if (layer.isHidden()) {
        return;
    }
    if (surfaces().empty()) {
        pendingBase = imageBase.value_or(0);
    }
    OuterSurfaceScope outer(painter);
    renderNode(painter, layer, nullptr, options);
}

std::vector<std::weak_ptr<Layer>> Renderer::takeResampledLayers() {
    auto layers = std::move(resampledLayers);
    resampledLayers.clear();
    return layers;
}

graphics::Image Renderer::renderToImage(View& view, double scale, std::optional<graphics::Color> background) {
    return renderToImage(view, scale, background, Options{});
}

namespace {

/// The pixels of a picture of `view` at `scale`, its layout brought up to date first.
QSize pictureSize(View& view, double scale) {
    view.layoutSubtreeIfNeeded();
    const auto frame = view.frame();
    return QSize(std::max(0, int(std::ceil(frame.width() * scale))), std::max(0, int(std::ceil(frame.height() * scale))));
}

} // namespace

graphics::Image Renderer::renderToImage(View& view, double scale, std::optional<graphics::Color> background,
                                        Options options) {
    const QSize size = pictureSize(view, scale);
    const int w = size.width(), h = size.height();
    if (size.isEmpty()) {
        return {};
    }
    // Drawn straight into the picture handed back: it starts cleared (transparent), so only a
    // background needs a fill, and nothing is converted or copied afterwards.
    graphics::Image out(w, h, graphics::PixelFormat::BGRA8Premultiplied);
    QImage image(out.mutableRow(0), w, h, qsizetype(out.bytesPerRow()), QImage::Format_ARGB32_Premultiplied);
    if (background) {
        // The colour's pixel as QImage::fill would write it, set in bands of rows.
        QImage one(1, 1, QImage::Format_ARGB32_Premultiplied);
        one.fill(qt::toQColor(*background));
        detail::fillPixels(image, image.rect(), *reinterpret_cast<const std::uint32_t*>(one.constBits()));
    }
    drawPicture(image, view, scale, background, options);
    return out;
}

QImage Renderer::renderToPooledRaster(View& view, double scale) {
    const QSize size = pictureSize(view, scale);
    if (size.isEmpty()) {
        return {};
    }
    // A pooled raster holds what it held last: cleared first, in bands of rows.
    QImage image = detail::pooledRaster(size);
    detail::fillPixels(image, image.rect(), 0);
    drawPicture(image, view, scale, std::nullopt, Options{});
    return image;
}

void Renderer::drawPicture(QImage& image, View& view, double scale, std::optional<graphics::Color> background,
                           Options options) {
    const auto frame = view.frame();
    QPainter p(&image);
    p.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform | QPainter::TextAntialiasing);
    p.scale(scale, scale);
    p.translate(-frame.origin.x, -frame.origin.y);
    const QRegion inside(image.rect()); // what lies outside the picture is skipped
    options.damage = &inside;
    imageBase = background ? mix(std::uint64_t(5), *background) : std::uint64_t(5);
    renderView(p, view, options);
    imageBase.reset();
}

namespace {

/// Draws what lies in `view`'s prefetch margin with `p`, when `view` shows under `root`
/// (within `window`, in `root`'s superview's coordinates).
void prepareMargin(QPainter& p, View& view, View& root, const QRectF& window,
                   const Renderer::Options& options) {
    // From the view's coordinates up to the root's superview's, through every ancestor shown.
    QTransform local;
    for (View* v = &view;; v = v->superview()) {
        if (!v || !shown(*v->layer(), v)) {
            return; // not under the root, or hidden
        }
        local = local * localTransform(*v->layer(), v, v->layer()->presentation(options.now));
        if (v == &root) {
            break;
        }
        if (!v->superview()) {
            return; // the top of another tree (one drawn outside any window)
        }
        auto origin = v->superview()->bounds().origin;
        local = local * QTransform::fromTranslate(-origin.x, -origin.y);
    }
    auto b = view.bounds();
    // The margin around what shows of the view (in the window's points), without what shows.
    QRectF visible = local.mapRect(QRectF(0, 0, b.width(), b.height())).intersected(window);
    if (visible.isEmpty()) {
        return;
    }
    double margin = view.prefetchMargin();
    QRegion ahead(visible.adjusted(-margin, -margin, margin, margin).toAlignedRect());
    ahead -= QRegion(visible.toAlignedRect());
    Renderer::Options inner = options;
    inner.damage = &ahead;
    const QTransform content = QTransform::fromTranslate(-b.origin.x, -b.origin.y) * local;
    const auto children = view.subviews();
    for (auto& child : children) {
        p.setWorldTransform(content);
        Renderer::renderView(p, *child, inner);
    }
}

/// What the views hidden by opacity 0 may keep in rasters for prepareAhead to make more of them:
/// the shelves and canvases a page reveals as it scrolls (about 40 M pixels), not every hidden
/// page of a large tree.
constexpr std::uint64_t kHiddenPreparedBytes = 192ull * 1024 * 1024;

/// The bytes of the rasters kept by `view`'s subtree.
std::uint64_t heldRasterBytes(View& view) {
    std::uint64_t bytes = 0;
    auto add = [&](Layer& layer, auto& self) -> void {
        bytes += std::uint64_t(layer.renderCache().image.sizeInBytes());
        for (auto& sub : layer.sublayers()) {
            self(*sub, self);
        }
    };
    add(*view.layer(), add);
    for (auto& child : view.subviews()) {
        bytes += heldRasterBytes(*child);
    }
    return bytes;
}

/// Makes ahead the rasters of the views under `view` hidden only by their own opacity of 0 (an
/// ancestor shown), that lie in `window`: a fade or a scroll is about to show them, and made
/// when they first show they would all fall on one frame. `parentWorld` is the painter's
/// transform in `view`'s superview. What such views keep, made ahead or not, is held to
/// `bytesLeft` over the pass; the views past it are made when they show.
void prepareHidden(QPainter& p, View& view, const QTransform& parentWorld, const QRectF& window,
                   const Renderer::Options& options, std::uint64_t& bytesLeft) {
    Layer& layer = *view.layer();
    if (preparing->stopped || bytesLeft == 0 || !shown(layer, &view)) {
        return;
    }
    const auto state = layer.presentation(options.now);
    const QTransform world = localTransform(layer, &view, state) * parentWorld;
    if (state.opacity <= 0) {
        Layer::State opaque = state;
        opaque.opacity = 1;
        bool moving = false;
        if (!world.mapRect(fullExtent(layer, &view, opaque, options.now, moving)).intersects(window)) {
            return;
        }
        const std::uint64_t before = heldRasterBytes(view);
        if (before < bytesLeft) {
            const std::uint64_t spentBefore = preparing->spent;
            p.setWorldTransform(parentWorld);
            preparedHidden = &layer;
            Renderer::renderView(p, view, options);
            preparedHidden = nullptr;
            if (preparing->spent > spentBefore) {
                ++Renderer::statistics().hiddenPreparations;
            }
        }
        const std::uint64_t held = heldRasterBytes(view);
        bytesLeft = held < bytesLeft ? bytesLeft - held : 0;
        return;
    }
    auto origin = view.bounds().origin;
    const QTransform content = QTransform::fromTranslate(-origin.x, -origin.y) * world;
    const auto children = view.subviews();
    for (auto& child : children) {
        if (child->layer() != layer.mask()) {
            prepareHidden(p, *child, content, window, options, bytesLeft);
        }
    }
}

} // namespace

std::uint64_t Renderer::prepareAhead(View& root, double devicePixelRatio, std::uint64_t pixelBudget,
                                     const Options& options, bool hiddenToo) {
    if (!options.usesCaches || pixelBudget == 0 || preparing || !surfaces().empty()) {
        return 0;
    }
    // The stand-in surface the nodes are drawn onto: none of its pixels is kept (a backdrop that
    // would read them gets a key of its own and its raster is not kept).
    QImage nothing(1, 1, QImage::Format_ARGB32_Premultiplied);
    nothing.fill(Qt::transparent);
    nothing.setDevicePixelRatio(devicePixelRatio);
    Preparation preparation{pixelBudget};
    preparing = &preparation;
    {
        QPainter p(&nothing);
        p.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform |
                         QPainter::TextAntialiasing);
        Renderer::Options drawn = options;
        drawn.drawsHostedWidgets = false;
        auto f = root.frame();
        imageBase = ++nextSerial;
        const QRectF window(f.origin.x, f.origin.y, f.width(), f.height());
        // A copy: drawing runs no code that adds views, but a view going mid-pass must not
        // shift the list under the loop.
        const auto views = View::viewsWithPrefetchMargins();
        for (View* view : views) {
            if (preparation.stopped) {
                break;
            }
            if (view->layer()->masksToBounds() && view->window() == root.window()) {
                prepareMargin(p, *view, root, window, drawn);
            }
        }
        // MARIVOLT_NO_HIDDEN_PREPARATION=1 leaves views hidden by opacity to be made when they show.
        static const bool hiddenOff = platform::foundation::environmentSwitch("MARIVOLT_NO_HIDDEN_PREPARATION");
        if (hiddenToo && !hiddenOff && !preparation.stopped) {
            const QRegion inside(window.toAlignedRect());
            Renderer::Options hidden = drawn;
            hidden.damage = &inside;
            std::uint64_t bytesLeft = kHiddenPreparedBytes;
            // In the root's superview's coordinates, as the window draws it.
            prepareHidden(p, root, QTransform(), window, hidden, bytesLeft);
        }
        imageBase.reset();
    }
    preparing = nullptr;
    return preparation.spent;
}

void detail::setDrawsInRowSlices(bool slices) {
    rowSlicesOff.store(!slices, std::memory_order_relaxed);
}

void detail::setCompositesOnFractionsInBands(std::optional<bool> bands) {
    fractionBandsOverride.store(bands ? int(*bands) : -1, std::memory_order_relaxed);
}

detail::RendererCounters& detail::rendererCounters() {
    if (handedCounters) {
        return *handedCounters;
    }
    static RendererCounters counters;
    return counters;
}

namespace {
std::optional<bool> capturesAsBeforeOverride;
std::optional<bool> clearsBeforeBackgroundOverride;
std::optional<bool> scalesRepaintedPartsOverride;
}

bool detail::scalesRepaintedPartsAsDrawn() {
    static const bool whole = platform::foundation::environmentSwitch("MARIVOLT_UPSCALE_REPAINTED_PARTS_WHOLE");
    return scalesRepaintedPartsOverride.value_or(!whole);
}

void detail::setScalesRepaintedPartsAsDrawn(std::optional<bool> asDrawn) {
    scalesRepaintedPartsOverride = asDrawn;
}

namespace {
std::optional<bool> scalesOnlySmallPartsOverride;
}

bool detail::scalesOnlySmallPartsAsDrawn() {
    static const bool small = platform::foundation::environmentSwitch("MARIVOLT_UPSCALE_ONLY_SMALL_PARTS_AS_DRAWN");
    return scalesOnlySmallPartsOverride.value_or(small);
}

void detail::setScalesOnlySmallPartsAsDrawn(std::optional<bool> small) {
    scalesOnlySmallPartsOverride = small;
}

void detail::setDrawsCoveredChildren(std::optional<bool> whole) {
    drawsCoveredChildrenOverride = whole;
}

bool detail::clearsBeforeBackground() {
    static const bool clears = platform::foundation::environmentSwitch("MARIVOLT_CLEAR_BEFORE_BACKGROUND");
    return clearsBeforeBackgroundOverride.value_or(clears);
}

void detail::setClearsBeforeBackground(std::optional<bool> clears) {
    clearsBeforeBackgroundOverride = clears;
}

bool detail::clearsPartlyCoveredRasters() {
    static const bool clears = platform::foundation::environmentSwitch("MARIVOLT_CLEAR_PARTLY_COVERED_RASTERS");
    return clearsPartlyCoveredRastersOverride.value_or(clears);
}

void detail::setClearsPartlyCoveredRasters(std::optional<bool> clears) {
    clearsPartlyCoveredRastersOverride = clears;
}

void detail::dropKeptLeafPictures() {
    auto& kept = keptLeafPictures();
    kept.byKey.clear();
    kept.order.clear();
    kept.bytes = 0;
}

namespace {
std::optional<bool> scalesFlatCaptureRowsOverride;
std::optional<bool> backdropPassesApartOverride;
}

bool detail::backdropPassesApart() {
    static const bool apart = platform::foundation::environmentSwitch("MARIVOLT_BACKDROP_PASSES_APART");
    return backdropPassesApartOverride.value_or(apart);
}

void detail::setBackdropPassesApart(std::optional<bool> apart) {
    backdropPassesApartOverride = apart;
}

bool detail::scalesFlatCaptureRows() {
    static const bool scales = platform::foundation::environmentSwitch("MARIVOLT_SCALE_FLAT_CAPTURE_ROWS");
    return scalesFlatCaptureRowsOverride.value_or(scales);
}

void detail::setSharesClipOutlines(std::optional<bool> shares) {
    sharesClipOutlinesOverride = shares;
    sharedClipOutlines().clear();
}

void detail::setScalesFlatCaptureRows(std::optional<bool> scales) {
    scalesFlatCaptureRowsOverride = scales;
}

bool detail::capturesBackdropsAsBefore() {
    static const bool asBefore = platform::foundation::environmentSwitch("MARIVOLT_WHOLE_BACKDROP_CAPTURES");
    return capturesAsBeforeOverride.value_or(asBefore);
}

bool detail::clearsUnderRowGroups() {
    static const bool on = platform::foundation::environmentSwitch("MARIVOLT_CLEAR_UNDER_ROW_GROUPS");
    return clearsUnderRowGroupsOverride.value_or(on);
}

void detail::setClearsUnderRowGroups(std::optional<bool> clears) {
    clearsUnderRowGroupsOverride = clears;
}

void detail::setCapturesBackdropsAsBefore(std::optional<bool> asBefore) {
    capturesAsBeforeOverride = asBefore;
}

std::optional<graphics::Rect> Renderer::visibleRect(QPainter& p) {
    const auto part = visibleOnSurface(p);
    if (!part) {
        return std::nullopt;
    }
    const QRectF logical = p.deviceTransform().inverted().mapRect(*part);
    return graphics::Rect(logical.x(), logical.y(), logical.width(), logical.height());
}

Renderer::Statistics& Renderer::statistics() {
    if (handedStatistics) {
        return *handedStatistics;
    }
    static Statistics statistics;
    return statistics;
}

bool Renderer::keepsBackdrop(Layer& layer) {
    auto& cache = layer.renderCache();
    return !cache.backdrop.isNull() && cache.backdropKeyStable;
}

std::optional<Renderer::BackdropReach> Renderer::backdropDamageReach(Layer& layer) {
    auto& cache = layer.renderCache();
    if (widensMaterialsWhole() || cache.backdrop.isNull() || cache.backdropSource.isNull() ||
        !cache.backdropKeyStable || !cache.backdropSourceWhole || cache.backdropOuterReach < 0) {
        return std::nullopt;
    }
    return BackdropReach{cache.backdropOuterReach, cache.backdropOuterBeyond};
}

std::vector<std::weak_ptr<Layer>> Renderer::takeMissedPartialBackdrops() {
    return std::exchange(missedPartialBackdrops, {});
}

bool Renderer::readsWhatLiesBeneath(Layer& layer) {
    auto& cache = layer.renderCache();
    return cache.readsOutside || cache.backdropReadsOuter;
}

graphics::Rect Renderer::windowRect(Layer& layer) {
    auto now = core::defaultClock().now();
    View* view = layer.hostView();
    if (!shown(layer, view)) {
        return {};
    }
    auto state = layer.presentation(now);
    bool moving = false;
    QRectF rect = fullExtent(layer, view, state, now, moving);
    if (rect.isEmpty()) {
        return {};
    }
    QTransform m = localTransform(layer, view, state);
    // Up the drawn tree: a view's layer sits in its superview (after the superview's bounds
    // origin), a bare layer in its superlayer, a mask in the layer it masks.
    for (Layer* node = &layer;;) {
        Layer* parent = nullptr;
        if (View* v = node->hostView()) {
            if (View* super = v->superview()) {
                auto origin = super->bounds().origin;
                m = m * QTransform::fromTranslate(-origin.x, -origin.y);
                parent = super->layer().get();
            }
        } else if (auto up = node->superlayer()) {
            parent = up.get();
        }
        if (!parent) {
            break;
        }
        View* parentView = parent->hostView();
        if (!shown(*parent, parentView)) {
            return {};
        }
        m = m * localTransform(*parent, parentView, parent->presentation(now));
        node = parent;
    }
    auto r = m.mapRect(rect);
    return {r.x(), r.y(), r.width(), r.height()};
}

graphics::Rect Renderer::spreadWindowRect(Layer& changed, const graphics::Rect& rect, bool throughShadows) {
    if (rect.isEmpty()) {
        return rect;
    }
    return detail::SpreadSteps(changed, throughShadows).spread(rect);
}

namespace {

std::optional<bool> walksDamagePartsUpOverride;

} // namespace

bool detail::walksDamagePartsUp() {
    static const bool walksUp = platform::foundation::environmentSwitch("MARIVOLT_DAMAGE_PARTS_WALKED_UP");
    return walksDamagePartsUpOverride.value_or(walksUp);
}

void detail::setWalksDamagePartsUp(std::optional<bool> walksUp) {
    walksDamagePartsUpOverride = walksUp;
}

namespace {

/// Emptied buffers kept for the next one of their kind on this thread.
template <typename T>
std::vector<std::vector<T>>& bufferPool() {
    thread_local std::vector<std::vector<T>> pool;
    return pool;
}

template <typename T>
std::vector<T> takeBuffer() {
    auto& pool = bufferPool<T>();
    if (pool.empty()) {
        return {};
    }
    std::vector<T> buffer = std::move(pool.back());
    pool.pop_back();
    return buffer;
}

template <typename T>
void giveBackBuffer(std::vector<T>& buffer) {
    buffer.clear();
    if (buffer.capacity() > 0) {
        bufferPool<T>().push_back(std::move(buffer));
    }
}

/// A layer's values now: its model's own while nothing animates it (the same values, not copied).
const Layer::State& stateNow(const Layer& layer, core::Clock::TimePoint now, std::optional<Layer::State>& scratch) {
    if (!layer.hasAnimations()) {
        return layer.model();
    }
    return scratch.emplace(layer.presentation(now));
}

} // namespace

void detail::SubtreeWindowRects::push(std::vector<Step>& steps, const QTransform& transform, int& others) {
    const bool translation = transform.type() <= QTransform::TxTranslate;
    steps.push_back({transform, translation});
    others += translation ? 0 : 1;
}

detail::SubtreeWindowRects::SubtreeWindowRects(Layer& root, core::Clock::TimePoint now)
    : now_(now), above_(takeBuffer<Step>()), inner_(takeBuffer<Step>()) {
    // The steps `Renderer::windowRect` takes above the root, in its order: a view's layer sits in
    // its superview (after the superview's bounds origin), a bare layer in its superlayer.
    std::optional<Layer::State> scratch;
    for (Layer* node = &root;;) {
        Layer* parent = nullptr;
        if (View* v = node->hostView()) {
            if (View* super = v->superview()) {
                auto origin = super->bounds().origin;
                push(above_, QTransform::fromTranslate(-origin.x, -origin.y), othersAbove_);
                parent = super->layer().get();
            }
        } else if (auto up = node->superlayer()) {
            parent = up.get();
        }
        if (!parent) {
            break;
        }
        View* parentView = parent->hostView();
        if (!shown(*parent, parentView)) {
            shownAbove_ = false;
            above_.clear();
            return;
        }
        push(above_, localTransform(*parent, parentView, stateNow(*parent, now, scratch)), othersAbove_);
        node = parent;
    }
}

detail::SubtreeWindowRects::~SubtreeWindowRects() {
    giveBackBuffer(above_);
    giveBackBuffer(inner_);
}

graphics::Rect detail::SubtreeWindowRects::windowRect(Layer& layer) const {
    View* view = layer.hostView();
    if (!shownAbove_ || !shown(layer, view)) {
        return {};
    }
    std::optional<Layer::State> scratch;
    const Layer::State& state = stateNow(layer, now_, scratch);
    bool moving = false;
    QRectF rect = fullExtent(layer, view, state, now_, moving);
    if (rect.isEmpty()) {
        return {};
    }
    QTransform m = localTransform(layer, view, state);
    QRectF r;
    if (othersAbove_ == 0 && othersInner_ == 0 && m.type() <= QTransform::TxTranslate) {
        // Translations all the way up: each product adds the step's offsets to what came before,
        // so adding them in the same order gives the very same offsets.
        double x = m.dx(), y = m.dy();
        for (std::size_t i = inner_.size(); i >= 2; i -= 2) {
            x = x + inner_[i - 2].transform.dx();
            y = y + inner_[i - 2].transform.dy();
            x = x + inner_[i - 1].transform.dx();
            y = y + inner_[i - 1].transform.dy();
        }
        for (const auto& step : above_) {
            x = x + step.transform.dx();
            y = y + step.transform.dy();
        }
        r = QTransform::fromTranslate(x, y).mapRect(rect);
    } else {
        // The views entered, the innermost first, then the steps above the root.
        for (std::size_t i = inner_.size(); i >= 2; i -= 2) {
            m = m * inner_[i - 2].transform;
            m = m * inner_[i - 1].transform;
        }
        for (const auto& step : above_) {
            m = m * step.transform;
        }
        r = m.mapRect(rect);
    }
    return {r.x(), r.y(), r.width(), r.height()};
}

void detail::SubtreeWindowRects::enter(View& view) {
    auto origin = view.bounds().origin;
    push(inner_, QTransform::fromTranslate(-origin.x, -origin.y), othersInner_);
    Layer& layer = *view.layer();
    std::optional<Layer::State> scratch;
    push(inner_, localTransform(layer, &view, stateNow(layer, now_, scratch)), othersInner_);
}

void detail::SubtreeWindowRects::leave() {
    for (int i = 0; i < 2 && !inner_.empty(); ++i) {
        othersInner_ -= inner_.back().translation ? 0 : 1;
        inner_.pop_back();
    }
}

detail::SpreadSteps::SpreadSteps(Layer& changed, bool throughShadows)
    : throughShadows_(throughShadows), chain_(takeBuffer<Step>()) {
    // The drawn layers above `changed`, each with the step from its coordinates to its parent's
    // (the parent's bounds origin taken off), as `windowRect` walks them.
    for (Layer* node = &changed;;) {
        Layer* parent = nullptr;
        QPointF origin;
        if (View* v = node->hostView()) {
            if (View* super = v->superview()) {
                origin = {super->bounds().origin.x, super->bounds().origin.y};
                parent = super->layer().get();
            }
        } else if (auto up = node->superlayer()) {
            parent = up.get();
        }
        if (!parent) {
            break;
        }
        if (!chain_.empty()) {
            chain_.back().toParent = chain_.back().toParent * QTransform::fromTranslate(-origin.x(), -origin.y());
        }
        // The model's values say whether it may spread; an animated shadow is read from its
        // presentation below.
        const bool spreads = parent->edgeExtension() > 0 ||
                             (throughShadows && parent->shadowColor().alpha > 0 &&
                              (parent->shadowOpacity() > 0 || parent->hasAnimations()));
        any_ = any_ || spreads;
        chain_.push_back({parent, parent->hostView(), {}, spreads});
        node = parent;
    }
}

detail::SpreadSteps::~SpreadSteps() {
    giveBackBuffer(chain_);
    giveBackBuffer(toWindow_);
    giveBackBuffer(whole_);
}

graphics::Rect detail::SpreadSteps::spread(const graphics::Rect& rect) {
    if (!any_ || rect.isEmpty()) {
        return rect;
    }
    const std::size_t n = chain_.size();
    auto now = core::defaultClock().now();
    if (!placed_) {
        // Each layer's map to the window, from the top down.
        toWindow_ = takeBuffer<QTransform>();
        toWindow_.assign(n, QTransform());
        for (std::size_t i = n; i-- > 0;) {
            auto& s = chain_[i];
            QTransform local = localTransform(*s.layer, s.view, s.layer->presentation(now)) * s.toParent;
            toWindow_[i] = i + 1 < n ? local * toWindow_[i + 1] : local;
        }
        whole_ = takeBuffer<std::optional<graphics::Rect>>();
        whole_.assign(n, std::nullopt);
        placed_ = true;
    }
    QRectF grown(rect.origin.x, rect.origin.y, rect.size.width, rect.size.height);
    for (std::size_t i = 0; i < n; ++i) {
        const auto& s = chain_[i];
        if (!s.spreads) {
            continue;
        }
        bool invertible = false;
        const QTransform fromWindow = toWindow_[i].inverted(&invertible);
        if (!invertible) {
            // Flattened to a line or a point: nothing of it shows to spread.
            continue;
        }
        const QRectF local = fromWindow.mapRect(grown);
        const auto b = s.layer->bounds();
        QRectF spread = local;
        const auto state = s.layer->presentation(now);
        if (throughShadows_ && hasShadow(*s.layer, state)) {
            // The shadow is the group's coverage blurred and moved: a change of coverage
            // changes it within the blur's reach of where it lands. A point more for the
            // slack of a perspective's affine stand-in.
            const double reach = shadowReach(state.shadowRadius / 2) + 1;
            spread = spread.united(local.translated(state.shadowOffset.width, state.shadowOffset.height)
                                       .adjusted(-reach, -reach, reach, reach));
        }
        if (const double e = s.layer->edgeExtension(); e > 0) {
            // Each side mirrors the edge's first `e` points, blurred (6 points), in the rows
            // within the blur's reach.
            const double reach = 3 * 6 + 2;
            const double top = local.top() - reach, bottom = local.bottom() + reach;
            if (local.left() < e + 1) {
                spread = spread.united(QRectF(QPointF(-e, top), QPointF(1, bottom)));
            }
            if (local.right() > b.width() - e - 1) {
                spread = spread.united(QRectF(QPointF(b.width() - 1, top), QPointF(b.width() + e, bottom)));
            }
        }
        if (spread != local) {
            // Mapped there and back a tilted layer's rectangle only grows; nothing it spreads
            // lies outside what it draws.
            if (!whole_[i]) {
                whole_[i] = Renderer::windowRect(*s.layer);
            }
            const auto& whole = *whole_[i];
            grown = grown.united(toWindow_[i].mapRect(spread).intersected(
                QRectF(whole.origin.x, whole.origin.y, whole.size.width, whole.size.height)));
        }
    }
    return {grown.x(), grown.y(), grown.width(), grown.height()};
}

void Transform3D::matrix(double width, double height, double out[9]) const {
    // The plane's point (x, y, 0) turned about x, then about y (y grows downwards, z towards the
    // viewer), then seen from an eye at distance d: x' = X / w, y' = Y / w, w = 1 - Z / d.
    double cx = std::cos(rotationX), sx = std::sin(rotationX);
    double cy = std::cos(rotationY), sy = std::sin(rotationY);
    // Rows of R = Ry * Rx applied to (x, y, 0): X = r00 x + r01 y, Y = r10 x + r11 y, Z = r20 x + r21 y.
    double r00 = cy, r01 = sy * sx;
    double r10 = 0, r11 = cx;
    double r20 = -sy, r21 = cy * sx;
    double length = std::max(width, height);
    double inverseDistance = perspective > 0 && length > 0 ? perspective / length : 0;
    out[0] = r00;
    out[1] = r10;
    out[2] = -r20 * inverseDistance;
    out[3] = r01;
    out[4] = r11;
    out[5] = -r21 * inverseDistance;
    out[6] = 0;
    out[7] = 0;
    out[8] = 1;
}

void detail::maskPixelRow(std::uint32_t* row, const std::uint8_t* alpha, int width) {
    maskRow(row, alpha, width);
}

void detail::multiplyPixelRow(std::uint32_t* row, const std::uint8_t* alpha, int width) {
    multiplyRow(row, alpha, width);
}

void detail::applyMaskThroughRuns(QImage& image, const QImage& mask, const QRegion& region) {
    applyMaskRuns(image, maskRunsOf(mask), region);
}

void detail::applyMaskWhole(QImage& image, const QImage& mask, const QRegion& region) {
    applyMask(image, mask, 1, region);
}

void detail::applyMaskAtShare(QImage& image, const QImage& mask, double share, const QRegion& region) {
    applyMask(image, mask, share, region);
}

bool detail::blendsUpscaledRowsWithAvx2() {
    return upscaleKernel() == UpscaleKernel::avx2;
}

void detail::blendWidenedRowsWith(const std::uint16_t* upper, const std::uint16_t* lower, std::uint32_t weight,
                                  std::uint8_t* out, std::size_t channels, int kernel) {
    blendWidenedRows(upper, lower, weight, out, channels,
                     kernel <= 0 ? UpscaleKernel::plain : kernel == 1 ? UpscaleKernel::sse2 : UpscaleKernel::avx2);
}

void detail::widenRowWith(const std::uint8_t* row, int sourceWidth, int width, double share, std::uint16_t* out,
                          int kernel) {
    std::vector<int> left;
    std::vector<std::uint16_t> weight, columnWeights(8 * std::size_t(width));
    widenedColumns(width, 0, share, sourceWidth, left, weight);
    for (int x = 0; x < width; ++x) {
        std::fill(columnWeights.begin() + 8 * x, columnWeights.begin() + 8 * x + 4, std::uint16_t(256 - weight[std::size_t(x)]));
        std::fill(columnWeights.begin() + 8 * x + 4, columnWeights.begin() + 8 * x + 8, weight[std::size_t(x)]);
    }
    widenSourceRow(row, sourceWidth, left.data(), weight.data(), columnWeights.data(), width, out,
                   kernel <= 0 ? UpscaleKernel::plain : kernel == 1 ? UpscaleKernel::sse2 : UpscaleKernel::avx2);
}

bool detail::applyMaskByRows(QImage& image, const QImage& mask, double share, const QRegion& region) {
    const auto rows = rowAlphasOf(mask);
    if (rows.empty()) {
        return false;
    }
    applyRowMask(image, rows, share, region);
    return true;
}

QRect detail::maskShownPart(const QImage& mask, double share, QSize pixels, bool byRows) {
    const auto rows = byRows ? rowAlphasOf(mask) : std::vector<std::uint8_t>();
    return rows.empty() ? shownPart(mask, share, pixels) : shownPartOfRows(rows, mask.width(), share, pixels);
}

} // namespace platform::ui

namespace platform::ui::detail {

std::string composeLine(const ComposeTime& time) {
    char line[512];
    std::snprintf(line, sizeof line, "compose%s d%d %s #%llu %dx%d+%d+%d on %dx%d: %.2f ms (own %.2f)",
                  time.ahead ? " ahead" : "", time.depth, time.view.c_str(), (unsigned long long)time.layer,
                  time.width, time.height, time.x, time.y, time.deviceWidth, time.deviceHeight, time.totalMs,
                  time.ownMs);
    return line;
}

void setComposeLogSink(std::function<void(const ComposeTime&)> sink, ComposeLogThresholds thresholds) {
    composeSink() = std::move(sink);
    composeThresholds() = thresholds;
}

} // namespace platform::ui::detail
