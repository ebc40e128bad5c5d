/*
 * Turns a capability set into a small badge laid over a wallpaper's corner. The set is read twice
 * through the shared capability table, once for the symbol names and once for the summary text, so
 * icons and wording keep the same order.
 */
#include "MarivoltUI/Chrome/SceneCapabilitySymbols.hpp"

#include "MarivoltUI/Chrome/SceneCapabilityTable.hpp"

namespace marivolt {

namespace declarative = platform::declarative;
using declarative::AnyView;
using declarative::Color;

AnyView SceneCapabilitySymbols::body() const {
    if (capabilities.isEmpty())
        return AnyView(declarative::EmptyView());
    std::vector<AnyView> icons;
    // The symbol name serves as the identity, so an icon keeps its own when others before it come
    // or go; this needs names that are unique within the table.
    for (const auto& name : symbols(capabilities))
        icons.push_back(AnyView(declarative::Image::systemName(name)).id(name));
    AnyView row = declarative::HStack(declarative::VerticalAlignment::center, 5, std::move(icons))
                      .font(declarative::Font::system(11.5, declarative::FontWeight::semibold))
                      .foregroundColor(Color::white().opacity(0.95));
    // A tight shadow outlines the white symbols and a wider one darkens their surroundings,
    // keeping them readable on bright images.
    row = declarative::shadow(std::move(row), Color::black().opacity(0.5), 1.5, 0, 0.5);
    row = declarative::shadow(std::move(row), Color::black().opacity(0.4), 6);
    const auto text = declarative::LocalizedStringKey::verbatim(summary(capabilities));
    AnyView badge = row.padding(8).contentShape(declarative::AnyShape(declarative::Rectangle{}));
    // One element (the symbols inside are not elements of their own) carrying the label and the
    // tooltip.
    badge =
        declarative::accessibilityElement(std::move(badge), declarative::AccessibilityChildBehavior::ignore);
    badge = declarative::accessibilityLabel(std::move(badge), text);
    badge = declarative::help(std::move(badge), text);
    // Applied last, so the tooltip and label stay on the padded badge instead of covering the
    // whole space.
    return badge.frame(declarative::FlexibleFrame{.maxWidth = declarative::infinity,
                                                  .maxHeight = declarative::infinity,
                                                  .alignment = declarative::Alignment::topTrailing()});
}

} // namespace marivolt
