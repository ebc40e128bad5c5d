#pragma once

// Layers whose rasters are made at a reduced resolution. Such a layer is drawn as a group: its
// raster, and every raster inside it, is made at its share of the resolution it is drawn at and
// scaled up smoothly (bilinearly) as it is drawn onto its parent. Content with no detail finer
// than a few of those pixels (a heavy blur, a tint under wide gradient masks) looks the same at a
// fraction of the cost. Main thread only, as layers are.

#include <cstdint>

namespace platform::ui {

class Layer;

/// How a layer's raster is reduced: made at `share` of the resolution it is drawn at (1, the
/// default, for full; 0.25 a quarter in each direction; clamped to 1/16 .. 1), but never below
/// `minimumPixelsPerPoint` (nor above the drawn resolution), so a layer drawn small (a picture
/// rendered at a quarter of a pixel per point) keeps the pixels its content needs.
struct RasterResolution {
    double share = 1;
    double minimumPixelsPerPoint = 0;
    bool operator==(const RasterResolution&) const = default;
};

/// Sets how `layer`'s raster is reduced; the layer is drawn again when it changes.
void setRasterResolution(Layer& layer, RasterResolution resolution);
RasterResolution rasterResolution(const Layer& layer);

/// Whether layers make their rasters at their rasterResolution(): false under
/// MARIVOLT_FULL_RESOLUTION_RASTERS=1, which makes every raster at full resolution (to compare
/// the two in one build, and as a way back). Read once per process.
bool reducesRasters();

/// How many rasters of reduced resolution were scaled up anew since the process began (whole, or
/// as they were drawn).
std::uint64_t rastersUpscaled();

/// Whether a raster of reduced resolution that changes at every drawing (its layer's last raster
/// was drawn once) is scaled up as it is drawn onto its parent, a few rows at a time, without a
/// full-size raster of its own: false under MARIVOLT_UPSCALE_WHOLE_RASTERS=1, which scales every
/// such raster up whole first (to compare the two in one build). A raster drawn again unchanged
/// is scaled up whole and kept either way. Read once per process.
bool scalesRastersAsDrawn();

/// How many of rastersUpscaled() were scaled up as they were drawn.
std::uint64_t rastersScaledAsDrawn();

namespace detail {
/// Forgets a layer that goes away (Layer's destructor).
void forgetRasterResolution(const Layer* layer);
/// Counts one raster scaled up (the renderer).
void countRasterUpscaled();
/// Counts one raster scaled up as it was drawn (the renderer).
void countRasterScaledAsDrawn();
} // namespace detail

} // namespace platform::ui
