/*
 * Keeps one about window and swaps a newly built view into it on every showing, sizing the window
 * to that view before it is centred.
 */
#include "PelwarnProduct/About/AboutWindowController.hpp"

namespace pelwarn {

namespace ui = platform::ui;
using namespace platform::declarative;

AboutWindowController::AboutWindowController(std::function<AboutView::Content()> content)
    : content_(std::move(content)) {
    window_ = ui::Window::make({0, 0, 0, 0}, ui::StyleMask::titled | ui::StyleMask::closable |
                                                 ui::StyleMask::fullSizeContentView);
    window_->titleVisibility = ui::TitleVisibility::hidden;
    window_->setTitlebarAppearsTransparent(true);
    window_->setContentView(makeContent());
}

AboutWindowController& AboutWindowController::shared() {
    // Never deleted, so the controller and its window are not torn down by static destruction at
    // exit.
    static auto* controller = new AboutWindowController();
    return *controller;
}

// Needs window_ to exist already: besides building the view, this resizes the window, keeping its
// origin.
std::shared_ptr<HostingView> AboutWindowController::makeContent() const {
    auto hosting = std::make_shared<HostingView>(
        AnyView(AboutView(content_ ? content_() : AboutView::Content::fromMainBundle())));
    // The window takes the view's ideal size.
    const auto size = hosting->fittingSize();
    const auto frame = window_->frame();
    window_->setFrame({frame.origin.x, frame.origin.y, size.width, size.height});
    hosting->setFrame({0, 0, size.width, size.height});
    return hosting;
}

void AboutWindowController::showAbout() {
    if (!window_)
        return;
    window_->setContentView(makeContent());
    // Centring comes after makeContent(), which may have changed the window's size.
    window_->center();
    window_->makeKeyAndOrderFront();
}

} // namespace pelwarn
