#include "MarivoltUI/Cards/CardBorderHighlight.hpp"

namespace marivolt {

namespace declarative = platform::declarative;

declarative::AnyView cardBorderHighlight(declarative::AnyView view, double cornerRadius,
                                         declarative::RoundedCornerStyle style, bool highlighted) {
    const double opacity = highlighted ? cardBorderHighlightedOpacity : cardBorderOpacity;
    declarative::AnyView border = declarative::RoundedRectangle(cornerRadius, style)
                                      .strokeBorder(declarative::Color::white().opacity(opacity), 0.5);
    return view.overlay(border.allowsHitTesting(false));
}

} // namespace marivolt
