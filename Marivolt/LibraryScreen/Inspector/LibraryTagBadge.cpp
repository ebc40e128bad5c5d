/*
 * Draws a tag as a tinted, outlined capsule inside a plain button, with a tooltip built from the
 * same tag.
 */
#include "Marivolt/LibraryScreen/Inspector/LibraryTagBadge.hpp"

#include "PelwarnFoundation/Bundle/Bundle.hpp"

namespace marivolt {

namespace dv = platform::declarative;
using dv::AnyView;

// Only the prefix is looked up for translation; the tag is appended as it is. The prefix carries
// the space between the two, so a translation has to keep it.
std::string LibraryTagBadge::helpText(const std::string& tag) {
    return pelwarn::Bundle::main().localizedString("Search for ") + tag;
}

AnyView LibraryTagBadge::body() const {
    dv::Capsule capsule;
    capsule.style = dv::RoundedCornerStyle::continuous;
    // Padding goes on before the background and the border, so the capsule encloses it.
    AnyView label = AnyView(dv::Text(tag, dv::Font::system(12, dv::FontWeight::medium)))
                        .foregroundColor(dv::Color::hierarchical(0))
                        .padding(dv::edgesHorizontal, 8)
                        .padding(dv::edgesVertical, 4)
                        .background(capsule.fill(dv::Color::hierarchical(1).opacity(0.12)))
                        .overlay(capsule.strokeBorder(dv::Color::primary().opacity(0.08), 1));
    auto run = action;
    AnyView button = dv::buttonStyle(AnyView(dv::Button(label,
                                                        [run] {
                                                            // Calling an empty std::function throws, so a badge
                                                            // without an action ignores the click.
                                                            if (run) {
                                                                run();
                                                            }
                                                        })),
                                     dv::PlainButtonStyle{});
    // The text is already localised, so it is passed verbatim and not as another key.
    return dv::help(button, dv::LocalizedStringKey::verbatim(helpText(tag)));
}

} // namespace marivolt
