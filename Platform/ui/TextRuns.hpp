#pragma once

// Drawing one line of text in pieces (runs of their own colour, side by side) and images with a
// blend mode, for views that draw their own rows.

#include "Platform/graphics/Geometry.hpp"
#include "Platform/graphics/Image.hpp"
#include "Platform/ui/Layer.hpp"

#include <string>

namespace platform::ui {

class GraphicsContext;

struct TextRunStyle {
    double pointSize = 13;
    int weight = 400; // 100 to 900
    graphics::Color color = graphics::Color::black();
    BlendMode blendMode = BlendMode::normal;
};

/// The width in points of `text` in one line of the system font.
double textRunWidth(const std::string& text, const TextRunStyle& style);
/// Draws `text` from `x`, vertically centred in `line`, cut with an ellipsis at `maxX`; returns
/// the x where the next run starts.
double drawTextRun(GraphicsContext& context, const std::string& text, double x, const graphics::Rect& line,
                   double maxX, const TextRunStyle& style);
/// Draws `image` into `destination` composed with `mode`.
void drawImageRun(GraphicsContext& context, const graphics::Image& image, const graphics::Rect& destination,
                  BlendMode mode);

} // namespace platform::ui
