// The unified host in a process of its own, whose performance mode and diagnostics switch the
// test sets: two cards A and B under the host, the pointer over A, then away. Prints
// "tracking N copies N" while A is hovered (tracking views in the window, promoted copies built),
// then "idle samples S passes P" for one more pass with nothing active, nothing drawn and the
// membership unchanged (the window's counters before it: S, P), and lets the diagnostics print.

#include "MarivoltUI/Promotion/CardPromotionSources.hpp"
#include "MarivoltUI/Promotion/CardPromotionUnifiedHost.hpp"

#include "Platform/core/Clock.hpp"
#include "Platform/core/MainExecutor.hpp"
#include "Platform/ui/Application.hpp"
#include "Platform/ui/Window.hpp"

#include <iostream>

namespace core = platform::core;
namespace declarative = platform::declarative;
namespace reactive = platform::reactive;
namespace ui = platform::ui;
using declarative::AnyView;
using platform::graphics::Rect;
using namespace marivolt;
using namespace std::chrono_literals;

// The host's identifier type, named in its diagnostics context.
struct HelperCardID {};

namespace {

struct Model : reactive::ObservableObject {
    reactive::Published<int> generation{*this, 0};
};

struct Screen : declarative::View<Screen> {
    declarative::ObservedObject<Model> model;
    std::shared_ptr<int> copies;
    AnyView body() const {
        auto counted = copies;
        const int generation = model->generation.get(); // a new pass without new sources
        AnyView cards = AnyView(
            declarative::HStack(declarative::VerticalAlignment::top, 10,
                                {cardPromotionSource(AnyView(declarative::Color::white()).frame(100, 80),
                                                     CardPromotionID(std::string("A")), std::string("A")),
                                 cardPromotionSource(AnyView(declarative::Color::white()).frame(100, 80),
                                                     CardPromotionID(std::string("B")), std::string("B"))}));
        return cardPromotionHost<HelperCardID, std::string>(
                   cards.opacity(generation >= 0 ? 1 : 0), true, std::nullopt, false, {}, {}, {}, {},
                   [counted](const std::string&, const Rect&, const std::optional<platform::graphics::Point>&,
                             bool) {
                       ++*counted;
                       return AnyView(declarative::Color::black());
                   })
            .frame(400, 300, declarative::Alignment::topLeading());
    }
};

std::size_t trackingViews(ui::View& view) {
    std::size_t count = dynamic_cast<CardPromotionTrackingNSView*>(&view) ? 1 : 0;
    for (const auto& child : view.subviews())
        count += trackingViews(*child);
    return count;
}

} // namespace

int main(int argc, char** argv) {
    core::ManualClock clock;
    core::ScopedDefaultClock scoped{clock};
    ui::Application::make(argc, argv);
    const ui::Application::Ending ending;
    auto model = std::make_shared<Model>();
    auto copies = std::make_shared<int>(0);
    auto window = ui::Window::make(Rect(0, 0, 400, 300));
    auto hosting = std::make_shared<declarative::HostingView>(AnyView(Screen{{}, model, copies}));
    hosting->setFrame(Rect(0, 0, 400, 300));
    window->setContentView(hosting);
    auto update = [&] {
        for (int i = 0; i < 3; ++i) {
            core::MainExecutor::shared().runUntilIdle();
            hosting->updateNow();
        }
        core::MainExecutor::shared().runUntilIdle();
    };
    auto move = [&](double x, double y) {
        ui::Event e;
        e.type = ui::Event::Type::mouseMoved;
        e.locationInWindow = {x, y};
        window->sendEvent(e);
        update();
    };
    update();
    clock.advance(200ms); // past the detail lines' throttle
    move(50, 40);
    clock.advance(20ms);
    update();
    std::cout << "tracking " << trackingViews(*window->contentView()) << " copies " << (*copies > 0 ? 1 : 0)
              << std::endl;
    move(390, 290);
    for (int i = 0; i < 40; ++i) {
        clock.advance(16ms);
        update();
    }
    const auto before = CardPromotionDiagnostics::shared().counters();
    model->generation.set(1);
    update();
    const auto after = CardPromotionDiagnostics::shared().counters();
    std::cout << "idle samples " << after.hostResolutionSamples - before.hostResolutionSamples << " passes "
              << after.hostPasses - before.hostPasses << std::endl;
    clock.advance(1500ms);
    update();
    window->close();
    return 0;
}
