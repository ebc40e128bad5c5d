/*
 * Keeps a side table from layer address to reduced raster resolution, in which a layer at full
 * resolution has no entry. Setting a value normalises it, compares it with the current one, and
 * redraws the layer only on a real change. A separate running count of upscaled rasters is fed
 * through the detail functions.
 */
#include "Platform/ui/RasterResolution.hpp"

#include "Platform/ui/Layer.hpp"

#include <algorithm>
#include <cstdlib>
#include <string_view>
#include <unordered_map>

namespace platform::ui {

namespace {

// The layers of reduced resolution: few (a screen's soft backgrounds), so a map beside the layers
// costs the renderer one lookup per group while it is empty or small.
std::unordered_map<const Layer*, RasterResolution>& shares() {
    static std::unordered_map<const Layer*, RasterResolution> map;
    return map;
}

std::uint64_t upscaled = 0;

} // namespace

void setRasterResolution(Layer& layer, RasterResolution resolution) {
    resolution.share = std::clamp(resolution.share, 1.0 / 16, 1.0);
    resolution.minimumPixelsPerPoint = std::max(0.0, resolution.minimumPixelsPerPoint);
    // A share of 1 drops the minimum too, so {2, 3} is clamped to {1, 3} and ends as the default
    // {1, 0}, equal to having no entry.
    if (resolution.share == 1) {
        resolution = RasterResolution{};
    }
    if (rasterResolution(layer) == resolution) {
        return;
    }
    if (resolution.share == 1) {
        shares().erase(&layer);
    } else {
        shares()[&layer] = resolution;
    }
    layer.setNeedsDisplay();
}

RasterResolution rasterResolution(const Layer& layer) {
    const auto& map = shares();
    if (map.empty()) {
        return {};
    }
    const auto found = map.find(&layer);
    return found == map.end() ? RasterResolution{} : found->second;
}

bool reducesRasters() {
    static const bool reduces = [] {
        const char* value = std::getenv("MARIVOLT_FULL_RESOLUTION_RASTERS");
        return !(value && *value && std::string_view(value) != "0");
    }();
    return reduces;
}

std::uint64_t rastersUpscaled() {
    return upscaled;
}

// Keys are bare addresses: an entry left behind would pass to a new layer allocated at the same
// address.
void detail::forgetRasterResolution(const Layer* layer) {
    if (!shares().empty()) {
        shares().erase(layer);
    }
}

void detail::countRasterUpscaled() {
    ++upscaled;
}

} // namespace platform::ui
