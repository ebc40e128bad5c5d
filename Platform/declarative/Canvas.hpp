#pragma once

// Immediate drawing inside declarative content: a canvas view whose renderer draws with a
// context over Platform/ui's graphics context into the canvas's own view (and so its layer's
// raster). The renderer runs when the canvas is first drawn and again only when its inputs, its
// size or its colour scheme change; between those the layer's raster is reused.

#include "Platform/declarative/Drawing.hpp"
#include "Platform/declarative/Hosting.hpp"
#include "Platform/ui/GraphicsContext.hpp"

#include <functional>
#include <memory>
#include <vector>

namespace platform::declarative {

/// What a canvas renderer draws with: opacity, a transform and fills, in the canvas's
/// coordinates (origin top-left, points). Colours resolve for the canvas's colour scheme.
class CanvasContext {
public:
    CanvasContext(ui::GraphicsContext& context, ColorScheme scheme);

    /// Multiplies what is drawn from here on by `opacity` (0 ... 1).
    void setOpacity(double opacity);
    void translateBy(double x, double y);
    void scaleBy(double x, double y);
    void fill(const graphics::Rect& rect, const Color& color);
    void fillEllipse(const graphics::Rect& rect, const Color& color);
    /// `rect` filled with a radial gradient round `center` from `startRadius` (location 0) to
    /// `endRadius` (location 1); beyond the end the last colour continues.
    void fillRadialGradient(const graphics::Rect& rect, const Gradient& gradient, graphics::Point center,
                            double startRadius, double endRadius);

    ColorScheme colorScheme() const { return scheme_; }
    ui::GraphicsContext& graphicsContext() { return context_; }

private:
    ui::GraphicsContext& context_;
    ColorScheme scheme_;
};

using CanvasRenderer = std::function<void(CanvasContext&, graphics::Size)>;

/// The Platform/ui view a canvas draws into.
class CanvasView : public ui::View {
public:
    /// Takes the renderer; asks for a redraw when the inputs or the scheme differ from the last.
    void setRenderer(CanvasRenderer renderer, std::vector<double> inputs, ColorScheme scheme);
    void draw(ui::GraphicsContext& context) override;
    void frameDidChange(const graphics::Rect& oldFrame) override;
    /// How many times the renderer ran (tests and benchmarks).
    int renderCount() const { return renderCount_; }

private:
    CanvasRenderer renderer_;
    std::vector<double> inputs_;
    ColorScheme scheme_ = ColorScheme::light;
    bool hasRenderer_ = false;
    int renderCount_ = 0;
};

/// A view that fills the space offered to it with what `renderer` draws. `inputs` are the
/// numbers the drawing depends on: the renderer runs again only when they change.
struct Canvas : ViewRepresentable<Canvas> {
    CanvasRenderer renderer;
    std::vector<double> inputs;

    Canvas() = default;
    Canvas(CanvasRenderer renderer, std::vector<double> inputs)
        : renderer(std::move(renderer)), inputs(std::move(inputs)) {}

    std::shared_ptr<CanvasView> makeView(RepresentableContext<std::monostate>& context) const;
    void updateView(CanvasView& view, RepresentableContext<std::monostate>& context) const;
};

} // namespace platform::declarative
