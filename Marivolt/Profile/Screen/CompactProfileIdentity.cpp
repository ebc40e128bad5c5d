/*
 * Builds the one-line profile identity and the round avatar it shares with the edit sheet. The
 * body stacks the tier ring over the avatar, then the name, then the badge. Sizes derive from the
 * side passed in, so the same avatar code serves both the small row and the larger preview.
 */
#include "Marivolt/Profile/Screen/CompactProfileIdentity.hpp"

#include "Marivolt/Profile/Screen/ProfileTierBadge.hpp"
#include "Platform/declarative/Symbols.hpp"

#include <memory>

namespace marivolt {

namespace declarative = platform::declarative;
using declarative::AnyView;
using declarative::Color;
using declarative::Font;

declarative::AngularGradient CompactProfileIdentity::ringGradient(ProfileTier tier) {
    std::vector<Color> colors;
    for (const auto& color : profile_tier::gradientColors(tier))
        colors.push_back(Color(color));
    // `front()` needs at least one colour, hence the check. Bronze's a, b becomes a, b, a, so 360
    // degrees ends on the colour that 0 degrees starts with.
    if (!colors.empty())
        colors.push_back(colors.front());
    return {declarative::Gradient::evenly(colors), declarative::UnitPoint::center(),
            declarative::Angle::degrees(0), declarative::Angle::degrees(360)};
}

AnyView profileAvatarPlaceholder() {
    return AnyView(declarative::ZStack({declarative::Circle{}.fill(Color::gray().opacity(0.35)),
                                        AnyView(declarative::Image::systemName("person.circle"))
                                            .foregroundColor(Color::white().opacity(0.85))
                                            .scaleEffect(1.0)}));
}

AnyView circularAvatar(const std::optional<platform::graphics::Image>& image, double side) {
    // A filled picture that isn't square overflows the frame, so the clip comes after it. The
    // placeholder symbol takes its size from the font: a side of 22 gives 11 points.
    AnyView picture =
        image ? AnyView(
                    declarative::Image(std::make_shared<const platform::graphics::Image>(*image)).resizable())
                    .aspectRatio(declarative::ContentMode::fill)
              : profileAvatarPlaceholder().font(Font::system(side * 0.5));
    return picture.frame(side, side).clipShape(declarative::AnyShape(declarative::Circle{}));
}

AnyView CompactProfileIdentity::body() const {
    // `strokeBorder` draws inward from the circle's edge, so the ring stays within the avatar's
    // square.
    AnyView ring = declarative::Circle{}.strokeBorder(ringGradient(tier), kRingWidth);
    std::vector<AnyView> row{
        circularAvatar(avatar, kAvatarSide).overlay(ring.frame(kAvatarSide, kAvatarSide)),
        AnyView(declarative::Text(name)).font(Font::system(13, declarative::FontWeight::semibold))};
    // Until the statistics are in, the badge is left out, though the ring already uses `tier`.
    if (!isLoadingStats)
        row.push_back(AnyView(ProfileTierBadge(tier, ProfileTierBadge::Size::compact)));
    return AnyView(declarative::HStack(declarative::VerticalAlignment::center, 6, std::move(row)))
        .allowsHitTesting(false);
}

} // namespace marivolt
