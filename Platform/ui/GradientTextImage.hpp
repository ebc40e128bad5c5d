#pragma once

// A picture of one line of text centred over a vertical gradient: the placeholder of an item that
// has no picture of its own. Drawn with the same text rendering as the views.

#include "Platform/graphics/Color.hpp"
#include "Platform/graphics/Image.hpp"

#include <string>

namespace platform::ui {

struct GradientTextImage {
    int width = 0;
    int height = 0;
    graphics::Color top;    // the gradient's colour at the top edge
    graphics::Color bottom; // and at the bottom edge
    std::string text;
    double fontPixelSize = 12;
    int fontWeight = 400; // 100 to 900: 400 regular, 600 semibold, 700 bold
    graphics::Color textColor;
};

/// The picture, premultiplied BGRA, `width` x `height` pixels.
graphics::Image renderGradientTextImage(const GradientTextImage& look);

} // namespace platform::ui
