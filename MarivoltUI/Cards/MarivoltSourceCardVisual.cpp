#include "MarivoltUI/Cards/MarivoltSourceCardVisual.hpp"

#include "MarivoltUI/Cards/CardBorderHighlight.hpp"
#include "MarivoltUI/Cards/CardPlaceholder.hpp"
#include "MarivoltUI/Chrome/SceneCapabilitySymbols.hpp"
#include "MarivoltUI/Effects/Shimmer.hpp"

namespace marivolt {

namespace declarative = platform::declarative;
using declarative::AnyShape;
using declarative::AnyView;
using declarative::Color;
using declarative::RoundedCornerStyle;

AnyView cardPictureLayer(const CardImage& picture, bool isLoading) {
    if (picture) {
        return picture.resizable()
            .aspectRatio(declarative::ContentMode::fill)
            .transition(declarative::AnyTransition::opacity());
    }
    if (!isLoading)
        return cardPlaceholderColor();
    // The placeholder colour masked by the band, drawn as one gradient of that colour.
    return shimmeringFill(cardPlaceholderColor(), Shimmer::defaultAnimation(), Shimmer::defaultGradient(),
                          0.75);
}

AnyView MarivoltSourceCardVisual::body() const {
    AnyView base = Color::clear().background(cardPictureLayer(thumbnail, isLoading));
    AnyView face =
        AnyView(declarative::ZStack({base, AnyView(SceneCapabilitySymbols(capabilities))}))
            .clipShape(AnyShape(declarative::RoundedRectangle(cornerRadius, RoundedCornerStyle::continuous)));
    face = cardBorderHighlight(std::move(face), cornerRadius, RoundedCornerStyle::circular, false);
    face =
        declarative::accessibilityElement(std::move(face), declarative::AccessibilityChildBehavior::contain);
    return declarative::accessibilityLabel(std::move(face), declarative::LocalizedStringKey::verbatim(title));
}

} // namespace marivolt
