#pragma once

// The about window: titled, closable, its content under a hidden, transparent title bar; each
// showAbout() puts a new AboutView in it (fresh state), centres it and brings it forward. One
// for the process: shared(). The application menu's "About Marivolt" item calls
// AboutWindowController::shared().showAbout().

#include "PelwarnProduct/About/AboutView.hpp"
#include "Platform/ui/Window.hpp"

#include <functional>
#include <memory>

namespace pelwarn {

class AboutWindowController {
public:
    /// The content of every new view; empty: AboutView::Content::fromMainBundle().
    explicit AboutWindowController(std::function<AboutView::Content()> content = {});
    static AboutWindowController& shared();

    void showAbout();
    const std::shared_ptr<platform::ui::Window>& window() const { return window_; }

private:
    std::shared_ptr<platform::declarative::HostingView> makeContent() const;

    std::function<AboutView::Content()> content_;
    std::shared_ptr<platform::ui::Window> window_;
};

} // namespace pelwarn
