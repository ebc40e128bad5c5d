#include "Platform/declarative/ScrollEdgeEffect.hpp"

#include "Platform/declarative/Declarative.hpp"

#include <algorithm>

namespace platform::declarative {

AnyView scrollEdgeEffectStyle(AnyView view, ScrollEdgeEffectStyle style, unsigned edges) {
    const bool top = (edges & edgeTop) != 0, bottom = (edges & edgeBottom) != 0;
    if (style != ScrollEdgeEffectStyle::soft || (!top && !bottom))
        return view;
    // The mask is as tall as the scroll view: opaque inside, clear at a faded edge, the band a
    // fixed height whatever the view's size (a view lower than two bands fades throughout).
    AnyView fade(GeometryReader([top, bottom](const GeometryProxy& proxy) {
        const double height = proxy.size().height;
        if (!(height > 0))
            return AnyView(Color::black());
        const double band = std::min(scrollEdgeSoftBand / height, 0.5);
        std::vector<Gradient::Stop> stops;
        stops.push_back({top ? Color::clear() : Color::black(), 0});
        stops.push_back({Color::black(), top ? band : 0});
        stops.push_back({Color::black(), bottom ? 1 - band : 1});
        stops.push_back({bottom ? Color::clear() : Color::black(), 1});
        return styleView(LinearGradient{Gradient(std::move(stops)), UnitPoint::top(), UnitPoint::bottom()});
    }));
    return mask(std::move(view), std::move(fade));
}

} // namespace platform::declarative
