#include "Marivolt/DiscoverHero/DiscoverShelfAtmosphere.hpp"

#include "MarivoltUI/Diagnostics/MarivoltPerformanceIsolation.hpp"
#include "Platform/declarative/RasterTwin.hpp"
#include "Platform/foundation/EnvironmentSwitch.hpp"
#include "Platform/system/OperatingSystemVersion.hpp"

#include <algorithm>
#include <cstdlib>
#include <string_view>

namespace marivolt {

namespace declarative = platform::declarative;
using declarative::AnyView;

bool DiscoverShelfAtmosphere::usesBackgroundExtension() {
    const auto version = platform::system::OperatingSystemVersion::current();
    return version.majorVersion >= 26 && !MarivoltPerformanceIsolation::isMode(noBackgroundExtensionToken);
}

AnyView DiscoverShelfAtmosphere::backgroundExtension(AnyView view) {
    return declarative::backgroundExtensionEffect(std::move(view));
}

bool DiscoverShelfAtmosphere::drawsWholeMask() {
    return platform::foundation::environmentSwitch(wholeMaskEnvironmentKey);
}

bool DiscoverShelfAtmosphere::keepsSchemeCanvases() {
    return !platform::foundation::environmentSwitch(noKeptSchemeCanvasesEnvironmentKey);
}

AnyView DiscoverShelfAtmosphere::keptSchemeCanvases(const platform::graphics::Size& size) const {
    std::vector<AnyView> kept;
    std::int64_t identity = 0;
    for (const auto scheme : {declarative::ColorScheme::dark, declarative::ColorScheme::light}) {
        const DiscoverAtmosphereCanvas drawn{{}, atmosphere, ids, page, enabled, scheme, size};
        kept.push_back(declarative::drawingGroup(AnyView(drawn), drawn.pictureKey())
                           .opacity(0)
                           .id(declarative::IdentityValue(identity++)));
    }
    return AnyView(declarative::ZStack(declarative::Alignment::top(), std::move(kept)))
        .frame(size.width, size.height, declarative::Alignment::top());
}

AnyView DiscoverShelfAtmosphere::parts(AnyView canvas, std::uint64_t canvasKey,
                                       const DiscoverShelfAtmosphereMask& mask) const {
    const auto rows = mask.rows();
    const double width = viewport->frame.get().width();
    // A part with no rows is kept at no opacity (drawing nothing), so its canvas keeps its raster
    // for when it shows again.
    // The band: the canvas pinned under it, the gradient from the shelf atmosphere's top edge
    // (above the band when that edge is above the viewport), opaque to the band's end.
    const double gradientTop = rows.gradientTop - rows.bandTop;
    const double bandHeight = rows.bandHeight();
    const AnyView bandMask = DiscoverShelfAtmosphereMask::shape(gradientTop, rows.gradientHeight,
                                                                gradientTop + rows.gradientHeight, bandHeight);
    // The surface opacity on the canvas inside, so that the masked band is the one group made.
    // The canvas is a drawing group in both parts, the two twins of one picture (`canvasKey`):
    // when it changes (a hero page, the scheme's crossing) it is drawn once and copied for the
    // other part.
    AnyView band = declarative::mask(declarative::drawingGroup(canvas, canvasKey)
                                         .opacity(surfaceOpacity)
                                         .offset(0, -rows.bandTop)
                                         .frame(width, bandHeight, declarative::Alignment::top()),
                                     bandMask.frame(width, bandHeight, declarative::Alignment::top()),
                                     declarative::Alignment::top())
                       .opacity(bandHeight > 0 ? 1.0 : 0.0)
                       .offset(0, rows.bandTop);

    // Below the band, the canvas whole: its kept raster moved and clipped.
    const double shownHeight = rows.shownHeight();
    AnyView shown = declarative::drawingGroup(canvas, canvasKey)
                        .opacity(shownHeight > 0 ? surfaceOpacity : 0.0)
                        .offset(0, -rows.bandBottom)
                        .frame(width, shownHeight, declarative::Alignment::top())
                        .clipped()
                        .offset(0, rows.bandBottom);

    return AnyView(declarative::ZStack(declarative::Alignment::top(),
                                       {band.id(declarative::IdentityValue(std::int64_t(0))),
                                        shown.id(declarative::IdentityValue(std::int64_t(1)))}))
        .frame(width, rows.viewportHeight, declarative::Alignment::top());
}

AnyView DiscoverShelfAtmosphere::layers(const declarative::GeometryProxy& proxy) const {
    const platform::graphics::Rect frame = viewport->frame.get();
    const double offset = frame.minY() - proxy.frame(declarative::CoordinateSpace::global()).minY();
    const DiscoverAtmosphereCanvas drawn{{}, atmosphere, ids, page, enabled, colorScheme, frame.size};
    AnyView canvas = AnyView(drawn);
    const DiscoverShelfAtmosphereMask mask{fadeHeight, offset, frame.height()};
    // The parts carry the surface opacity themselves; the whole mask takes it over all of it.
    const bool whole = drawsWholeMask();
    AnyView masked = whole ? canvas.modifier(mask) : parts(std::move(canvas), drawn.pictureKey(), mask);
    if (usesBackgroundExtension()) {
        masked = backgroundExtension(std::move(masked));
    }
    if (!whole && crossesSchemes && enabled && !ids.empty() && keepsSchemeCanvases()) {
        masked = AnyView(declarative::ZStack(declarative::Alignment::top(),
                                             {masked.id(declarative::IdentityValue(std::int64_t(0))),
                                              keptSchemeCanvases(frame.size).id(declarative::IdentityValue(std::int64_t(1)))}));
    }
    return (whole ? masked.opacity(surfaceOpacity) : masked).offset(0, offset);
}

AnyView DiscoverShelfAtmosphere::body() const {
    const DiscoverShelfAtmosphere self = *this;
    return AnyView(declarative::GeometryReader(
        [self](const declarative::GeometryProxy& proxy) { return self.layers(proxy); }));
}

} // namespace marivolt
