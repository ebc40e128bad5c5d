#pragma once

#include "Platform/graphics/Color.hpp"
#include "Platform/graphics/Geometry.hpp"
#include "Platform/graphics/Image.hpp"

#include <string>

class QImage;
class QPainter;
class QRectF;

namespace platform::ui {

/// What a view draws with in draw(): a few shapes, images and text, in the view's bounds
/// coordinates (origin top-left). Platform code may reach the painter beneath.
class GraphicsContext {
public:
    explicit GraphicsContext(QPainter& painter) : painter_(painter) {}

    void fillRect(const graphics::Rect& rect, graphics::Color color);
    void fillRoundedRect(const graphics::Rect& rect, double radius, graphics::Color color);
    /// A stroke of `width` drawn inside `rect`'s rounded outline.
    void strokeRoundedRect(const graphics::Rect& rect, double radius, double width, graphics::Color color);
    void fillEllipse(const graphics::Rect& rect, graphics::Color color);
    void strokeLine(graphics::Point from, graphics::Point to, double width, graphics::Color color);
    void drawImage(const graphics::Image& image, const graphics::Rect& destination);
    /// `image` stretched onto `destination` as the painter draws it; a large smooth stretch onto
    /// whole device pixels (a small picture filling a window-wide canvas) is drawn in bands of
    /// rows on the renderer's threads, with the same bytes.
    void drawImage(const QImage& image, const QRectF& destination);
    /// Text in one line from `origin` (the top-left of its line box).
    void drawText(const std::string& text, graphics::Point origin, double pointSize, graphics::Color color,
                  bool bold = false);

    QPainter& painter() { return painter_; }
    /// Device pixels per point where this context draws now (the scale of the painter's
    /// transform to its device), so a view can make pictures at the resolution it is shown at.
    double pixelScale() const;

    /// False while a live window paints: hosted widgets paint themselves there. True when a
    /// view tree is rendered to an image, which must show them too.
    bool drawsHostedWidgets = true;

private:
    QPainter& painter_;
};

} // namespace platform::ui
