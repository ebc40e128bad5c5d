#pragma once

#include "Platform/graphics/Geometry.hpp"
#include "Platform/graphics/Image.hpp"

#include <memory>
#include <optional>

namespace platform::graphics {

// A small premultiplied RGBA8 bitmap (bytes R, G, B, A in memory, rows top first, packed) that
// images are drawn into with smooth scaling, for code that wants a reduced copy of a picture in
// a fixed layout. Starts transparent black. Not shared between threads; make one per use.
class BitmapContext {
public:
    // Throws GraphicsError for a side below 1 or above the image limit.
    BitmapContext(int width, int height);
    ~BitmapContext();
    BitmapContext(const BitmapContext&) = delete;
    BitmapContext& operator=(const BitmapContext&) = delete;

    int width() const { return image_.width(); }
    int height() const { return image_.height(); }

    // Draws `source` (or the part of it inside `sourceRect`, top-left coordinates, clipped to
    // the image) scaled into `destination` with source-over blending. Reductions average every
    // source pixel (premultiplied) and enlargements are bilinear, so there is no quality to set. An empty
    // source or an empty part draws nothing.
    void draw(const Image& source, const Rect& destination, std::optional<Rect> sourceRect = std::nullopt);

    // The pixels drawn so far (PixelFormat::RGBA8Premultiplied, width * 4 bytes per row).
    const Image& image() const { return image_; }

private:
    Image image_;
};

} // namespace platform::graphics
