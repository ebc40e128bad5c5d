/*
 * Publishes a true titlebar-transparency preference from the wrapped content and then hides the
 * toolbar background around the result; the free function is shorthand that applies the stateless
 * modifier to its argument.
 */
#include "Marivolt/Profile/Screen/HiddenToolbarBackgroundModifier.hpp"

#include "MarivoltUI/Chrome/ScrollDrivenTitlebar.hpp"
#include "Platform/declarative/Navigation.hpp"

namespace marivolt {

namespace declarative = platform::declarative;

declarative::AnyView HiddenToolbarBackgroundModifier::body(declarative::AnyView content) const {
    return declarative::toolbarBackgroundHidden(content.preference<TitlebarTransparencyPreferenceKey>(true));
}

declarative::AnyView hiddenToolbarBackground(declarative::AnyView content) {
    return HiddenToolbarBackgroundModifier{}.body(std::move(content));
}

} // namespace marivolt
