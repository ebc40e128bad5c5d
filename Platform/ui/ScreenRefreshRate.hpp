#pragma once

// The refresh rate a display reports, for code that must tell a reported rate from the 60 that
// Screen::refreshRate() assumes when the display says nothing.

#include <optional>

namespace platform::ui {

class Screen;

/// The rate the connected display reports, or nothing (disconnected, or it does not say).
std::optional<double> reportedRefreshRate(const Screen& screen);

} // namespace platform::ui
