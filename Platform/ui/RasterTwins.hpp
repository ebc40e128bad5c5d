#pragma once

#include <cstdint>

namespace platform::ui {

class Layer;

/// Groups given the same twin key (not 0) draw the same picture at the same size: the caller
/// promises it, the key standing for everything the picture shows. Made again, such a group takes
/// a copy of a twin's raster kept at that key, size and scale, current with that twin's drawing,
/// instead of drawing its subtree again (two parts of one canvas shown through different clips and
/// masks). MARIVOLT_NO_RASTER_TWINS=1 draws each.
void setRasterTwin(Layer& layer, std::uint64_t key);
std::uint64_t rasterTwin(Layer& layer);

} // namespace platform::ui
