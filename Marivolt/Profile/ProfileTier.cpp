/*
 * Derives everything about a tier from its case: points bounds, names and colour lists. The
 * thresholds stand in two places, `fromPoints` and `lowerBound`, and must change together;
 * `upperBound` is computed from the next tier's lower bound. The three colour functions build on
 * each other, with diamond as the case that departs from its own gradient.
 */
#include "Marivolt/Profile/ProfileTier.hpp"

#include "PelwarnFoundation/Bundle/Bundle.hpp"

namespace marivolt::profile_tier {

using platform::graphics::Color;

std::optional<ProfileTier> fromRawValue(int rawValue) {
    // Checked before the cast, which would otherwise produce a value that is none of the five
    // cases.
    if (rawValue < 0 || rawValue > 4)
        return std::nullopt;
    return static_cast<ProfileTier>(rawValue);
}

ProfileTier fromPoints(std::int64_t points) {
    // Tested from the top down, so the first match is the highest tier reached: 1200 fails the
    // first test and is platinum, 1199 falls through to gold.
    if (points >= 3000)
        return ProfileTier::diamond;
    if (points >= 1200)
        return ProfileTier::platinum;
    if (points >= 600)
        return ProfileTier::gold;
    if (points >= 200)
        return ProfileTier::silver;
    return ProfileTier::bronze;
}

std::int64_t lowerBound(ProfileTier tier) {
    switch (tier) {
    case ProfileTier::bronze:
        return 0;
    case ProfileTier::silver:
        return 200;
    case ProfileTier::gold:
        return 600;
    case ProfileTier::platinum:
        return 1200;
    case ProfileTier::diamond:
        return 3000;
    }
    return 0;
}

std::optional<std::int64_t> upperBound(ProfileTier tier) {
    // Diamond has no next tier, and leaving here keeps the cast below within the enum.
    if (tier == ProfileTier::diamond)
        return std::nullopt;
    // Relies on consecutive raw values: gold is 2, the case 3 is platinum with 1200, so gold ends
    // at 1199.
    return lowerBound(static_cast<ProfileTier>(rawValue(tier) + 1)) - 1;
}

const char* titleKey(ProfileTier tier) {
    switch (tier) {
    case ProfileTier::bronze:
        return "Bronze";
    case ProfileTier::silver:
        return "Silver";
    case ProfileTier::gold:
        return "Gold";
    case ProfileTier::platinum:
        return "Platinum";
    case ProfileTier::diamond:
        return "Diamond";
    }
    return "Bronze";
}

std::string title(ProfileTier tier) {
    return pelwarn::Bundle::main().localizedString(titleKey(tier));
}

std::vector<Color> gradientColors(ProfileTier tier) {
    switch (tier) {
    case ProfileTier::bronze:
        return {Color::sRGB(0.72, 0.45, 0.20), Color::sRGB(0.55, 0.35, 0.22)};
    case ProfileTier::silver:
        return {Color::sRGB(0.78, 0.80, 0.85), Color::sRGB(0.55, 0.58, 0.68)};
    case ProfileTier::gold:
        return {Color::sRGB(1.00, 0.78, 0.25), Color::sRGB(0.90, 0.60, 0.15), Color::sRGB(1.00, 0.85, 0.40)};
    case ProfileTier::platinum:
        return {Color::sRGB(0.60, 0.90, 0.95), Color::sRGB(0.75, 0.70, 0.95), Color::sRGB(0.50, 0.85, 0.90)};
    case ProfileTier::diamond:
        return {Color::sRGB(0.40, 0.70, 1.00), Color::sRGB(0.70, 0.50, 1.00), Color::sRGB(1.00, 0.50, 0.70),
                Color::sRGB(1.00, 0.70, 0.40), Color::sRGB(0.50, 0.90, 0.70)};
    }
    return {};
}

std::vector<Color> accentColors(ProfileTier tier) {
    if (tier == ProfileTier::diamond)
        return {Color::sRGB(0.50, 0.60, 0.95), Color::sRGB(0.70, 0.55, 0.90), Color::sRGB(0.55, 0.70, 0.95)};
    return gradientColors(tier);
}

std::vector<Color> threeStopColors(ProfileTier tier) {
    if (tier == ProfileTier::diamond)
        return accentColors(tier);
    // The loop reads from this unchanged copy while `colors` grows: bronze's a, b becomes a, b, a,
    // and gold already has three and gains nothing. An empty list stays empty.
    const auto own = gradientColors(tier);
    auto colors = own;
    for (std::size_t i = 0; colors.size() < 3 && i < own.size(); ++i)
        colors.push_back(own[i]);
    return colors;
}

} // namespace marivolt::profile_tier
