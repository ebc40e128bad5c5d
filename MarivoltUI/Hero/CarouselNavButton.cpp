/*
 * Builds two families of previous/next button from the same chevron symbols and localized labels:
 * a capsule that takes keyboard focus, and a plainer rounded one that only reacts to the pointer.
 * The capsule's body layers the chevron over its background, then wraps the button in style,
 * accessibility, hover and focus, in that order. Hover lives in declarative state; focus lives
 * there too unless the caller supplied a binding. A press by pointer or key runs the stored action
 * and changes nothing else here.
 */
#include "MarivoltUI/Hero/CarouselNavButton.hpp"

#include "MarivoltUI/Resources/ResourceBundle.hpp"
#include "Platform/system/OperatingSystemVersion.hpp"

namespace marivolt {

namespace declarative = platform::declarative;
namespace ui = platform::ui;
using declarative::AnyView;
using declarative::Capsule;
using declarative::Color;
using declarative::Font;
using declarative::FontWeight;
using declarative::RoundedCornerStyle;

namespace {

// Background, rim, hit area and focus border all take this one shape, so their outlines coincide.
Capsule continuousCapsule() {
    Capsule capsule;
    capsule.style = RoundedCornerStyle::continuous;
    return capsule;
}

Color separator() {
    return Color::system(ui::SystemColor::separator);
}

// Space or Return presses a focused button.
AnyView pressedByKeyboard(AnyView content, std::function<void()> action) {
    return declarative::onKeyPress(
        std::move(content), declarative::KeyPressPhases::down, [action](const declarative::KeyPress& press) {
            // Other keys are passed on as ignored, so an arrow key can still reach a handler
            // further out.
            if (press.keyCode != ui::KeyCode::space && press.keyCode != ui::KeyCode::returnKey)
                return declarative::KeyPressResult::ignored;
            // Calling an empty std::function throws, hence the check; the key counts as handled
            // either way.
            if (action)
                action();
            return declarative::KeyPressResult::handled;
        });
}

// The text returned is already localized, so callers wrap it as verbatim instead of having it
// looked up again as a key.
std::string navigationLabel(bool left) {
    return uiLocalizedString(left ? "Previous items" : "Next items");
}

} // namespace

CarouselNavButton::Metrics CarouselNavButton::metrics(Size size) {
    // The inset comes on top of the width: a compact button takes 20 + 6 = 26 of the row, a
    // regular one 30 + 12 = 42.
    if (size == Size::compact)
        return {20, 38, 11, 6};
    return {30, 52, 14, 12};
}

CarouselNavButton
CarouselNavButton::focused(declarative::Binding<bool> binding,
                           std::function<void(bool, declarative::FocusReason)> change) const {
    // Changes a copy, so the receiver keeps its own focus handling. A set focusBinding is what
    // body() later reads as focus belonging to the caller.
    CarouselNavButton out = *this;
    out.focusBinding = std::move(binding);
    out.onFocusChange = std::move(change);
    return out;
}

AnyView
CarouselNavigationButtonStyle::makeBody(const declarative::ButtonStyleConfiguration& configuration) const {
    // The border is present at all times and only its opacity changes, so gaining focus does not
    // alter the view's structure. It lets hits through, or it would cover the label it lies on.
    AnyView border = AnyView(continuousCapsule().strokeBorder(Color::accentColor(), 2))
                         .opacity(isFocused ? 1 : 0)
                         .allowsHitTesting(false);
    return configuration.label.overlay(std::move(border));
}

AnyView CarouselNavButton::body() const {
    const Metrics m = metrics(size);
    const bool left = direction == Direction::left;
    AnyView chevron = AnyView(declarative::Image::systemName(left ? "chevron.backward" : "chevron.forward"))
                          .font(Font::system(m.chevronSize, FontWeight::semibold))
                          .foregroundColor(Color::hierarchical(0));
    AnyView background;
    AnyView rim = AnyView(continuousCapsule().strokeBorder(separator(), 0.5));
    // Glass draws its own surface, so the capsule beneath it is filled with clear. In the other
    // branch the rim goes on before the shadow, which is then cast by material and rim together.
    if (platform::system::OperatingSystemVersion::current().majorVersion >= 26) {
        background = declarative::glassEffect(AnyView(continuousCapsule().fill(Color::clear())),
                                              declarative::AnyShape(continuousCapsule()))
                         .overlay(std::move(rim));
    } else {
        background = declarative::shadow(declarative::materialFill(declarative::AnyShape(continuousCapsule()),
                                                                   declarative::Material::regular)
                                             .overlay(std::move(rim)),
                                         Color(platform::graphics::Color::sRGB(0, 0, 0, 0.2)), 6, 0, 2);
    }
    // The hit shape follows the frame, so the whole capsule responds, not just the chevron's
    // strokes.
    AnyView label = AnyView(declarative::ZStack({std::move(background), std::move(chevron)}))
                        .frame(m.width, m.height)
                        .contentShape(declarative::AnyShape(continuousCapsule()));

    // From here on one binding serves both cases: it is read for the border and handed to the
    // focus modifier below.
    const auto binding = focusBinding ? *focusBinding : isFocused.binding();
    const bool focusedNow = binding.get();
    AnyView button = declarative::buttonStyle(AnyView(declarative::Button(std::move(label), action)),
                                              CarouselNavigationButtonStyle{focusedNow});
    button = declarative::accessibilityLabel(
        std::move(button), declarative::LocalizedStringKey::verbatim(navigationLabel(left)));
    button =
        declarative::accessibilityIdentifier(std::move(button), left ? "carousel-previous" : "carousel-next");
    // At 1.05 a regular capsule is drawn 31.5 by 54.6. The scale affects drawing only, so
    // neighbours in the row do not move.
    const double scale = *isHovered && !*reduceMotion ? 1.05 : 1.0;
    auto hovered = isHovered;
    button = button.scaleEffect(scale).animation(declarative::Animation::spring(0.2, 0.825, 0), *isHovered);
    button = declarative::onHover(std::move(button), [hovered](bool inside) {
        if (*hovered != inside)
            hovered.set(inside);
    });
    // Focus: the caller's binding, or the button's own.
    auto own = isFocused;
    // With a caller's binding the button's own state stays untouched, so there is a single source
    // for focus. The change handler is told in both cases.
    const bool external = focusBinding.has_value();
    auto change = onFocusChange;
    button = declarative::focused(pressedByKeyboard(std::move(button), action), binding,
                                  [own, external, change](bool now, declarative::FocusReason reason) {
                                      if (!external && *own != now)
                                          own.set(now);
                                      if (change)
                                          change(now, reason);
                                  });
    // Padding comes last, outside the hover and hit areas, so the gap to the row's edge does not
    // react to the pointer.
    return button.padding(left ? declarative::edgeLeading : declarative::edgeTrailing, m.outerInset);
}

AnyView PagingButtonStyle::makeBody(const declarative::ButtonStyleConfiguration& configuration) const {
    // The style's hover state lives in a view of its own, so that each button keeps one.
    struct Face : declarative::View<Face> {
        AnyView label;
        declarative::State<bool> isHovered{false, "isHovered"};
        AnyView body() const {
            const declarative::RoundedRectangle shape(6, RoundedCornerStyle::continuous);
            const bool hovered = *isHovered;
            // The tint stays in place at zero opacity, which lets hover fade it in and out over
            // 0.15 seconds.
            AnyView tint = AnyView(shape.fill(Color::accentColor())).opacity(hovered ? 1 : 0);
            AnyView base =
                declarative::materialFill(declarative::AnyShape(shape), declarative::Material::regular);
            AnyView face = label.foregroundColor(hovered ? Color::hierarchical(0) : Color::hierarchical(1))
                               .background(AnyView(declarative::ZStack({std::move(base), std::move(tint)})))
                               .animation(declarative::Animation::easeInOut(0.15), hovered);
            auto state = isHovered;
            return declarative::onHover(std::move(face), [state](bool inside) {
                if (*state != inside)
                    state.set(inside);
            });
        }
    };
    // The empty braces initialise the View base, which comes first in aggregate initialisation;
    // the label follows.
    return AnyView(Face{{}, configuration.label});
}

AnyView PagingButton::body() const {
    const bool left = direction == Direction::left;
    AnyView chevron = AnyView(declarative::Image::systemName(left ? "chevron.backward" : "chevron.forward"))
                          .font(Font::system(18, FontWeight::light))
                          .frame(10, 24);
    // One point less on the pointing side shifts the chevron slightly that way: the left button
    // has 5 leading and 6 trailing, so its face is 5 + 10 + 6 = 21 wide.
    declarative::EdgeInsets insets{10, 6, 10, 6};
    if (left)
        insets.leading -= 1;
    else
        insets.trailing -= 1;
    AnyView button = declarative::buttonStyle(AnyView(declarative::Button(chevron.padding(insets), action)),
                                              PagingButtonStyle{});
    return declarative::accessibilityLabel(std::move(button),
                                           declarative::LocalizedStringKey::verbatim(navigationLabel(left)));
}

} // namespace marivolt
