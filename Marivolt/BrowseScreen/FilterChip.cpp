/*
 * Builds the capsule button shared by text and colour chips. FilterChip::body prepares a label
 * with an optional symbol and passes it to filterChipButton, which adds the background, the
 * action, the help text and the selected state.
 */
#include "Marivolt/BrowseScreen/FilterChip.hpp"

namespace marivolt {

namespace declarative = platform::declarative;
using declarative::AnyView;
using declarative::Color;

AnyView filterChipButton(AnyView label, bool isSelected, std::function<void()> action, std::string help) {
    const declarative::Capsule capsule{{}, declarative::RoundedCornerStyle::continuous};
    // The padding comes before the background so that the capsule covers it. The content shape
    // then makes the whole capsule take clicks, not just the label.
    AnyView face = label.padding(declarative::edgesHorizontal, 12)
                       .padding(declarative::edgesVertical, 6)
                       .background(isSelected ? capsule.fill(Color::accentColor())
                                              : capsule.fill(Color::secondaryLabel().opacity(0.1)))
                       .contentShape(declarative::AnyShape(capsule));
    // The plain style keeps the system's button border from being drawn around the capsule.
    AnyView button = declarative::buttonStyle(
        AnyView(declarative::Button(std::move(face), std::move(action))), declarative::PlainButtonStyle{});
    AnyView helped =
        declarative::help(std::move(button), declarative::LocalizedStringKey::verbatim(std::move(help)));
    // The trait tells assistive technology what sighted users see from the fill colour.
    return isSelected ? declarative::accessibilityAddTraits(std::move(helped),
                                                            declarative::AccessibilityTraits::isSelected)
                      : helped;
}

AnyView FilterChip::body() const {
    const auto font = declarative::Font::system(12, declarative::FontWeight::medium);
    AnyView content;
    if (symbol) {
        content = AnyView(declarative::HStack(
            declarative::VerticalAlignment::center, 4,
            {AnyView(declarative::Image::systemName(*symbol)),
             AnyView(declarative::Text(declarative::LocalizedStringKey::verbatim(title)))}));
    } else {
        content = AnyView(declarative::Text(declarative::LocalizedStringKey::verbatim(title)));
    }
    // Set on the finished content, so that symbol and title share one font and colour.
    content = content.font(font).foregroundColor(isSelected ? Color::white() : Color::primary());
    return filterChipButton(std::move(content), isSelected, action, tooltip.value_or(std::string()));
}

} // namespace marivolt
