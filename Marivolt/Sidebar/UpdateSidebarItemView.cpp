/*
 * Draws the update offer as a sidebar row on an orange gradient that is there all the time, using
 * the shared row helpers but tracking neither hover nor selection. The colour scheme changes only
 * the opacities of the fill and outline; the hues stay the same.
 */
#include "Marivolt/Sidebar/UpdateSidebarItemView.hpp"

#include "Marivolt/Sidebar/SidebarRow.hpp"

namespace marivolt {

using namespace platform::declarative;

UpdateSidebarItemView::Opacities UpdateSidebarItemView::opacities(ColorScheme scheme) {
    if (scheme == ColorScheme::light)
        return {0.9, 0.8, 1.0, 1.0};
    // Any scheme other than light takes these weaker values, which let more of the sidebar show
    // through.
    return {0.7, 0.6, 0.8, 0.8};
}

AnyView UpdateSidebarItemView::body() const {
    const Opacities o = opacities(colorScheme.get());
    const auto across = [](Color from, Color to) {
        return ShapeStyle(
            LinearGradient{Gradient::evenly({from, to}), UnitPoint::leading(), UnitPoint::trailing()});
    };
    AnyView fill = sidebar_row::background().fill(
        across(Color::sRGB(1.0, 0.6, 0.2, o.fillLeading), Color::sRGB(1.0, 0.4, 0.1, o.fillTrailing)));
    AnyView outline = sidebar_row::background().strokeBorder(
        across(Color::sRGB(1.0, 0.7, 0.3, o.strokeLeading), Color::sRGB(1.0, 0.5, 0.2, o.strokeTrailing)), 1);
    // The symbol's filled variant: the name given already names it, else ".fill" is added.
    const bool filled = symbol.size() >= 5 && symbol.compare(symbol.size() - 5, 5, ".fill") == 0;
    // The menu's "arrow.down.circle.fill" is used as it stands, while "bell" would become
    // "bell.fill". The size test above keeps size() - 5 from wrapping round on names shorter than
    // five characters.
    AnyView label = sidebar_row::content(AnyView(Image::systemName(filled ? symbol : symbol + ".fill")),
                                         title, 600, controlActiveState.get())
                        .foregroundColor(Color::sRGB(1.0, 0.95, 0.9))
                        .background(ZStack({std::move(fill), std::move(outline)}));
    // The row stands for an action and not a route, so it does not get the selected trait. The
    // bottom padding comes last, which leaves the 4-point gap outside the background, the hit area
    // and the focus ring.
    return sidebar_row::accessible(sidebar_row::button(std::move(label), onTap), title, "sidebar-" + title,
                                   false)
        .padding(edgeBottom, 4);
}

} // namespace marivolt
