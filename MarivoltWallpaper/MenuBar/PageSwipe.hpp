#pragma once

// The panel's page swiping as a view modifier: its content with a window reader behind it that
// tells the monitor its window, the monitor installed when the content appears and removed when
// it disappears. The monitor is made once for the modifier's identity.

#include "MarivoltWallpaper/MenuBar/PageSwipeMonitor.hpp"
#include "Platform/declarative/Declarative.hpp"

#include <functional>
#include <memory>
#include <variant>

namespace marivolt::wallpaper {

// Tells `found` the window its view lives in, each time that changes. Updating it does
// nothing: the closure it was made with stays in use.
struct WindowReader : platform::declarative::ViewRepresentable<WindowReader> {
    explicit WindowReader(WindowReaderView::Found found) : found(std::move(found)) {}
    WindowReaderView::Found found;
    std::shared_ptr<WindowReaderView>
    makeView(platform::declarative::RepresentableContext<std::monostate>&) const {
        return WindowReaderView::make(found);
    }
    void updateView(WindowReaderView&, platform::declarative::RepresentableContext<std::monostate>&) const {}
    bool operator==(const WindowReader&) const { return true; }
};

struct PageSwipe {
    PageSwipeMonitor::IsEnabled isEnabled;
    PageSwipeMonitor::Turn turn;
    platform::declarative::State<std::shared_ptr<PageSwipeMonitor>> monitor{PageSwipeMonitor::make(),
                                                                            "monitor"};

    platform::declarative::AnyView body(platform::declarative::AnyView content) const {
        auto kept = *monitor;
        std::weak_ptr<PageSwipeMonitor> weak = kept;
        auto reader = platform::declarative::AnyView(WindowReader([weak](platform::ui::Window* window) {
            if (auto monitor = weak.lock())
                monitor->setWindow(window);
        }));
        return content.background(reader)
            .onAppear([kept, isEnabled = isEnabled, turn = turn] { kept->install(isEnabled, turn); })
            .onDisappear([kept] { kept->remove(); });
    }
    bool operator==(const PageSwipe&) const { return false; } // closures: always the newest
};

inline platform::declarative::AnyView pageSwipe(platform::declarative::AnyView content,
                                                PageSwipeMonitor::IsEnabled isEnabled,
                                                PageSwipeMonitor::Turn turn) {
    return content.modifier(PageSwipe{std::move(isEnabled), std::move(turn)});
}

} // namespace marivolt::wallpaper
