/*
 * Provides a view that paints a background with border and rounded corners, and a view that shows
 * an image layer. The background has two paths chosen by `wantsLayer`: with a layer, `updateLayer`
 * copies the view's settings onto it; without one, `drawRect` fills the shape. Setting the colour
 * only marks the view, and `displayIfNeeded` applies it later.
 */
#include "PelwarnCore/Views/BackgroundViews.hpp"

namespace pelwarn {

using platform::graphics::Color;
using platform::graphics::Rect;
using platform::ui::CornerStyle;
using platform::ui::Layer;

NSBackgroundView::NSBackgroundView(Rect frame) : View(frame) {
    layer()->setMasksToBounds(true);
}

void NSBackgroundView::setBackgroundColor(std::optional<Color> color) {
    backgroundColor_ = color;
    markNeedsDisplay();
}

bool NSBackgroundView::isOpaque() const {
    // Rounded corners leave pixels uncovered, so a fully opaque colour isn't enough unless the
    // radius is 0.
    return cornerRadius == 0 && backgroundColor_ && backgroundColor_->alpha == 1.0;
}

void NSBackgroundView::markNeedsDisplay() {
    needsDisplay_ = true;
    setNeedsDisplay();
}

void NSBackgroundView::displayIfNeeded() {
    if (!needsDisplay_) {
        return;
    }
    // Cleared before the update, so a mark set while it runs, for instance by the colour closure,
    // is kept for the next pass.
    needsDisplay_ = false;
    if (wantsUpdateLayer()) {
        updateLayer();
    }
}

void NSBackgroundView::updateLayer() {
    if (!wantsLayer()) {
        return;
    }
    Layer& l = *layer();
    // Without a border colour the border is cleared (Platform/ui draws none of width 0 or alpha 0).
    l.setBorderColor(borderColor.value_or(Color::clear()));
    l.setBorderWidth(borderWidth);
    l.setMaskedCorners(roundedCorners);
    l.setCornerCurve(continuousCorners ? CornerStyle::continuous : CornerStyle::circular);
    l.setCornerRadius(cornerRadius);
    // The closure wins over the stored colour and is called anew on each update, so its result may
    // change between updates.
    if (backgroundColorClosure) {
        l.setBackgroundColor(backgroundColorClosure());
    } else {
        l.setBackgroundColor(backgroundColor_.value_or(Color::clear()));
    }
    if (visualEffectView && visualEffectView->wantsLayer()) {
        // The effect view has a layer of its own, so the radius and the choice of corners are
        // copied to it to match the background's shape.
        Layer& effect = *visualEffectView->layer();
        effect.setCornerRadius(cornerRadius);
        effect.setMaskedCorners(roundedCorners);
        effect.setCornerCurve(CornerStyle::continuous);
    }
}

void NSBackgroundView::drawRect(platform::ui::GraphicsContext& context, const Rect& dirty) {
    // The qualified call matters: this class's own `draw` calls `drawRect`, so an unqualified one
    // would recurse without end.
    View::draw(context);
    if (wantsLayer()) {
        return;
    }
    const Color color =
        backgroundColorClosure ? backgroundColorClosure() : backgroundColor_.value_or(Color::clear());
    // The corners rounded are those of `dirty` itself, so it has to be the whole bounds, as `draw`
    // passes; half the view's width would be rounded at its middle.
    context.fillRoundedRect(dirty, cornerRadius, color);
}

void NSBackgroundView::draw(platform::ui::GraphicsContext& context) {
    if (!wantsLayer()) {
        drawRect(context, bounds());
    }
}

ImageLayerView::ImageLayerView(Rect frame) : View(frame) {
    imageLayer = Layer::make();
    imageLayer->setContentsGravity(platform::ui::ContentsGravity::resizeAspectFill);
    // Aspect fill can overflow: a 200 by 100 image in a 100 by 100 view keeps its size, and the
    // extra 100 of width is cut off.
    imageLayer->setMasksToBounds(true);
    setWantsLayer(true);
    // Platform/ui's views keep their own layer: the image layer fills it as its sublayer.
    layer()->addSublayer(imageLayer);
}

void ImageLayerView::layout() {
    View::layout();
    // Takes `bounds`, not the view's frame, because the sublayer is placed in the coordinates of
    // the view's own layer.
    imageLayer->setFrame(bounds());
}

} // namespace pelwarn
