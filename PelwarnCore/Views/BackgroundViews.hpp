#pragma once

// Two small Platform/ui views: NSBackgroundView paints a rounded background (with a border on its
// layer) behind other views and keeps an effect view's corners in step with its own; ImageLayerView
// is one image layer filling the view, aspect-filled.

#include "Platform/ui/View.hpp"
#include "Platform/ui/VisualEffectView.hpp"

#include <functional>
#include <memory>
#include <optional>

namespace pelwarn {

class NSBackgroundView : public platform::ui::View {
public:
    explicit NSBackgroundView(platform::graphics::Rect frame = {});

    double cornerRadius = 0;
    const std::optional<platform::graphics::Color>& backgroundColor() const { return backgroundColor_; }
    // Marks the view as needing display (the other fields do not: their owner does).
    void setBackgroundColor(std::optional<platform::graphics::Color> color);
    // When set, asked at each layer update or draw for the fill, in place of backgroundColor.
    std::function<platform::graphics::Color()> backgroundColorClosure;
    std::optional<platform::graphics::Color> borderColor; // layer path only
    double borderWidth = 0;                               // layer path only
    std::uint32_t roundedCorners = 0;                     // Layer::CornerMask bits; layer path only
    std::shared_ptr<platform::ui::VisualEffectView> visualEffectView;
    bool continuousCorners = false;
    bool allowVibrancy = true;

    // True only with corner radius 0 and a background colour of alpha exactly 1 (the closure is
    // not asked).
    bool isOpaque() const override;
    bool allowsVibrancy() const { return allowVibrancy; }
    // Whether the layer path paints the view: it wants its layer.
    bool wantsUpdateLayer() const { return wantsLayer(); }
    // The layer path: border, masked corners, corner curve, radius and fill on the layer; an effect
    // view's layer takes the radius and corners, always continuous. Nothing without a layer.
    void updateLayer();
    // The drawing path, when the view does not want its layer: the dirty rectangle filled with all
    // four corners rounded, in the closure's colour, else the background colour, else clear.
    void drawRect(platform::ui::GraphicsContext& context, const platform::graphics::Rect& dirty);
    // Marks the view as needing display (the renderer redraws it).
    void markNeedsDisplay();
    bool needsDisplay() const { return needsDisplay_; }
    // Displays a view marked as needing it: the layer path (updateLayer) when it wants its
    // layer; the drawing path runs when the renderer draws the view.
    void displayIfNeeded();
    // The drawing path over the bounds when the view does not want its layer.
    void draw(platform::ui::GraphicsContext& context) override;

private:
    std::optional<platform::graphics::Color> backgroundColor_;
    bool needsDisplay_ = true;
};

class ImageLayerView : public platform::ui::View {
public:
    explicit ImageLayerView(platform::graphics::Rect frame = {});
    // Aspect-filled, masking to its bounds; the owner gives it an image.
    std::shared_ptr<platform::ui::Layer> imageLayer;
    // Frames the image layer to the bounds.
    void layout() override;
};

} // namespace pelwarn
