/*
 * Turns a scroll position into the mask that hides the canvas above the atmosphere's top edge.
 * maskShape() picks the gradient from showsFade() and the opaque start from bandEnd(), and shape()
 * stacks both, which body() lays over the content. rows() works out the same geometry separately
 * in rounded points, so a change to the band has to be made in both.
 */
#include "Marivolt/DiscoverHero/DiscoverShelfAtmosphereMask.hpp"

#include <algorithm>
#include <cmath>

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

// With a fade of 200, an offset of 50 and a viewport of 800 the band ends at y = 150; an offset of
// 250 gives 0, so the whole viewport is opaque.
double DiscoverShelfAtmosphereMask::bandEnd() const {
    return std::min(viewportHeight, std::max(fadeHeight - canvasOffset, 0.0));
}

bool DiscoverShelfAtmosphereMask::showsFade() const {
    return fadeHeight > 0 && canvasOffset < fadeHeight && canvasOffset + viewportHeight > 0;
}

AnyView DiscoverShelfAtmosphereMask::shape(double gradientTop, double gradientHeight, double opaqueTop, double height) {
    std::vector<AnyView> layers;
    if (gradientHeight > 0) {
        layers.push_back(
            declarative::styleView(declarative::LinearGradient{fadeGradient(), declarative::UnitPoint::top(),
                                                               declarative::UnitPoint::bottom()})
                .frame(std::nullopt, gradientHeight)
                .offset(0, gradientTop));
    }
    layers.push_back(AnyView(declarative::Rectangle{}.fill(declarative::Color::black()))
                         .frame(std::nullopt, std::max(height - opaqueTop, 0.0))
                         .offset(0, opaqueTop));
    // Clipping cuts off the gradient's part above y = 0, where `gradientTop` is negative.
    return AnyView(declarative::ZStack(declarative::Alignment::top(), std::move(layers)))
        .frame(std::nullopt, std::max(height, 0.0), declarative::Alignment::top())
        .clipped();
}

AnyView DiscoverShelfAtmosphereMask::maskShape() const {
    const bool fade = showsFade();
    return shape(fade ? -canvasOffset : 0, fade ? fadeHeight : 0, bandEnd(), viewportHeight);
}

DiscoverShelfAtmosphereMask::Rows DiscoverShelfAtmosphereMask::rows() const {
    const double height = std::isfinite(viewportHeight) ? std::max(viewportHeight, 0.0) : 0.0;
    const double edge = std::isfinite(canvasOffset) ? std::round(-canvasOffset) : 0.0;
    const double fade = std::isfinite(fadeHeight) ? std::max(fadeHeight, 0.0) : 0.0;
    Rows rows;
    rows.viewportHeight = height;
    rows.gradientTop = edge;
    rows.bandTop = std::clamp(edge, 0.0, height);
    rows.gradientHeight = std::max(std::round(edge + fade) - edge, 0.0);
    // Using `bandTop` as the lower bound keeps the band's height from going negative: an edge
    // below the viewport puts both at `height`, leaving no rows to show.
    rows.bandBottom = std::clamp(edge + rows.gradientHeight, rows.bandTop, height);
    return rows;
}

AnyView DiscoverShelfAtmosphereMask::body(AnyView content) const {
    return declarative::mask(std::move(content), maskShape(), declarative::Alignment::center());
}

} // namespace marivolt
