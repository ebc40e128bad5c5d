#include "Platform/ui/WindowSubtitle.hpp"

#include "Platform/ui/Window.hpp"

namespace platform::ui {

namespace {
const char subtitleKey = 0;
}

void setWindowSubtitle(Window& window, const std::string& subtitle) {
    if (windowSubtitle(window) == subtitle)
        return;
    window.setAssociatedObject(&subtitleKey, subtitle);
    // Setting the same title draws the title bar again, now with the subtitle.
    window.setTitle(window.title());
}

std::string windowSubtitle(const Window& window) {
    const std::any* value = window.associatedObject(&subtitleKey);
    if (!value)
        return {};
    const auto* text = std::any_cast<std::string>(value);
    return text ? *text : std::string();
}

} // namespace platform::ui
