#pragma once

#include "Platform/graphics/Image.hpp"
#include "Platform/graphics/Resize.hpp"

namespace marivolt {

// The library's thumbnail resize: a centre crop to the target's aspect ratio, then the resize, so
// the target is filled and nothing is stretched. Throws GraphicsError as `resized` does.
inline platform::graphics::Image aspectFilled(const platform::graphics::Image& image, int width, int height) {
    const double target = double(width) / height;
    const double source = double(image.width()) / image.height();
    platform::graphics::Rect crop(0, 0, image.width(), image.height());
    if (source > target) {
        const double w = image.height() * target;
        crop = platform::graphics::Rect((image.width() - w) / 2, 0, w, image.height());
    } else if (source < target) {
        const double h = image.width() / target;
        crop = platform::graphics::Rect(0, (image.height() - h) / 2, image.width(), h);
    }
    return platform::graphics::resized(image.cropped(crop), width, height);
}

} // namespace marivolt
