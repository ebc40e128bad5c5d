#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>

class QImage;
class QRect;
class QSize;

namespace platform::ui::detail {

/// A premultiplied ARGB raster of `size` for the renderer to draw a group or leaf into, its
/// pixels left as they were (the caller clears what it reads). Its memory comes from a small pool
/// of the rasters dropped lately, and goes back to it when the last copy of the image is gone, on
/// whatever thread: a window-wide group remade at every frame of a scroll reuses the memory its
/// last raster had, instead of allocating, faulting in and freeing 14 MB each time. The pool
/// holds at most kRasterPoolBytes (a window-wide raster at 2 pixels per point is 56 MiB, and a few
/// are remade nested in one another); past that the oldest memory is freed. MARIVOLT_NO_RASTER_POOL=1
/// allocates each raster anew, to measure it. Memory not reused within kRasterPoolIdle of being
/// dropped is freed by a thread of the pool's own, so a window that stops drawing gives it back.
QImage pooledRaster(QSize size);

/// Hands back a raster its owner is done with (a layer dropping its rasters), whole: when it is one
/// pooledRaster made, at its default metadata, and no other copy of it is left, the pool keeps the
/// image itself, with the paint engine Qt made for it when it was first drawn into. The next
/// pooledRaster of the same size takes it as it is, its pixels as they were like any pooled raster,
/// so neither the engine's destruction nor the next raster's new engine is paid. Kept images count
/// against kRasterPoolBytes and the idle limit like the rest of the pool's memory, and are freed
/// whole past them. Anything else is dropped as it would have been. MARIVOLT_NO_RASTER_RECYCLING=1
/// drops every raster (its memory still goes back to the pool), to measure it.
void recycleRaster(QImage&& image);

/// MARIVOLT_POISON_RASTERS=1, to find drawing that composes over memory it never cleared or drew:
/// every raster pooledRaster hands out (from the pool, whole or anew) is first filled with the
/// poison colour (rasterPoison()). A path that leaves such pixels where the picture reads them
/// shows that colour, which no picture of the system is meant to use; a window scans what each
/// paint drew for it (see poisonedPixels). `setPoisonsRasters` overrides the switch for tests
/// (nullopt: the switch again).
bool poisonsRasters();
void setPoisonsRasters(std::optional<bool> poisons);
/// The poison colour, opaque premultiplied ARGB: kRasterPoison (#13F20B, a loud green), or
/// MARIVOLT_POISON_COLOUR given as six hexadecimal digits RRGGBB, so that a pixel of a picture that
/// happens to be the poison (a video frame's) is told from poison by running again in another.
/// (A saturated pink-violet, #FF00F7, was tried first: the Discover page's preview videos and the
/// test clip hold it.)
std::uint32_t rasterPoison();
constexpr std::uint32_t kRasterPoison = 0xFF13F20Bu;
/// How many pixels of `rect` (pixels of `image`, clipped to it) hold the poison colour exactly, their
/// alpha aside for an image without one (a window's backing store of 24 bits a pixel); `bounds`,
/// when given, is joined with the rectangle around them.
std::uint64_t poisonedPixels(const QImage& image, const QRect& rect, QRect* bounds = nullptr);

constexpr std::size_t kRasterPoolBytes = std::size_t(320) << 20;

/// The memory a raster of `bytes` is given, and which rasters share it: above
/// kRasterBlockClassFloor, its size rounded up to one of eight classes between two powers of two
/// (at most an eighth more than it needs). A band whose height changes by a few rows at each
/// frame of a reveal is drawn into the memory the one before it left, not into memory allocated
/// and faulted in anew at every frame. Below the floor memory is cheap to allocate: exact sizes.
std::size_t blockBytesFor(std::size_t bytes);
constexpr std::size_t kRasterBlockClassFloor = std::size_t(64) << 10;
constexpr std::chrono::milliseconds kRasterPoolIdle{3000};
/// New memory of kRasterPrefaultFloor bytes or more has its pages faulted in across the renderer's
/// band threads before it is handed out, rather than one by one by the drawing that first writes it.
constexpr std::size_t kRasterPrefaultFloor = std::size_t(1) << 20;

struct RasterPoolStatistics {
    std::uint64_t taken = 0;  // rasters handed out
    std::uint64_t reused = 0; // of those, on memory from the pool
    std::size_t heldBytes = 0; // memory in the pool now, waiting to be reused
    std::uint64_t recycled = 0;     // rasters handed back whole (recycleRaster took them)
    std::uint64_t reusedWhole = 0;  // of the rasters handed out, those that were such an image
    std::size_t keptImages = 0;     // images held whole now
};
RasterPoolStatistics rasterPoolStatistics();
/// Frees the memory the pool holds (the images handed out are left alone).
void drainRasterPool();
/// How long dropped memory waits to be reused before it is freed (kRasterPoolIdle unless a test
/// sets it).
void setRasterPoolIdleLimit(std::chrono::milliseconds limit);

} // namespace platform::ui::detail
