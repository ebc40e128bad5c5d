/*
 * Builds a toolbar button whose highlight follows hover and press. Hover is written by a callback
 * on the label, press by the button style, and both land in state held by the button. Each
 * evaluation of the body hands the current values to the style, which turns them into an opacity.
 */
#include "PelwarnCore/Declarative/ToolbarButton.hpp"

namespace pelwarn {

namespace declarative = platform::declarative;
using declarative::AnyView;
using declarative::ColorScheme;

double toolbarButtonBackgroundOpacity(bool mouseDown, bool isHovered, ColorScheme scheme) {
    const bool dark = scheme == ColorScheme::dark;
    // Press is tested first, so a button both hovered and held in the light scheme gets 0.75, not
    // 0.4.
    if (mouseDown) {
        return dark ? 0.16 : 0.75;
    }
    if (isHovered) {
        return dark ? 0.08 : 0.4;
    }
    return 0;
}

namespace {

// The plain style, with the rounded highlight behind the label at the opacity of the state (the
// press dims the label as the plain style does, not the highlight). The press is written back
// into the button's `mouseDown`.
struct ToolbarButtonStyle {
    declarative::State<bool> mouseDown;
    bool isHovered = false;
    ColorScheme scheme = ColorScheme::light;

    AnyView makeBody(const declarative::ButtonStyleConfiguration& configuration) const {
        // Writing only on a difference keeps an unchanged press from causing a state write on
        // every evaluation.
        if (*mouseDown != configuration.isPressed) {
            mouseDown.set(configuration.isPressed);
        }
        // The opacity uses the configuration's press directly, so it does not depend on the state
        // write above having taken effect.
        const double opacity = toolbarButtonBackgroundOpacity(configuration.isPressed, isHovered, scheme);
        auto highlight = declarative::blendMode(
            declarative::RoundedRectangle(6, declarative::RoundedCornerStyle::continuous)
                .fill(declarative::Color::system(
                          platform::ui::SystemColor::unemphasizedSelectedContentBackground)
                          .opacity(opacity)),
            scheme == ColorScheme::dark ? declarative::BlendMode::plusLighter
                                        : declarative::BlendMode::plusDarker);
        return declarative::PlainButtonStyle{}.makeBody(configuration).background(highlight);
    }
};

} // namespace

AnyView ToolbarButton::body() const {
    auto hovered = isHovered;
    auto label = content()
                     .fixedSize()
                     .foregroundColor(declarative::Color::system(platform::ui::SystemColor::label))
                     .font(declarative::Font::system(13))
                     .padding(declarative::edgeBottom, 1)
                     .padding(declarative::edgeLeading | declarative::edgeTrailing, 10)
                     .frame(std::nullopt, 28);
    // The callback captures the state handle by value, not the view. The rectangular content shape
    // comes after padding and frame, so the empty area around the text also takes clicks.
    label = declarative::onHover(label, [hovered](bool inside) {
                hovered.set(inside);
            }).contentShape(declarative::AnyShape(declarative::Rectangle{}));
    return declarative::buttonStyle(declarative::Button(label, action),
                                    ToolbarButtonStyle{mouseDown, *isHovered, *colorScheme});
}

} // namespace pelwarn
