/*
 * Assembles an ordinary row from the sidebar_row helpers: content first, then colour and
 * background, then the button and its accessibility. Hover tracking wraps the finished button; its
 * handler writes isHovered, which the background's opacity reads when body() runs again.
 */
#include "Marivolt/Sidebar/SidebarItemView.hpp"

#include "Marivolt/Sidebar/SidebarRow.hpp"

namespace marivolt {

using namespace platform::declarative;

AnyView SidebarItemView::body() const {
    AnyView label =
        sidebar_row::content(AnyView(Image::systemName(symbol)), title, 400, controlActiveState.get())
            .foregroundColor(selected ? Color::accentColor()
                                      : Color::system(platform::ui::SystemColor::headerText))
            .background(sidebar_row::background().fill(sidebar_row::quinaryLabel().opacity(
                sidebar_row::backgroundOpacity(selected, isHovered.get()))));
    auto hovered = isHovered;
    AnyView row = sidebar_row::accessible(sidebar_row::button(std::move(label), onTap), title,
                                          "sidebar-" + title, selected);
    return onHover(std::move(row), [hovered](bool inside) mutable { hovered.set(inside); });
}

} // namespace marivolt
