/*
 * Ties the wrapped button's focus to isFocused and overlays the ring; since focus changes only the
 * ring's opacity, gaining or losing it does not move the row's layout.
 */
#include "Marivolt/Sidebar/SidebarKeyboardFocus.hpp"

#include "Platform/declarative/Focus.hpp"

namespace marivolt {

using namespace platform::declarative;

AnyView SidebarKeyboardFocus::body() const {
    AnyView ring = RoundedRectangle(8, RoundedCornerStyle::continuous)
                       .strokeBorder(Color::accentColor(), 2)
                       .opacity(isFocused.get() ? 1.0 : 0.0)
                       .allowsHitTesting(false);
    return focused(content, isFocused.binding()).overlay(std::move(ring));
}

} // namespace marivolt
