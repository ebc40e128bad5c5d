#pragma once

// A colour well: a small swatch of the chosen colour that opens the colour panel when clicked and
// writes the picked colour to its binding. The panel is Qt's colour dialog without an alpha
// channel; tests put a presenter of their own in its place.

#include "Platform/declarative/Controls.hpp"
#include "Platform/graphics/Color.hpp"

#include <functional>

namespace platform::declarative {

/// Shows a colour panel starting from `initial` and calls `picked` (on the main thread) with each
/// colour the user picks; it never calls it when the panel is cancelled.
using ColorPanelPresenter =
    std::function<void(graphics::Color initial, std::function<void(graphics::Color)> picked)>;

/// Replaces the process's colour panel; an empty presenter brings Qt's dialog back.
void setColorPanelPresenter(ColorPanelPresenter presenter);
/// The presenter in use.
const ColorPanelPresenter& colorPanelPresenter();

/// The swatch: the colour (opaque) in a rounded frame. Disabled, it is dimmed and ignores clicks.
/// `accessibilityLabel` names it for assistive technologies (the label itself is never shown).
struct ColorWell : View<ColorWell> {
    Binding<graphics::Color> selection;
    std::string accessibilityLabel;
    bool isDisabled = false;

    static constexpr double width = 38;
    static constexpr double height = 20;
    static constexpr double disabledOpacity = 0.45;

    ColorWell(Binding<graphics::Color> s, std::string label, bool disabled = false)
        : selection(std::move(s)), accessibilityLabel(std::move(label)), isDisabled(disabled) {}
    AnyView body() const;
};

} // namespace platform::declarative
