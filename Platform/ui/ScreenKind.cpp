#include "Platform/ui/ScreenKind.hpp"

#include "Platform/ui/Screen.hpp"

namespace platform::ui {

bool isBuiltInConnector(const std::string& connectorName) {
    for (const char* prefix : {"eDP", "LVDS", "DSI"})
        if (connectorName.rfind(prefix, 0) == 0)
            return true;
    return false;
}

bool isBuiltIn(const Screen& screen) {
    // The screen's name is its output's name (the xcb platform names screens after their outputs).
    return isBuiltInConnector(screen.localizedName());
}

} // namespace platform::ui
