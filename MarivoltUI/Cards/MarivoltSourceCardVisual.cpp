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
    AnyView face = Color::clear().background(cardPictureLayer(thumbnail, isLoading));
    // Most cards have no capability badge: without one the face is the picture alone, not a
    // stack of it and an empty badge (a body and three nodes fewer to build for every card
    // coming into view). Should a card gain or lose a badge, only this face is built again: the
    // picture's state lives in the surface around it.
    if (!capabilities.isEmpty())
        face = AnyView(declarative::ZStack({face, AnyView(SceneCapabilitySymbols(capabilities))}));
    face = face.clipShape(AnyShape(declarative::RoundedRectangle(cornerRadius, RoundedCornerStyle::continuous)));
    face = cardBorderHighlight(std::move(face), cornerRadius, RoundedCornerStyle::circular, false);
    face =
        declarative::accessibilityElement(std::move(face), declarative::AccessibilityChildBehavior::contain);
    return declarative::accessibilityLabel(std::move(face), declarative::LocalizedStringKey::verbatim(title));
}

} // namespace marivolt
