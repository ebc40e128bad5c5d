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
