#include "Marivolt/DiscoverHero/DiscoverShelfAtmosphere.hpp"

#include "MarivoltUI/Diagnostics/MarivoltPerformanceIsolation.hpp"
#include "Platform/system/OperatingSystemVersion.hpp"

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

AnyView DiscoverShelfAtmosphere::layers(const declarative::GeometryProxy& proxy) const {
    const platform::graphics::Rect frame = viewport->frame.get();
    const double offset = frame.minY() - proxy.frame(declarative::CoordinateSpace::global()).minY();
    AnyView canvas =
        AnyView(DiscoverAtmosphereCanvas{{}, atmosphere, ids, page, enabled, colorScheme, frame.size});
    AnyView masked = canvas.modifier(DiscoverShelfAtmosphereMask{fadeHeight, offset, frame.height()});
    if (usesBackgroundExtension()) {
        masked = backgroundExtension(std::move(masked));
    }
    return masked.opacity(surfaceOpacity).offset(0, offset);
}

AnyView DiscoverShelfAtmosphere::body() const {
    const DiscoverShelfAtmosphere self = *this;
    return AnyView(declarative::GeometryReader(
        [self](const declarative::GeometryProxy& proxy) { return self.layers(proxy); }));
}

} // namespace marivolt
