/*
 * Turns a button configuration into the panel's look. makeBody wraps it in a PanelButton, whose
 * body reads the enabled flag that panelEnabled puts in the environment and the hover state that
 * its own pointer handler writes.
 */
#include "MarivoltWallpaper/MenuBar/PanelButtonStyle.hpp"

namespace marivolt::wallpaper {

namespace declarative = platform::declarative;
using declarative::AnyView;

AnyView panelEnabled(AnyView view, bool enabled) {
    return view.environment<PanelEnabledKey>(enabled);
}

AnyView PanelButtonStyle::Shape::filled(declarative::ShapeStyle style) const {
    switch (kind_) {
    case Kind::rounded:
        return declarative::RoundedRectangle(radius_, declarative::RoundedCornerStyle::continuous)
            .fill(style);
    case Kind::circle:
        return declarative::Circle{}.fill(style);
    case Kind::capsule: {
        declarative::Capsule capsule;
        capsule.style = declarative::RoundedCornerStyle::continuous;
        return capsule.fill(style);
    }
    }
    // Reached only with a kind outside the enumeration, since each listed kind returns above.
    return AnyView();
}

// The order of the tests is the precedence: disabled and pressed together give 0.25, pressed and
// hovered give 0.6.
double PanelButtonStyle::opacity(bool isEnabled, bool isPressed, bool hovering, bool hoverFill) {
    if (!isEnabled)
        return 0.25;
    if (isPressed)
        return 0.6;
    if (hovering && !hoverFill)
        return 0.88;
    return 1.0;
}

AnyView PanelButtonStyle::makeBody(const declarative::ButtonStyleConfiguration& configuration) const {
    return AnyView(PanelButton(configuration, shape, hoverFill));
}

AnyView PanelButtonStyle::PanelButton::body() const {
    const bool enabled = *isEnabled;
    const bool hovered = *hovering;
    AnyView label = configuration.label;
    // The fill goes behind the label before the opacity is applied, so a press dims both: 0.1 at
    // 0.6 shows as 0.06.
    if (hoverFill && hovered && enabled)
        label = label.background(shape.filled(declarative::Color::primary().opacity(fillOpacity)));
    // The closure keeps its own copy of the state, so it does not depend on this view value's
    // lifetime.
    auto state = hovering;
    return declarative::onHover(
        label.opacity(PanelButtonStyle::opacity(enabled, configuration.isPressed, hovered, hoverFill))
            .contentShape(declarative::AnyShape(declarative::Rectangle{})),
        [state](bool inside) { state.set(inside); });
}

} // namespace marivolt::wallpaper
