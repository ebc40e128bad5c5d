#pragma once

// The frame a window draws itself when the window system's decorations cannot hold content: the
// title bar above the top of the content (buttons, title, toolbar area, material, hairline) and
// the edges the user resizes by. Only Window uses it, through a WindowFrameHost.

#include "Platform/reactive/Cancellable.hpp"
#include "Platform/ui/View.hpp"
#include "Platform/ui/WindowFrameHost.hpp"

#include <array>
#include <cstdint>
#include <memory>
#include <string>

namespace platform::ui {

class Label;
class Menu;
class MenuBarView;
class VisualEffectView;

/// What the title bar shows, from the window's style and flags.
struct TitlebarLook {
    double height = 28;
    std::string title;
    // A second, smaller line under the title; with one, both sit at the leading edge after the
    // window buttons instead of centred.
    std::string subtitle;
    bool showsTitle = true;
    bool transparent = false;
    bool separator = true;
    bool closable = false;
    bool miniaturizable = false;
    bool resizable = false;
};

/// The top of a window's drawn tree: the content view first, the title bar above it.
class WindowFrameView final : public View {
public:
    /// Points along the window's edges (inside it) that resize a resizable window.
    static constexpr double resizeMargin = 5;
    enum Edge : std::uint32_t { left = 1, top = 2, right = 4, bottom = 8 };

    explicit WindowFrameView(WindowFrameHost& window);
    void setContent(const std::shared_ptr<View>& content);
    void apply(const TitlebarLook& look);
    View* titlebarView() const;
    /// The part of the title bar toolbar content is cut out of, in the title bar view's points:
    /// the menu bar's titles and a small clearance each side (empty without a menu bar). Content
    /// placed in `titlebarView()` is neither drawn nor pressed there.
    graphics::Rect toolbarExclusion() const;
    /// Points kept clear of toolbar content on each side of the menu titles.
    static constexpr double toolbarClearance = 4;
    /// The exclusion for a menu bar at `menuBar` in a title bar `height` points high.
    static graphics::Rect menuTitlesExclusion(graphics::Rect menuBar, double height);
    View* button(WindowButton which) const;
    /// The rectangle around the window buttons, in the frame view's (the window's) points, and
    /// around the menu bar beside them when one shows: content in the title area keeps clear of
    /// both.
    graphics::Rect buttonsFrame() const;
    /// Shows the top-level items of `menu` as a menu bar beside the window buttons, on their
    /// inner side; null removes it.
    void setMainMenu(std::shared_ptr<Menu> menu);
    MenuBarView* menuBar() const { return menuBar_.get(); }
    /// Where the buttons sit: at the leading edge, or (as the window manager's layout may say)
    /// at the trailing edge. It follows the system's setting from creation on, and this sets it
    /// until the setting's next change.
    bool buttonsTrailing() const { return buttonsTrailing_; }
    void setButtonsTrailing(bool trailing);
    /// The appearance the bar is drawn for: it follows the system's from creation on, and this
    /// sets it until the system's next change.
    bool isDark() const { return dark_; }
    void setDark(bool dark);

    void layout() override;
    View* hitTest(graphics::Point pointInSuperview) override;
    void mouseDown(const Event& event) override;
    void mouseDragged(const Event& event) override;
    void mouseUp(const Event& event) override;
    void mouseMoved(const Event& event) override;

    // Presses on the title bar (not on a button or toolbar content that takes them): a drag moves
    // the window, a double click zooms it.
    void titlebarPressed(const Event& event);
    void titlebarDragged(const Event& event);
    void titlebarReleased();

private:
    class Container;
    class ToolbarArea;
    std::uint32_t edgesAt(graphics::Point point) const;
    void paintAppearance(bool dark);

    WindowFrameHost& window_;
    TitlebarLook look_;
    std::shared_ptr<View> content_;
    std::shared_ptr<Container> container_;
    std::shared_ptr<VisualEffectView> background_;
    std::shared_ptr<View> hairline_;
    std::shared_ptr<Label> title_;
    std::shared_ptr<Label> subtitle_;
    void layoutTitleWithSubtitle(double inset, double height);
    std::shared_ptr<ToolbarArea> titlebarView_;
    std::array<std::shared_ptr<View>, 3> buttons_;
    std::shared_ptr<MenuBarView> menuBar_;
    bool dark_ = false;
    bool buttonsTrailing_ = false;
    graphics::Rect reportedButtonsFrame_;
    reactive::AnyCancellable appearanceChanges_;
    // A resize from an edge in progress.
    std::uint32_t resizeEdges_ = 0;
    bool resizeBySystem_ = false;
    bool resizeTried_ = false;
    graphics::Point pressScreen_{0, 0};
    graphics::Rect pressFrame_;
    bool cursorSet_ = false;
    // A move from the title bar in progress.
    bool movePressed_ = false;
    bool moveBySystem_ = false;
    bool moveTried_ = false;
};

} // namespace platform::ui
