/*
 * Builds one tappable capsule from an interest's symbol and name, and works out how much width the
 * name gets and at what size it ends up. The title is laid out through a small width-capping
 * layout fed by `titleRoom`, and `titleFontSize` measures the same text against the same room
 * without building a view. Measures come from the picker's metrics and constants, so chip and
 * column change together. The chip keeps no selection of its own: a click only runs `action`.
 */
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

// Offers its one child at most `width`. The flow asks its chips for their ideal sizes, so without
// it a title would never meet the column it has to fit in; with it a long title shrinks (and is
// cut after that) within the column.
struct AtMostWidth {
    double width = 0;
    // An absent proposal becomes `width` and a larger one is cut to it, while a smaller one passes
    // through. With a width of 309, none gives 309, 500 gives 309 and 200 stays 200. The height is
    // left as proposed.
    declarative::ProposedSize capped(declarative::ProposedSize p) const {
        return {std::min(p.width.value_or(width), width), p.height};
    }
    platform::graphics::Size sizeThatFits(declarative::ProposedSize p,
                                          const declarative::LayoutSubviews& subviews) const {
        return subviews.empty() ? platform::graphics::Size{} : subviews.front().sizeThatFits(capped(p));
    }
    void placeSubviews(platform::graphics::Rect bounds, declarative::ProposedSize p,
                       const declarative::LayoutSubviews& subviews) const {
        // The child is placed with the same capped proposal it was measured with; a different one
        // here could shrink the title differently from the size reported.
        if (!subviews.empty())
            subviews.front().place(bounds.origin, declarative::UnitPoint::topLeading(), capped(p));
    }
    bool operator==(const AtMostWidth&) const = default;
};

// Has to agree with the font, line limit and scale factor that `body` puts on the title, or
// `titleFontSize` would report a size other than the drawn one.
declarative::TextStyle titleStyle(MarivoltStylePickerView::Size size) {
    declarative::TextStyle style;
    style.font = Font::system(MarivoltStylePickerView::metrics(size).titleSize, FontWeight::semibold);
    style.lineLimit = 1;
    style.minimumScaleFactor = MarivoltStylePickerView::minimumTitleScale;
    return style;
}

} // namespace

double MarivoltStyleChip::titleRoom(MarivoltStylePickerView::Size size) {
    const auto& m = MarivoltStylePickerView::metrics(size);
    // Regular: 360 - 2 * 14 - 12 * 1.25 - 8 = 309 points. Compact: 340 - 2 * 10 - 10 * 1.25 - 8 =
    // 299.5.
    return m.flowWidth - 2 * m.chipHorizontalPadding - m.symbolSize * kSymbolWidthPerPoint -
           MarivoltStylePickerView::symbolTitleSpacing;
}

double MarivoltStyleChip::titleFontSize(const std::string& title, MarivoltStylePickerView::Size size) {
    return MarivoltStylePickerView::metrics(size).titleSize *
           declarative::textScale(declarative::Text(title), titleStyle(size), titleRoom(size));
}

AnyView MarivoltStyleChip::body() const {
    const auto& m = MarivoltStylePickerView::metrics(size);
    const std::string title = interest.displayName();
    AnyView label(declarative::HStack(
        declarative::VerticalAlignment::center, MarivoltStylePickerView::symbolTitleSpacing,
        {AnyView(declarative::Image::systemName(interest.symbolName()))
             .font(Font::system(m.symbolSize, FontWeight::semibold)),
         AnyView(declarative::layout(
                     AtMostWidth{titleRoom(size)},
                     {declarative::minimumScaleFactor(AnyView(declarative::Text(title)),
                                                      MarivoltStylePickerView::minimumTitleScale)}))
             .font(Font::system(m.titleSize, FontWeight::semibold))
             .lineLimit(1)}));
    const auto capsule = declarative::Capsule{{}, declarative::RoundedCornerStyle::continuous};
    // Both states go through the same chain of modifiers and differ only in values; the selected
    // border is drawn at opacity 0 rather than left out.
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
    // Keyed on `isSelected` and using the shared default spring, not the `selectionAnimation` the
    // picker was given.
    return button.animation(MarivoltStylePickerView::defaultSelectionAnimation(), isSelected);
}

} // namespace marivolt
