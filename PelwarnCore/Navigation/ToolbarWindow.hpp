#pragma once

// The toolkit's window for screens that draw their own toolbar: a transparent, unified title area
// without a title over content that runs beneath it, holding the hosting view of the window's
// `Toolbar` below the window buttons, and that toolbar attached to the window.

#include "PelwarnCore/Navigation/Toolbar.hpp"
#include "Platform/ui/Window.hpp"

#include <memory>

namespace pelwarn {

class ToolbarWindow : public platform::ui::Window {
public:
    /// Makes the toolbar, the window with these arguments, then configures it.
    static std::shared_ptr<ToolbarWindow> make(platform::graphics::Rect contentRect, std::uint32_t styleMask);
    ~ToolbarWindow() override;

    /// The window's toolbar, kept for the window's life.
    const std::shared_ptr<Toolbar>& toolbarView() const { return toolbarView_; }

    /// The full-size content view, the toolbar "AppWindowToolbar" without separator, the unified
    /// style, a transparent title bar, the title hidden, the attachment, then the installation.
    virtual void configureWindow();
    /// Puts the toolbar's hosting view into the title area, filling it below the window buttons;
    /// nothing when the window has no content view or no title area of its own.
    virtual void installToolbarView();
    /// Tells the toolbar where the window buttons are (they move with the system's button
    /// layout and the bar's height), so its content keeps clear of them.
    void updateWindowButtonsClearance();

protected:
    ToolbarWindow(platform::graphics::Rect contentRect, std::uint32_t styleMask);

private:
    std::shared_ptr<Toolbar> toolbarView_;
    std::uint64_t buttonsObserver_ = 0;
};

} // namespace pelwarn
