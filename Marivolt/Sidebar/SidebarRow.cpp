/*
 * Supplies the pieces from which sidebar rows are built, used from the inside out: content() lays
 * out icon and title, the caller adds colour and background, button() makes the result clickable
 * and focusable, and accessible() names it. The functions keep no state; selection, hover and
 * window state come in as arguments.
 */
#include "Marivolt/Sidebar/SidebarRow.hpp"

#include "Marivolt/Sidebar/SidebarKeyboardFocus.hpp"
#include "Platform/ui/Accessibility.hpp"

namespace marivolt::sidebar_row {

using namespace platform::declarative;
namespace graphics = platform::graphics;

RoundedRectangle background() {
    return RoundedRectangle(cornerRadius, RoundedCornerStyle::continuous);
}

Color quinaryLabel() {
    return Color::quinaryLabel();
}

double backgroundOpacity(bool selected, bool hovered) {
    // Selection is tested first, so hovering over a selected row does not weaken its background.
    if (selected)
        return 1.0;
    return hovered ? 0.5 : 0.0;
}

AnyView content(AnyView icon, const std::string& title, int titleWeight, ControlActiveState state) {
    AnyView titleText = AnyView(Text::verbatim(title))
                            .font(Font::system(13, titleWeight))
                            .lineLimit(1)
                            .frame(std::nullopt, 16, Alignment::leading())
                            .padding(edgeLeading, titleLeading);
    // The clear layer stretches the row to the column's width. Icon and title both start at the
    // leading edge, and the title's 30-point padding clears the 22-point icon column by 8 points.
    AnyView stack =
        ZStack(Alignment::leading(),
               {AnyView(Color::clear().frame(FlexibleFrame{.maxWidth = infinity})),
                icon.font(Font::system(16.5)).frame(iconWidth, std::nullopt), std::move(titleText)});
    // The dimming is applied before callers add their background, so an inactive window fades the
    // icon and title but not the fill behind them.
    return stack.opacity(sidebarContentOpacity(state))
        .frame(std::nullopt, height)
        .padding(edgeLeading, leadingPadding);
}

AnyView button(AnyView label, std::function<void()> onTap) {
    // Set on the label inside the button, so the empty stretch after a short title takes clicks
    // too.
    AnyView shaped = label.contentShape(AnyShape(Rectangle{}));
    AnyView pressable = buttonStyle(AnyView(Button(std::move(shaped), std::move(onTap))), PlainButtonStyle{});
    return AnyView(SidebarKeyboardFocus(std::move(pressable)));
}

AnyView accessible(AnyView row, const std::string& label, const std::string& identifier, bool selected) {
    // The label arrives as finished text; verbatim keeps it from being looked up as a localisation
    // key.
    AnyView view = accessibilityIdentifier(
        accessibilityLabel(std::move(row), LocalizedStringKey::verbatim(label)), identifier);
    return selected ? accessibilityAddTraits(std::move(view), platform::ui::accessibility::selected) : view;
}

} // namespace marivolt::sidebar_row
