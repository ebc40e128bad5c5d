#pragma once

// What kind of panel a display is, from its RandR output's connector name.

#include <string>

namespace platform::ui {

class Screen;

/// Whether an output of this connector name is a panel built into the computer: names starting
/// "eDP", "LVDS" or "DSI", as RandR writes them.
bool isBuiltInConnector(const std::string& connectorName);
/// Whether the screen is built into the computer (its output's connector is an internal one).
bool isBuiltIn(const Screen& screen);

} // namespace platform::ui
