/*
 * Builds a capsule-like badge from a tier and a size. metrics() fixes the dimensions, while
 * accentGradient() and fillColor() derive the paint from the tier's accent colours; body()
 * combines them, using the gradient once at full strength for the symbol and once at 0.3 for the
 * border.
 */
#include "Marivolt/Profile/Screen/ProfileTierBadge.hpp"

#include "Platform/declarative/Effects.hpp"
#include "Platform/declarative/Symbols.hpp"

namespace marivolt {

namespace declarative = platform::declarative;
using declarative::AnyView;
using declarative::Color;
using declarative::Font;
using declarative::FontWeight;

// The content is used twice: first as the base that gives the gradient rectangle its size, then as
// the mask that cuts the painted result back to its shape. It therefore must not be moved into the
// overlay.
AnyView gradientPainted(AnyView content, const declarative::LinearGradient& gradient) {
    AnyView painted = content.overlay(declarative::Rectangle{}.fill(gradient));
    return declarative::mask(std::move(painted), content);
}

ProfileTierBadge::Metrics ProfileTierBadge::metrics(Size size) {
    // Values follow the field order of Metrics, horizontal padding before vertical: compact has 6
    // at the sides and 2 above and below. The EdgeInsets in body() start with the vertical value
    // instead.
    if (size == Size::compact)
        return {4, 8, 6, 2, 5};
    return {6, 10, 10, 4, 8};
}

declarative::LinearGradient ProfileTierBadge::accentGradient(ProfileTier tier, double opacity) {
    std::vector<Color> colors;
    for (const auto& color : profile_tier::accentColors(tier))
        colors.push_back(Color(color).opacity(opacity));
    return {declarative::Gradient::evenly(colors), declarative::UnitPoint::topLeading(),
            declarative::UnitPoint::bottomTrailing()};
}

Color ProfileTierBadge::fillColor(ProfileTier tier) {
    const auto colors = profile_tier::accentColors(tier);
    // The emptiness test has to come first, since front() on an empty vector is undefined.
    return (colors.empty() ? Color::gray() : Color(colors.front())).opacity(0.1);
}

AnyView ProfileTierBadge::body() const {
    const Metrics m = metrics(size);
    const Font titleFont = size == Size::compact ? Font::system(11, FontWeight::semibold)
                                                 : Font::system(Font::callout().size, FontWeight::semibold);
    AnyView symbol =
        AnyView(declarative::Image::systemName("suit.diamond.fill")).font(Font::system(m.symbolSize));
    symbol = gradientPainted(std::move(symbol), accentGradient(tier));
    AnyView title = AnyView(declarative::Text(profile_tier::title(tier)))
                        .font(titleFont)
                        .foregroundColor(Color::primary());
    const declarative::RoundedRectangle shape(m.cornerRadius, declarative::RoundedCornerStyle::continuous);
    return AnyView(declarative::HStack(declarative::VerticalAlignment::center, m.spacing, {symbol, title}))
        .padding(declarative::EdgeInsets{m.verticalPadding, m.horizontalPadding, m.verticalPadding,
                                         m.horizontalPadding})
        .background(shape.fill(fillColor(tier)))
        .overlay(shape.strokeBorder(accentGradient(tier, 0.3), 1));
}

} // namespace marivolt
