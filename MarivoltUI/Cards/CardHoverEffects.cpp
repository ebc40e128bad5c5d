#include "MarivoltUI/Cards/CardHoverEffects.hpp"

#include "MarivoltUI/Cards/CardBorderHighlight.hpp"

#include <algorithm>

namespace marivolt {

namespace declarative = platform::declarative;
using declarative::AnyShape;
using declarative::AnyView;
using declarative::Color;
using platform::graphics::Point;
using platform::graphics::Size;

std::pair<double, double> normalizedHoverPoint(const std::optional<Point>& location, Size size) {
    if (!location || !(size.width > 0) || !(size.height > 0))
        return {0, 0};
    auto along = [](double at, double length) { return std::clamp(2 * (at / length - 0.5), -1.0, 1.0); };
    return {along(location->x, size.width), along(location->y, size.height)};
}

CardHoverLook cardHoverLook(const CardHoverState& hoverState, Size size,
                            const std::optional<CardParallax>& parallax) {
    CardHoverLook look;
    const bool active = hoverState.isHovered && parallax.has_value();
    look.borderOpacity = hoverState.isHovered ? cardBorderHighlightedOpacity : cardBorderOpacity;
    look.perspective = parallax ? parallax->perspective : 0;
    look.scale = hoverState.isHovered ? (parallax ? parallax->liftScale : 1.05) : 1;
    if (!active)
        return look;
    const auto [nx, ny] = normalizedHoverPoint(hoverState.location, size);
    look.tiltXDegrees = -(ny * parallax->maxTiltDegrees);
    look.tiltYDegrees = nx * parallax->maxTiltDegrees;
    look.lightCentre = declarative::UnitPoint{(nx + 1) / 2, (ny + 1) / 2};
    look.shadowOpacity = parallax->shadowOpacity;
    look.shadowRadius = parallax->shadowRadius;
    look.shadowYOffset = parallax->shadowYOffset;
    return look;
}

namespace {

struct CardHoverEffectsModifier {
    CardHoverState hoverState;
    Size size;
    double cornerRadius = 0;
    declarative::RoundedCornerStyle cornerStyle = declarative::RoundedCornerStyle::circular;
    std::optional<CardParallax> parallax;

    AnyView body(AnyView content) const {
        const auto look = cardHoverLook(hoverState, size, parallax);
        const declarative::RoundedRectangle outline(cornerRadius, cornerStyle);
        AnyView card =
            cardBorderHighlight(std::move(content), cornerRadius, cornerStyle, hoverState.isHovered);
        // The light spot, only while active; the overlay holding it stays in place, so the views
        // around keep their identity (and animate) as the hover starts and ends.
        AnyView spot = declarative::EmptyView();
        if (look.lightCentre) {
            const auto centre = *look.lightCentre;
            const double opacity = parallax->specularOpacity;
            spot = declarative::GeometryReader([centre, opacity](const declarative::GeometryProxy& proxy) {
                const auto area = proxy.size();
                const declarative::Gradient light(
                    {{Color::white().opacity(opacity), 0}, {Color::white().opacity(0), 1}});
                return declarative::blendMode(declarative::styleView(declarative::RadialGradient{
                                                  light, centre, 0, 0.6 * std::max(area.width, area.height)}),
                                              declarative::BlendMode::plusLighter);
            });
            spot = spot.clipShape(AnyShape(outline)).allowsHitTesting(false);
        }
        card = card.overlay(declarative::If(look.lightCentre.has_value(), std::move(spot)));
        card = declarative::shadow(std::move(card),
                                   look.shadowOpacity > 0 ? Color::black().opacity(look.shadowOpacity)
                                                          : Color::clear(),
                                   look.shadowRadius, 0, look.shadowYOffset);
        // The shadow goes on before the lift and the tilts, which then carry it with the card:
        // Platform/ui draws a shadowed group without the transforms of the groups inside it.
        card = card.scaleEffect(look.scale)
                   .rotation3DEffect(declarative::Angle::degrees(look.tiltXDegrees), {1, 0, 0},
                                     declarative::UnitPoint::center(), look.perspective)
                   .rotation3DEffect(declarative::Angle::degrees(look.tiltYDegrees), {0, 1, 0},
                                     declarative::UnitPoint::center(), look.perspective);
        // Without a parallax location changes take no animation of their own (they apply at once,
        // or with the hover's when the hover changes with them).
        if (parallax)
            card = card.animation(declarative::Animation::spring(0.18, 1.0, 0), hoverState.location);
        return card.animation(parallax ? declarative::Animation::spring(0.35, 0.75, 0)
                                       : declarative::Animation::easeInOut(0.2),
                              hoverState.isHovered);
    }
    bool operator==(const CardHoverEffectsModifier&) const = default;
};

} // namespace

AnyView cardHoverEffects(AnyView view, const CardHoverState& hoverState, Size size, double cornerRadius,
                         declarative::RoundedCornerStyle cornerStyle,
                         const std::optional<CardParallax>& parallax) {
    return view.modifier(CardHoverEffectsModifier{hoverState, size, cornerRadius, cornerStyle, parallax});
}

} // namespace marivolt
