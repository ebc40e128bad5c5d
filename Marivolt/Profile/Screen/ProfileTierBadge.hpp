#pragma once

#include "Marivolt/Profile/ProfileTier.hpp"
#include "Platform/declarative/Declarative.hpp"

namespace marivolt {

// A tier's badge: the diamond symbol in the tier's accent gradient beside the tier's title, over
// a faint fill of the first accent colour with a border in the accent colours. The header's
// badge is larger than the compact one of the title bar; neither is a button here.
struct ProfileTierBadge : platform::declarative::View<ProfileTierBadge> {
    enum class Size { header, compact };
    struct Metrics {
        double spacing;
        double symbolSize;
        double horizontalPadding;
        double verticalPadding;
        double cornerRadius;
    };
    static Metrics metrics(Size size);

    ProfileTier tier = ProfileTier::bronze;
    Size size = Size::header;

    ProfileTierBadge(ProfileTier t, Size s) : tier(t), size(s) {}

    // The accent colours as a top-leading to bottom-trailing gradient, each at `opacity`.
    static platform::declarative::LinearGradient accentGradient(ProfileTier tier, double opacity = 1);
    // The fill: the first accent colour (grey when there is none) at 0.1.
    static platform::declarative::Color fillColor(ProfileTier tier);

    platform::declarative::AnyView body() const;
};

// `content`'s shape painted with `gradient` (its own colours ignored), at `content`'s size.
platform::declarative::AnyView gradientPainted(platform::declarative::AnyView content,
                                               const platform::declarative::LinearGradient& gradient);

} // namespace marivolt
