#include "PelwarnCore/Navigation/ToolbarWindow.hpp"

#include "Platform/ui/Toolbar.hpp"
#include "Platform/ui/View.hpp"

namespace pelwarn {

namespace ui = platform::ui;

std::shared_ptr<ToolbarWindow> ToolbarWindow::make(platform::graphics::Rect contentRect,
                                                   std::uint32_t styleMask) {
    std::shared_ptr<ToolbarWindow> window(new ToolbarWindow(contentRect, styleMask));
    // Configured once the window is shared, so the platform toolbar knows the window it is on.
    window->configureWindow();
    return window;
}

ToolbarWindow::ToolbarWindow(platform::graphics::Rect contentRect, std::uint32_t styleMask)
    : Window(contentRect, styleMask), toolbarView_(std::make_shared<Toolbar>()) {}

ToolbarWindow::~ToolbarWindow() {
    // The window's own teardown moves the buttons; this part of it is gone by then.
    removeWindowButtonsObserver(buttonsObserver_);
}

void ToolbarWindow::configureWindow() {
    setStyleMask(styleMask() | ui::StyleMask::fullSizeContentView);
    auto toolbar = std::make_shared<ui::Toolbar>("AppWindowToolbar");
    toolbar->setShowsBaselineSeparator(false);
    setToolbar(toolbar);
    toolbarStyle = ui::ToolbarStyle::unified;
    setTitlebarAppearsTransparent(true);
    titleVisibility = ui::TitleVisibility::hidden;
    setAttachedToolbar(*this, toolbarView_);
    installToolbarView();
    if (!buttonsObserver_) {
        // The window owns the observer, so it never outlives this window.
        buttonsObserver_ = addWindowButtonsObserver([this] { updateWindowButtonsClearance(); });
    }
    updateWindowButtonsClearance();
}

void ToolbarWindow::updateWindowButtonsClearance() {
    Toolbar::WindowButtonsClearance clearance;
    const auto buttons = windowButtonsFrame();
    if (const ui::View* titlebar = titlebarView(); titlebar && buttons.size.width > 0) {
        // The toolbar fills the title area, whose left edge is the window's.
        const double width = titlebar->bounds().size.width;
        if (buttons.midX() < width / 2)
            clearance.leading = buttons.maxX();
        else
            clearance.trailing = width - buttons.minX();
    }
    toolbarView_->model()->windowButtons = clearance;
}

void ToolbarWindow::installToolbarView() {
    ui::View* titlebar = titlebarView();
    if (!contentView() || !titlebar) {
        return;
    }
    const auto& view = toolbarView_->view();
    view->setFrame(titlebar->bounds());
    view->setAutoresizingMask(ui::View::widthSizable | ui::View::heightSizable);
    titlebar->addSubviewPositioned(view, false, nullptr);
}

} // namespace pelwarn
