#pragma once

// The menu-bar panel as the status item drives it: made at each opening under the status button
// with a fresh model and view, kept centred under the button while its content changes size, and
// taken down on Escape, on losing the keyboard, on a click in another application and by its own
// close action. The status item owns one controller for the agent's life.
//
// Placement is in Platform/ui's top-left screen space: centred under the button, 8 points inside
// the visible frame's edges (the right margin winning), its top 6 points below the button. Where
// the status area sits at the bottom of the screen the panel opens above the button instead, its
// bottom 6 points above the button's top. Without a button frame it hangs from the main screen's
// visible frame's top right. Main thread only.

#include "MarivoltWallpaper/MenuBar/MenuBarPanelWindow.hpp"
#include "Platform/core/Clock.hpp"
#include "Platform/foundation/UUID.hpp"
#include "Platform/graphics/Geometry.hpp"
#include "Platform/reactive/Cancellable.hpp"
#include "Platform/ui/Window.hpp"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace platform::declarative {
class HostingView;
}

namespace marivolt::wallpaper {

class MenuBarArtwork;
class MenuBarPanelModel;

// What the panel reaches besides its model.
struct MenuBarPanelControllerEnvironment {
    std::shared_ptr<MenuBarArtwork> artwork; // the shared store when null
    std::function<bool()> reduceMotion;      // the system's setting when empty
    platform::core::Clock* clock = nullptr;  // the default clock when null
    // Ends the agent from the panel's Quit (tracked with its source).
    std::function<void(const std::string& source)> quitAgent;
};

class MenuBarPanelController final : public platform::ui::WindowDelegate {
public:
    static constexpr double edgeMargin = 8;
    static constexpr double buttonGap = 6;

    // Makes the panel's model at each opening, for the display UUID of the screen it opens on.
    using ModelFactory =
        std::function<std::shared_ptr<MenuBarPanelModel>(const std::optional<platform::foundation::UUID>&)>;

    using Environment = MenuBarPanelControllerEnvironment;

    explicit MenuBarPanelController(ModelFactory factory, Environment environment = {});
    ~MenuBarPanelController() override;
    MenuBarPanelController(const MenuBarPanelController&) = delete;
    MenuBarPanelController& operator=(const MenuBarPanelController&) = delete;

    // The panel window; null while closed.
    const std::shared_ptr<MenuBarPanelWindow>& panel() const { return panel_; }
    // The hosting view of the panel's content while it is shown.
    platform::declarative::HostingView* hostingView() const;
    // Seconds of the clock's monotonic time at the last close; nullopt before any close.
    std::optional<double> closedAt() const { return closedAt_; }
    double now() const;
    bool hasOutsideClickMonitor() const { return outsideClickMonitor_ != 0; }
    // The status button's frame the panel hangs from (empty without one).
    platform::graphics::Rect buttonFrame() const { return buttonFrame_; }

    // Opens the panel under `buttonFrame` (screen coordinates; empty: at the main screen's top
    // right). Nothing when it is shown already.
    void show(platform::graphics::Rect buttonFrame);
    // Takes the panel down; nothing when none is shown.
    void close();
    // Fits the panel to its content and places it again (after the content changed).
    void fitToContent();

    // The panel's top-left point for a panel of `size` under `button` within `area` (the visible
    // frame of the button's screen; none: the button rectangle itself).
    static platform::graphics::Point placement(platform::graphics::Rect button, platform::graphics::Size size,
                                               std::optional<platform::graphics::Rect> area);

    void windowDidResignKey(platform::ui::Window& window) override;
    void windowDidResize(platform::ui::Window& window) override;

private:
    void place();
    bool reducesMotion() const;
    platform::core::Clock& clock() const;

    ModelFactory factory_;
    Environment env_;
    std::shared_ptr<MenuBarPanelWindow> panel_;
    std::shared_ptr<platform::declarative::HostingView> hosting_;
    platform::graphics::Rect buttonFrame_;
    std::uint64_t outsideClickMonitor_ = 0;
    std::optional<platform::reactive::AnyCancellable> modelChanges_; // while shown
    bool fitPosted_ = false;
    std::optional<double> closedAt_;
    // What the panel's closures hold: they do nothing once the controller is gone.
    std::shared_ptr<MenuBarPanelController*> self_;
};

} // namespace marivolt::wallpaper
