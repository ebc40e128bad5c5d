#pragma once

// Drawing operations for declarative views: a shape filled and outlined in one call, an inner
// shadow along a shape's inside edge, and background shadows whose own shape area is cut out, so
// that a translucent surface never shows its shadow through itself.

#include "Platform/declarative/Declarative.hpp"

namespace pelwarn {

// The shape stroked along its outline (half the line outside it) over the shape filled.
platform::declarative::AnyView fill(const platform::declarative::AnyShape& shape,
                                    const platform::declarative::ShapeStyle& fillStyle,
                                    const platform::declarative::ShapeStyle& stroke, double lineWidth);
// The shape's border stroked inside its outline over the shape filled (an insettable shape).
platform::declarative::AnyView fillStrokeBorder(const platform::declarative::AnyShape& shape,
                                                const platform::declarative::ShapeStyle& fillStyle,
                                                const platform::declarative::ShapeStyle& strokeBorder,
                                                double lineWidth);

// The shape (an insettable one) inset by `amount`.
platform::declarative::AnyShape insetShape(const platform::declarative::AnyShape& shape, double amount);

// `color` in the band between the shape's outline and its outline inset by `thickness` (moved by
// `offset`, its edge blurred by `blur`): a shadow along the inside edge, heavier on the side
// opposite the offset.
struct InnerShadow : platform::declarative::View<InnerShadow> {
    platform::declarative::AnyShape shape;
    platform::declarative::Color color;
    double thickness = 0;
    platform::graphics::Size offset;
    double blur = 0;
    platform::declarative::AnyView body() const;
};
platform::declarative::AnyView innerShadow(platform::declarative::AnyView view,
                                           platform::declarative::AnyShape shape,
                                           platform::declarative::Color color, double thickness,
                                           platform::graphics::Size offset, double blur);

// The view with a centred background showing the drop shadow of `shapeView` (a view whose drawing
// is the shape) only outside the shape, up to three radii beyond it.
platform::declarative::AnyView cutoutShadow(platform::declarative::AnyView view,
                                            platform::declarative::AnyView shapeView,
                                            platform::declarative::Color color, double radius, double x,
                                            double y);
// The same with the casting shape inset by 1 point and the cut-out by 0.5 point.
platform::declarative::AnyView insetCutoutShadow(platform::declarative::AnyView view,
                                                 platform::declarative::AnyView shapeView,
                                                 platform::declarative::Color color, double radius, double x,
                                                 double y);

} // namespace pelwarn
