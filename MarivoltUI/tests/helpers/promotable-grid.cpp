// A promotable collection layout named "RelatedGrid" in a process of its own with the promotion
// diagnostics on: two cards, the pointer over the first, then time for the lines to print.

#include "MarivoltUI/Promotion/PromotableCollectionLayout.hpp"

#include "Platform/core/Clock.hpp"
#include "Platform/core/MainExecutor.hpp"
#include "Platform/ui/Application.hpp"
#include "Platform/ui/Window.hpp"

#include <iostream>

namespace core = platform::core;
namespace declarative = platform::declarative;
namespace ui = platform::ui;
using declarative::AnyView;
using platform::graphics::Rect;
using namespace marivolt;
using namespace std::chrono_literals;

namespace {

struct Item {
    std::string id;
};

} // namespace

int main(int argc, char** argv) {
    // Time moves only where main advances it, so the 200 ms and 1500 ms below pass at once,
    // without real waiting.
    core::ManualClock clock;
    core::ScopedDefaultClock scoped{clock};
    ui::Application::make(argc, argv);
    const ui::Application::Ending ending;
    // The fields are filled by position. The identifier closure returns the item's id and the
    // payload closure a text made from it, which is what the copy builder receives instead of the
    // item.
    PromotableCollectionLayout<Item, std::string, std::string> layout{
        {},
        {{"first"}, {"second"}},
        240,
        10,
        CollectionGridLayout::grid,
        true,
        "RelatedGrid",
        false,
        [](const Item& item) { return item.id; },
        [](const Item& item) { return "payload of " + item.id; },
        {},
        {},
        [](const Item&) { return AnyView(declarative::Color::white()); },
        [](const std::string& payload, const Rect&, const std::optional<platform::graphics::Point>&, bool) {
            // Printed at each build, so a copy built twice gives two lines; for the first card the
            // line is "copy payload of first".
            std::cout << "copy " << payload << std::endl;
            return AnyView(declarative::Color::black());
        }};
    auto window = ui::Window::make(Rect(0, 0, 600, 400));
    auto hosting = std::make_shared<declarative::HostingView>(
        AnyView(layout).frame(600, 400, declarative::Alignment::topLeading()));
    hosting->setFrame(Rect(0, 0, 600, 400));
    window->setContentView(hosting);
    auto update = [&] {
        for (int i = 0; i < 3; ++i) {
            core::MainExecutor::shared().runUntilIdle();
            hosting->updateNow();
        }
        core::MainExecutor::shared().runUntilIdle();
    };
    update();
    // Time has to pass before the pointer moves, because the detail lines of the diagnostics are
    // throttled.
    clock.advance(200ms);
    ui::Event e;
    e.type = ui::Event::Type::mouseMoved;
    e.locationInWindow = {100, 60};
    window->sendEvent(e);
    update();
    // Advancing the clock does not drain the main executor by itself; the update after it runs the
    // jobs that have come due, before the window closes.
    clock.advance(1500ms);
    update();
    window->close();
    return 0;
}
