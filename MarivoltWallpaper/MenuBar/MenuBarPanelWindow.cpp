/*
 * Sets up a transparent floating panel and shows or hides it by fading its alpha value. Presenting
 * and dismissing share a counter that each call raises. A fade-out remembers its own number and
 * orders the window out at its end only if no later call has come.
 */
#include "MarivoltWallpaper/MenuBar/MenuBarPanelWindow.hpp"

#include "Platform/ui/Animation.hpp"

namespace marivolt::wallpaper {

namespace ui = platform::ui;

std::shared_ptr<MenuBarPanelWindow> MenuBarPanelWindow::make() {
    return std::shared_ptr<MenuBarPanelWindow>(new MenuBarPanelWindow());
}

MenuBarPanelWindow::MenuBarPanelWindow()
    : Panel({0, 0, 0, 0}, ui::StyleMask::nonactivatingPanel | ui::StyleMask::fullSizeContentView) {
    setOpaque(false);
    setBackgroundColor(platform::graphics::Color::sRGB(0, 0, 0, 0));
    setHasShadow(true);
    setLevel(ui::WindowLevel::popUpMenu);
    canHide = false;
    // The shared pointer from make() owns the window, so closing must not release it as well.
    isReleasedWhenClosed = false;
    setCollectionBehavior(collectionBehaviorValue);
    setTitle("Marivolt");
}

// A missing handler, or one that returns false, lets the event go on to the base class.
void MenuBarPanelWindow::noResponderFor(const ui::Event& event) {
    if (event.type == ui::Event::Type::keyDown && (event.modifierFlags & ui::ModifierFlags::command) &&
        onKeyEquivalent && onKeyEquivalent(event))
        return;
    Panel::noResponderFor(event);
}

void MenuBarPanelWindow::present() {
    ++generation_;
    if (animationBehavior_ == AnimationBehavior::none) {
        setAlphaValue(1);
        makeKeyAndOrderFront();
        return;
    }
    // A panel caught halfway through fading out keeps its current alpha and brightens from there.
    if (!isVisible())
        setAlphaValue(0);
    makeKeyAndOrderFront();
    ui::AnimationContext::runAnimationGroup({fadeDuration, ui::TimingFunction::easeOut()},
                                            [this] { setAlphaValue(1); });
}

void MenuBarPanelWindow::dismiss() {
    const auto generation = ++generation_;
    if (animationBehavior_ == AnimationBehavior::none || !isVisible()) {
        orderOut();
        setAlphaValue(1);
        return;
    }
    std::weak_ptr<Window> weak = weak_from_this();
    ui::AnimationContext::runAnimationGroup(
        {fadeDuration, ui::TimingFunction::easeIn()}, [this] { setAlphaValue(0); },
        [weak, generation] {
            auto window = std::static_pointer_cast<MenuBarPanelWindow>(weak.lock());
            // If dismiss() took number 2 and present() then made it 3, the old completion finds 3
            // and leaves the window up.
            if (!window || window->generation_ != generation)
                return;
            window->orderOut();
            window->setAlphaValue(1);
        });
}

} // namespace marivolt::wallpaper
