#pragma once

// A declarative root in a real offscreen window on the manual clock, driven by synthesised wheel
// notches and key presses, for the navigation scroll view, the scroll-driven title bar and the
// unified grid.

#include "Platform/core/Clock.hpp"
#include "Platform/core/MainExecutor.hpp"
#include "Platform/declarative/Declarative.hpp"
#include "Platform/ui/Window.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>

namespace marivolt::test {

struct ShownWindow {
    platform::core::ManualClock clock;
    platform::core::ScopedDefaultClock scoped{clock};
    std::shared_ptr<platform::ui::Window> window;
    std::shared_ptr<platform::declarative::HostingView> hosting;

    explicit ShownWindow(platform::declarative::AnyView root, platform::graphics::Size size = {300, 200},
                         platform::declarative::EnvironmentValues environment = {},
                         std::uint32_t style = platform::ui::StyleMask::titled) {
        window = platform::ui::Window::make(platform::graphics::Rect(0, 0, size.width, size.height), style);
        window->setTitle("untitled");
        hosting = std::make_shared<platform::declarative::HostingView>(std::move(root));
        hosting->setEnvironment(std::move(environment));
        hosting->setFrame(platform::graphics::Rect(0, 0, size.width, size.height));
        window->setContentView(hosting);
        window->makeFirstResponder(hosting.get());
        update();
    }
    ~ShownWindow() {
        advance(std::chrono::milliseconds(2000)); // every scroll and animation at rest
        window->close();
    }
    void update() {
        for (int i = 0; i < 3; ++i) {
            platform::core::MainExecutor::shared().runUntilIdle();
            hosting->updateNow();
        }
    }
    void advance(std::chrono::milliseconds by) {
        using namespace std::chrono_literals;
        for (auto step = 0ms; step < by; step += 16ms) {
            clock.advance(16ms);
            update();
        }
    }
    // A mouse wheel scrolling the content by `points` (down when positive) at (x, y).
    void scrollBy(double points, double x = 100, double y = 100) {
        platform::ui::Event e;
        e.type = platform::ui::Event::Type::scrollWheel;
        e.locationInWindow = {x, y};
        e.scrollingDeltaY = -points / 40;
        window->sendEvent(e);
        update();
    }
    // A key-down (or a repeat) sent to the hosting view; true when some view took it.
    bool key(std::uint16_t code, bool repeat = false, std::uint64_t modifiers = 0) {
        platform::ui::Event e;
        e.type = platform::ui::Event::Type::keyDown;
        e.keyCode = code;
        e.isARepeat = repeat;
        e.modifierFlags = modifiers;
        bool handled = platform::declarative::focus::handleKey(hosting->graph(), e);
        update();
        return handled;
    }
};

} // namespace marivolt::test
