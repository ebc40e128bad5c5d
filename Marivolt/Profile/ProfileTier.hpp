#pragma once

#include "Platform/graphics/Color.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace marivolt {

// The five tiers a community profile's points place it in. The raw value is the tier index other
// code compares against (gold and above is 2 or more). Pure: every member is a function of the
// case alone.
enum class ProfileTier : int { bronze = 0, silver = 1, gold = 2, platinum = 3, diamond = 4 };

namespace profile_tier {

inline constexpr std::array<ProfileTier, 5> allCases{
    ProfileTier::bronze, ProfileTier::silver, ProfileTier::gold, ProfileTier::platinum, ProfileTier::diamond};

// The case of a raw value; nothing outside 0...4.
std::optional<ProfileTier> fromRawValue(int rawValue);
constexpr int rawValue(ProfileTier tier) {
    return static_cast<int>(tier);
}

// The tier of a points total; each lower bound (200, 600, 1200, 3000) belongs to the higher tier.
// Negative totals (never produced by the calculation) count as bronze.
ProfileTier fromPoints(std::int64_t points);

// The lowest points of the tier, and its highest (nothing for diamond).
std::int64_t lowerBound(ProfileTier tier);
std::optional<std::int64_t> upperBound(ProfileTier tier);

// The English name ("Bronze", ...), the localization key of the title.
const char* titleKey(ProfileTier tier);
// The name in the current locale, from the main bundle's default table.
std::string title(ProfileTier tier);

// The tier's own colours: two for bronze and silver, three for gold and platinum, five for diamond.
std::vector<platform::graphics::Color> gradientColors(ProfileTier tier);
// The gradient colours, except diamond's three softer ones.
std::vector<platform::graphics::Color> accentColors(ProfileTier tier);
// At least three colours for three-stop effects: the gradient colours lengthened to three by
// repeating from the start, and diamond's accent colours.
std::vector<platform::graphics::Color> threeStopColors(ProfileTier tier);

} // namespace profile_tier
} // namespace marivolt
