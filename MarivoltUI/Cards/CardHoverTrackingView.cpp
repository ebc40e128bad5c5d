#include "MarivoltUI/Cards/CardHoverTrackingView.hpp"

namespace marivolt {

platform::declarative::AnyView CardScrollAwareHoverTrackingView::body() const {
    const bool scrolling = *isScrolling;
    const auto told = onHoverChanged;
    return platform::declarative::AnyView(
               CardHoverTrackingView(!disabled && !scrolling, onHoverChanged, onLocationChanged))
        .onChange<bool>(scrolling, [told](const bool&, const bool& nowScrolling) {
            if (nowScrolling && told)
                told(false);
        });
}

} // namespace marivolt
