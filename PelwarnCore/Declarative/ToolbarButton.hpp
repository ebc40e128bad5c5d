#pragma once

// The toolkit's button for the window toolbar: a plain, borderless 28-point-high button whose
// label gets a soft rounded highlight while the pointer is over it, stronger while it is held.

#include "Platform/declarative/Declarative.hpp"

#include <functional>

namespace pelwarn {

// The highlight's opacity: held down 0.16 in the dark scheme and 0.75 in the light one; else
// hovered 0.08 and 0.4; else 0.
double toolbarButtonBackgroundOpacity(bool mouseDown, bool isHovered,
                                      platform::declarative::ColorScheme scheme);

struct ToolbarButton : platform::declarative::View<ToolbarButton> {
    platform::declarative::Environment<platform::declarative::ColorSchemeKey> colorScheme;
    std::function<void()> action;
    std::function<platform::declarative::AnyView()> content;
    // True while the mouse button is held down on the button (the button style's pressed state).
    platform::declarative::State<bool> mouseDown{false, "mouseDown"};
    platform::declarative::State<bool> isHovered{false, "isHovered"};

    ToolbarButton(std::function<void()> a, std::function<platform::declarative::AnyView()> c)
        : action(std::move(a)), content(std::move(c)) {}
    platform::declarative::AnyView body() const;
};

} // namespace pelwarn
