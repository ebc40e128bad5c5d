#pragma once

// What the browse screen's window tests share: a titled window hosting a screen, finding drawn
// views by their accessibility label or identifier (in the content, the title area's toolbar or an
// open popover's panel), clicking their centres with synthesised pointer events, and the popover
// panel that shows now.

#include "Marivolt/BrowseScreen/tests/CardViewsFixture.hpp"
#include "Platform/core/MainExecutor.hpp"
#include "Platform/declarative/Hosting.hpp"
#include "Platform/ui/Accessibility.hpp"
#include "Platform/ui/Window.hpp"

#include <QGuiApplication>
#include <QWindow>

#include <functional>
#include <vector>

namespace marivolt::test {

// A titled window whose content reaches under its title bar, hosting `root` at `width` x `height`;
// it closes and lets the queued work run when it goes.
struct ScreenWindow {
    std::shared_ptr<platform::ui::Window> window;
    std::shared_ptr<platform::declarative::HostingView> hosting;
    ScreenWindow(platform::declarative::AnyView root, double width, double height) {
        ensureApplication();
        window = platform::ui::Window::make(platform::graphics::Rect(0, 0, width, height),
                                            platform::ui::StyleMask::titled |
                                                platform::ui::StyleMask::fullSizeContentView);
        hosting = std::make_shared<platform::declarative::HostingView>(std::move(root));
        hosting->setFrame(platform::graphics::Rect(0, 0, width, height));
        window->setContentView(hosting);
        window->makeKeyAndOrderFront();
    }
    ~ScreenWindow() {
        window->setContentView(nullptr);
        window->close();
        platform::core::MainExecutor::shared().runUntilIdle();
    }
};

// Every hosting view at or below `view` (the title area's toolbar and a popover's content are
// hosted apart from the screen's own).
inline void collectHosting(platform::ui::View& view, std::vector<platform::declarative::HostingView*>& found) {
    if (auto* hosting = dynamic_cast<platform::declarative::HostingView*>(&view))
        found.push_back(hosting);
    for (const auto& child : view.subviews())
        collectHosting(*child, found);
}

using ViewMatch = std::function<bool(const platform::ui::AccessibilityElement&)>;

inline void collectViews(const platform::ui::View& view, const ViewMatch& match,
                         std::vector<const platform::ui::View*>& found) {
    if (const auto* element = platform::ui::accessibilityElement(view); element && match(*element))
        found.push_back(&view);
    for (const auto& child : view.subviews())
        collectViews(*child, match, found);
}
inline std::vector<const platform::ui::View*> viewsMatching(const platform::ui::View& root,
                                                            const ViewMatch& match) {
    std::vector<const platform::ui::View*> found;
    collectViews(root, match, found);
    return found;
}
inline const platform::ui::View* labelled(const platform::ui::View& root, const std::string& label) {
    auto found = viewsMatching(root, [&](const auto& e) { return e.label == label; });
    return found.empty() ? nullptr : found.front();
}
inline const platform::ui::View* identified(const platform::ui::View& root, const std::string& identifier) {
    auto found = viewsMatching(root, [&](const auto& e) { return e.identifier == identifier; });
    return found.empty() ? nullptr : found.front();
}
inline bool isSelected(const platform::ui::View& view) {
    const auto* element = platform::ui::accessibilityElement(view);
    return element && (element->traits & platform::ui::accessibility::selected);
}

// A press and release at the view's centre, sent to its window.
inline void clickView(const platform::ui::View& view) {
    auto* window = view.window();
    ASSERT_NE(window, nullptr);
    const auto frame = view.convertRectToWindow(view.bounds());
    for (auto type : {platform::ui::Event::Type::leftMouseDown, platform::ui::Event::Type::leftMouseUp}) {
        platform::ui::Event e;
        e.type = type;
        e.locationInWindow = {frame.origin.x + frame.size.width / 2, frame.origin.y + frame.size.height / 2};
        e.clickCount = 1;
        window->sendEvent(e);
    }
}

// A press and release delivered to the view hit at the centre of `view` (the title area's views
// take their clicks this way; the window sends title-area events to its own frame handling).
inline void clickByHitTest(const platform::ui::View& view) {
    auto& target = const_cast<platform::ui::View&>(view);
    const auto frame = target.frame();
    const platform::graphics::Point centre{frame.origin.x + frame.size.width / 2,
                                           frame.origin.y + frame.size.height / 2};
    auto* hit = target.hitTest(centre);
    ASSERT_NE(hit, nullptr);
    const auto inWindow = target.convertRectToWindow(target.bounds());
    platform::ui::Event event;
    event.locationInWindow = {inWindow.origin.x + inWindow.size.width / 2,
                              inWindow.origin.y + inWindow.size.height / 2};
    event.clickCount = 1;
    event.type = platform::ui::Event::Type::leftMouseDown;
    hit->mouseDown(event);
    event.type = platform::ui::Event::Type::leftMouseUp;
    hit->mouseUp(event);
}

// The shown popover panels other than `except`.
inline std::vector<platform::ui::Window*> shownPanels(const platform::ui::Window* except) {
    std::vector<platform::ui::Window*> panels;
    for (auto* q : QGuiApplication::topLevelWindows()) {
        if (!q->isVisible())
            continue;
        auto* window = platform::ui::Window::windowForQWindow(q);
        if (window && window != except && dynamic_cast<platform::ui::Panel*>(window))
            panels.push_back(window);
    }
    return panels;
}

} // namespace marivolt::test
