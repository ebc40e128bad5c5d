#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

class QColor;
class QImage;
class QPoint;
class QRect;
class QRegion;
class QSize;

namespace platform::ui::detail {

/// Counts of the renderer's own that tests read beside `Renderer::statistics()` (main thread).
struct RendererCounters {
    std::uint64_t rasterPixelsComposited = 0; // raster pixels drawn onto their parents
    std::uint64_t maskPixelsRead = 0;         // mask and clip outline pixels read to apply them
    std::uint64_t clipOutlinesDrawn = 0;      // clip outlines drawn into a coverage image
    std::uint64_t rasterPixelsCleared = 0;    // raster pixels cleared before drawing into them
    std::uint64_t rastersCopiedFromTwins = 0; // rasters taken from a twin's (setRasterTwin)
    std::uint64_t leafPicturesTaken = 0;      // leaf rasters taken from a kept picture (setLeafPictureSource)
    std::uint64_t groupChildrenDrawnIntoGroups = 0; // a group child drawn in place into its parent group's raster
    std::uint64_t rastersFilled = 0;          // rasters of one opaque colour drawn as a fill of it
    std::uint64_t oneColourFillsOverClear = 0; // one-colour leaves filled in source mode into their cleared raster
    std::uint64_t coveredFillsLeftOut = 0;    // plain fills hidden whole by the next subview, not drawn
    std::uint64_t coveredChildrenCut = 0;     // children drawn only outside a later sibling's opaque fill
    std::uint64_t coveredFillPixelsLeftOut = 0; // device pixels of fills left out under such a sibling
    std::uint64_t coveredFillsDrawnForBackdrops = 0; // times fills left out were drawn for a backdrop beneath
    std::uint64_t rowColumnGroups = 0;        // groups drawn from a column of their rows (fillsRowsAlike)
    // Such groups copied in source mode over the raster they are the first drawing of, which was
    // left uncleared under them, and the raster pixels left so.
    std::uint64_t rowGroupsCopiedOverClear = 0;
    std::uint64_t rowGroupPixelsLeftUncleared = 0;
    // Backdrops made again only over the rows whose blur can see what changed beneath them, and
    // the rows of those backdrops blurred anew (the rest kept from the last one).
    std::uint64_t backdropsUpdated = 0;
    std::uint64_t backdropRowsBlurred = 0;
    // Backdrops captured in a paint of part of the window and merged with their kept sources
    // where the paint left what lies beneath them out.
    std::uint64_t backdropSourcesMerged = 0;
    // Drawings drawInBands split into bands, and of those the ones clipped by the paint engine's
    // system clip (a window's paint, clipped to what it repaints).
    std::uint64_t drawingsInBands = 0;
    std::uint64_t drawingsInBandsUnderSystemClip = 0;
    // Images stretched smoothly onto whole device pixels drawn in bands (drawStretchedImageInBands).
    std::uint64_t imagesStretchedInBands = 0;
    // Plain backgrounds over whole device pixels filled in bands (a window-wide base colour).
    std::uint64_t backgroundsFilledInBands = 0;
    // Small composites gathered into a CompositeBatch, and the batches of more than one drawn.
    std::uint64_t compositesBatched = 0;
    std::uint64_t compositeBatches = 0;
    // Masks drawn anew (a kept mask drawn again is not counted).
    std::uint64_t masksDrawn = 0;
    // Clip outlines taken from another layer's of the same outline, size and scale.
    std::uint64_t clipOutlinesShared = 0;
    // Shadows drawn whole, not around their raster's opaque interior, under a paint clipped to
    // many rectangles.
    std::uint64_t shadowsDrawnWholeUnderManyRects = 0;
    // Shadows and painter-drawn composites drawn in slices of rows, each few enough for Qt's
    // raster engine to draw on the calling thread (not in its thread pool).
    std::uint64_t drawsInRowSlices = 0;
    // Of those, rasters composited at their own scale on a fraction of a device pixel.
    std::uint64_t compositesOnFractionsInRowSlices = 0;
    // Rasters composited at their own scale on a fraction of a device pixel in the renderer's
    // bands, each band in slices of rows.
    std::uint64_t compositesOnFractionsInBands = 0;
    // Surfaces drawn scaled onto a backdrop's capture in bands (a window beneath a material inside
    // a group of reduced resolution), and captures averaged down straight from the one surface's
    // pixels they would have copied.
    std::uint64_t capturesScaledInBands = 0;
    std::uint64_t capturesReducedInPlace = 0;
    // Rows of such scaled captures filled with the one colour their source rows hold, not sampled.
    std::uint64_t captureRowsFilled = 0;
    // Backdrops blurred, saturated and tinted in bands of rows, each band whole on one thread.
    std::uint64_t backdropsFinishedInBands = 0;
    // Finished backdrops copied pixel for pixel into their rasters on the calling thread, and
    // captures whose later surfaces were drawn in the first surface's bands (backdropPassesApart).
    std::uint64_t backdropsCopiedIntoRasters = 0;
    std::uint64_t captureSurfacesDrawnInFirstBands = 0;
    // MARIVOLT_POISON_RASTERS=1: the poison colour's pixels found in what windows' paints drew, and
    // the paints that showed any.
    std::uint64_t poisonedPixelsShown = 0;
    std::uint64_t poisonedPaints = 0;
    // The wall time spent making backdrops (not reusing them), for the benchmarks.
    std::uint64_t backdropNanoseconds = 0;
    // Rows of rasters of reduced resolution scaled up as they were drawn (drawUpscaledRows), and
    // the drawings of a kept one that reached only a part of its rows and were scaled up as drawn
    // over those rows rather than whole (a small repaint beside a window-wide raster).
    std::uint64_t rowsScaledAsDrawn = 0;
    std::uint64_t partsScaledAsDrawn = 0;
    // Drawings whose new rasters were made on the renderer's threads ahead of the walk, and
    // those rasters (each a node outside any other raster, with what it holds).
    std::uint64_t rasterHandOuts = 0;
    std::uint64_t rastersHandedOut = 0;
};
RendererCounters& rendererCounters();

/// Tests: false draws shadows and painter-drawn composites in one call each, as
/// MARIVOLT_QT_SPLITS_DRAWS=1 does (true, the default, follows that switch).
void setDrawsInRowSlices(bool slices);
/// Tests: whether a raster composited at its own scale on a fraction of a device pixel is drawn
/// in the renderer's bands (true) or in slices on the calling thread alone (false), over
/// MARIVOLT_FRACTION_COMPOSITES_ON_ONE_THREAD; nullopt: the switch again.
void setCompositesOnFractionsInBands(std::optional<bool> bands);

/// Whether a raster whose first drawing is a group of rows alike is cleared under it first
/// (MARIVOLT_CLEAR_UNDER_ROW_GROUPS=1), as it once was; otherwise the group's columns are copied
/// in place of the clear. `setClearsUnderRowGroups` overrides the switch for tests (nullopt: the
/// switch again).
bool clearsUnderRowGroups();
void setClearsUnderRowGroups(std::optional<bool> clears);

/// Whether backdrops are captured as they once were (MARIVOLT_WHOLE_BACKDROP_CAPTURES=1): a surface
/// scaled onto the capture drawn on the calling thread, and a capture that is averaged down copied
/// first. `setCapturesBackdropsAsBefore` overrides the switch for tests (nullopt: the switch again).
bool capturesBackdropsAsBefore();
void setCapturesBackdropsAsBefore(std::optional<bool> asBefore);

/// Whether a surface scaled onto a backdrop's capture is sampled over all of the capture's rows
/// (MARIVOLT_SCALE_FLAT_CAPTURE_ROWS=1), as it once was; otherwise a row whose source rows are all
/// one colour is filled with it (the same bytes). `setScalesFlatCaptureRows` overrides the switch
/// for tests (nullopt: the switch again).
/// Whether layers clipping to the same outline at the same size and scale share its coverage
/// (MARIVOLT_NO_SHARED_CLIPS=1: each makes its own, as it once did). `setSharesClipOutlines`
/// overrides the switch for tests and forgets the outlines kept (nullopt: the switch again).
void setSharesClipOutlines(std::optional<bool> shares);

bool scalesFlatCaptureRows();
void setScalesFlatCaptureRows(std::optional<bool> scales);

/// Whether a backdrop's capture draws the surfaces over the first one in bands of their own, each
/// handed to the band threads after the first one's rows are all done, and whether a finished
/// backdrop is drawn into its raster in bands (MARIVOLT_BACKDROP_PASSES_APART=1), as it once was;
/// otherwise each band of the first surface's rows draws the later surfaces over those rows too,
/// and a backdrop laid pixel for pixel over its raster is copied there on the calling thread (the
/// same bytes, fewer hand-offs to threads the machine may hold back). `setBackdropPassesApart`
/// overrides the switch for tests (nullopt: the switch again).
bool backdropPassesApart();
void setBackdropPassesApart(std::optional<bool> apart);

/// Whether a kept raster of reduced resolution drawn again unchanged by a paint that reaches only
/// a part of its rows (a card's clip frame beside the window-wide hero atmosphere, or the hero's
/// clip with a card settling back below it) is scaled up over those rows as it is drawn, not
/// whole; such drawings count for
/// neither the raster's being drawn again nor its layer's changing at every drawing, until they
/// have together reached as many rows as the raster has (then it is scaled up whole and kept).
/// False under MARIVOLT_UPSCALE_REPAINTED_PARTS_WHOLE=1 (every such drawing scales the raster up
/// whole, as it once did). `setScalesRepaintedPartsAsDrawn` overrides the switch for tests
/// (nullopt: the switch again).
bool scalesRepaintedPartsAsDrawn();
void setScalesRepaintedPartsAsDrawn(std::optional<bool> asDrawn);

/// Whether only a part of at most half of such a raster's rows is scaled up as drawn
/// (MARIVOLT_UPSCALE_ONLY_SMALL_PARTS_AS_DRAWN=1), as it once was, a larger part scaling the raster
/// up whole and counting as its being drawn again; otherwise any part short of all its rows is.
/// `setScalesOnlySmallPartsAsDrawn` overrides the switch for tests (nullopt: the switch again).
bool scalesOnlySmallPartsAsDrawn();
void setScalesOnlySmallPartsAsDrawn(std::optional<bool> small);

/// Whether a raster whose first drawing is its own background filled over all of its pixels is
/// cleared first all the same (MARIVOLT_CLEAR_BEFORE_BACKGROUND=1), as it once was; otherwise the
/// fill is put in place of what the pooled memory held. `setClearsBeforeBackground` overrides the
/// switch for tests (nullopt: the switch again).
bool clearsBeforeBackground();
void setClearsBeforeBackground(std::optional<bool> clears);

/// Whether the children just before a sibling whose first drawing is an opaque fill are drawn
/// whole all the same (MARIVOLT_DRAW_COVERED_FILLS=1), as they once were; otherwise they are drawn
/// only outside that fill where nothing in between reads what they leave out.
/// `setDrawsCoveredChildren` overrides the switch for tests (nullopt: the switch again).
void setDrawsCoveredChildren(std::optional<bool> whole);

/// Whether a drawing makes its new rasters that may be made on any thread on the renderer's
/// threads before its walk (MARIVOLT_SERIAL_RASTERS=1: never); nullopt goes back to the switch.
void setHandsOutRasters(std::optional<bool> handsOut);

/// Whether a new raster whose content covers it opaquely but for what its clip path cuts or the
/// column and row its bounds end in between pixels is cleared whole all the same
/// (MARIVOLT_CLEAR_PARTLY_COVERED_RASTERS=1, as it once was); otherwise only that column and row
/// are cleared. `setClearsPartlyCoveredRasters` overrides the switch for tests (nullopt: the
/// switch again).
bool clearsPartlyCoveredRasters();
void setClearsPartlyCoveredRasters(std::optional<bool> clears);

/// Whether a window's redraw reports the parts of a changed layer that lies inside another changed
/// layer as well (MARIVOLT_DAMAGE_NESTED_CHANGES=1, as it once did); otherwise only the outer one
/// is walked, whose parts hold every pixel the inner one draws (the same pixels repainted; only
/// what the inner one's rectangle reached past the outer one's cut is no longer damage).
/// `setReportsNestedChanges` overrides the switch for tests (nullopt: the switch again).
void setReportsNestedChanges(std::optional<bool> nested);

/// A backdrop's finish (blur by `pixelSigma` with the edges repeated, saturation, then `tint` laid
/// over; a clear tint lays nothing): `finishBackdropInPasses` in place over the whole image, each
/// step in bands of its own (as under MARIVOLT_BACKDROP_BLUR_IN_PASSES=1);
/// `finishBackdropRows` writes `made`'s rows [from, to) finished from `source` (the same size),
/// each band of rows blurred whole on one thread from the source rows within the blur's reach of
/// it. The same pixels. `setFinishesBackdropsInPasses` overrides the switch for tests (nullopt:
/// the switch again).
bool finishesBackdropsInPasses();
void setFinishesBackdropsInPasses(std::optional<bool> inPasses);
void finishBackdropInPasses(QImage& image, double pixelSigma, double saturation, QColor tint);
void finishBackdropRows(QImage& made, const QImage& source, int from, int to, double pixelSigma, double saturation,
                        QColor tint);
/// Whether `finishBackdropRows` lays its tint with a painter's fill after the saturation
/// (MARIVOLT_PAINTED_BACKDROP_TINTS=1) rather than in the saturation's pass; the same pixels.
/// nullopt: the switch again.
void setPaintsBackdropTints(std::optional<bool> painted);

/// Moves the pixels of `rect` (pixels of the image) by `delta` within the image; what moves out
/// of the rectangle is dropped, what comes in is left as it was (to be drawn). A window's
/// backing store and a group's raster are scrolled with it.
void shiftPixels(QImage& image, const QRect& rect, QPoint delta);

/// `row`'s `width` pixels times their `alpha` / 255, as the renderer applies masks and clip
/// outlines: `maskPixelRow` leaves long runs of 255 as they are and clears long runs of 0, and
/// must give what `multiplyPixelRow`, every pixel multiplied, gives.
void maskPixelRow(std::uint32_t* row, const std::uint8_t* alpha, int width);
void multiplyPixelRow(std::uint32_t* row, const std::uint8_t* alpha, int width);

/// A full-size mask applied to `region` of `image` as a kept clip outline is (through the runs
/// that cut, found once) and as any other mask is (every pixel of it read): the same pixels.
void applyMaskThroughRuns(QImage& image, const QImage& mask, const QRegion& region);
void applyMaskWhole(QImage& image, const QImage& mask, const QRegion& region);

/// A mask drawn at `share` of `image`'s resolution applied to `region` as any mask is (widened as
/// it applies) and, when each of its rows is of one alpha, a row at a time (false, and nothing
/// done, when it is not): the same pixels. `maskShownPart` is the part of the raster of `pixels`
/// such a mask lets anything through, found from its pixels or (with `byRows`, when its rows are
/// of one alpha) from its rows' alphas: the same rectangle.
void applyMaskAtShare(QImage& image, const QImage& mask, double share, const QRegion& region);
bool applyMaskByRows(QImage& image, const QImage& mask, double share, const QRegion& region);
QRect maskShownPart(const QImage& mask, double share, QSize pixels, bool byRows);

/// One row of a reduced raster's scale-up blended from the two widened rows around it (`channels`
/// values each, every channel times 256; the lower one's weight in 1/256 below 256) by `kernel`:
/// 0 one channel at a time, 1 eight at a time (SSE2), 2 sixteen (AVX2; only where
/// `blendsUpscaledRowsWithAvx2()`, which the renderer then uses). Every kernel gives the same bytes.
bool blendsUpscaledRowsWithAvx2();
void blendWidenedRowsWith(const std::uint16_t* upper, const std::uint16_t* lower, std::uint32_t weight,
                          std::uint8_t* out, std::size_t channels, int kernel);
/// One row of a reduced raster (`sourceWidth` pixels of 4 bytes) widened to `width` pixels drawn at
/// `share` of their resolution (each channel times 256, 4 a pixel in `out`), by `kernel` as above
/// (0 one pixel at a time, 1 two (SSE2), 2 four (AVX2)): the same values.
void widenRowWith(const std::uint8_t* row, int sourceWidth, int width, double share, std::uint16_t* out, int kernel);

} // namespace platform::ui::detail
