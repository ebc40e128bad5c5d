#pragma once

// The heading over each part of a gallery page.

#include "Platform/declarative/Declarative.hpp"

#include <string>

namespace marivolt::gallery {

inline platform::declarative::AnyView heading(const std::string& title) {
    return platform::declarative::AnyView(platform::declarative::Text(
        title, platform::declarative::Font::system(15, platform::declarative::FontWeight::semibold)));
}

} // namespace marivolt::gallery
