/*
 * Composes shape drawings into outlines, inner shadows and shadows with the shape's area removed.
 * Both kinds of shadow work by masking: a black and white picture is flattened, its luminance
 * becomes alpha, and colour survives only where the picture is white. The public functions mostly
 * choose operations and insets for the shared helpers.
 */
#include "PelwarnCore/Declarative/ShapeEffects.hpp"

namespace pelwarn {

namespace declarative = platform::declarative;
using declarative::AnyShape;
using declarative::AnyView;
using declarative::Color;
using declarative::ShapeView;

namespace {

AnyView drawn(const AnyShape& shape, ShapeView::Operation operation, const declarative::ShapeStyle& style,
              double lineWidth = 1) {
    ShapeView view;
    view.shape = shape;
    view.operation = operation;
    view.style = style;
    view.stroke = declarative::StrokeStyle::width(lineWidth);
    return view;
}

AnyView edgesPadded(AnyView view, double length) {
    return view.padding(declarative::edgesAll, length);
}

AnyView cutout(AnyView view, AnyView shapeView, Color color, double radius, double x, double y,
               double castInset, double cutInset) {
    // Laid out three radii larger than the view on every side, so that the shadow and its mask
    // share one frame (white all over it but for the black shape) and nothing needs to draw
    // outside it; then placed back over the view's frame.
    const double reach = 3 * radius;
    // With radius 10 the reach is 30. For a view 100 wide, the negative padding below offers 160
    // and a cast inset of 1 pads by 31, leaving the casting shape 98, one point in on each side.
    auto shadowLayer = declarative::shadow(edgesPadded(shapeView, reach + castInset), color, radius, x, y);
    // The group flattens the black shape onto white before luminance is read; the black area
    // becomes transparent and removes both the casting shape and the shadow under it.
    auto maskView = declarative::luminanceToAlpha(declarative::compositingGroup(
        edgesPadded(shapeView.foregroundColor(Color::black()), reach + cutInset).background(Color::white())));
    return view.background(edgesPadded(declarative::mask(shadowLayer, maskView), -reach));
}

} // namespace

AnyView fill(const AnyShape& shape, const declarative::ShapeStyle& fillStyle,
             const declarative::ShapeStyle& stroke, double lineWidth) {
    // The fill lies behind the stroke, so the inner half of the line covers it: a width of 4 puts
    // 2 inside the outline and 2 outside.
    return drawn(shape, ShapeView::Operation::stroke, stroke, lineWidth)
        .background(drawn(shape, ShapeView::Operation::fill, fillStyle));
}

AnyView fillStrokeBorder(const AnyShape& shape, const declarative::ShapeStyle& fillStyle,
                         const declarative::ShapeStyle& strokeBorder, double lineWidth) {
    return drawn(shape, ShapeView::Operation::strokeBorder, strokeBorder, lineWidth)
        .background(drawn(shape, ShapeView::Operation::fill, fillStyle));
}

AnyShape insetShape(const AnyShape& shape, double amount) {
    declarative::CustomShape inset;
    auto insetPath = shape.insetPath;
    auto path = shape.path;
    inset.make = [insetPath, path, amount](const platform::graphics::Rect& r) {
        // A shape with its own inset path uses it. Otherwise its ordinary path is drawn in a
        // smaller rectangle: an amount of 2 turns 20 by 10 into 16 by 6.
        return insetPath ? insetPath(r, amount) : path(r.insetBy(amount, amount));
    };
    return AnyShape(inset);
}

AnyView InnerShadow::body() const {
    auto colored = declarative::compositingGroup(drawn(shape, ShapeView::Operation::fill, color));
    // The offset moves only this black interior, never the white shape. With thickness 3 and a
    // horizontal offset of 2, the band before blurring is 5 wide on one side and 1 on the other.
    auto interior = declarative::blur(
        drawn(insetShape(shape, thickness), ShapeView::Operation::fill, Color::black()).offset(offset), blur,
        false);
    auto maskView = declarative::luminanceToAlpha(declarative::compositingGroup(
        declarative::ZStack({drawn(shape, ShapeView::Operation::fill, Color::white()), interior})));
    return declarative::compositingGroup(declarative::mask(colored, maskView));
}

AnyView innerShadow(AnyView view, AnyShape shape, Color color, double thickness,
                    platform::graphics::Size offset, double blur) {
    return view.overlay(InnerShadow{{}, std::move(shape), color, thickness, offset, blur});
}

AnyView cutoutShadow(AnyView view, AnyView shapeView, Color color, double radius, double x, double y) {
    return cutout(std::move(view), std::move(shapeView), color, radius, x, y, 0, 0);
}

AnyView insetCutoutShadow(AnyView view, AnyView shapeView, Color color, double radius, double x, double y) {
    // The cut-out extends half a point beyond the casting shape on each side, so it also covers
    // that shape's edge.
    return cutout(std::move(view), std::move(shapeView), color, radius, x, y, 1, 0.5);
}

} // namespace pelwarn
