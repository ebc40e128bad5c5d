#pragma once

#include "Platform/ui/Window.hpp"

#include <memory>

namespace platform::ui {
class Screen;
}

namespace marivolt::wallpaper {

// The window in which the agent draws the wallpaper of one display: borderless and transparent,
// one level above the desktop picture (below the desktop icons and every application window),
// never key or main, ignoring the mouse, on every workspace and out of window cycling, and
// always exactly the size of its display. The player orders it front and gives it its content.
class WallpaperWindow final : public platform::ui::Window {
public:
    // canJoinAllSpaces | stationary | ignoresCycle | fullScreenNone.
    static constexpr std::uint32_t collectionBehaviorValue = 0x251;
    // The desktop's window level + 1, shared by every wallpaper window.
    static int windowLevel();

    static std::shared_ptr<WallpaperWindow> make(std::shared_ptr<platform::ui::Screen> screen);

    const std::shared_ptr<platform::ui::Screen>& assignedScreen() const { return assignedScreen_; }

    bool canBecomeKey() const override { return false; }
    bool canBecomeMain() const override { return false; }
    bool acceptsFirstResponder() const { return false; }

    // Moves the window to another screen object (the same display after a reconfiguration, or
    // another one) and takes its frame.
    void assign(std::shared_ptr<platform::ui::Screen> screen);
    // Sets the frame to the assigned screen's frame when they differ.
    void updateFrame();

private:
    explicit WallpaperWindow(std::shared_ptr<platform::ui::Screen> screen);

    std::shared_ptr<platform::ui::Screen> assignedScreen_;
};

} // namespace marivolt::wallpaper
