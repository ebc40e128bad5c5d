#pragma once

// The window of the menu-bar panel: a borderless, non-activating panel at the pop-up-menu level
// that takes the keyboard (so Escape and the panel's shortcuts reach it) but is never the main
// window, shows on the active workspace only and cannot be dragged. Escape calls `onCancel`.
//
// It fades in and out as the window system's utility windows do (`present()` and `dismiss()`):
// 0.15 s of the window's opacity; with the animation behaviour `none` (Reduce Motion) it shows
// and hides at once.

#include "Platform/ui/Window.hpp"

#include <functional>
#include <memory>

namespace marivolt::wallpaper {

class MenuBarPanelWindow final : public platform::ui::Panel {
public:
    enum class AnimationBehavior { none, utilityWindow };

    // Move to the active workspace, transient, out of the window cycle, beside full-screen apps.
    static constexpr std::uint32_t collectionBehaviorValue = 330;
    static constexpr double fadeDuration = 0.15;

    static std::shared_ptr<MenuBarPanelWindow> make();

    AnimationBehavior animationBehavior() const { return animationBehavior_; }
    void setAnimationBehavior(AnimationBehavior behavior) { animationBehavior_ = behavior; }
    bool isMovable() const { return false; }

    // The panel's key equivalents (the command key with a letter) that no view took: true when
    // one was performed.
    std::function<bool(const platform::ui::Event&)> onKeyEquivalent;
    void noResponderFor(const platform::ui::Event& event) override;

    // Makes the panel key and brings it front, fading in unless the behaviour is none.
    void present();
    // Orders the panel out, after a fade unless the behaviour is none. Presenting again before
    // the fade ends keeps the panel on screen.
    void dismiss();

private:
    MenuBarPanelWindow();
    AnimationBehavior animationBehavior_ = AnimationBehavior::utilityWindow;
    std::uint64_t generation_ = 0; // of present/dismiss calls, so a late fade-out is ignored
};

} // namespace marivolt::wallpaper
