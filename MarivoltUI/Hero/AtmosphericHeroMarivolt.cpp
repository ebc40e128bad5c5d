#include "MarivoltUI/Hero/AtmosphericHeroMarivolt.hpp"

#include "MarivoltUI/Diagnostics/MarivoltPerformanceIsolation.hpp"
#include "MarivoltUI/Hero/AtmosphericBlurredImageContent.hpp"
#include "MarivoltUI/Hero/HeroMediaDecorations.hpp"
#include "Platform/foundation/EnvironmentSwitch.hpp"
#include "Platform/system/OperatingSystemVersion.hpp"
#include "Platform/declarative/ReducedResolutionGroup.hpp"
#include "Platform/ui/RasterResolution.hpp"

#include <algorithm>

namespace marivolt {

namespace declarative = platform::declarative;
namespace ui = platform::ui;
using declarative::Alignment;
using declarative::AnyView;
using declarative::Color;
using declarative::FlexibleFrame;
using declarative::Gradient;
using declarative::LinearGradient;
using declarative::UnitPoint;
using platform::graphics::Size;

namespace {

AnyView fullWidth(AnyView view, double height) {
    return view.frame(std::nullopt, height).frame(FlexibleFrame{.maxWidth = declarative::infinity});
}

// The layer through its boundary mask: as it is when wholly shown, nothing when wholly hidden,
// else through the eased ramp. The ramp is a soft gradient, drawn at a quarter of the layer's
// resolution and widened as it applies (a full-size mask of a window-wide layer on every scroll
// step costs several milliseconds; the widened ramp stays within a few levels of it). Inside the
// atmosphere made at a reduced resolution that is a quarter of the resolution it is drawn at.
std::optional<AnyView> masked(AnyView layer, const AtmosphericLayerMask& mask) {
    switch (mask.kind) {
    case AtmosphericLayerMask::Kind::shown:
        return layer;
    case AtmosphericLayerMask::Kind::hidden:
        return std::nullopt;
    case AtmosphericLayerMask::Kind::ramp:
        break;
    }
    return declarative::softMask(
        std::move(layer), declarative::styleView(LinearGradient{easedFadeGradient(mask.from, mask.to),
                                                                UnitPoint::top(), UnitPoint::bottom()}));
}

// How the atmosphere (the blurred artwork and the tinted material under their eased masks) is
// reduced. It has no detail finer than the artwork's blur (a Gaussian of sigma = radius / 2
// points) or the material's, so it is made with at least two of its pixels to that sigma: at that
// share of the resolution at one pixel per point, at most a quarter in each direction (a
// sixteenth of the pixels for the gallery's blur of 60 points), and never below two pixels to
// the sigma however small it is drawn.
struct AtmosphereResolution {
    double share = 1;
    double minimumPixelsPerPoint = 0;
};

AtmosphereResolution atmosphereResolution(const AtmosphericHeroScrollConfiguration& c) {
    const double sigma = c.atmosphericImageBlurRadius / 2;
    if (sigma <= 0)
        return {};
    return {std::clamp(2 / sigma, 0.25, 1.0), 2 / sigma};
}

AnyView material(const AtmosphericHeroScrollConfiguration& c) {
    return AnyView(declarative::VisualEffectView(c.transitionMaterial, c.transitionMaterialBlendingMode,
                                                 ui::VisualEffectView::State::active, false));
}

AnyView ignoringSafeArea(AnyView view, bool top, bool leading) {
    return view.transformEnvironment<declarative::SafeAreaInsetsKey>(
        [top, leading](declarative::EdgeInsets& insets) {
            if (top)
                insets.top = 0;
            if (leading)
                insets.leading = 0;
        });
}

// The band of material along the hero's bottom edge, or none when both of its heights are 0 or
// less or it lies wholly outside the layer. The material is laid over the band's rows and as far
// around them as the widest material's blur reads (three sigmas of a 50-point blur), not over the
// whole window: a window-high material under a window-high gradient mask drew and scanned that
// mask whole on every scroll step for a band of some 50 points. The gradient keeps its stops
// where they were on the window-high layer.
constexpr double kBandBlurReach = 75;

// Where the band's material lies in the layer (points from its top) and where its gradient stops
// lie in it (fractions of the material's height). Worked out from the edge and the band's
// heights themselves, not back from the stops' fractions of the layer: a band that only moves
// with the scroll keeps its height and its stops to the last bit, so its mask is drawn once and
// kept while the band moves.
struct BandPlacement {
    double from = 0, height = 0;
    double start = 0, middle = 0, end = 0;
};

BandPlacement bandPlacement(double layerHeight, double edge, double above, double below,
                            const AtmosphericBandStops& stops) {
    if (layerHeight <= 1 || edge - above < 0 || edge + below > layerHeight) {
        // Cut by the layer's top or bottom (or a layer of a point or less): from the clamped stops.
        const double from = std::max(0.0, stops.start * layerHeight - kBandBlurReach);
        const double to = std::min(layerHeight, stops.end * layerHeight + kBandBlurReach);
        const double height = std::max(to - from, 1e-6);
        auto local = [&](double fraction) { return (fraction * layerHeight - from) / height; };
        return {from, height, local(stops.start), local(stops.middle), local(stops.end)};
    }
    const double lead = std::min(kBandBlurReach, edge - above);           // the reach above the band
    const double trail = std::min(kBandBlurReach, layerHeight - edge - below); // and below it
    const double height = std::max(lead + above + below + trail, 1e-6);
    return {edge - above - lead, height, lead / height, (lead + above) / height, (lead + above + below) / height};
}

std::optional<AnyView> boundaryMaterial(const AtmosphericHeroScrollConfiguration& c, double layerHeight,
                                        double topInset, double heroHeight, double limitedScroll) {
    const double above = std::max(0.0, c.boundaryMaterialFadeAboveHeight);
    const double below = std::max(0.0, c.boundaryMaterialFadeBelowHeight);
    if (above + below <= 0)
        return std::nullopt;
    const double edge = topInset + heroHeight - limitedScroll;
    const auto stops = atmosphericBoundaryBandStops(layerHeight, edge - above, edge, edge + below);
    if (!stops)
        return std::nullopt; // the band lies outside the layer: nothing of it shows
    const BandPlacement at = bandPlacement(layerHeight, edge, above, below, *stops);
    AnyView band =
        fullWidth(material(c).overlay(AnyView(Color::black().opacity(c.boundaryMaterialTintOpacity))), at.height);
    AnyView mask = declarative::styleView(LinearGradient{Gradient({{Color::white().opacity(0), at.start},
                                                                   {Color::white(), at.middle},
                                                                   {Color::white().opacity(0), at.end}}),
                                                         UnitPoint::top(), UnitPoint::bottom()});
    return declarative::mask(std::move(band), std::move(mask)).offset(0, at.from - topInset).allowsHitTesting(false);
}

// MARIVOLT_ARTWORK_OFFSET_IN_DRAWING=1: the artwork drawn moved by its vertical offset inside its
// own view, under the opacity of the container, as before the offset became a placement.
bool offsetInDrawing() {
    static const bool inDrawing = platform::foundation::environmentSwitch("MARIVOLT_ARTWORK_OFFSET_IN_DRAWING");
    return inDrawing;
}

AnyView imageLayer(const AtmosphericImageCrossfadeLayer& layer, const AtmosphericImage& image,
                   double opacity) {
    const Size fill = atmosphericImageFillSize(image->size(), layer.containerSize, layer.minimumHeight);
    // Without the atmosphere's group ("noCompositing") nothing would cut the placed artwork to
    // the background's frame: the picture is moved inside its view there, as before.
    if (offsetInDrawing() || MarivoltPerformanceIsolation::isMode("noCompositing")) {
        AnyView content = AnyView(AtmosphericBlurredImageContent(image, layer.verticalOffset, layer.blurRadius,
                                                                 layer.saturation, layer.cache))
                              .frame(fill.width, fill.height);
        return AnyView(Color::clear())
            .overlay(std::move(content), Alignment::top())
            .frame(FlexibleFrame{.maxWidth = declarative::infinity, .maxHeight = declarative::infinity})
            .opacity(opacity);
    }
    // The offset places the faded artwork rather than moving the picture inside its view: the
    // reveal moves it a few points at every step, and a view whose drawing stays keeps its
    // raster however it is placed. The faded artwork is as large as the picture it fills (not
    // cut to the container, whose rows past its bottom the offset brings into view). The
    // atmosphere's group cuts it to the background's frame; a clip here would be a raster of its
    // own, made again at every step.
    AnyView content = AnyView(AtmosphericBlurredImageContent(image, 0, layer.blurRadius, layer.saturation,
                                                             layer.cache))
                          .frame(fill.width, fill.height)
                          .opacity(opacity)
                          .offset(0, layer.verticalOffset);
    return AnyView(Color::clear())
        .overlay(std::move(content), Alignment::top())
        .frame(FlexibleFrame{.maxWidth = declarative::infinity, .maxHeight = declarative::infinity});
}

} // namespace

AnyView AtmosphericImageCrossfadeLayer::body() const {
    std::vector<AnyView> layers;
    if (lowerImage)
        layers.push_back(imageLayer(*this, lowerImage, lowerOpacity));
    if (upperImage)
        layers.push_back(imageLayer(*this, upperImage, upperOpacity));
    return AnyView(declarative::ZStack(Alignment::top(), std::move(layers)));
}

AnyView AtmosphericArtworkMaterial::body() const {
    const AtmosphericHeroScrollConfiguration& c = configuration;
    return material(c)
        .overlay(AnyView(c.backgroundColor.opacity(tintOpacity)))
        .opacity(c.transitionMaterialOpacity);
}

AnyView AtmosphericHeroArtworkPlaceholder::body() const {
    const auto picture = image;
    const auto c = configuration;
    const auto blurs = *cache;
    return AnyView(declarative::GeometryReader([picture, c, blurs](const declarative::GeometryProxy& proxy) {
               const Size size = proxy.size();
               std::vector<AnyView> layers{AnyView(c.backgroundColor)};
               if (picture) {
                   const Size fill = atmosphericPlaceholderFillSize(picture->size(), size);
                   layers.push_back(
                       AnyView(AtmosphericBlurredImageContent(picture, 0, c.atmosphericImageBlurRadius,
                                                              c.atmosphericImageSaturation, blurs))
                           .frame(fill.width, fill.height)
                           .opacity(c.atmosphericImageOpacity));
               }
               layers.push_back(AnyView(AtmosphericArtworkMaterial{{}, c, c.transitionMaterialTintOpacity}));
               return AnyView(declarative::ZStack(std::move(layers)))
                   .frame(size.width, size.height)
                   .clipped();
           }))
        .allowsHitTesting(false);
}

AnyView AtmosphericHeroBackgroundLayers::body() const {
    const AtmosphericHeroScrollConfiguration& c = configuration;
    AnyView root;
    if (MarivoltPerformanceIsolation::isMode("flatAtmosphere")) {
        root = AnyView(c.backgroundColor);
    } else {
        const auto inputs = *this;
        const auto blurs = *cache;
        root = AnyView(declarative::GeometryReader([inputs, blurs](const declarative::GeometryProxy& proxy) {
            const AtmosphericHeroScrollConfiguration& c = inputs.configuration;
            const double topInset = std::max(0.0, proxy.safeAreaInsets().top);
            const double width = proxy.size().width;
            const double height = proxy.size().height + topInset;
            const double limited = std::min(std::max(inputs.scrollOffset, 0.0), inputs.heroHeight);

            std::vector<AnyView> layers{AnyView(c.backgroundColor)};
            if (inputs.hasItems && inputs.heroMedia)
                layers.push_back(
                    atmosphericHeroMediaStack(*inputs.heroMedia, inputs.heroHeight, inputs.scrollOffset, c));

            // The atmosphere is made as one group at a reduced resolution and scaled up once as it
            // is drawn; without the group ("noCompositing") or under the renderer's switch to full
            // resolution, at the window's resolution.
            const bool grouped = !MarivoltPerformanceIsolation::isMode("noCompositing");
            const auto reduction =
                grouped && ui::reducesRasters() ? atmosphereResolution(c) : AtmosphereResolution{};
            const double share = reduction.share;
            // The artwork, shared between the current and the next item by the paging progress.
            const double opacity = c.atmosphericImageOpacity;
            const double progress = inputs.transitionProgress;
            AtmosphericImageCrossfadeLayer crossfade;
            crossfade.lowerImage = inputs.lowerImage;
            crossfade.lowerOpacity = opacity * (1 - progress);
            crossfade.upperImage = inputs.upperImage;
            crossfade.upperOpacity = opacity * progress;
            crossfade.containerSize = {width, height};
            crossfade.minimumHeight = inputs.heroHeight + c.atmosphericMinimumExtraHeight;
            crossfade.verticalOffset = c.atmosphericImageVerticalOffset;
            crossfade.blurRadius = c.atmosphericImageBlurRadius;
            crossfade.saturation = c.atmosphericImageSaturation;
            crossfade.cache = blurs;
            std::optional<AnyView> artwork =
                masked(fullWidth(AnyView(std::move(crossfade)), height),
                       atmosphericBoundaryFadeMask(c, c.atmosphericImageMaskVerticalOffset, height, topInset,
                                                   inputs.heroHeight, limited));
            const double tint = atmosphericScrollTint(c, inputs.scrollOffset, inputs.heroHeight);
            std::optional<AnyView> tinted =
                masked(fullWidth(AnyView(AtmosphericArtworkMaterial{{}, c, tint}), height),
                       atmosphericBoundaryFadeMask(c, c.transitionMaterialVerticalOffset, height, topInset,
                                                   inputs.heroHeight, limited));
            std::vector<AnyView> shown;
            for (auto* layer : {&artwork, &tinted})
                if (*layer)
                    shown.push_back(std::move(**layer));
            AnyView atmosphere =
                fullWidth(AnyView(declarative::ZStack(Alignment::top(), std::move(shown))), height);
            if (share < 1)
                atmosphere =
                    declarative::reducedResolutionGroup(std::move(atmosphere), share, reduction.minimumPixelsPerPoint);
            else if (grouped)
                atmosphere = declarative::compositingGroup(std::move(atmosphere));
            // Mirrored into the window's side areas; without side insets there is nowhere to
            // extend into, and the effect (a blur of the layer's edges whenever it is drawn anew,
            // on every scroll step) is left out.
            const auto insets = proxy.safeAreaInsets();
            const double side = std::max({0.0, insets.leading, insets.trailing});
            if (platform::system::OperatingSystemVersion::current().majorVersion >= 26 &&
                !MarivoltPerformanceIsolation::isMode("noBackgroundExtension") && side > 0)
                atmosphere = declarative::backgroundExtensionEffect(std::move(atmosphere), side);
            layers.push_back(atmosphere.offset(0, -topInset));

            if (auto band = boundaryMaterial(c, height, topInset, inputs.heroHeight, limited))
                layers.push_back(ignoringSafeArea(std::move(*band), false, true));
            return AnyView(declarative::ZStack(Alignment::top(), std::move(layers)));
        }));
    }
    return ignoringSafeArea(std::move(root), true, false).allowsHitTesting(false);
}

} // namespace marivolt
