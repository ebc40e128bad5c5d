/*
 * Stacks colour, artwork and gradient layers inside a geometry reader, whose size both the artwork
 * and the outer clip use. The artwork's effects sit in a nested comparable view, while the washes
 * are rebuilt with the closure around it. Without an image the stack is one layer shorter.
 */
#include "MarivoltUI/Hero/ArtworkAtmosphereBackground.hpp"

#include "MarivoltUI/Effects/Aurora.hpp"

namespace marivolt {

namespace declarative = platform::declarative;
using declarative::AnyView;
using declarative::Color;
using declarative::Gradient;
using declarative::LinearGradient;
using declarative::UnitPoint;

namespace {

// The blurred artwork as its own view, compared with its last value (the image by identity)
// before it is evaluated again: the washes changing with the appearance leave its kept raster,
// blur included, as it was.
struct BlurredArtwork : declarative::View<BlurredArtwork> {
    std::shared_ptr<const platform::graphics::Image> image;
    double width = 0;
    double height = 0;
    double opacity = 1;
    double blurRadius = 0;
    double saturation = 1;

    AnyView body() const {
        // The scale follows the frame, so it multiplies the framed size: at width 1000 the artwork
        // is drawn 1120 wide, and the clip in the outer body cuts the overhang.
        AnyView artwork = AnyView(declarative::Image(image).resizable())
                              .aspectRatio(declarative::ContentMode::fill)
                              .frame(width, height)
                              .scaleEffect(1.12);
        artwork = declarative::blur(std::move(artwork), blurRadius, false);
        artwork = declarative::saturation(std::move(artwork), saturation);
        return declarative::compositingGroup(artwork.opacity(opacity));
    }
    bool operator==(const BlurredArtwork&) const = default;
};

} // namespace

AnyView ArtworkAtmosphereBackground::body() const {
    // Copied to locals because the closure captures by value: naming the members inside it would
    // capture `this` and tie the closure to this view value's lifetime.
    const auto artwork = image;
    const double alpha = opacity, radius = blurRadius, amount = saturation, darkening = darkeningOpacity;
    return AnyView(declarative::GeometryReader([=](const declarative::GeometryProxy& proxy) {
               const auto size = proxy.size();
               const Color& base = atmosphereBase();
               const Color black = Color::black();
               std::vector<AnyView> layers{AnyView(base)};
               if (artwork)
                   layers.push_back(
                       AnyView(BlurredArtwork{{}, artwork, size.width, size.height, alpha, radius, amount}));
               // A darkening of 0.5 gives opacities 0.6, 0.21 and 0.66 from top to bottom; at 0
               // the ends still keep 0.1 and 0.16.
               layers.push_back(declarative::styleView(LinearGradient{
                   Gradient::evenly({black.opacity(darkening + 0.1), black.opacity(darkening * 0.42),
                                     black.opacity(darkening + 0.16)}),
                   UnitPoint::top(), UnitPoint::bottom()}));
               // The middle stop is the base colour at opacity 0, so the wash fades without
               // changing hue.
               layers.push_back(declarative::styleView(
                   LinearGradient{Gradient::evenly({base.opacity(0.5), base.opacity(0), base.opacity(0.68)}),
                                  UnitPoint::leading(), UnitPoint::trailing()}));
               return AnyView(declarative::ZStack(std::move(layers)))
                   .frame(size.width, size.height)
                   .clipped();
           }))
        .allowsHitTesting(false);
}

} // namespace marivolt
