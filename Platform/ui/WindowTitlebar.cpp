/*
 * Decides whether a window draws its own title bar and keeps that bar in step with the window's
 * state. Setters here store a value and call updateTitlebar, which creates or drops the frame view
 * and then hands it a freshly built look. User actions travel the other way: the frame view calls
 * the host, which forwards to the window. Observers of the window buttons are told when the
 * buttons move or the frame view goes. Without a frame view, the title bar queries answer null,
 * zero or an empty rectangle.
 */
#include "Platform/ui/Window.hpp"
#include "Platform/ui/WindowSubtitle.hpp"

#include "Platform/ui/Application.hpp"
#include "Platform/ui/Menu.hpp"
#include "Platform/ui/MenuBar.hpp"
#include "Platform/ui/Screen.hpp"
#include "Platform/ui/Titlebar.hpp"
#include "Platform/ui/TitlebarAccessoryViewController.hpp"
#include "Platform/ui/Toolbar.hpp"
#include "Platform/ui/WindowSurface.hpp"

#include <QWindow>

#include <algorithm>

// The title bar a window draws itself (the frame view of Titlebar.hpp, which reaches the window
// only through the host below), the toolbar it shows, and zooming, miniaturizing and the
// user's moves and resizes that the title bar starts.

namespace platform::ui {

/// The window as its frame view sees it.
class Window::FrameHost final : public WindowFrameHost {
public:
    explicit FrameHost(Window& window) : window_(window) {}
    graphics::Rect frame() const override { return window_.frame(); }
    void moveTo(graphics::Rect frame) override { window_.setFrame(frame, false); }
    void setFrameByUser(graphics::Rect frame) override { window_.setFrameByUser(frame); }
    // Each axis takes the larger limit on its own: 200x100 for the window and 150x300 for the
    // content give 200x300.
    graphics::Size minimumSize() const override {
        return {std::max(window_.minSize_.width, window_.contentMinSize_.width),
                std::max(window_.minSize_.height, window_.contentMinSize_.height)};
    }
    void close() override { window_.close(); }
    void miniaturize() override { window_.miniaturize(); }
    void zoom() override { window_.zoom(); }
    bool isZoomed() const override { return window_.isZoomed(); }
    bool startSystemMove() override { return window_.startSystemMove(); }
    bool startSystemResize(std::uint32_t edges) override { return window_.startSystemResize(edges); }
    void windowButtonsMoved() override { window_.windowButtonsMoved(); }
    // Held weakly, so a remembered press does not keep its view alive.
    void holdMouse(const std::shared_ptr<View>& view) override { window_.mouseDownHold_ = view; }
    // One refusal anywhere from the pressed view up to its topmost ancestor blocks the move. With
    // no held view the walk is empty and the press may move the window.
    bool pressMayMoveWindow() const override {
        for (const View* v = window_.mouseDownHold_.lock().get(); v; v = v->superview()) {
            if (!v->mouseDownCanMoveWindow()) {
                return false;
            }
        }
        return true;
    }
    QWidget* surface() const override { return window_.surface(); }

private:
    Window& window_;
};

// Safe to call repeatedly: the frame view is built or dropped only when the answer changes, while
// the look is computed anew on each call that ends with a frame view.
void Window::updateTitlebar() {
    const bool panel = (styleMask_ & (StyleMask::utilityWindow | StyleMask::nonactivatingPanel)) != 0 ||
                       dynamic_cast<const Panel*>(this) != nullptr;
    // Both style bits are needed; panels and sheets go without the frame view even when they have
    // them.
    const bool wanted = (styleMask_ & StyleMask::titled) && (styleMask_ & StyleMask::fullSizeContentView) &&
                        !panel && !isSheet();
    if (wanted && !frameView_) {
        // The host outlives a dropped frame view, so switching the style back reuses it. The frame
        // view is given a reference to it, so the host must exist first.
        if (!frameHost_) {
            frameHost_ = std::make_shared<FrameHost>(*this);
        }
        frameView_ = std::make_shared<WindowFrameView>(*frameHost_);
        frameView_->setWindow(this); // first, so the content view never leaves the window
        if (contentView_) {
            frameView_->setContent(contentView_);
        }
        layoutContent();
        surface_->update();
    } else if (!wanted && frameView_) {
        // Emptying the member first makes ownTitlebarHeight answer 0 for the layout below, while
        // the local keeps the old view alive until the content has been taken out of it.
        auto frame = std::move(frameView_);
        frameView_.reset();
        // Forgotten so that a later frame view is given the menu again.
        shownMainMenu_ = nullptr;
        // The content view leaves before the old frame view loses its window, and is then attached
        // to the window directly.
        if (contentView_) {
            contentView_->removeFromSuperview();
            contentView_->viewWillMoveToWindow(this);
            contentView_->setWindow(this);
        }
        frame->setWindow(nullptr);
        layoutContent();
        surface_->update();
        // Called last, when windowButtonsFrame already answers an empty rectangle, so observers
        // stop leaving room for the buttons.
        windowButtonsMoved();
    }
    if (!frameView_) {
        return;
    }
    TitlebarLook look;
    look.height = ownTitlebarHeight();
    look.title = title_;
    look.subtitle = windowSubtitle(*this);
    look.showsTitle = titleVisibility == TitleVisibility::visible;
    look.transparent = titlebarTransparent_;
    // Drawn when there is no toolbar; otherwise the toolbar decides.
    look.separator = !toolbar_ || toolbar_->showsBaselineSeparator();
    look.closable = (styleMask_ & StyleMask::closable) != 0;
    look.miniaturizable = (styleMask_ & StyleMask::miniaturizable) != 0;
    look.resizable = (styleMask_ & StyleMask::resizable) != 0;
    std::shared_ptr<Menu> mainMenu;
    if (showsMainMenu_ && Application::exists()) {
        mainMenu = Application::shared().mainMenu();
    }
    // The second test covers a menu that is the same as before but has no bar in the current frame
    // view.
    if (mainMenu.get() != shownMainMenu_ || (mainMenu && !frameView_->menuBar())) {
        shownMainMenu_ = mainMenu.get();
        frameView_->setMainMenu(mainMenu);
    }
    frameView_->apply(look);
}

void Window::setShowsMainMenu(bool shows) {
    if (shows != showsMainMenu_) {
        showsMainMenu_ = shows;
        updateTitlebar();
    }
}

// Clearing both the remembered pointer and the bar makes updateTitlebar build it again even when
// the menu object is the same one with other contents.
void Window::mainMenuDidChange() {
    shownMainMenu_ = nullptr;
    if (frameView_) {
        frameView_->setMainMenu(nullptr);
    }
    updateTitlebar();
}

MenuBarView* Window::menuBarView() const {
    return frameView_ ? frameView_->menuBar() : nullptr;
}

void Window::toggleFullScreen() {
    if (surface_->isFullScreen()) {
        surface_->showNormal();
    } else {
        surface_->showFullScreen();
    }
}

bool Window::isFullScreen() const {
    return surface_->isFullScreen();
}

double Window::ownTitlebarHeight() const {
    if (!frameView_) {
        return 0;
    }
    switch (toolbarStyle.value()) {
    case ToolbarStyle::unified:
        return unifiedTitlebarHeight;
    case ToolbarStyle::unifiedCompact:
        return unifiedCompactTitlebarHeight;
    // The automatic style follows the toolbar, so adding or removing one can change the height.
    case ToolbarStyle::automatic:
        return toolbar_ ? unifiedTitlebarHeight : titlebarHeight;
    case ToolbarStyle::expanded:
        break;
    }
    return titlebarHeight;
}

View* Window::titlebarView() const {
    return frameView_ ? frameView_->titlebarView() : nullptr;
}

View* Window::standardWindowButton(WindowButton button) const {
    return frameView_ ? frameView_->button(button) : nullptr;
}

graphics::Rect Window::windowButtonsFrame() const {
    return frameView_ ? frameView_->buttonsFrame() : graphics::Rect{};
}

// The returned id is the handle for removal; the counter only goes up, so ids are not handed out
// again.
std::uint64_t Window::addWindowButtonsObserver(std::function<void()> observer) {
    buttonsObservers_.emplace_back(++nextButtonsObserver_, std::move(observer));
    return nextButtonsObserver_;
}

void Window::removeWindowButtonsObserver(std::uint64_t id) {
    std::erase_if(buttonsObservers_, [id](const auto& entry) { return entry.first == id; });
}

// Runs over a copy: an observer added during a round is first called in the next one.
void Window::windowButtonsMoved() {
    auto observers = buttonsObservers_; // an observer may add or remove observers
    for (auto& [id, observer] : observers) {
        if (observer) {
            observer();
        }
    }
    // What sits in the title bar after the buttons (the menu titles count with them) places itself
    // from their frame: a menu bar coming, going or changing its width moves them, so the
    // controls and toolbar rows beside them are told, as when any other title bar content moves.
    titlebarContentDidChange(*this);
}

void Window::setTitlebarAppearsTransparent(bool transparent) {
    if (titlebarTransparent_ != transparent) {
        titlebarTransparent_ = transparent;
        updateTitlebar();
        // What the bar holds may look different over a transparent bar: its observers hear.
        titlebarContentDidChange(*this);
    }
}

void Window::setToolbar(std::shared_ptr<Toolbar> toolbar) {
    if (toolbar_ == toolbar) {
        return;
    }
    // The old toolbar loses its link first, so its later separator changes no longer reach this
    // window.
    if (toolbar_) {
        toolbar_->window_.reset();
    }
    toolbar_ = std::move(toolbar);
    if (toolbar_) {
        toolbar_->window_ = weak_from_this();
    }
    updateTitlebar();
}

void Toolbar::setShowsBaselineSeparator(bool shows) {
    if (showsBaselineSeparator_ != shows) {
        showsBaselineSeparator_ = shows;
        if (auto window = window_.lock()) {
            window->updateTitlebar();
        }
    }
}

// Zoomed holds only while the frame is still exactly the one zoom reached. After the user moves or
// resizes the window, the next zoom records that new frame as the one to return to.
bool Window::isZoomed() const {
    return zoomedFrom_.has_value() && frame() == zoomedTo_;
}

void Window::zoom() {
    if (isZoomed()) {
        auto back = *zoomedFrom_;
        zoomedFrom_.reset();
        setFrame(back);
        return;
    }
    auto s = screen();
    // Without a screen nothing is recorded, so the earlier state stays.
    if (!s) {
        return;
    }
    zoomedFrom_ = frame();
    setFrame(s->visibleFrame());
    // Read back rather than copied from the screen, so isZoomed compares with the frame the window
    // really got.
    zoomedTo_ = frame();
}

void Window::miniaturize() {
    surface_->showMinimized();
}

bool Window::isMiniaturized() const {
    return surface_->isMinimized();
}

// The native handle is null until Qt has created the window; false tells the caller that no system
// move began.
bool Window::startSystemMove() {
    auto* handle = surface_->windowHandle();
    return handle && handle->startSystemMove();
}

bool Window::startSystemResize(std::uint32_t edges) {
    auto* handle = surface_->windowHandle();
    if (!handle) {
        return false;
    }
    // Edges combine, so left and top together ask for a resize from that corner.
    Qt::Edges qt;
    if (edges & WindowFrameView::left) {
        qt |= Qt::LeftEdge;
    }
    if (edges & WindowFrameView::top) {
        qt |= Qt::TopEdge;
    }
    if (edges & WindowFrameView::right) {
        qt |= Qt::RightEdge;
    }
    if (edges & WindowFrameView::bottom) {
        qt |= Qt::BottomEdge;
    }
    return handle->startSystemResize(qt);
}

void Window::setFrameByUser(graphics::Rect frame) {
    noteLiveResize();
    // A resize the user makes here is asked of the delegate as one through the window system is.
    if (delegate_ && frame.size != this->frame().size) {
        // The answer replaces the size only; the origin stays as asked. A plain move does not
        // reach the delegate.
        frame.size = delegate_->windowWillResize(*this, frame.size);
    }
    setFrame(frame);
}

} // namespace platform::ui

// ---- Subtitle (WindowSubtitle.hpp) ----

namespace platform::ui {

namespace {
// Its address is the key, not its value.
const char subtitleKey = 0;
}

void setWindowSubtitle(Window& window, const std::string& subtitle) {
    if (windowSubtitle(window) == subtitle) {
        return;
    }
    // Stored before the title is set, because the redraw reads it back through windowSubtitle.
    window.setAssociatedObject(&subtitleKey, subtitle);
    // Setting the same title draws the title bar again, now with the subtitle.
    window.setTitle(window.title());
}

// A missing value, or one of another type, gives an empty string: the pointer form of any_cast
// returns null instead of throwing.
std::string windowSubtitle(const Window& window) {
    const std::any* value = window.associatedObject(&subtitleKey);
    const auto* text = value ? std::any_cast<std::string>(value) : nullptr;
    return text ? *text : std::string();
}

} // namespace platform::ui
