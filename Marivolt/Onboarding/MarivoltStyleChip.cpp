#include "Marivolt/Onboarding/MarivoltStyleChip.hpp"

#include <algorithm>

namespace marivolt {

namespace declarative = platform::declarative;
using declarative::AnyView;
using declarative::Color;
using declarative::Font;
using declarative::FontWeight;

namespace {

// The symbols are drawn about as wide as their point size.
constexpr double kSymbolWidthPerPoint = 1.25;

} // namespace

double MarivoltStyleChip::titleFontSize(const std::string& title, MarivoltStylePickerView::Size size) {
    const auto& m = MarivoltStylePickerView::metrics(size);
    const double available = m.flowWidth - 2 * m.chipHorizontalPadding - m.symbolSize * kSymbolWidthPerPoint -
                             MarivoltStylePickerView::symbolTitleSpacing;
    declarative::TextStyle style;
    style.font = Font::system(m.titleSize, FontWeight::semibold);
    const double natural = declarative::measureText(declarative::Text(title), style, std::nullopt).width;
    if (natural <= available || natural <= 0)
        return m.titleSize;
    return m.titleSize * std::max(MarivoltStylePickerView::minimumTitleScale, available / natural);
}

AnyView MarivoltStyleChip::body() const {
    const auto& m = MarivoltStylePickerView::metrics(size);
    const std::string title = interest.displayName();
    AnyView label(declarative::HStack(
        declarative::VerticalAlignment::center, MarivoltStylePickerView::symbolTitleSpacing,
        {AnyView(declarative::Image::systemName(interest.symbolName()))
             .font(Font::system(m.symbolSize, FontWeight::semibold)),
         AnyView(declarative::Text(title))
             .font(Font::system(titleFontSize(title, size), FontWeight::semibold))
             .lineLimit(1)}));
    const auto capsule = declarative::Capsule{{}, declarative::RoundedCornerStyle::continuous};
    label = label.foregroundColor(isSelected ? Color::white() : Color::label())
                .padding(declarative::edgesHorizontal, m.chipHorizontalPadding)
                .padding(declarative::edgesVertical, m.chipVerticalPadding)
                .background(
                    capsule.fill(isSelected ? Color::accentColor() : Color::secondaryLabel().opacity(0.1)))
                .overlay(capsule.strokeBorder(Color::label().opacity(isSelected ? 0 : 0.06), 1))
                .scaleEffect(isSelected ? 1.02 : 1.0);
    AnyView button = declarative::buttonStyle(AnyView(declarative::Button(std::move(label), action)),
                                              declarative::PlainButtonStyle{});
    button = declarative::help(std::move(button),
                               declarative::LocalizedStringKey::verbatim(interest.descriptionText()));
    return button.animation(MarivoltStylePickerView::defaultSelectionAnimation(), isSelected);
}

} // namespace marivolt
