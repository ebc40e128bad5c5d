#pragma once

namespace platform::ui {

class HostedWidgetView;
class Window;

/// Whether a hosted control of the window (a text field, a button, a slider: their Qt widgets
/// take the keyboard focus themselves) has the window's keyboard focus.
bool hostedWidgetHasKeyboardFocus(const Window& window);
/// Gives the hosted control the keyboard focus of its window.
void giveKeyboardFocus(HostedWidgetView& view);

} // namespace platform::ui
