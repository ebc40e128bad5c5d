#pragma once

// Keeps the window's toolbar items, the library's search field among them, clear of the
// inspector column while the library is the window's screen: an empty 270 × 1 trailing accessory
// of the title bar, present only while the router shows the library at its root with nothing
// pushed. The pane that manages it draws nothing and takes no clicks. Updates coalesce into one
// per main-executor turn; an accessory leaves its window one turn after it was given up, and a
// window gone by then is no error. Main thread only.

#include "Marivolt/Shell/Router.hpp"
#include "Platform/declarative/Declarative.hpp"
#include "Platform/reactive/Cancellable.hpp"
#include "Platform/ui/TitlebarAccessoryViewController.hpp"
#include "Platform/ui/View.hpp"
#include "Platform/ui/Window.hpp"

#include <memory>

namespace marivolt {

class LibrarySearchToolbarPane : public platform::ui::View {
public:
    static constexpr double accessoryWidth = 270;

    static std::shared_ptr<LibrarySearchToolbarPane> make();

    // Follows the router: each change asks for an update, which reads whether the library shows.
    void setRouter(const std::shared_ptr<Router>& router);
    // Whether the library is the base route with an empty path.
    static bool libraryIsShown(const Router& router);

    bool isActive() const { return isActive_; }
    void setActive(bool active) { isActive_ = active; }
    const std::shared_ptr<platform::ui::TitlebarAccessoryViewController>& accessory() const {
        return accessory_;
    }
    std::shared_ptr<platform::ui::Window> attachedWindow() const { return attachedWindow_.lock(); }
    bool isScheduled() const { return scheduled_; }
    // How many queued updates have run (each call of scheduleUpdate before one runs adds none).
    int updateCount() const { return updates_; }

    // Queues one update for the next main-executor turn unless one is queued.
    void scheduleUpdate();
    void updateAccessory();
    void detachAccessory();

    View* hitTest(platform::graphics::Point pointInSuperview) override;
    void viewDidMoveToWindow() override;

private:
    bool isActive_ = false;
    std::shared_ptr<platform::ui::TitlebarAccessoryViewController> accessory_;
    std::weak_ptr<platform::ui::Window> attachedWindow_;
    bool scheduled_ = false;
    int updates_ = 0;
    std::weak_ptr<Router> router_;
    platform::reactive::AnyCancellable routerSubscription_;
};

struct LibrarySearchToolbarLayout : platform::declarative::ViewRepresentable<LibrarySearchToolbarLayout> {
    std::shared_ptr<Router> router;

    explicit LibrarySearchToolbarLayout(std::shared_ptr<Router> r) : router(std::move(r)) {}

    std::shared_ptr<LibrarySearchToolbarPane> makeView(auto&) const {
        return LibrarySearchToolbarPane::make();
    }
    void updateView(LibrarySearchToolbarPane& pane, auto&) const {
        pane.setRouter(router);
        pane.setActive(router && LibrarySearchToolbarPane::libraryIsShown(*router));
        pane.scheduleUpdate();
    }
    static void dismantleView(LibrarySearchToolbarPane& pane, auto&) {
        pane.setActive(false);
        pane.detachAccessory();
    }
    bool operator==(const LibrarySearchToolbarLayout& other) const { return router == other.router; }
};

} // namespace marivolt
