#pragma once

// The geometry every sidebar row shares: a row spanning the column, the icon in a 22-point
// column, the title 30 points after the icon column's start, 36 points high and 8 points inside
// its rounded background.

#include "Marivolt/Sidebar/ControlActiveState.hpp"
#include "Platform/declarative/Declarative.hpp"

#include <functional>
#include <string>

namespace marivolt::sidebar_row {

inline constexpr double height = 36;
inline constexpr double leadingPadding = 8;
inline constexpr double iconWidth = 22;
inline constexpr double titleLeading = 30;
inline constexpr double cornerRadius = 8;

platform::declarative::RoundedRectangle background();
// The label colour at 5 %: the faint fill behind a selected or hovered row.
platform::declarative::Color quinaryLabel();
// The background's strength of a row that shows selection and hover.
double backgroundOpacity(bool selected, bool hovered);

// The row's content: the clear span, the icon and the title at 13 points of `titleWeight`,
// dimmed in an inactive window, framed and padded.
platform::declarative::AnyView content(platform::declarative::AnyView icon, const std::string& title,
                                       int titleWeight, ControlActiveState state);

// The plain button whose whole rectangle is the hit area, with the keyboard focus ring.
platform::declarative::AnyView button(platform::declarative::AnyView label, std::function<void()> onTap);

// The accessibility of a row: its label and identifier, and the selected trait while selected.
platform::declarative::AnyView accessible(platform::declarative::AnyView row, const std::string& label,
                                          const std::string& identifier, bool selected);

} // namespace marivolt::sidebar_row
