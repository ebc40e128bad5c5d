/*
 * Builds the look of popover choice lists out of declarative views. A section hands its rule,
 * title and rows to the surrounding container as one flat group, and a row lays out an optional
 * badge and its label without reacting to the pointer. Interaction comes from the button style,
 * which wraps the button's label in a body of its own. That body keeps the hover flag as state, so
 * a pointer change redraws the highlight, while the pressed flag arrives afresh from the button's
 * configuration.
 */
#include "MarivoltUI/Chrome/PopoverRows.hpp"

namespace marivolt {

namespace declarative = platform::declarative;
using declarative::AnyShape;
using declarative::AnyView;
using declarative::Color;
using declarative::Font;
using declarative::Text;

namespace {

// A one-point rule in the separator colour across the space offered.
AnyView divider() {
    // A colour has no size of its own and fills what it is offered, so the equal minimum and
    // maximum height hold it to one point while the width stays free.
    return AnyView(Color::system(platform::ui::SystemColor::separator))
        .frame(declarative::FlexibleFrame{.maxWidth = declarative::infinity, .minHeight = 1, .maxHeight = 1});
}

} // namespace

AnyView PopoverSection::body() const {
    std::vector<AnyView> parts;
    // With its padding the rule takes 13 points of height: 6 above, 1 for the line and 6 below.
    if (!isFirst)
        parts.push_back(divider()
                            .padding(declarative::edgesHorizontal, 15)
                            .padding(declarative::edgesVertical, 6)
                            .opacity(0.8));
    parts.push_back(AnyView(Text::verbatim(title))
                        .font(Font::system(12, declarative::FontWeight::semibold))
                        .foregroundColor(Color::hierarchical(1))
                        .padding(declarative::edgesHorizontal, 15)
                        .padding(declarative::edgeTop, isFirst ? 12 : 4)
                        .padding(declarative::edgeBottom, 2)
                        // At the leading edge, as in the leading-aligned column of a popover: a
                        // section's group is stacked centred where it is not flattened.
                        .frame(declarative::FlexibleFrame{.maxWidth = declarative::infinity,
                                                          .alignment = declarative::Alignment::leading()}));
    parts.push_back(content);
    // Flattened into the container it is placed in; on its own, stacked without spacing.
    declarative::Group group(std::move(parts));
    // The parts carry their own padding, so any spacing here would add to the 12 or 4 points above
    // the title and the 2 below it.
    group.spacing = 0;
    return AnyView(std::move(group));
}

AnyView PopoverRow::body() const {
    std::vector<AnyView> children;
    if (leadingIcon) {
        AnyView circle = AnyView(declarative::Circle{}.fill(checked ? Color::accentColor()
                                                                    : Color::hierarchical(1).opacity(0.15)))
                             .frame(26, 26);
        AnyView symbol = AnyView(declarative::Image::systemName(*leadingIcon))
                             .font(Font::system(smallerIcon ? 12 : 13, declarative::FontWeight::medium))
                             .foregroundColor(checked ? Color::white() : Color::hierarchical(1));
        // The trailing gap belongs to the badge, so a row without an icon starts its label at the
        // leading edge with no empty space before it.
        children.push_back(
            AnyView(declarative::ZStack({circle, symbol})).padding(declarative::edgeTrailing, 8));
    }
    children.push_back(AnyView(Text::verbatim(label)));
    // Takes up the remaining width, which keeps the label at the leading edge.
    children.push_back(AnyView(declarative::Spacer()));
    return AnyView(declarative::HStack(declarative::VerticalAlignment::center, 0, std::move(children)));
}

// The highlight is inset by 6 points and the label by 15, so the text starts 9 points inside the
// rounded rectangle. The pressed opacity multiplies the hover fill, 0.08 × 0.8 = 0.064, and shows
// nothing on a row that is not hovered, whose fill is clear.
AnyView PopoverRowButtonBody::body() const {
    AnyView highlight = AnyView(declarative::RoundedRectangle(6, declarative::RoundedCornerStyle::continuous)
                                    .fill(*isHovered ? Color::primary().opacity(0.08) : Color::clear()))
                            .opacity(isPressed ? 0.8 : 1)
                            .padding(declarative::edgesHorizontal, 6);
    auto hovered = isHovered;
    // Order matters here: the background comes after the vertical padding so that it covers the
    // full row height, and the content shape comes last so that the empty parts of the row respond
    // to the pointer as well.
    AnyView row = label.font(Font::system(13))
                      .padding(declarative::edgesHorizontal, 15)
                      .frame(declarative::FlexibleFrame{.maxWidth = declarative::infinity,
                                                        .alignment = declarative::Alignment::leading()})
                      .padding(declarative::edgesVertical, 4)
                      .background(highlight)
                      .foregroundColor(Color::primary())
                      .contentShape(AnyShape(declarative::Rectangle{}));
    // Without animation: the highlight comes and goes at once.
    return declarative::onHover(std::move(row), [hovered](bool inside) {
        declarative::withTransaction(declarative::Transaction{}, [&] { hovered.set(inside); });
    });
}

AnyView PopoverRowButtonStyle::makeBody(const declarative::ButtonStyleConfiguration& configuration) const {
    return AnyView(PopoverRowButtonBody(configuration.label, configuration.isPressed));
}

} // namespace marivolt
