// The atmospheric hero scroll view in a process of its own, whose performance mode the test
// sets: two items with artwork in an offscreen window, drawn, then scrolled by three wheel
// notches. Prints "reports R images I scrolled S blurs B": the visible-items reports, the
// artwork asked for before scrolling and after it, and the blurs the drawing started.

#include "MarivoltUI/Hero/AtmosphericHeroScrollView.hpp"

#include "Platform/core/MainExecutor.hpp"
#include "Platform/ui/Application.hpp"
#include "Platform/ui/Renderer.hpp"
#include "Platform/ui/Window.hpp"

#include <chrono>
#include <iostream>
#include <thread>

namespace core = platform::core;
namespace declarative = platform::declarative;
namespace ui = platform::ui;
using declarative::AnyView;
using declarative::Color;
using namespace marivolt;

namespace {

struct Item {
    int id = 0;
};

} // namespace

int main(int argc, char** argv) {
    ui::Application::make(argc, argv);
    const ui::Application::Ending ending;
    // Both items get this one image, so the count kept below is of requests for artwork, not of
    // different pictures.
    auto artwork = std::make_shared<platform::graphics::Image>(16, 9, platform::graphics::PixelFormat::RGBA8);
    artwork->fill({200, 90, 40, 255});
    // The closures in the root view capture these by reference. They are declared before the view
    // and its hosting, and so are destroyed after them.
    int reports = 0, images = 0;
    // The values are matched to the configuration by position alone, so a field inserted or moved
    // in that type shifts the ones after it here.
    const AtmosphericHeroScrollConfiguration configuration{200,
                                                           400,
                                                           2.35,
                                                           100,
                                                           0.75,
                                                           0.01,
                                                           0,
                                                           0,
                                                           false,
                                                           0.8,
                                                           1.2,
                                                           0,
                                                           20,
                                                           0,
                                                           40,
                                                           0.7,
                                                           0.3,
                                                           0.4,
                                                           40,
                                                           30,
                                                           0,
                                                           ui::VisualEffectView::Material::hudWindow,
                                                           ui::VisualEffectView::BlendingMode::withinWindow,
                                                           Color::black(),
                                                           false,
                                                           0,
                                                           0,
                                                           0.2};
    using Context = AtmosphericHeroScrollContext<Item>;
    AnyView root(AtmosphericHeroScrollView<Item>(
        {{1}, {2}}, std::nullopt, "Hero", configuration, false,
        [&](const Item&) {
            ++images;
            return std::shared_ptr<const platform::graphics::Image>(artwork);
        },
        [&](const std::vector<Item>&) { ++reports; }, [](const Context&) { return AnyView(Color::clear()); },
        [](const Context&) { return AnyView(Color::white()); },
        [](const Context&) { return AnyView(Color::clear()).frame(std::nullopt, 2000); }));
    auto window = ui::Window::make(platform::graphics::Rect(0, 0, 800, 500));
    auto hosting = std::make_shared<declarative::HostingView>(root);
    hosting->setFrame(platform::graphics::Rect(0, 0, 800, 500));
    window->setContentView(hosting);
    // Alternates posted jobs and view passes three times. It ends on a pass, so jobs posted by
    // that last pass wait for the next call.
    auto update = [&] {
        for (int i = 0; i < 3; ++i) {
            core::MainExecutor::shared().runUntilIdle();
            hosting->updateNow();
        }
    };
    update();
    // The image itself is dropped; the drawing is wanted for the blurs it starts.
    ui::Renderer::renderToImage(*hosting, 1);
    // Polls up to 2000 times with a sleep of at least 1 ms, so it waits about two seconds or more
    // before giving up. Running out of polls is not an error: the program goes on and prints its
    // counts with a blur still in flight.
    for (int i = 0; i < 2000 && AtmosphericBlurCache::blursInFlight() > 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // Runs what the wait left on the main executor before the snapshot below, so that artwork
    // asked for in these passes counts as before scrolling.
    update();
    // Splits one running total in two: with 2 requests by now and 5 at the end, the output reads
    // "images 2 scrolled 3".
    const int before = images;
    // Each notch is followed by its own update, so the view handles three separate scroll steps
    // instead of one larger one.
    for (int notch = 0; notch < 3; ++notch) {
        ui::Event e;
        e.type = ui::Event::Type::scrollWheel;
        e.locationInWindow = {400, 400};
        e.scrollingDeltaY = -1;
        window->sendEvent(e);
        update();
    }
    // Only the artwork count is split at the scrolling; the reports cover the whole run, and the
    // blur count is read last, so it takes in blurs started after the first drawing too.
    std::cout << "reports " << reports << " images " << before << " scrolled " << images - before << " blurs "
              << AtmosphericBlurCache::blursStarted() << std::endl;
    window->close();
    return 0;
}
