/*
 * Sets up a window that starts transparent with a shadow, and lets its key behaviour, level and
 * cancel handler be changed afterwards.
 */
#include "Platform/ui/Window.hpp"

namespace platform::ui {

std::shared_ptr<Panel> Panel::make(graphics::Rect contentRect, std::uint32_t styleMask) {
    return std::shared_ptr<Panel>(new Panel(contentRect, styleMask));
}

Panel::Panel(graphics::Rect contentRect, std::uint32_t styleMask) : Window(contentRect, styleMask) {
    setOpaque(false);
    setBackgroundColor(graphics::Color::sRGB(0, 0, 0, 0));
    setHasShadow(true);
    applyFlags(); // the panel's own key rules, now that they are known
}

void Panel::setBecomesKey(bool becomesKey) {
    // Flags are applied again only on a real change.
    if (becomesKey_ != becomesKey) {
        becomesKey_ = becomesKey;
        applyFlags();
    }
}

void Panel::setFloatingPanel(bool floating) {
    setLevel(floating ? WindowLevel::floating : WindowLevel::normal);
}

void Panel::cancelOperation() {
    if (onCancel) {
        // The copy keeps the handler alive if it replaces onCancel while running.
        auto cancel = onCancel;
        cancel();
    }
}

} // namespace platform::ui
