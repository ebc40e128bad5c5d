/*
 * Lets a renderer callback draw through a Qt painter inside a view, and decides when that view
 * needs drawing again. Each update passes the renderer, its inputs and the environment's colour
 * scheme to the view, which requests a redraw only if something it can compare has changed.
 * Drawing then wraps the graphics context with the scheme, so colours are resolved at the moment
 * they are painted.
 */
#include "Platform/declarative/Canvas.hpp"

#include "Platform/ui/QtConversions.hpp"

#include <QPainter>
#include <QRadialGradient>

#include <algorithm>

namespace platform::declarative {

CanvasContext::CanvasContext(ui::GraphicsContext& context, ColorScheme scheme)
    : context_(context), scheme_(scheme) {}

void CanvasContext::setOpacity(double opacity) {
    context_.painter().setOpacity(std::clamp(opacity, 0.0, 1.0));
}

void CanvasContext::translateBy(double x, double y) {
    context_.painter().translate(x, y);
}

void CanvasContext::scaleBy(double x, double y) {
    context_.painter().scale(x, y);
}

void CanvasContext::fill(const graphics::Rect& rect, const Color& color) {
    context_.fillRect(rect, color.resolve(scheme_));
}

void CanvasContext::fillEllipse(const graphics::Rect& rect, const Color& color) {
    context_.fillEllipse(rect, color.resolve(scheme_));
}

void CanvasContext::fillRadialGradient(const graphics::Rect& rect, const Gradient& gradient,
                                       graphics::Point center, double startRadius, double endRadius) {
    auto& painter = context_.painter();
    if (gradient.stops.empty())
        return;
    const double span = endRadius - startRadius;
    // Written as negated comparisons so that NaN radii land here too; radii 20 and 20 give a span
    // of 0 and a plain fill.
    if (!(endRadius > 0) || !(span > 0)) {
        // A degenerate gradient is its last colour everywhere beyond its end: the whole rect.
        context_.fillRect(rect, gradient.stops.back().color.resolve(scheme_));
        return;
    }
    // Qt's focal radius is the start circle: locations run from it to the end radius.
    QRadialGradient qt(QPointF(center.x, center.y), endRadius, QPointF(center.x, center.y),
                       std::max(0.0, startRadius));
    // With radii 10 and 40, a stop at 0.5 lies 25 from the centre.
    for (const auto& stop : gradient.stops)
        qt.setColorAt(std::clamp(stop.location, 0.0, 1.0), ui::qt::toQColor(stop.color.resolve(scheme_)));
    qt.setSpread(QGradient::PadSpread);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.fillRect(ui::qt::toQRectF(rect), QBrush(qt));
    painter.restore();
}

void CanvasView::setRenderer(CanvasRenderer renderer, std::vector<double> inputs, ColorScheme scheme) {
    // Compared before the members are overwritten. Renderers themselves cannot be compared, so
    // whatever a callback captures that affects the picture must also appear in the inputs. The
    // flag forces the first redraw even with empty inputs and the default light scheme.
    const bool changed = !hasRenderer_ || inputs != inputs_ || scheme != scheme_;
    renderer_ = std::move(renderer);
    inputs_ = std::move(inputs);
    scheme_ = scheme;
    hasRenderer_ = true;
    if (changed)
        setNeedsDisplay();
}

void CanvasView::draw(ui::GraphicsContext& context) {
    if (!renderer_)
        return;
    ++renderCount_;
    auto& painter = context.painter();
    // Saving and restoring keeps the renderer's opacity and transforms from leaking into later
    // drawing.
    painter.save();
    CanvasContext canvas(context, scheme_);
    renderer_(canvas, bounds().size);
    painter.restore();
}

// A pure move keeps the existing picture.
void CanvasView::frameDidChange(const graphics::Rect& oldFrame) {
    if (!(oldFrame.size == frame().size))
        setNeedsDisplay();
}

std::shared_ptr<CanvasView> Canvas::makeView(RepresentableContext<std::monostate>&) const {
    return std::make_shared<CanvasView>();
}

void Canvas::updateView(CanvasView& view, RepresentableContext<std::monostate>& context) const {
    view.setRenderer(renderer, inputs, context.environment.get<ColorSchemeKey>());
}

} // namespace platform::declarative
