/*
 * Sets a section's title in two nested frames: the inner one fixes the height and puts the text at
 * its bottom, the outer one takes the full width and holds it at the leading edge.
 */
#include "MarivoltUI/Cards/GridSectionHeader.hpp"

namespace marivolt {

namespace declarative = platform::declarative;

declarative::AnyView GridSectionHeader::body() const {
    return declarative::AnyView(declarative::Text(data.value_or("")))
        .font(declarative::Font::system(17, declarative::FontWeight::bold))
        .foregroundColor(declarative::Color::system(platform::ui::SystemColor::headerText))
        .frame(std::nullopt, height, declarative::Alignment::bottom())
        .frame(declarative::FlexibleFrame{.maxWidth = declarative::infinity,
                                          .alignment = declarative::Alignment::leading()});
}

} // namespace marivolt
