#pragma once

// The hairline every card wears: a 0.5-point white line inside the card's rounded outline, at
// 0.147059 opacity, 0.247059 while the card is highlighted. It takes no hits.

#include "Platform/declarative/Declarative.hpp"

namespace marivolt {

inline constexpr double cardBorderOpacity = 0.147059;
inline constexpr double cardBorderHighlightedOpacity = 0.247059;

platform::declarative::AnyView cardBorderHighlight(platform::declarative::AnyView view, double cornerRadius,
                                                   platform::declarative::RoundedCornerStyle style,
                                                   bool highlighted);

} // namespace marivolt
