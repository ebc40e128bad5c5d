/*
 * Draws the light card by giving the loading surface a closure that turns an image and its loading
 * flag into the source card visual.
 */
#include "Marivolt/BrowseScreen/MarivoltSourceCardView.hpp"

#include "Marivolt/BrowseScreen/MarivoltCardSurface.hpp"
#include "MarivoltUI/Cards/MarivoltSourceCardVisual.hpp"

namespace marivolt {

platform::declarative::AnyView MarivoltSourceCardView::body() const {
    // Copies for the closure, which may outlive this view value.
    auto cardTitle = title;
    auto set = capabilities;
    return MarivoltCardSurface(thumbnailId, false, [cardTitle, set](const CardImage& image, bool isLoading) {
        return platform::declarative::AnyView(MarivoltSourceCardVisual(cardTitle, image, isLoading, set));
    });
}

} // namespace marivolt
