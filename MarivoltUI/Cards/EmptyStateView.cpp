/*
 * Gathers the symbol, texts and optional button of an empty collection in a vector before stacking
 * them, so a missing button leaves no gap.
 */
#include "MarivoltUI/Cards/EmptyStateView.hpp"

namespace marivolt {

namespace declarative = platform::declarative;
using declarative::AnyView;
using declarative::Color;
using declarative::Font;
using declarative::FontWeight;
using declarative::Text;

AnyView EmptyStateView::body() const {
    std::vector<AnyView> column{
        AnyView(declarative::Image::systemName(icon))
            .font(Font::system(48, FontWeight::ultraLight))
            .foregroundColor(Color::hierarchical(1)),
        AnyView(declarative::VStack(declarative::HorizontalAlignment::center, 8,
                                    {AnyView(Text(title, Font::title2().withWeight(FontWeight::medium))),
                                     AnyView(Text(message, Font::body()))
                                         .foregroundColor(Color::hierarchical(1))
                                         .multilineTextAlignment(declarative::TextAlignment::center)}))};
    // This check also guards the dereference of `actionTitle` below: a title without an action, or
    // an action without a title, adds nothing to the column.
    if (showsButton()) {
        column.push_back(
            declarative::buttonStyle(AnyView(declarative::Button(AnyView(Text(*actionTitle)), action)),
                                     declarative::BorderedProminentButtonStyle{}));
    }
    // The padding is put around the flexible frame, so it comes off the space offered: 600 points
    // of width leave 520 for the column.
    return AnyView(declarative::VStack(declarative::HorizontalAlignment::center, 16, std::move(column)))
        .frame(
            declarative::FlexibleFrame{.maxWidth = declarative::infinity, .maxHeight = declarative::infinity})
        .padding(40);
}

} // namespace marivolt
