#pragma once

#include "Platform/ui/Event.hpp"

#include <optional>

namespace platform::ui {

class Window;

/// Runs the application's local monitors over an event that reached a widget of `window`
/// directly (a key typed into a text field), with `window` as the current event window while
/// they run, as it is for events sent through the window. Nothing when a monitor took it.
std::optional<Event> runLocalMonitorsFor(Window* window, const Event& event);

} // namespace platform::ui
