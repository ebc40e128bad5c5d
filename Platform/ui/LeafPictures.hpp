#pragma once

#include <cstdint>

namespace platform::ui {

class Layer;

/// What a leaf view draws, as a key. Two leaves whose sources give the same key (not 0) at a scale
/// paint the same pixels into bounds of the same size, whatever else differs between them: the
/// source promises it, the key standing for everything its drawing shows. A leaf's raster made
/// again is then taken from the picture a leaf of that key, size and scale left (alive or gone,
/// while the renderer keeps it) instead of being drawn: a grid's captions coming back with a
/// search are drawn once. 0: drawn each time.
class LeafPictureSource {
public:
    virtual std::uint64_t leafPictureKey(double scale) const = 0;

protected:
    ~LeafPictureSource() = default;
};

/// `source` (null: none) for `layer`, a leaf view's; the source unsets itself before it goes.
/// MARIVOLT_NO_KEPT_LEAF_PICTURES=1 draws every leaf.
void setLeafPictureSource(Layer& layer, const LeafPictureSource* source);

namespace detail {
/// Drops every kept leaf picture (tests).
void dropKeptLeafPictures();
} // namespace detail

} // namespace platform::ui
