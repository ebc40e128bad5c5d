#pragma once

#include <algorithm>
#include <cstdint>
#include <type_traits>
#include <utility>
#include <vector>

class QImage;
class QPainter;
class QPointF;
class QRect;
class QRectF;

namespace platform::ui::detail {

/// The renderer's large per-pixel operations (compositing a window-wide raster, masks, clears,
/// filters, blur passes) run in bands of rows on a few threads of the renderer's own, the calling
/// thread taking a band itself. Each band touches only its own rows (or columns) of the image, and
/// every pixel is computed as on one thread, so the result is the same byte for byte.
///
/// An operation smaller than this many pixels stays on the calling thread: handing it out costs
/// more than it saves (PlatformUiBench's BM_Banded*: on three threads a composite at opacity gains
/// from about 64 Ki pixels, 0.76 of the time at 128 Ki). Operations count their pixels weighted by
/// their cost: a clear, which only writes memory, half (bands took 1.9 times as long at 128 Ki
/// pixels there, 0.90 at 256 Ki); a mask twice (0.66 of the time at 32 Ki); a blur four times.
constexpr std::uint64_t kBandedPixels = std::uint64_t(1) << 17;

/// The threads a large operation runs on, the caller included: MARIVOLT_RENDER_THREADS when set
/// (1 gives the single-threaded renderer), else one more than min(4, the cores this process may
/// run on - 1).
int renderThreads();
/// Overrides renderThreads() (tests compare the two forms in one process); 0 goes back to the
/// environment's or the machine's figure.
void setRenderThreads(int threads);

/// MARIVOLT_CHECK_RENDER_BANDS=1: every drawing in bands is drawn whole as well and any row that
/// differs is logged (and the renderer checks its copies that stand in for smooth draws).
bool checksBands();

/// Whether this thread is running a band of an operation now (the pool's threads always).
bool onBand();

/// Runs `body(from, to)` over consecutive bands that together cover [0, count), each band's
/// bounds a multiple of `align` (but the last end, `count`), on the pool's threads and the
/// caller's; returns when every band is done. On one band (a small `pixels`, one thread, a caller
/// that is itself running a band, or the pool busy with another thread's operation) it calls
/// `body(0, count)` on the calling thread, so nested and concurrent use never waits on the pool.
void runBands(int count, std::uint64_t pixels, int align, void (*body)(void*, int, int), void* context);

/// Operations handed to the band threads so far (those that ran on the calling thread alone are not
/// counted), and the wall time their callers spent waiting, once their own bands were done, for the
/// bands other threads had taken: on shared cores, the cost of a hand-off that a thread held back
/// by the machine makes the caller pay.
struct BandHandOffs {
    std::uint64_t operations = 0;
    std::uint64_t waitNanoseconds = 0;
    std::uint64_t postNanoseconds = 0; // waking the threads for them
};
BandHandOffs bandHandOffs();

template <typename Body>
void forBands(int count, std::uint64_t pixels, int align, Body&& body) {
    auto call = [](void* context, int from, int to) { (*static_cast<std::remove_reference_t<Body>*>(context))(from, to); };
    runBands(count, pixels, align, call, const_cast<void*>(static_cast<const void*>(&body)));
}

/// Rows [0, image height) of `image` in bands, for a per-row operation on all of its pixels.
template <typename Body>
void forImageRows(int height, int width, Body&& body) {
    forBands(height, std::uint64_t(std::max(height, 0)) * std::uint64_t(std::max(width, 0)), 1,
             std::forward<Body>(body));
}

/// Sets `rect` (pixels of `image`, clipped to it) to `pixel` (premultiplied ARGB), in bands.
void fillPixels(QImage& image, const QRect& rect, std::uint32_t pixel);

/// Draws, for a painter on an image, what `draw` draws with it, in bands of the image's rows:
/// each band through a painter of its own on the whole image, clipped to the band's rows, with
/// `painter`'s transform, opacity, composition mode and render hints, so that every pixel is
/// placed and rounded as in one drawing whole (on whole pixels, fractions or half a pixel alike).
/// For drawings that copy or fill pixels, and for an image stretched smoothly onto a rectangle of
/// whole device pixels under no transform but a translation by whole pixels (a backdrop scaled
/// back up into its raster: the smooth sampling then gives the same bytes in bands, tested for
/// source and source-over), and for a whole image drawn smoothly at a point under a scale (a
/// surface scaled onto a backdrop's capture: tested down and up, from whole and fractional places,
/// for source and source-over); not for an image resampled otherwise (stretched onto fractions of a
/// device pixel, or placed on them under a scale): there the painter's smooth sampling does not
/// compute a row from the device's coordinates alone (a stretched image in bands gave other bytes
/// in rows 64 apart), and its nearest-pixel scaling steps from where the clip begins. Only where it holds:
/// `painter` draws on a premultiplied or RGB32 image, its transform to the device neither turns
/// nor shears, and its clip, if any, is one rectangle on whole pixels or holds all that `target`
/// (the logical rectangle drawn) covers; and only for at least kBandedPixels of the device.
/// Returns false, having drawn nothing, otherwise.
bool drawInBands(QPainter& painter, const QRectF& target, void (*draw)(void*, QPainter&), void* context);

template <typename Draw>
bool drawInBands(QPainter& painter, const QRectF& target, Draw&& draw) {
    auto call = [](void* context, QPainter& q) { (*static_cast<std::remove_reference_t<Draw>*>(context))(q); };
    return drawInBands(painter, target, call, const_cast<void*>(static_cast<const void*>(&draw)));
}

/// Draws `image` stretched smoothly onto `target` (logical, the painter's coordinates) as
/// `painter.drawImage(target, image)` does, in bands of the device's rows when that gives the same
/// bytes: the painter samples smoothly, its transform only scales (no turn, shear or mirror) and
/// `target` lands on whole device pixels, so every device pixel's sample comes from the transform
/// alone and its coverage is whole (a small picture stretched over a window-wide canvas). Each
/// band draws its rows in pieces of a few dozen rows, so Qt draws each piece on the band's own
/// thread rather than handing it to its pool. Flushes the composites batched on `painter` first.
/// Returns false, having drawn nothing, where it does not hold or the drawing is too small to hand
/// out (drawInBands' conditions). MARIVOLT_STRETCHED_IMAGES_WHOLE=1 always returns false.
bool drawStretchedImageInBands(QPainter& painter, const QRectF& target, const QImage& image);

/// Draws what `draw` draws with a painter in bands of the device's rows, as drawInBands does
/// (its conditions, its painters' state), each band drawing it in pieces of `rowsAPiece` device
/// rows, each piece clipped to its rows: for a drawing whose every device row is computed from
/// that row alone, wherever a clip cuts the rows (a raster composited at its own scale on a
/// fraction of a device pixel), which Qt's raster engine would otherwise hand, a few dozen rows
/// at a time, to its own thread pool from each band. Returns false, having drawn nothing, where
/// drawInBands would.
bool drawInBandsInPieces(QPainter& painter, const QRectF& target, int rowsAPiece, void (*draw)(void*, QPainter&),
                         void* context);

template <typename Draw>
bool drawInBandsInPieces(QPainter& painter, const QRectF& target, int rowsAPiece, Draw&& draw) {
    auto call = [](void* context, QPainter& q) { (*static_cast<std::remove_reference_t<Draw>*>(context))(q); };
    return drawInBandsInPieces(painter, target, rowsAPiece, call, const_cast<void*>(static_cast<const void*>(&draw)));
}

/// Composites of small rasters copied pixel for pixel into one painter's image (a row of cards),
/// gathered while a node's children are drawn and drawn together in bands of the image's rows,
/// each band drawing the part of every composite in its rows in the order they were added: each
/// alone is too small to hand out, together they are not. The same bytes as drawn one by one.
/// The owner flushes before anything else draws into or reads that image; the batches open on a
/// thread form a stack. MARIVOLT_SERIAL_COMPOSITES=1 takes none (each is drawn as it comes).
class CompositeBatch {
public:
    explicit CompositeBatch(QPainter& painter);
    ~CompositeBatch();
    CompositeBatch(const CompositeBatch&) = delete;
    CompositeBatch& operator=(const CompositeBatch&) = delete;

    /// The innermost batch open on this thread, or null.
    static CompositeBatch* current();
    /// Draws what the open batches on `painter` (or on any painter) hold.
    static void flushFor(QPainter& painter);
    static void flushAll();
    static bool off();

    QPainter& painter() const { return painter_; }
    /// Takes `image` drawn at `at` (its `source` part, or all of it when empty) with `painter`'s
    /// present state, for a drawing that drawInBands could draw in bands but that is below
    /// kBandedPixels; false, having taken nothing, otherwise (the caller draws it).
    bool add(QPainter& painter, const QRectF& target, const QImage& image, QPointF at, const QRectF& source);
    void flush();

    /// Set by the owner just before it draws a child, taken by that child (see the renderer).
    bool expectsChild = false;

private:
    struct Item;
    QPainter& painter_;
    CompositeBatch* outer_;
    std::vector<Item> items_;
    std::uint64_t pixels_ = 0;
};

} // namespace platform::ui::detail
