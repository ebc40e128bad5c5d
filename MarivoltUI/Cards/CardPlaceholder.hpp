#pragma once

// What the card faces show where there is no picture yet: the system's second alternating
// content background colour, which follows the appearance.

#include "Platform/declarative/Declarative.hpp"

namespace marivolt {

inline platform::declarative::Color cardPlaceholderColor() {
    return platform::declarative::Color::system(platform::ui::SystemColor::alternatingContentBackground1);
}

} // namespace marivolt
