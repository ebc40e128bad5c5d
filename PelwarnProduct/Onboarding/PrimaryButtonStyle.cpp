#include "PelwarnProduct/Onboarding/PrimaryButtonStyle.hpp"

#include "PelwarnProduct/Shared/IsEnabled.hpp"

namespace pelwarn {

using namespace platform::declarative;

namespace {

// The body reads the enabled state of the button from its environment.
struct PrimaryButtonBody : View<PrimaryButtonBody> {
    AnyView label;
    bool isPressed = false;
    Environment<IsEnabledKey> enabled;

    AnyView body() const {
        const bool on = *enabled;
        const RoundedRectangle shape(10, RoundedCornerStyle::continuous);
        const Gradient fill = on ? Gradient::evenly({Color::blue(), Color::blue().opacity(0.8)})
                                 : Gradient::evenly({Color::secondaryLabel().opacity(0.22),
                                                     Color::secondaryLabel().opacity(0.16)});
        AnyView face = label.font(Font::title2().withWeight(FontWeight::semibold))
                           .foregroundColor(on ? Color::white() : Color::white().opacity(0.7))
                           .frame(FlexibleFrame{.maxWidth = infinity})
                           .frame(std::nullopt, 44)
                           .background(AnyView(Rectangle{}.fill(
                               ShapeStyle(LinearGradient{fill, UnitPoint::top(), UnitPoint::bottom()}))))
                           .clipShape(AnyShape(shape))
                           .overlay(AnyView(
                               shape.strokeBorder(ShapeStyle(Color::white().opacity(on ? 0.08 : 0.04)), 1)));
        const bool pressed = on && isPressed;
        // The pressed darkening: a black veil of 0.2 over the face (the view layer has no
        // brightness filter; over the blue gradient the two differ by a few levels).
        face = face.overlay(AnyView(shape.fill(ShapeStyle(Color::black().opacity(pressed ? 0.2 : 0)))));
        face = shadow(face, on ? Color::blue().opacity(0.3) : Color::clear(), 6, 0, 3);
        return face.opacity(on ? 1 : 0.8)
            .scaleEffect(pressed ? 0.95 : 1)
            .animation(Animation::easeInOut(0.1), pressed);
    }
};

} // namespace

AnyView PrimaryButtonStyle::makeBody(const ButtonStyleConfiguration& configuration) const {
    return PrimaryButtonBody{{}, configuration.label, configuration.isPressed, {}};
}

} // namespace pelwarn
