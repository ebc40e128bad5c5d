/*
 * Builds a chip from a colour swatch and a name, and leaves the capsule, the tap and the help text
 * to filterChipButton.
 */
#include "Marivolt/BrowseScreen/ColorChip.hpp"

#include "Marivolt/BrowseScreen/FilterChip.hpp"
#include "Platform/foundation/TextCase.hpp"

namespace marivolt {

namespace declarative = platform::declarative;
using declarative::AnyView;
using declarative::Color;

// The name is lower-cased before it enters the pattern, so "Red" would read "Filter by red tones".
std::string ColorChip::helpText(FilterColor color) {
    return declarative::LocalizedStringKey("Filter by %@ tones",
                                           {platform::foundation::lowercased(color.displayName())})
        .resolve();
}

AnyView ColorChip::body() const {
    const declarative::Circle circle;
    // The faint ring keeps the swatch's edge visible when its colour is close to the capsule
    // behind it.
    AnyView swatch = circle.fill(Color(color.swatchColor()))
                         .overlay(circle.strokeBorder(Color::secondaryLabel().opacity(0.3), 1))
                         .frame(12, 12);
    AnyView name = AnyView(declarative::Text(declarative::LocalizedStringKey::verbatim(color.displayName())))
                       .font(declarative::Font::system(12, declarative::FontWeight::medium))
                       .foregroundColor(isSelected ? Color::white() : Color::primary());
    AnyView row = AnyView(declarative::HStack(declarative::VerticalAlignment::center, 6, {swatch, name}));
    // isSelected must drive both the text colour above and the capsule here, or white text could
    // land on the pale fill.
    return filterChipButton(std::move(row), isSelected, action, helpText(color));
}

} // namespace marivolt
