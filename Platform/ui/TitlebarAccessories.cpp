/*
 * Keeps each window's title bar accessories and observers, and lays the accessory views out from
 * the two ends of the bar. Adding or removing an accessory changes the window's entry, then runs
 * the layout, then the observers, so an observer already sees the new frames. Lookups go through
 * one function that first drops entries of destroyed windows. A window without a title bar view
 * still keeps its list and notifies; only the placing is skipped.
 */
#include "Platform/ui/TitlebarAccessoryViewController.hpp"

#include "Platform/ui/View.hpp"
#include "Platform/ui/Window.hpp"

#include <algorithm>
#include <map>
#include <utility>

// The accessories live beside the windows, in one table keyed by the window, entries of windows
// that are gone being dropped on the next use.

namespace platform::ui {

namespace {

// The map key is a bare address, which a later window may reuse; the weak pointer tells whether
// the entry's own window still lives.
struct Entry {
    std::weak_ptr<const Window> window;
    std::vector<std::shared_ptr<TitlebarAccessoryViewController>> accessories;
    std::vector<std::pair<std::uint64_t, std::function<void()>>> observers;
};

std::map<const Window*, Entry>& table() {
    static std::map<const Window*, Entry> entries;
    return entries;
}

void dropGoneWindows() {
    std::erase_if(table(), [](const auto& item) { return item.second.window.expired(); });
}

Entry* find(const Window& window) {
    dropGoneWindows();
    auto found = table().find(&window);
    return found == table().end() ? nullptr : &found->second;
}

// The window must be owned by a shared_ptr, or the weak pointer is expired from the start and the
// next lookup drops the entry. The returned reference survives changes to other entries, since
// std::map nodes do not move.
Entry& entry(const Window& window) {
    if (auto* existing = find(window)) {
        return *existing;
    }
    Entry made;
    made.window = window.weak_from_this();
    return table()[&window] = std::move(made);
}

// Packs accessories inward from both ends. In a bar 800 wide with buttons at x 8 and 60 wide,
// leading ones start at 68; two trailing ones, 100 and 50 wide, land at 700 and 650, so the first
// added is outermost.
void layout(Window& window, const Entry& e) {
    View* bar = window.titlebarView();
    if (!bar) {
        return;
    }
    const auto bounds = bar->bounds();
    double trailing = bounds.size.width;
    double leading = 0;
    const auto buttons = window.windowButtonsFrame();
    if (buttons.size.width > 0) {
        // Buttons starting past the middle count as trailing and lower the right limit; otherwise
        // they push the left start.
        if (buttons.origin.x > bounds.size.width / 2) {
            trailing = std::min(trailing, buttons.origin.x);
        } else {
            leading = buttons.origin.x + buttons.size.width;
        }
    }
    for (const auto& accessory : e.accessories) {
        const auto& view = accessory->view();
        auto frame = view->frame();
        if (accessory->layoutAttribute == TitlebarAccessoryViewController::LayoutAttribute::right) {
            trailing -= frame.size.width;
            frame.origin = {trailing, 0};
            view->setAutoresizingMask(View::minXMargin);
        } else {
            frame.origin = {leading, 0};
            leading += frame.size.width;
            view->setAutoresizingMask(View::maxXMargin);
        }
        view->setFrame(frame);
        if (view->superview() != bar) {
            view->removeFromSuperview();
            bar->addSubview(view);
        }
    }
}

// Because the round runs on a copy, an observer removed during it is still called, and one added
// waits for the next round.
void notify(const Window& window) {
    auto* e = find(window);
    if (!e) {
        return;
    }
    auto observers = e->observers; // an observer may add or remove observers
    for (auto& [id, observer] : observers) {
        if (observer) {
            observer();
        }
    }
}

} // namespace

std::vector<std::shared_ptr<TitlebarAccessoryViewController>>
titlebarAccessoryViewControllers(const Window& window) {
    auto* e = find(window);
    return e ? e->accessories : std::vector<std::shared_ptr<TitlebarAccessoryViewController>>{};
}

void addTitlebarAccessoryViewController(Window& window,
                                        std::shared_ptr<TitlebarAccessoryViewController> accessory) {
    if (!accessory) {
        return;
    }
    auto& e = entry(window);
    e.accessories.push_back(std::move(accessory));
    layout(window, e);
    notify(window);
}

void removeTitlebarAccessoryViewController(Window& window, std::size_t index) {
    auto* e = find(window);
    if (!e || index >= e->accessories.size()) {
        return;
    }
    // This copy keeps the accessory alive after the erase, so its view can still be detached.
    auto accessory = e->accessories[index];
    e->accessories.erase(e->accessories.begin() + static_cast<std::ptrdiff_t>(index));
    if (accessory->isViewLoaded()) {
        accessory->view()->removeFromSuperview();
    }
    layout(window, *e);
    notify(window);
}

double titlebarTrailingAccessoryWidth(const Window& window) {
    auto* e = find(window);
    if (!e) {
        return 0;
    }
    double width = 0;
    for (const auto& accessory : e->accessories) {
        if (accessory->layoutAttribute == TitlebarAccessoryViewController::LayoutAttribute::right &&
            accessory->isViewLoaded()) {
            width += accessory->view()->frame().size.width;
        }
    }
    return width;
}

void titlebarContentDidChange(const Window& window) {
    notify(window);
}

std::uint64_t addTitlebarAccessoriesObserver(const Window& window, std::function<void()> observer) {
    // One counter serves all windows and the first id is 1, so 0 is never handed out.
    static std::uint64_t next = 0;
    entry(window).observers.emplace_back(++next, std::move(observer));
    return next;
}

void removeTitlebarAccessoriesObserver(const Window& window, std::uint64_t id) {
    if (auto* e = find(window)) {
        std::erase_if(e->observers, [id](const auto& item) { return item.first == id; });
    }
}

} // namespace platform::ui
