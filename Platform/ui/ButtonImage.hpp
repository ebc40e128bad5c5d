#pragma once

// Buttons drawn with an image alone, and controls that a click does not focus (a click on them
// leaves the keyboard focus where it was, as a field's clear button does).

#include "Platform/graphics/Geometry.hpp"
#include "Platform/graphics/Image.hpp"

namespace platform::ui {

class Button;
class HostedWidgetView;

/// Shows `image` at `size` points as the button's face, with no bezel or background.
void setButtonImage(Button& button, const graphics::Image& image, graphics::Size size);
/// Whether a click (or Tab) gives the control the keyboard focus; true by default.
void setTakesFocusOnClick(HostedWidgetView& control, bool takes);

} // namespace platform::ui
