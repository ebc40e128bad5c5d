#include "Marivolt/DiscoverHero/DiscoverShelfAtmosphereMask.hpp"

#include <algorithm>

namespace marivolt {

namespace declarative = platform::declarative;
using declarative::AnyView;

declarative::Gradient DiscoverShelfAtmosphereMask::fadeGradient() {
    std::vector<declarative::Gradient::Stop> stops;
    for (int i = 0; i < fadeStopCount; ++i) {
        const double t = double(i) / double(fadeStopCount - 1);
        const double opacity = t * t * t * (t * (6 * t - 15) + 10);
        stops.push_back({declarative::Color::black().opacity(opacity), t});
    }
    return declarative::Gradient(std::move(stops));
}

double DiscoverShelfAtmosphereMask::bandEnd() const {
    return std::min(viewportHeight, std::max(fadeHeight - canvasOffset, 0.0));
}

bool DiscoverShelfAtmosphereMask::showsFade() const {
    return fadeHeight > 0 && canvasOffset < fadeHeight && canvasOffset + viewportHeight > 0;
}

AnyView DiscoverShelfAtmosphereMask::maskShape() const {
    const double c = bandEnd();
    std::vector<AnyView> layers;
    if (showsFade()) {
        layers.push_back(
            declarative::styleView(declarative::LinearGradient{fadeGradient(), declarative::UnitPoint::top(),
                                                               declarative::UnitPoint::bottom()})
                .frame(std::nullopt, fadeHeight)
                .offset(0, -canvasOffset));
    }
    layers.push_back(AnyView(declarative::Rectangle{}.fill(declarative::Color::black()))
                         .frame(std::nullopt, std::max(viewportHeight - c, 0.0))
                         .offset(0, c));
    return AnyView(declarative::ZStack(declarative::Alignment::top(), std::move(layers)))
        .frame(std::nullopt, std::max(viewportHeight, 0.0), declarative::Alignment::top())
        .clipped();
}

AnyView DiscoverShelfAtmosphereMask::body(AnyView content) const {
    return declarative::mask(std::move(content), maskShape(), declarative::Alignment::center());
}

} // namespace marivolt
