#pragma once

#include "MarivoltWallpaper/Players/DisplayScreen.hpp"
#include "MarivoltWallpaper/Players/WallpaperWindow.hpp"
#include "Platform/core/Clock.hpp"
#include "Platform/core/WorkHandle.hpp"
#include "Platform/graphics/Geometry.hpp"

#include <functional>
#include <memory>

namespace platform::ui {
class View;
class Window;
} // namespace platform::ui

namespace marivolt::wallpaper {

class OcclusionSource;

// The desktop-level window a player shows its player view in: what the player needs of it.
// Main thread only.
class PlayerWindow {
public:
    // Stops a fade that is still running: its repeating step would otherwise go on firing (and
    // keep itself alive) for the rest of the process.
    virtual ~PlayerWindow();

    // The view drawn in the window; null removes it.
    virtual void setContentView(std::shared_ptr<platform::ui::View> view) = 0;
    virtual double alphaValue() const = 0;
    virtual void setAlphaValue(double alpha) = 0;
    virtual bool isOnScreen() const = 0;
    virtual void orderFront() = 0;
    virtual void orderOut() = 0;
    virtual platform::graphics::Rect frame() const = 0;
    virtual void setFrame(const platform::graphics::Rect& frame, bool display) = 0;
    // Moves the window to the display and gives it the display's frame.
    virtual void assign(const DisplayScreen& screen) = 0;
    // Whether any part of the window can be seen (the occlusion state's visible flag).
    virtual bool isOcclusionVisible() const = 0;
    // Whether the player needs occlusion changes now (false while something else pauses it).
    virtual void setOcclusionWatching(bool) {}

    // Whether a window partly transparent shows the desktop through it (a compositor blends it).
    // Where nothing blends, a fade passes through black, so the fades below change the alpha at
    // once instead.
    virtual bool fadesOverTheDesktop() const { return true; }

    // Orders the window front when it is not on screen and animates its alpha to 1 over
    // `seconds` with an ease-in-ease-out curve; nothing when it is on screen at alpha 1.
    void fadeIn(double seconds);
    // Animates the alpha to 0 and takes the window off screen when that ends at 0; nothing when
    // the window is not on screen or already at alpha 0.
    void fadeOut(double seconds);
    bool isFading() const { return fade_.isValid() && !fade_.isCancelled(); }

    // Called by the window when its occlusion state changed. The player sets it.
    std::function<void()> onOcclusionStateChange;

protected:
    // The clock the fades step on (the default clock unless a subclass says otherwise).
    virtual platform::core::Clock& fadeClock() const { return platform::core::defaultClock(); }

private:
    void animateAlpha(double target, double seconds, std::function<void()> done);

    platform::core::WorkHandle fade_;
    std::shared_ptr<int> lifetime_ = std::make_shared<int>(0);
};

// The agent's window: a WallpaperWindow (borderless, one level above the desktop picture, on every
// workspace, ignoring the mouse, sized to its display); its occlusion comes from an
// OcclusionSource (on X11, what the window list shows covering it).
class DesktopPlayerWindow final : public PlayerWindow {
public:
    DesktopPlayerWindow(const DisplayScreen& screen, std::shared_ptr<OcclusionSource> occlusion = nullptr);
    ~DesktopPlayerWindow() override;

    void setContentView(std::shared_ptr<platform::ui::View> view) override;
    double alphaValue() const override;
    void setAlphaValue(double alpha) override;
    bool isOnScreen() const override;
    void orderFront() override;
    void orderOut() override;
    platform::graphics::Rect frame() const override;
    void setFrame(const platform::graphics::Rect& frame, bool display) override;
    void assign(const DisplayScreen& screen) override;
    bool isOcclusionVisible() const override;
    void setOcclusionWatching(bool watching) override;
    bool fadesOverTheDesktop() const override;

    const std::shared_ptr<WallpaperWindow>& window() const { return window_; }

private:
    std::shared_ptr<WallpaperWindow> window_;
    std::shared_ptr<OcclusionSource> occlusion_;
};

} // namespace marivolt::wallpaper
