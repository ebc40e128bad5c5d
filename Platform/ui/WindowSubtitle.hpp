#pragma once

// A window's subtitle: a second, smaller line under the title in the title bar the window draws
// itself (empty: none). Kept with the window as one of its associated objects (defined with the
// title bar, WindowTitlebar.cpp). Main thread only.

#include <string>

namespace platform::ui {

class Window;

void setWindowSubtitle(Window& window, const std::string& subtitle);
std::string windowSubtitle(const Window& window);

} // namespace platform::ui
