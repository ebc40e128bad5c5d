#pragma once

#include "Marivolt/Profile/ProfileTier.hpp"
#include "Platform/declarative/Declarative.hpp"
#include "Platform/graphics/Image.hpp"

#include <optional>
#include <string>

namespace marivolt {

// Whose profile this is, in one line of the title bar: a 22-point avatar in a ring that sweeps
// through the tier's colours, the name, and the small tier badge once the statistics are in. It
// only displays: clicks and hovers pass through to whatever lies behind it.
struct CompactProfileIdentity : platform::declarative::View<CompactProfileIdentity> {
    static constexpr double kAvatarSide = 22;
    static constexpr double kRingWidth = 1.5;

    std::optional<platform::graphics::Image> avatar;
    std::string name;
    ProfileTier tier = ProfileTier::bronze;
    bool isLoadingStats = true;

    CompactProfileIdentity(std::optional<platform::graphics::Image> a, std::string n, ProfileTier t,
                           bool loading)
        : avatar(std::move(a)), name(std::move(n)), tier(t), isLoadingStats(loading) {}

    // The ring's sweep: the tier's gradient colours and the first once more, clockwise from the
    // trailing direction, so it closes without a seam.
    static platform::declarative::AngularGradient ringGradient(ProfileTier tier);

    platform::declarative::AnyView body() const;
};

// The picture a profile without an avatar shows: a grey disc with a person's silhouette, filling
// the square it is given.
platform::declarative::AnyView profileAvatarPlaceholder();

// `image` (or the placeholder) scaled to fill a `side` square, clipped to a circle.
platform::declarative::AnyView circularAvatar(const std::optional<platform::graphics::Image>& image,
                                              double side);

} // namespace marivolt
